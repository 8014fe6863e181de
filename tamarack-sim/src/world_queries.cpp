#include "tamarack/sim/world_queries.hpp"

#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {
namespace {

inline constexpr std::uint32_t kBodySeenByWorldQueries = 0x400;
inline constexpr std::uint32_t kSceneryBlocksGround = 0x80;
// Snapshots of the engine world's group records are of this kind.
inline constexpr std::uint8_t kGroupRecordSnapshot = 2;

std::uint64_t range_end(IndexRange range, std::size_t size) noexcept {
  return std::min<std::uint64_t>(range.last, size);
}

bool inside(const CellRect& rect, std::int32_t column, std::int32_t row) noexcept {
  return column >= rect.x0 && column <= rect.x1 && row >= rect.y0 && row <= rect.y1;
}

// Each element's cell (its world x, y >> 9) is keyed from the rectangle's corner.
template <typename Element, typename Keep>
void cell_keys_of(std::span<const Element> elements, const CellRect& rect, Keep keep, std::vector<CellKeyed>& out) {
  const std::uint32_t width = static_cast<std::uint32_t>(rect.x1) - static_cast<std::uint32_t>(rect.x0) + 1u;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const Element& e = elements[i];
    if (!keep(e)) continue;
    const std::int32_t column = grid_cell(e.x);
    const std::int32_t row = grid_cell(e.y);
    if (!inside(rect, column, row)) continue;
    const std::uint32_t key = (static_cast<std::uint32_t>(column) - static_cast<std::uint32_t>(rect.x0)) +
                              (static_cast<std::uint32_t>(row) - static_cast<std::uint32_t>(rect.y0)) * width;
    out.push_back(CellKeyed{key, static_cast<std::uint32_t>(i)});
  }
}

template <typename Element>
WorldReferenceEntry reference_of(const Element& e, std::uint8_t tag_present, common::TagId tag_id) {
  return WorldReferenceEntry{e.x,
                             e.y,
                             e.body.model_handle,
                             e.body.height,
                             e.body.serial_word,
                             e.body.kind,
                             tag_present,
                             tag_id,
                             e.body.model_state};
}

}  // namespace

std::vector<std::uint64_t> players_of_team(const PlayersRecord& players, IndexRange range, std::int16_t team) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = range.first; i < range_end(range, players.slots.size()); ++i) {
    if (players.slots[i].team == team) out.push_back(i);
  }
  return out;
}

std::vector<std::uint16_t> other_players_of_team(const EngineWorld& engine, std::int16_t team) {
  std::vector<std::uint16_t> out;
  const auto& slots = engine.players_record.slots;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const auto index = static_cast<std::uint16_t>(i);
    if (index != static_cast<std::uint16_t>(engine.local_player) && slots[i].team == team) out.push_back(index);
  }
  return out;
}

std::vector<Colour> team_player_colours(const PlayersRecord& players, IndexRange range, std::uint64_t excluded,
                                        std::int16_t team) {
  std::vector<Colour> out;
  for (std::uint64_t i = range.first; i < range_end(range, players.slots.size()); ++i) {
    if (i == excluded || players.slots[i].team != team) continue;
    out.push_back(i < players.colours.size() ? players.colours[i].second_colour : Colour{});
  }
  return out;
}

std::vector<Colour> player_entry_colours(std::span<const SetupPlayer> players, std::span<const std::uint64_t> indices,
                                         std::uint64_t excluded) {
  std::vector<Colour> out;
  for (const std::uint64_t index : indices) {
    if (index == excluded) continue;
    if (index >= players.size()) common::broken_invariant("set-up player index out of range");
    out.push_back(players[index].colour);
  }
  return out;
}

std::vector<std::uint64_t> setup_player_and_joiners(std::span<const SetupPlayer> players, IndexRange first,
                                                    std::int32_t id, IndexRange second, std::int32_t joined_id) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = first.first; i < range_end(first, players.size()); ++i) {
    if (players[i].player_id == id) out.push_back(i);
  }
  for (std::uint64_t i = second.first; i < range_end(second, players.size()); ++i) {
    if (players[i].joined_player == joined_id && players[i].joined_player != players[i].player_id) out.push_back(i);
  }
  return out;
}

std::vector<std::uint64_t> setup_players_joining_nobody(std::span<const SetupPlayer> players, IndexRange range) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = range.first; i < range_end(range, players.size()); ++i) {
    if (players[i].joined_player == players[i].player_id || players[i].joined_player == -1) out.push_back(i);
  }
  return out;
}

std::vector<UnitMarkerPoint> unit_marker_points(const tag::Mesh& mesh) {
  std::vector<UnitMarkerPoint> out;
  for (const tag::MeshMarker& marker : mesh.markers) {
    if (marker.marker_type != tag::kUnitMarkerType) continue;
    out.push_back(UnitMarkerPoint{marker.x, marker.y, marker.identifier, marker.minimum_difficulty, 0});
  }
  return out;
}

std::vector<const tag::MeshMarker*> unit_markers_of_palette_entry(const tag::Mesh& mesh, std::int16_t palette_index) {
  std::vector<const tag::MeshMarker*> out;
  for (const tag::MeshMarker& marker : mesh.markers) {
    if (marker.marker_type == tag::kUnitMarkerType && marker.palette_index == palette_index) out.push_back(&marker);
  }
  return out;
}

std::vector<CellKeyed> mesh_effect_cell_keys(const EngineWorld& engine, MeshEffectList list, const CellRect& rect) {
  std::vector<CellKeyed> out;
  const auto all = [](const auto&) { return true; };
  switch (list) {
    case MeshEffectList::Monsters:
      cell_keys_of<Monster>(engine.monsters, rect, all, out);
      break;
    case MeshEffectList::Objects:
      cell_keys_of<SceneryObject>(engine.objects, rect, all, out);
      break;
    case MeshEffectList::Items:
      cell_keys_of<MapItem>(engine.map_items, rect, [](const MapItem& e) { return e.body.kind == kBodyHittableItem; },
                            out);
      break;
    case MeshEffectList::ConvertedProjectiles:
      cell_keys_of<ConvertedProjectile>(engine.converted_projectiles, rect, all, out);
      break;
    case MeshEffectList::Projectiles:
      cell_keys_of<ProjectileRecord>(engine.projectile_list.records, rect,
                                     [](const ProjectileRecord& e) { return e.body.model_state != kModelStateNoBody; },
                                     out);
      break;
    case MeshEffectList::GroupRecords:
      cell_keys_of<GroupRecord>(engine.group_records.records, rect, all, out);
      break;
  }
  return out;
}

std::vector<WorldReferenceEntry> world_reference_entries(const EngineWorld& engine) {
  std::vector<WorldReferenceEntry> out;
  world_reference_entries_into(engine, out);
  return out;
}

void world_reference_entries_into(const EngineWorld& engine, std::vector<WorldReferenceEntry>& out) {
  out.clear();
  for (const Monster& m : engine.monsters) {
    if (m.id != 0) out.push_back(reference_of(m, 0, common::TagId{}));
  }
  for (const SceneryObject& o : engine.objects) {
    if (o.excluded != 1) {
      out.push_back(reference_of(o, o.projectile_tag ? 1 : 0, o.projectile_tag.value_or(common::TagId{})));
    }
  }
  for (const MapItem& item : engine.map_items) out.push_back(reference_of(item, 1, item.tag_id));
  for (const ProjectileRecord& p : engine.projectile_list.records) {
    if (p.body.model_state != kModelStateNoBody) out.push_back(reference_of(p, 1, p.tag_id));
  }
  for (const ConvertedProjectile& c : engine.converted_projectiles) out.push_back(reference_of(c, 1, c.tag_id));
}

std::vector<ExplosionObjectValue> objects_in_cell_rect_mapped(const EngineWorld& engine, IndexRange range,
                                                              const CellRect& rect,
                                                              const std::map<std::uint32_t, std::uint32_t>& map) {
  std::vector<ExplosionObjectValue> out;
  for (std::uint64_t i = range.first; i < range_end(range, engine.objects.size()); ++i) {
    const SceneryObject& o = engine.objects[i];
    if (o.excluded != 0 || o.body.kind != kBodyScenery || (o.scenery_flags & kSceneryBlocksGround) == 0) continue;
    if (!inside(rect, grid_cell(o.x), grid_cell(o.y))) continue;
    if (auto value = explosion_object_value(engine.objects, map, i)) out.push_back(*value);
  }
  return out;
}

std::vector<ItemAtCell> items_at_cell(const EngineWorld& engine, std::int32_t column, std::int32_t row) {
  std::vector<ItemAtCell> out;
  for (const MapItem& item : engine.map_items) {
    if (grid_cell(item.x) != column || grid_cell(item.y) != row) continue;
    if (item.body.model_state != kModelStateNormal || (item.body.object_flags & kBodySeenByWorldQueries) == 0) continue;
    const SequenceTable* table = engine.sequence_tables.find(item.body.collection_id);
    out.push_back(ItemAtCell{item.serial, table != nullptr ? std::span<const SequenceEntry>(*table)
                                                           : std::span<const SequenceEntry>()});
  }
  return out;
}

std::vector<ObjectSnapshot> unlinked_record_snapshots(const EngineWorld& engine) {
  std::vector<ObjectSnapshot> out;
  for (const GroupRecord& record : engine.group_records.records) {
    if (record.link != -1) continue;
    ObjectSnapshot snapshot =
        object_snapshot(kGroupRecordSnapshot, record.body, record.x, record.y, record.body.height, 0, record.value, 0);
    snapshot.sort_key = record.id;
    out.push_back(std::move(snapshot));
  }
  return out;
}

std::vector<ObjectSnapshot> projectile_snapshots(std::span<const ProjectileRecord* const> projectiles) {
  std::vector<ObjectSnapshot> out;
  out.reserve(projectiles.size());
  for (const ProjectileRecord* projectile : projectiles) out.push_back(projectile_snapshot(*projectile));
  return out;
}

std::vector<MonsterInitializer> retained_named_entries(std::span<const VeteranEntry> entries) {
  std::vector<MonsterInitializer> out;
  for (const VeteranEntry& entry : entries) {
    if (entry.used == 0 && entry.initializer.experience != 0) out.push_back(entry.initializer);
  }
  return out;
}

std::vector<PassabilityRect> blocked_cell_rects(const PassabilityGridView& grid, std::span<const CellPosition> cells,
                                                std::int32_t margin) {
  std::vector<PassabilityRect> out;
  for (const CellPosition& cell : cells) {
    if (const auto rect = passability_cell_rect(grid, cell.column, cell.row, margin)) out.push_back(*rect);
  }
  return out;
}

std::vector<const ClusterLead*> active_target_bodies(std::span<const SpatialGroup> groups) {
  std::vector<const ClusterLead*> out;
  for (const SpatialGroup& group : groups) {
    if (group.is_lead == 1) out.push_back(&group.lead);
  }
  return out;
}

}  // namespace tamarack::sim
