#pragma once
// Small lookups over the engine world that the command, movement, combat and map-action code
// share: the world's references sorted by model handle, the item bodies, the tag events a
// monster's 'mons' tag names, the surface height at a point and whether a projectile tag exists.

#include <cstdint>
#include <optional>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/sim/terrain_height.hpp"
#include "tamarack/sim/world_queries.hpp"

namespace tamarack::sim {

struct EngineWorld;

// world_reference_entries sorted by model handle (as signed numbers); equal handles keep the
// walk's order.
std::vector<WorldReferenceEntry> collect_sorted_world_refs(const EngineWorld& engine);

inline constexpr std::uint64_t kItemFromObject = 0;
inline constexpr std::uint64_t kItemFromList = 1;
inline constexpr std::uint64_t kItemFromConverted = 2;

struct ItemBodyEntry {
  std::uint64_t source = kItemFromObject;
  std::uint64_t index = 0;
  std::uint32_t model_handle = 0;
  common::TagId tag_id;

  friend bool operator==(const ItemBodyEntry&, const ItemBodyEntry&) = default;
};
inline constexpr std::uint32_t kItemWithoutProjectileSite = 310;
// Every item body (kind 4 with a serial word) of the scenery objects, the map items and the
// converted projectiles, sorted by model handle. A scenery item without its projectile: "obco:
// scenery object {} of kind 4 has no projectile" (its model handle), code 310.
EngineResult<std::vector<ItemBodyEntry>> item_body_entries(const EngineWorld& engine);

// The tag event of a monster's 'mons' tag for `key`, at (x, y), as a MonsterVoice event: nothing
// when the tag is shorter than 514 bytes, names no such key or no tag for it.
void queue_monster_tag_event(EngineWorld& engine, std::uint64_t monster, std::uint8_t key, std::int32_t x,
                             std::int32_t y);
// The same at the given point when `monster` is the one being stepped, else at its movement
// model's position, else at the monster's own.
void queue_monster_tag_event_at(EngineWorld& engine, std::uint64_t monster, std::uint64_t current,
                                std::optional<PathPoint> point, std::uint8_t key);

// The terrain's height at a world point.
std::int32_t surface_height_at(const EngineWorld& engine, std::int32_t x, std::int32_t y, HeightKind kind);

// Monsters other than the excluded one (id set, model state 0) whose cell lies in the rectangle,
// by row, column, move stamp (latest first) and index.
std::vector<std::uint64_t> monsters_in_cell_rect_sorted(const EngineWorld& engine, std::uint64_t excluded,
                                                        const CellRect& rect);

// Whether another group of g's team, hostile to `team`, lies nearer to the point than g's centre
// (less its spread) within an eighth of a turn of g's bearing.
bool group_screened(const EngineWorld& engine, std::int32_t x, std::int32_t y, std::uint64_t group, std::int16_t team);

struct CellSearch {
  bool found = false;
  std::uint64_t monster = 0;

  friend bool operator==(const CellSearch&, const CellSearch&) = default;
};
// The first monster in the cells (sorted query around `monster`) of a definition other than the
// acting monster's, not under bit 0x04 of its second flags and not of class 5.
CellSearch other_kind_in_cells(const EngineWorld& engine, std::uint64_t monster, const CellRect& cells,
                               std::uint64_t acting);
// The nearest such monster to `monster` (class 5 allowed); the earlier one on equal distances.
CellSearch nearest_other_kind_in_cells(const EngineWorld& engine, std::uint64_t monster, const CellRect& cells,
                                       std::uint64_t acting);

// Whether the reference is present and the source has that 'proj' tag.
bool projectile_tag_present(std::optional<common::TagId> reference, const SimTagSource& source);

}  // namespace tamarack::sim
