#pragma once
// Small operations of the engine's command and bookkeeping code: alliance changes, the local
// player's control code of a monster, group and attack-location orders, the statistics of a blow,
// the world's identifier map, the run of queued world requests, the records of the units that
// survive a game and the effect a monster's definition attaches.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_sequences.hpp"
#include "tamarack/sim/monster_commands.hpp"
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

// Plans the group order of the listed monsters around their centre (the truncating mean of their
// positions; (-1, -1) for none) for the local player; only the planning's error comes back.
EngineResult<void> order_group_at_centre(EngineWorld& world, std::span<const std::uint64_t> monsters,
                                         std::span<const PathPoint> waypoints, std::uint64_t options);

// The attack order of a map action against a point or object: player -1 is refused (code 31),
// otherwise the target order runs with the player as requester for the local player.
inline constexpr std::uint32_t kAttackLocationRefusedSite = 31;
EngineResult<void> attack_location_order(EngineWorld& world, std::int32_t player,
                                         std::span<const std::uint64_t> monsters, std::uint32_t command_form,
                                         const MonsterTarget& target);

// Stores (key, value) in the world's identifier map; true, storing nothing, when the key is
// excluded or already known.
bool register_identifier(EngineWorld& world, std::uint32_t key, std::uint32_t value);

// One unit entry of a movement command: a present flag and a monster index.
struct MovementEntry {
  bool present = false;
  std::uint64_t monster = 0;

  friend bool operator==(const MovementEntry&, const MovementEntry&) = default;
};
inline constexpr std::size_t kMovementCommandEntryLimit = 126;
// A player's movement command: the first 126 entries, each resolved alone through the ownership
// filter, are planned as one group around the reference point (c, d); each resolved monster
// then gets a pending move along its places with its facing and the player. A planning error
// queues nothing. An index past the monster list is taken as an absent entry.
EngineResult<void> execute_movement_command(EngineWorld& world, std::span<const MovementEntry> entries,
                                            std::span<const PathPoint> waypoints, std::uint64_t options,
                                            std::int32_t c, std::int32_t d, std::int32_t player,
                                            std::uint16_t team_player);

// Records the effect the monster's definition names (the reference at 520 of its monster tag)
// in the world's monster-effect map and announces it with an engine event of kind 14. Nothing
// for a monster past the list, a free slot, a removed monster or a definition without one.
void attach_monster_effect(EngineWorld& world, std::uint64_t monster);

// One surviving unit as the veterans code keeps it.
using SurvivorRecord = MonsterInitializer;
// The survivors in monster order: live monsters (identifier not 0, not turned to stone) whose
// owner is a player slot with a zero status byte. A monster without an attack-AI record reads
// the default record.
std::vector<SurvivorRecord> survivor_records(const EngineWorld& world);
// The veterans list the next game starts from: the world's list, merged with the survivors
// unless a network end result or an end-of-game control marked the game, or (with game option
// 0x80) the winner is no team whose captain is a playing player slot.
std::vector<VeteranEntry> surviving_units(const EngineWorld& world);

}  // namespace tamarack::sim
