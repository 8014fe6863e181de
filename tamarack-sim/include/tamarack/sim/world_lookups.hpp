#pragma once
// Small lookups over the engine world that the command, movement, combat and map-action code
// share: the world's references sorted by model handle, the item bodies, the tag events a
// monster's 'mons' tag names, the surface height at a point and whether a projectile tag exists.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/body.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/sim/terrain_height.hpp"
#include "tamarack/sim/world_queries.hpp"

namespace tamarack::sim {

struct EngineWorld;
struct SimWorld;
struct GameStatistics;
struct PlayersRecord;

// world_reference_entries sorted by model handle (as signed numbers); equal handles keep the
// walk's order.
std::vector<WorldReferenceEntry> collect_sorted_world_refs(const EngineWorld& engine);
// The same into `out` (emptied first), keeping its storage between calls.
void collect_sorted_world_refs_into(const EngineWorld& engine, std::vector<WorldReferenceEntry>& out);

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

// The client's read-only looks at the world between ticks.

// What the HUD, the score table, the carnage report and the region view read of the world: its
// statistics, players record and engine part; the game type, the game-mode word, the local
// team, the set-up mode, the engine's end code and whether the game ended with a result.
struct SimWorldView {
  const GameStatistics& statistics;
  const PlayersRecord& players;
  const EngineWorld& engine;
  std::uint16_t game_type = 0;
  std::uint16_t game_mode = 0;
  std::int8_t local_team = 0;
  std::uint16_t setup_mode = 0;
  std::uint16_t end_code = 0;
  bool game_ended = false;
};
SimWorldView sim_world_view(const SimWorld& world);

// Status of a unit with nothing to draw.
inline constexpr std::uint8_t kUnitNotDrawn = 2;

// What the client's unit animation needs of one unit. Height and status are the first monster's
// with the id; collection, animation word, sequence and the two frame-timing bytes those of the
// first such monster that is not linked. The facing is its extras' (0 without a movement model).
// The status is kUnitNotDrawn when the unit has no extras, the world no monsters or an engine
// error, no monster with the id is unlinked, or that one shows no sequence.
struct UnitAnimationState {
  common::TagId collection;
  std::int32_t height = 0;
  std::uint16_t facing_512 = 0;
  std::uint16_t animation_word = 0;
  std::uint8_t sequence_index = kNoSequenceIndex;
  std::array<std::uint8_t, 2> animation_bytes{};  // tick phase, ticks per frame
  std::uint8_t status = kUnitNotDrawn;

  friend bool operator==(const UnitAnimationState&, const UnitAnimationState&) = default;
};
UnitAnimationState unit_animation_state(const SimWorld& world, std::uint32_t unit_id);

// The 16-bit word the first monster with that id keeps beside it; none when no monster has it.
std::optional<std::uint16_t> monster_word_by_id(const SimWorld& world, std::uint32_t unit_id);

// The pick-up cursor's test: whether every unit the ids name could pick the object up (ids of 0
// or of no monster are passed over), with the object's identifier. False for an empty list, an
// object found nowhere or an id past 16 bits. An answer the carried-objects code does not model
// is logged as "monster_could_pick_up_object not modelled (...)" and gives false.
struct PickUpAnswer {
  bool possible = false;
  std::uint16_t identifier = 0;

  friend bool operator==(const PickUpAnswer&, const PickUpAnswer&) = default;
};
PickUpAnswer could_pick_up(const SimWorld& world, std::span<const std::uint32_t> unit_ids, std::int32_t object_id);

// Whether the reference is present and the source has that 'proj' tag.
bool projectile_tag_present(std::optional<common::TagId> reference, const SimTagSource& source);

}  // namespace tamarack::sim
