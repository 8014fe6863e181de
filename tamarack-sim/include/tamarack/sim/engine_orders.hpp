#pragma once
// Small operations of the engine's command and bookkeeping code: alliance changes, the local
// player's control code of a monster, the statistics of a blow, the run of queued world requests and the records of the
// units that survive a game.

#include <cstdint>
#include <optional>
#include <vector>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_sequences.hpp"
#include "tamarack/sim/veteran_records.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// An alliance bit that changed: the row's team, the column's team and the new value.
struct AllianceUpdate {
  std::int16_t from_team = 0;
  std::int16_t to_team = 0;
  bool allied = false;

  friend bool operator==(const AllianceUpdate&, const AllianceUpdate&) = default;
};
inline constexpr std::uint32_t kAllianceChangesAllowed = 0x2000;
// Sets or clears bit `to_team` of row `from_team`. None without option 0x2000, for a team below
// 0 or not below both the team count and 16, for a team allying with itself, and for two teams
// whose bit already holds the value; clearing a team's own bit is always a change.
std::optional<AllianceUpdate> set_alliance(AllianceMatrix& matrix, std::uint16_t team_count, std::int16_t from_team,
                                           std::int16_t to_team, bool allied, std::uint32_t options) noexcept;

// The local player's control code of a monster; bit 0: the player may command it, bit 1: may
// see its orders, bit 2: owns it.
inline constexpr std::uint8_t kControlCommand = 0x1;
std::uint8_t monster_control_code(const EngineWorld& world, std::uint64_t monster);

// Stores the statistic of a blow to `monster` (nothing for a monster past the list). `value`'s
// low 16 bits are the attacker's unit row, which the hit of a no-credit unit drops (0xFFFF);
// `attacker` is the attacking monster (none with bit 15 set or past the list); `amount` and
// `killed` are stored as given.
void record_blow_statistics(EngineWorld& world, std::uint32_t value, std::uint16_t attacker, std::uint64_t monster,
                            std::int16_t amount, std::uint8_t killed);

// Runs the world's queued requests with (a, b): nothing when the queue is empty or every entry's
// first word is 0; otherwise the queue and the pending record are lent to the request step and
// put back, the lent pending record winning over one the step left.
EngineResult<void> run_queued_requests(EngineWorld& world, std::uint32_t a, std::uint32_t b);

// Where the monster falls back to from `threat` (none: away from the units around it only). The
// units that push it are the present monsters whose state word has 0x400, itself included, a
// friend pushing less than an enemy.
EngineResult<RetreatDestination> monster_retreat_point(const EngineWorld& world, std::uint64_t monster,
                                                       std::optional<PathPoint> threat);

// One surviving unit as the veterans code keeps it.
using SurvivorRecord = MonsterInitializer;
// The survivors in monster order: live monsters (identifier not 0, not turned to stone) whose
// owner is a player slot with a zero status byte. A monster without an attack-AI record reads
// the default record.
std::vector<SurvivorRecord> survivor_records(const EngineWorld& world);

}  // namespace tamarack::sim
