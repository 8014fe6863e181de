#include "tamarack/sim/monster_queries.hpp"

#include <algorithm>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/tag/map_query.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {
namespace {

inline constexpr std::uint8_t kMotionMode13 = 13;
inline constexpr std::uint32_t kFlags2Flagged = 0x4000;
inline constexpr std::uint32_t kBodySeenByQueries = 0x400;
inline constexpr std::uint16_t kPaletteExemptFromTeams = 0x10;

const Monster& monster_at(const EngineWorld& engine, std::uint64_t index) {
  if (index >= engine.monsters.size()) common::broken_invariant("monster index out of range");
  return engine.monsters[index];
}

std::size_t first_n(std::size_t size, std::size_t n) noexcept { return std::min(size, n); }

template <typename Keep>
std::vector<std::uint64_t> resolve_where(const EngineWorld& engine, std::span<const UnitEntry> units, Keep keep) {
  std::vector<std::uint64_t> out;
  for (const UnitEntry& unit : units) {
    const auto found = find_monster_by_id(engine, unit.id);
    if (found && keep(engine.monsters[*found])) out.push_back(*found);
  }
  return out;
}

bool any_monster(const Monster&) noexcept { return true; }
bool not_removed(const Monster& m) noexcept { return (m.flags & kMonsterRemoved) == 0; }

CellHit hit_of(const Monster& m, std::int32_t row, std::int32_t column, std::uint64_t index) {
  return CellHit{m.creation_stamp, row, column, index};
}

}  // namespace

std::optional<std::uint64_t> find_monster_by_id(const EngineWorld& engine, std::uint16_t id) noexcept {
  if (id == 0) return std::nullopt;
  for (std::size_t i = 0; i < engine.monsters.size(); ++i) {
    if (engine.monsters[i].id == id) return i;
  }
  return std::nullopt;
}

std::vector<std::uint64_t> map_action_param_monsters(const EngineWorld& engine, const MapActions& actions,
                                                     std::size_t action, common::FourCC code, std::size_t limit) {
  const std::vector<std::int32_t> slots = map_action_param_values(actions, action, code, kParamMonster, limit);
  std::vector<std::uint64_t> out;
  out.reserve(slots.size());
  for (const std::int32_t slot : slots) {
    if (const auto monster = find_monster_by_id(engine, static_cast<std::uint16_t>(slot))) out.push_back(*monster);
  }
  return out;
}

std::vector<std::uint64_t> resolve_monster_ids(const EngineWorld& engine, std::span<const UnitEntry> units) {
  return resolve_where(engine, units, any_monster);
}

std::vector<std::uint64_t> resolve_bare_monster_ids(const EngineWorld& engine, std::span<const std::uint16_t> ids) {
  return filter_valid_monster_ids(engine, ids, ids.size());
}

std::vector<std::uint64_t> resolve_monster_ids_limited(const EngineWorld& engine, std::span<const UnitEntry> units,
                                                       std::size_t n) {
  return resolve_where(engine, units.first(first_n(units.size(), n)), any_monster);
}

std::vector<std::uint64_t> filter_valid_monster_ids(const EngineWorld& engine, std::span<const std::uint16_t> ids,
                                                    std::size_t n) {
  std::vector<std::uint64_t> out;
  for (const std::uint16_t id : ids.first(first_n(ids.size(), n))) {
    if (const auto found = find_monster_by_id(engine, id)) out.push_back(*found);
  }
  return out;
}

std::vector<std::uint64_t> take_resolved_monster_ids(const EngineWorld& engine, std::vector<UnitEntry>&& units) {
  const std::vector<UnitEntry> taken = std::move(units);
  return resolve_where(engine, taken, any_monster);
}

std::vector<std::uint64_t> take_live_monster_ids(const EngineWorld& engine, std::vector<UnitEntry>&& units) {
  const std::vector<UnitEntry> taken = std::move(units);
  return resolve_where(engine, taken, not_removed);
}

std::vector<std::uint64_t> resolve_live_monster_ids(const EngineWorld& engine, std::span<const UnitEntry> units) {
  return resolve_where(engine, units, not_removed);
}

std::vector<std::uint64_t> resolve_monster_ids_skip_mode_13(const EngineWorld& engine,
                                                            std::span<const UnitEntry> units) {
  return resolve_where(engine, units, [](const Monster& m) { return m.motion_mode != kMotionMode13; });
}

std::vector<std::optional<std::uint64_t>> lookup_monster_ids_limited(const EngineWorld& engine,
                                                                     std::span<const UnitEntry> units, std::size_t n) {
  std::vector<std::optional<std::uint64_t>> out;
  out.reserve(first_n(units.size(), n));
  for (const UnitEntry& unit : units.first(first_n(units.size(), n))) out.push_back(find_monster_by_id(engine, unit.id));
  return out;
}

std::vector<std::optional<std::uint64_t>> lookup_bare_monster_ids_limited(const EngineWorld& engine,
                                                                          std::span<const std::uint16_t> ids,
                                                                          std::size_t n) {
  std::vector<std::optional<std::uint64_t>> out;
  out.reserve(first_n(ids.size(), n));
  for (const std::uint16_t id : ids.first(first_n(ids.size(), n))) out.push_back(find_monster_by_id(engine, id));
  return out;
}

std::vector<std::uint32_t> existing_monster_ids_limited(const EngineWorld& engine, std::span<const std::uint16_t> ids,
                                                        std::size_t n) {
  std::vector<std::uint32_t> out;
  for (const std::uint16_t id : ids.first(first_n(ids.size(), n))) {
    if (find_monster_by_id(engine, id)) out.push_back(id);
  }
  return out;
}

std::vector<std::uint64_t> monsters_of_team_limited(const EngineWorld& engine, std::int16_t team, std::size_t n) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < engine.monsters.size() && out.size() < n; ++i) {
    const Monster& m = engine.monsters[i];
    // Only the team's low byte, read as a signed byte, is compared here.
    if (m.id != 0 && static_cast<std::int8_t>(m.team) == team) out.push_back(i);
  }
  return out;
}

std::vector<std::uint64_t> monsters_in_cell(const EngineWorld& engine, std::uint64_t first, std::uint64_t last,
                                            std::int32_t column, std::int32_t row) {
  std::vector<std::uint64_t> out;
  const std::uint64_t end = std::min<std::uint64_t>(last, engine.monsters.size());
  for (std::uint64_t i = first; i < end; ++i) {
    const Monster& m = engine.monsters[i];
    if (m.id != 0 && grid_cell(m.x) == column && grid_cell(m.y) == row) out.push_back(i);
  }
  return out;
}

std::vector<CellHit> monsters_in_cell_window(const EngineWorld& engine, const CellWindow& window) {
  std::vector<CellHit> out;
  monsters_in_cell_window(engine, window, out);
  return out;
}

void monsters_in_cell_window(const EngineWorld& engine, const CellWindow& window, std::vector<CellHit>& out) {
  out.clear();
  for (std::size_t i = 0; i < engine.monsters.size(); ++i) {
    const Monster& m = engine.monsters[i];
    if (m.id == 0) continue;
    const std::int64_t row = std::int64_t{grid_cell(m.y)} - window.first_row;
    const std::int64_t column = std::int64_t{grid_cell(m.x)} - window.first_column;
    if (row < 0 || row >= window.rows || column < 0 || column >= window.columns) continue;
    out.push_back(hit_of(m, static_cast<std::int32_t>(row), static_cast<std::int32_t>(column), i));
  }
}

std::vector<CellHit> monsters_in_cell_rect_excluding(const EngineWorld& engine, std::uint64_t excluded,
                                                     const CellRect& rect) {
  std::vector<CellHit> out;
  for (std::size_t i = 0; i < engine.monsters.size(); ++i) {
    const Monster& m = engine.monsters[i];
    if (i == excluded || m.id == 0 || m.body.model_state != kModelStateNormal) continue;
    const std::int32_t row = grid_cell(m.y);
    const std::int32_t column = grid_cell(m.x);
    if (row < rect.y0 || row > rect.y1 || column < rect.x0 || column > rect.x1) continue;
    out.push_back(hit_of(m, row, column, i));
  }
  return out;
}

std::vector<std::uint64_t> team_monsters_with_unit_marker(const EngineWorld& engine, const tag::Mesh& mesh,
                                                          std::uint64_t first, std::uint64_t last,
                                                          std::int16_t team) {
  std::vector<std::uint64_t> out;
  const std::uint64_t end = std::min<std::uint64_t>(last, engine.monsters.size());
  for (std::uint64_t i = first; i < end; ++i) {
    const Monster& m = engine.monsters[i];
    if (m.id == 0 || m.team != team) continue;
    const auto marker = std::find_if(mesh.markers.begin(), mesh.markers.end(), [&](const tag::MeshMarker& k) {
      return k.marker_type == tag::kUnitMarkerType && k.identifier == m.id;
    });
    if (marker == mesh.markers.end()) continue;
    const tag::MarkerPaletteEntry* entry = tag::mesh_object_palette_entry(mesh, *marker);
    if (entry != nullptr && (entry->flags & kPaletteExemptFromTeams) == 0) out.push_back(i);
  }
  return out;
}

std::vector<std::uint16_t> flagged_monster_ids(const EngineWorld& engine) {
  std::vector<std::uint16_t> out;
  for (const Monster& m : engine.monsters) {
    if (m.id != 0 && (m.flags2 & kFlags2Flagged) != 0) out.push_back(m.id);
  }
  return out;
}

std::vector<FriendlinessPoint> monster_points_with_friendliness(const EngineWorld& engine, std::uint64_t monster) {
  std::vector<FriendlinessPoint> out;
  for (std::size_t i = 0; i < engine.monsters.size(); ++i) {
    const Monster& m = engine.monsters[i];
    if (m.body.model_state != kModelStateNormal || (m.body.object_flags & kBodySeenByQueries) == 0) continue;
    out.push_back(FriendlinessPoint{m.x, m.y, monsters_are_friendly(engine, monster, i) ? 1 : 0});
  }
  return out;
}

std::vector<std::uint64_t> cell_monster_indices(const EngineWorld& engine, const CellIndexList& source) {
  std::vector<std::uint64_t> out;
  for (std::size_t p = source.position; p < source.indices.size(); ++p) {
    const std::uint16_t index = source.indices[p];
    const Monster& m = monster_at(engine, index);
    if (grid_cell(m.x) == source.column && grid_cell(m.y) == source.row) out.push_back(index);
  }
  return out;
}

std::vector<std::uint64_t> cell_monster_indices(const EngineWorld& engine, const LinkedCellList& source) {
  std::vector<std::uint64_t> out;
  for (std::uint16_t index = source.head; index != 0xFFFF;) {
    monster_at(engine, index);
    if (index >= source.next_links.size()) common::broken_invariant("cell list link out of range");
    // A list that visits more monsters than exist has a cycle.
    if (out.size() >= engine.monsters.size()) common::broken_invariant("cell list longer than the monster list");
    out.push_back(index);
    index = source.next_links[index];
  }
  return out;
}

std::vector<IdAndTeam> monster_ids_and_teams(const EngineWorld& engine, std::span<const std::uint64_t> monsters) {
  std::vector<IdAndTeam> out;
  for (const std::uint64_t index : monsters) {
    const Monster& m = monster_at(engine, index);
    if (m.id != 0) out.push_back(IdAndTeam{m.id, m.team});
  }
  return out;
}

std::vector<std::uint32_t> monster_ids_of_command_units(const EngineWorld& engine, std::span<const CommandUnit> units) {
  std::vector<std::uint32_t> out;
  for (const CommandUnit& unit : units) {
    const Monster& m = monster_at(engine, unit.monster);
    if (m.id != 0) out.push_back(m.id);
  }
  return out;
}

std::vector<std::uint16_t> monster_ids_limited(const EngineWorld& engine, std::span<const std::uint64_t> monsters,
                                               std::size_t n) {
  std::vector<std::uint16_t> out;
  for (const std::uint64_t index : monsters.first(first_n(monsters.size(), n))) {
    if (index < engine.monsters.size()) out.push_back(engine.monsters[index].id);
  }
  return out;
}

std::vector<std::uint32_t> monster_ids_capped(const EngineWorld& engine, std::span<const std::uint64_t> monsters) {
  return monster_ids_of_indices(engine, monsters.first(first_n(monsters.size(), kGroupOrderUnits)));
}

std::vector<std::uint32_t> monster_ids_of_indices(const EngineWorld& engine, std::span<const std::uint64_t> monsters) {
  std::vector<std::uint32_t> out;
  out.reserve(monsters.size());
  for (const std::uint64_t index : monsters) out.push_back(monster_at(engine, index).id);
  return out;
}

std::vector<IndexAndId> monster_indices_with_ids(const EngineWorld& engine, std::span<const std::uint64_t> monsters) {
  std::vector<IndexAndId> out;
  out.reserve(monsters.size());
  for (const std::uint64_t index : monsters) out.push_back(IndexAndId{index, monster_at(engine, index).id});
  return out;
}

std::vector<PathPoint> monster_points(const EngineWorld& engine, std::span<const std::uint64_t> monsters) {
  std::vector<PathPoint> out;
  out.reserve(monsters.size());
  for (const std::uint64_t index : monsters) {
    const Monster& m = monster_at(engine, index);
    out.push_back(PathPoint{m.x, m.y});
  }
  return out;
}

std::vector<PathPoint> member_offsets_to_target(const EngineWorld& engine, std::span<const GroupMember> members,
                                                PathPoint origin, PathPoint target) {
  std::vector<PathPoint> out;
  out.reserve(members.size());
  for (const GroupMember& member : members) {
    PathPoint at = origin;
    if (member.kind == 1) {
      const Monster& m = monster_at(engine, member.monster);
      at = PathPoint{m.x, m.y};
    }
    out.push_back(PathPoint{math::wrap_add_i32(math::wrap_sub_i32(at.x, origin.x), target.x),
                            math::wrap_add_i32(math::wrap_sub_i32(at.y, origin.y), target.y)});
  }
  return out;
}

std::vector<std::int32_t> monster_distances_squared(const EngineWorld& engine, std::span<const std::uint64_t> monsters,
                                                    PathPoint point, std::int32_t& running_minimum) {
  std::vector<std::int32_t> out;
  out.reserve(monsters.size());
  for (const std::uint64_t index : monsters) {
    const Monster& m = monster_at(engine, index);
    const std::int32_t dx = math::wrap_sub_i32(m.x, point.x);
    const std::int32_t dy = math::wrap_sub_i32(m.y, point.y);
    const std::int32_t value = math::wrap_add_i32(math::wrap_mul_i32(dx, dx), math::wrap_mul_i32(dy, dy));
    out.push_back(value);
    running_minimum = std::min(running_minimum, math::wrap_neg_i32(value));
  }
  return out;
}

std::vector<const MonsterDefinition*> monster_definitions_of_indices(const EngineWorld& engine,
                                                                     std::span<const std::uint64_t> monsters) {
  std::vector<const MonsterDefinition*> out;
  out.reserve(monsters.size());
  for (const std::uint64_t index : monsters) {
    const Monster& m = monster_at(engine, index);
    if (m.definition_index >= engine.definitions.size()) common::broken_invariant("definition index out of range");
    out.push_back(&engine.definitions[m.definition_index]);
  }
  return out;
}

}  // namespace tamarack::sim
