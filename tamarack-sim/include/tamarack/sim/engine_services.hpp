#pragma once
// Small engine services many parts share: the projectile group a 'mons' tag spawns, where to aim
// at a monster, the key a placed model takes from its marker, a collection's core tag, the
// wind's redraw, the unit-control operations of the 'ctrl' map action and two encoders.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// The reference at byte 516 of a 'mons' tag when the projectile-group table holds it.
std::optional<common::TagId> mons_projectile_group_ref(common::Bytes mons, const TagTables& tables);

// The monster's position at its body's height plus its current sequence's key height; none for
// an index with bit 15 set or past the monster list.
std::optional<WorldPoint> monster_aim_point(const EngineWorld& engine, std::uint16_t monster);

struct Mover {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int16_t speed = 0;
};

// Where a mover of that speed meets the moving target (a valid monster index), at most 300 ticks
// of its halved velocity ahead, clamped to the map; none for a still target, one over 10239
// units away on an axis, one near a model or on open ground, or no meeting in the future.
std::optional<PathPoint> intercept_point(const EngineWorld& engine, std::uint64_t target, const Mover& mover);

// Gives placed model `model` the key `marker` (0: nothing happens), or a fresh key when another
// model holds it already.
void link_model_to_marker(EngineWorld& engine, std::uint64_t model, std::int16_t marker);

// The 'core' tag recorded for a collection.
std::optional<common::TagId> collection_core(const EngineWorld& engine, common::TagId collection);

// Redraws the wind: its countdown (a draw at `site` when the period has a range) and its
// current vector (draws at 479, 480, 481 for the components whose range reaches 256).
void init_wind_state(WindState& wind, EngineRng rng, std::uint32_t site);

// The 'ctrl' action's change of owner: the monster's movement record is taken out of its slot
// for the change and put back afterwards.
EngineResult<void> change_owner_with_mover(MapActionContext& context, std::uint64_t monster, std::int16_t new_owner,
                                           std::uint8_t fresh_id);

inline constexpr std::uint32_t kKillOfDeadMonster = 461;

// The 'ctrl' action's 'kill': each listed monster (valid indices) dies in order, recorded in the
// statistics first when asked; a dead one fails with "map action {} (#{}, 'ctrl'): 'kill' of
// monster {}, which is dead" (461), the ones before it staying dead.
EngineResult<void> kill_listed_monsters(MapActionContext& context, std::span<const std::uint64_t> monsters,
                                        std::int32_t death_kind, std::uint8_t record_statistics,
                                        std::uint64_t action_number, std::int16_t action_id);

// The payload of an ALLY command: four zero bytes, then a and b big-endian.
std::array<std::uint8_t, 8> ally_command_payload(std::int16_t a, std::int16_t b) noexcept;

struct CellIndexEntry {
  std::int32_t column = 0;
  std::int32_t row = 0;
  std::uint32_t index = 0;

  friend bool operator==(const CellIndexEntry&, const CellIndexEntry&) = default;
};

// Each record's cell (its little-endian position at bytes 12..19, past the end read as 0), sorted
// by column, row and record index.
std::vector<CellIndexEntry> cell_index(std::span<const common::Bytes> records);

}  // namespace tamarack::sim
