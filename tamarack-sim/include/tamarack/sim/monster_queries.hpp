#pragma once
// Short lists built from the engine world's monster list: the monster indices a list of unit ids
// names, the monsters of a team or a grid cell, and the ids, points or definitions of given
// monsters. Each query only reads the world, walks its input once front to back and keeps that
// order: nothing is sorted, merged or reversed. A query limited to the *first n* looks at the
// first n input elements (failing ones count); one limited to *at most n* stops once n elements
// are kept. An index taken from the world that lies outside its list is a broken invariant.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tamarack/sim/world.hpp"

namespace tamarack::tag {
struct Mesh;
}  // namespace tamarack::tag

namespace tamarack::sim {

// The limits callers pass: a group order's units (30 up to gameplay version 1300), map actions'
// unit lists, copied parameter lists.
inline constexpr std::size_t kGroupOrderUnits = 126;
inline constexpr std::size_t kOldGroupOrderUnits = 30;
inline constexpr std::size_t kMapActionUnits = 400;

// An entry of a unit list as commands and map-action parameters carry it; `value` is ignored.
struct UnitEntry {
  std::uint16_t id = 0;
  std::uint16_t value = 0;

  friend bool operator==(const UnitEntry&, const UnitEntry&) = default;
};

// The first monster from index 0 whose id is `id`; id 0 is never found.
std::optional<std::uint64_t> find_monster_by_id(const EngineWorld& engine, std::uint16_t id) noexcept;
// The monsters named by up to `limit` values of an action's kind-2 parameters `code` (links
// followed), in order; identifiers that name no monster drop out.
std::vector<std::uint64_t> map_action_param_monsters(const EngineWorld& engine, const MapActions& actions,
                                                     std::size_t action, common::FourCC code, std::size_t limit);

// Id resolution.
std::vector<std::uint64_t> resolve_monster_ids(const EngineWorld& engine, std::span<const UnitEntry> units);
std::vector<std::uint64_t> resolve_bare_monster_ids(const EngineWorld& engine, std::span<const std::uint16_t> ids);
std::vector<std::uint64_t> resolve_monster_ids_limited(const EngineWorld& engine, std::span<const UnitEntry> units,
                                                       std::size_t n);
std::vector<std::uint64_t> filter_valid_monster_ids(const EngineWorld& engine, std::span<const std::uint16_t> ids,
                                                    std::size_t n);
// Take the list over and free it when done.
std::vector<std::uint64_t> take_resolved_monster_ids(const EngineWorld& engine, std::vector<UnitEntry>&& units);
std::vector<std::uint64_t> take_live_monster_ids(const EngineWorld& engine, std::vector<UnitEntry>&& units);
// Found ids whose monster is not removed.
std::vector<std::uint64_t> resolve_live_monster_ids(const EngineWorld& engine, std::span<const UnitEntry> units);
std::vector<std::uint64_t> resolve_monster_ids_skip_mode_13(const EngineWorld& engine,
                                                            std::span<const UnitEntry> units);
// One element per entry looked at: absent for id 0 or an id no monster has.
std::vector<std::optional<std::uint64_t>> lookup_monster_ids_limited(const EngineWorld& engine,
                                                                     std::span<const UnitEntry> units, std::size_t n);
std::vector<std::optional<std::uint64_t>> lookup_bare_monster_ids_limited(const EngineWorld& engine,
                                                                          std::span<const std::uint16_t> ids,
                                                                          std::size_t n);
// The nonzero ids that some monster has, widened.
std::vector<std::uint32_t> existing_monster_ids_limited(const EngineWorld& engine, std::span<const std::uint16_t> ids,
                                                        std::size_t n);

struct CellWindow {
  std::int32_t first_column = 0;
  std::int32_t first_row = 0;
  std::int32_t columns = 0;
  std::int32_t rows = 0;
};

// Inclusive bounds in cells.
struct CellRect {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;

  friend bool operator==(const CellRect&, const CellRect&) = default;
};

// A monster's 512-unit grid cell.
constexpr std::int32_t grid_cell(std::int32_t coordinate) noexcept { return coordinate >> 9; }

// Filters over the monster list (in index order).
std::vector<std::uint64_t> monsters_of_team_limited(const EngineWorld& engine, std::int16_t team, std::size_t n);
// Monsters in [first, last) of the list whose cell is (column, row).
std::vector<std::uint64_t> monsters_in_cell(const EngineWorld& engine, std::uint64_t first, std::uint64_t last,
                                            std::int32_t column, std::int32_t row);
std::vector<CellHit> monsters_in_cell_window(const EngineWorld& engine, const CellWindow& window);
// The same hits written over `out`, whose room is kept.
void monsters_in_cell_window(const EngineWorld& engine, const CellWindow& window, std::vector<CellHit>& out);
std::vector<CellHit> monsters_in_cell_rect_excluding(const EngineWorld& engine, std::uint64_t excluded,
                                                     const CellRect& rect);
// Monsters in [first, last) of the team whose first unit marker of the same id has a palette
// entry without palette flag 0x10 (the units placed from the map's markers).
std::vector<std::uint64_t> team_monsters_with_unit_marker(const EngineWorld& engine, const tag::Mesh& mesh,
                                                          std::uint64_t first, std::uint64_t last,
                                                          std::int16_t team);
std::vector<std::uint16_t> flagged_monster_ids(const EngineWorld& engine);

// The attack AI's filters. `records` is the world's attack-AI record list (by monster index; a
// monster past its end has no record), whose records carry the flag byte `flags` (bit 0x08 leaves
// the monster out) and the unit tag word `unit_code`.
inline constexpr std::uint8_t kAiRecordLeftOut = 0x08;
inline constexpr std::uint32_t kFlags2NoTeam = 0x1000;

// Monsters whose team for the attack AI (-1 with flags2 bit 0x1000) is `team`.
template <typename AiRecord>
std::vector<std::uint16_t> team_monster_ids_for_ai(std::span<const Monster> monsters,
                                                   const std::vector<AiRecord>& records, std::int16_t team) {
  std::vector<std::uint16_t> out;
  for (std::size_t i = 0; i < monsters.size(); ++i) {
    const Monster& m = monsters[i];
    const std::int16_t ai_team = (m.flags2 & kFlags2NoTeam) != 0 ? std::int16_t{-1} : m.team;
    if (m.id == 0 || ai_team != team) continue;
    if (i < records.size() && (records[i].engine_value & kAiRecordLeftOut) != 0) continue;
    out.push_back(m.id);
  }
  return out;
}

// Monsters with a team for the attack AI whose unit tag word is `unit_code` (0 without a record).
template <typename AiRecord>
std::vector<std::uint16_t> monster_ids_with_ai_unit_tag(std::span<const Monster> monsters,
                                                        const std::vector<AiRecord>& records, std::uint32_t unit_code) {
  std::vector<std::uint16_t> out;
  for (std::size_t i = 0; i < monsters.size(); ++i) {
    const Monster& m = monsters[i];
    if (m.id == 0 || (m.flags2 & kFlags2NoTeam) != 0) continue;
    std::uint32_t code = 0;
    if (i < records.size()) {
      if ((records[i].engine_value & kAiRecordLeftOut) != 0) continue;
      code = records[i].unit_code;
    }
    if (code == unit_code) out.push_back(m.id);
  }
  return out;
}

struct FriendlinessPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t friendly = 0;  // monsters_are_friendly(given monster, this one)

  friend bool operator==(const FriendlinessPoint&, const FriendlinessPoint&) = default;
};
std::vector<FriendlinessPoint> monster_points_with_friendliness(const EngineWorld& engine, std::uint64_t monster);

// The monsters of one grid cell, from an index list walked from `position` (those whose cell is
// the target cell), or from the grid's linked cell list (from the cell's head through each
// monster's next link until 0xFFFF).
struct CellIndexList {
  std::span<const std::uint16_t> indices;
  std::size_t position = 0;
  std::int32_t column = 0;
  std::int32_t row = 0;
};
struct LinkedCellList {
  std::uint16_t head = 0xFFFF;
  std::span<const std::uint16_t> next_links;  // by monster index
};
std::vector<std::uint64_t> cell_monster_indices(const EngineWorld& engine, const CellIndexList& source);
std::vector<std::uint64_t> cell_monster_indices(const EngineWorld& engine, const LinkedCellList& source);

// Maps over monster indices: one element per input index, in input order.
struct IdAndTeam {
  std::uint32_t id = 0;
  std::int16_t team = 0;

  friend bool operator==(const IdAndTeam&, const IdAndTeam&) = default;
};
std::vector<IdAndTeam> monster_ids_and_teams(const EngineWorld& engine, std::span<const std::uint64_t> monsters);

// A unit of a command as the command code lists it.
struct CommandUnit {
  std::uint64_t monster = 0;
};
std::vector<std::uint32_t> monster_ids_of_command_units(const EngineWorld& engine, std::span<const CommandUnit> units);
// The first n indices; one past the list is skipped.
std::vector<std::uint16_t> monster_ids_limited(const EngineWorld& engine, std::span<const std::uint64_t> monsters,
                                               std::size_t n);
// The first 126 indices.
std::vector<std::uint32_t> monster_ids_capped(const EngineWorld& engine, std::span<const std::uint64_t> monsters);
std::vector<std::uint32_t> monster_ids_of_indices(const EngineWorld& engine, std::span<const std::uint64_t> monsters);

struct IndexAndId {
  std::uint64_t monster = 0;
  std::uint16_t id = 0;

  friend bool operator==(const IndexAndId&, const IndexAndId&) = default;
};
std::vector<IndexAndId> monster_indices_with_ids(const EngineWorld& engine, std::span<const std::uint64_t> monsters);
std::vector<PathPoint> monster_points(const EngineWorld& engine, std::span<const std::uint64_t> monsters);

// A member of a group order: kind 1 stands at its monster's position, any other at the origin.
struct GroupMember {
  std::uint32_t kind = 0;
  std::uint64_t monster = 0;
};
std::vector<PathPoint> member_offsets_to_target(const EngineWorld& engine, std::span<const GroupMember> members,
                                                PathPoint origin, PathPoint target);
// dx² + dy² in 32-bit wrapping arithmetic; each value lowers `running_minimum` to -value when
// that is smaller, so the caller ends with the negated largest one.
std::vector<std::int32_t> monster_distances_squared(const EngineWorld& engine, std::span<const std::uint64_t> monsters,
                                                    PathPoint point, std::int32_t& running_minimum);
std::vector<const MonsterDefinition*> monster_definitions_of_indices(const EngineWorld& engine,
                                                                     std::span<const std::uint64_t> monsters);

}  // namespace tamarack::sim
