#pragma once
// Short lists built from the world's other lists: the player slots and set-up players of a team,
// the map's unit markers, and the objects, items, projectiles and records in an area or a cell.
// The rules of the monster queries hold: each query only reads, walks its input front to back,
// keeps its order and sorts nothing; an index from the world's own lists that lies outside them
// is a broken invariant. Index ranges are [first, last), cut at the end of their list.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tamarack/sim/explosion_values.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/object_snapshot.hpp"
#include "tamarack/sim/passability.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::tag {
struct Mesh;
struct MeshMarker;
}  // namespace tamarack::tag

namespace tamarack::sim {

struct IndexRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // not included
};

// Players and markers.
std::vector<std::uint64_t> players_of_team(const PlayersRecord& players, IndexRange range, std::int16_t team);
// Every slot from 0 on the team but the engine world's local player (compared as 16-bit values).
std::vector<std::uint16_t> other_players_of_team(const EngineWorld& engine, std::int16_t team);
// The second colours of the slots in the range on the team, the excluded one left out; all zero
// for a slot past the colours list.
std::vector<Colour> team_player_colours(const PlayersRecord& players, IndexRange range, std::uint64_t excluded,
                                        std::int16_t team);
// The colours of the listed set-up players, the excluded one left out.
std::vector<Colour> player_entry_colours(std::span<const SetupPlayer> players, std::span<const std::uint64_t> indices,
                                         std::uint64_t excluded);
// The set-up players of the first range with `player_id` = id, then those of the second range
// that joined `joined_id` and are not it themselves.
std::vector<std::uint64_t> setup_player_and_joiners(std::span<const SetupPlayer> players, IndexRange first,
                                                    std::int32_t id, IndexRange second, std::int32_t joined_id);
// Set-up players on their own side (joined nobody, or themselves).
std::vector<std::uint64_t> setup_players_joining_nobody(std::span<const SetupPlayer> players, IndexRange range);
std::vector<UnitMarkerPoint> unit_marker_points(const tag::Mesh& mesh);
std::vector<const tag::MeshMarker*> unit_markers_of_palette_entry(const tag::Mesh& mesh, std::int16_t palette_index);

// Objects, items, projectiles and records.
enum class MeshEffectList : std::uint8_t {
  Monsters,
  Objects,
  Items,                 // items whose body kind is 4
  ConvertedProjectiles,
  Projectiles,           // projectiles with a body in the world
  GroupRecords,
};

// (cell key, element index) for the elements of the list whose cell lies in the rectangle, the
// key counting cells along x from (x0, y0), then row by row. The index is the element's
// position in its list.
struct CellKeyed {
  std::uint32_t key = 0;
  std::uint32_t element = 0;

  friend bool operator==(const CellKeyed&, const CellKeyed&) = default;
};
std::vector<CellKeyed> mesh_effect_cell_keys(const EngineWorld& engine, MeshEffectList list, const CellRect& rect);

struct WorldReferenceEntry {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t model_handle = 0;
  std::int32_t height = 0;
  std::int16_t serial_word = 0;
  std::uint8_t kind = 0;
  std::uint8_t tag_present = 0;  // monsters carry no tag
  common::TagId tag_id;
  std::uint8_t model_state = 0;

  friend bool operator==(const WorldReferenceEntry&, const WorldReferenceEntry&) = default;
};
// Monsters with an id, objects not excluded, all items, projectiles with a body in the world and
// all converted projectile records, in that order.
std::vector<WorldReferenceEntry> world_reference_entries(const EngineWorld& engine);
// The same into `out` (emptied first), keeping its storage.
void world_reference_entries_into(const EngineWorld& engine, std::vector<WorldReferenceEntry>& out);

// The objects of the range that block the ground inside the rectangle and whose model handle the
// explosion's map knows.
std::vector<ExplosionObjectValue> objects_in_cell_rect_mapped(const EngineWorld& engine, IndexRange range,
                                                              const CellRect& rect,
                                                              const std::map<std::uint32_t, std::uint32_t>& map);

struct ItemAtCell {
  std::uint64_t serial = 0;
  std::span<const SequenceEntry> sequences;  // the item's collection's table; empty when absent

  friend bool operator==(const ItemAtCell& a, const ItemAtCell& b) {
    return a.serial == b.serial && a.sequences.data() == b.sequences.data() && a.sequences.size() == b.sequences.size();
  }
};
std::vector<ItemAtCell> items_at_cell(const EngineWorld& engine, std::int32_t column, std::int32_t row);

// Snapshots of the unlinked group records, sorted by nothing; their sort key is the record id.
std::vector<ObjectSnapshot> unlinked_record_snapshots(const EngineWorld& engine);
std::vector<ObjectSnapshot> projectile_snapshots(std::span<const ProjectileRecord* const> projectiles);

// Copies of the entries whose 64-bit `key`, compared unsigned, is below `value`.
template <typename Entry>
std::vector<Entry> entries_with_key_below(std::span<const Entry> entries, std::uint64_t value) {
  std::vector<Entry> out;
  for (const Entry& entry : entries) {
    if (static_cast<std::uint64_t>(entry.key) < value) out.push_back(entry);
  }
  return out;
}

// The veterans not yet taken that have experience.
std::vector<MonsterInitializer> retained_named_entries(std::span<const VeteranEntry> entries);

struct CellPosition {
  std::int32_t column = 0;
  std::int32_t row = 0;
};
std::vector<PassabilityRect> blocked_cell_rects(const PassabilityGridView& grid, std::span<const CellPosition> cells,
                                          std::int32_t margin);

// The lead figures of the spatial groups that lead their cluster.
std::vector<const ClusterLead*> active_target_bodies(std::span<const SpatialGroup> groups);

// The indices in the range of the entries whose `flag` byte is 1.
template <typename Entry>
std::vector<std::uint64_t> flagged_slot_indices(std::span<const Entry> entries, IndexRange range) {
  std::vector<std::uint64_t> out;
  const std::uint64_t end = std::min<std::uint64_t>(range.last, entries.size());
  for (std::uint64_t i = range.first; i < end; ++i) {
    if (entries[i].flag == 1) out.push_back(i);
  }
  return out;
}

}  // namespace tamarack::sim
