#include "tamarack/sim/spatial_grid.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <span>
#include <tuple>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/wrapping.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint8_t kKindScenery = 0;
constexpr std::uint8_t kKindMonster = 1;
constexpr std::uint8_t kKindReady = 3;
constexpr std::uint8_t kItemRemovedState = 1;

bool solid_flags(std::uint32_t flags) noexcept { return (flags & kSolidMask) == kSolidValue; }

bool item_solid(const MapItem& item) noexcept {
  return item.body.model_state == kModelStateNormal && solid_flags(item.flags);
}

// The object id a body answers to; ids past 16 bits cannot be asked for.
std::int64_t body_object_id(const BodyRecord& body) noexcept { return static_cast<std::int32_t>(body.model_handle); }

bool grid_inside(const SpatialGrid& grid, std::int32_t cx, std::int32_t cy) noexcept {
  return cx >= 0 && cy >= 0 && cx < grid.width && cy < grid.height;
}

std::uint32_t grid_cell_index(const SpatialGrid& grid, std::int32_t cx, std::int32_t cy) noexcept {
  return static_cast<std::uint32_t>(cx) + static_cast<std::uint32_t>(cy) * static_cast<std::uint32_t>(grid.width);
}

// The radius and vertical extent of the body's current sequence, scaled.
void shape_of(const EngineWorld& world, const BodyRecord& body, CellItem& item) {
  if (body.sequence_index == kNoSequenceIndex) return;
  const SequenceTable* table = world.sequence_tables.find(body.collection_id);
  if (table == nullptr || table->empty()) return;
  const SequenceEntry& entry = body.sequence_index < table->size() ? (*table)[body.sequence_index] : (*table)[0];
  const auto scaled = [&body](std::int16_t v) {
    return static_cast<std::int16_t>(math::asr_i32(math::wrap_mul_i32(v, body.scale), 8));
  };
  item.radius = scaled(entry.key_values[0]);
  item.extent_low = scaled(entry.key_values[1]);
  item.extent_high = scaled(entry.key_values[2]);
}

bool cell_in_block(std::int32_t cx, std::int32_t cy, std::int32_t cx0, std::int32_t cy0, std::int32_t w,
                   std::int32_t h) noexcept {
  const std::int64_t c = std::int64_t{cx} - cx0;
  const std::int64_t r = std::int64_t{cy} - cy0;
  return c >= 0 && r >= 0 && c < w && r < h;
}

std::uint64_t block_index_of(std::int32_t cx, std::int32_t cy, std::int32_t cx0, std::int32_t cy0, std::int32_t w) noexcept {
  return static_cast<std::uint64_t>(std::int64_t{cx} - cx0) +
         static_cast<std::uint64_t>(std::int64_t{cy} - cy0) * static_cast<std::uint64_t>(w);
}

// One cell's list, guarded against a broken link.
template <typename Visit>
[[gnu::always_inline]] inline void grid_walk_list(const SpatialGrid& grid, std::uint16_t head, Visit& visit) {
  const std::uint16_t* next = grid.next.data();
  const std::uint64_t count = grid.next.size();
  std::uint64_t steps = 0;
  for (std::uint16_t i = head; i != kNoGridLink; i = next[i]) {
    if (i >= count || ++steps > count) common::broken_invariant("grid cell list broken");
    visit(std::uint64_t{i});
  }
}

// A cell past the grid's edge: the monsters of the outside list standing in it.
template <typename Visit>
void grid_walk_outside(const EngineWorld& world, std::int32_t cx, std::int32_t cy, Visit& visit) {
  for (const std::uint16_t i : world.spatial_grid.outside) {
    const Monster& m = world.monsters.at(i);
    if ((m.x >> 9) == cx && (m.y >> 9) == cy) visit(std::uint64_t{i});
  }
}

// The monsters of the w × h cells from (cx0, cy0) of an active grid, by cell (rows outer), each
// cell's list in order; nothing while the grid is inactive.
template <typename Visit>
void visit_active_grid_monsters(const EngineWorld& world, std::int32_t cx0, std::int32_t cy0, std::int32_t w,
                                std::int32_t h, Visit&& visit) {
  const SpatialGrid& grid = world.spatial_grid;
  if (grid.active == 0 || w <= 0 || h <= 0) return;
  const std::int64_t last_x = std::int64_t{cx0} + w - 1;
  const std::int64_t last_y = std::int64_t{cy0} + h - 1;
  const auto width = static_cast<std::uint64_t>(std::max(grid.width, 0));
  if (cx0 >= 0 && cy0 >= 0 && last_x < grid.width && last_y < grid.height) {
    // The whole block lies inside: walk the rows of heads directly.
    if (static_cast<std::uint64_t>(last_x) + static_cast<std::uint64_t>(last_y) * width >= grid.heads.size()) {
      common::broken_invariant("grid cell past its heads");
    }
    for (std::int64_t r = 0; r < h; ++r) {
      const std::uint16_t* heads = grid.heads.data() + static_cast<std::uint64_t>(cy0 + r) * width +
                                   static_cast<std::uint64_t>(cx0);
      for (std::int32_t c = 0; c < w; ++c) {
        if (heads[c] != kNoGridLink) grid_walk_list(grid, heads[c], visit);
      }
    }
    return;
  }
  for (std::int64_t r = 0; r < h; ++r) {
    for (std::int64_t c = 0; c < w; ++c) {
      const auto cx = static_cast<std::int32_t>(cx0 + c);
      const auto cy = static_cast<std::int32_t>(cy0 + r);
      if (cx >= 0 && cy >= 0 && cx < grid.width && cy < grid.height) {
        const std::uint64_t cell = static_cast<std::uint64_t>(cx) + static_cast<std::uint64_t>(cy) * width;
        if (cell >= grid.heads.size()) common::broken_invariant("grid cell past its heads");
        grid_walk_list(grid, grid.heads[cell], visit);
        continue;
      }
      grid_walk_outside(world, cx, cy, visit);
    }
  }
}

template <typename Visit>
void visit_monsters_in_cells(const EngineWorld& world, std::int32_t cx0, std::int32_t cy0, std::int32_t w,
                             std::int32_t h, Visit&& visit) {
  if (w <= 0 || h <= 0) return;
  if (world.spatial_grid.active != 0) {
    visit_active_grid_monsters(world, cx0, cy0, w, h, visit);
    return;
  }
  struct Found {
    std::int32_t row;
    std::int32_t column;
    std::uint64_t stamp;
    std::uint64_t index;
  };
  std::vector<Found> found;
  for (std::uint64_t i = 0; i < world.monsters.size(); ++i) {
    const Monster& m = world.monsters[i];
    if (m.id == 0 || !cell_in_block(m.x >> 9, m.y >> 9, cx0, cy0, w, h)) continue;
    found.push_back(Found{m.y >> 9, m.x >> 9, m.creation_stamp, i});
  }
  std::ranges::sort(found, [](const Found& a, const Found& b) {
    if (a.row != b.row) return a.row < b.row;
    if (a.column != b.column) return a.column < b.column;
    if (a.stamp != b.stamp) return a.stamp > b.stamp;
    return a.index < b.index;
  });
  for (const Found& f : found) visit(f.index);
}

std::shared_ptr<const SpatialTable> scenery_table(const EngineWorld& world) {
  return world.spatial_grid.tables.table(world.objects);
}

}  // namespace

bool rebuild_spatial_grid(EngineWorld& world) {
  SpatialGrid& grid = world.spatial_grid;
  std::int32_t width = world.terrain ? world.terrain->width : 0;
  std::int32_t height = world.terrain ? world.terrain->height : 0;
  if (width < 1 || height < 1) {
    width = world.grid_width;
    height = world.grid_height;
  }
  const std::uint64_t count = world.monsters.size();
  if (width < 1 || height < 1 || count > kMaxGridMonsters) {
    grid.active = 0;
    return false;
  }
  const std::uint64_t cells = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (grid.heads.size() == cells) {
    for (const std::uint32_t cell : grid.cell_of) {
      if (cell != kNoGridCell && cell < cells) grid.heads[cell] = kNoGridLink;
    }
  } else {
    grid.heads.assign(cells, kNoGridLink);
  }
  grid.width = width;
  grid.height = height;
  grid.outside.clear();
  grid.next.assign(count, kNoGridLink);
  grid.prev.assign(count, kNoGridLink);
  grid.cell_of.assign(count, kNoGridCell);

  grid.rebuild_scratch.clear();
  for (std::uint64_t i = 0; i < count; ++i) {
    if (world.monsters[i].id != 0) grid.rebuild_scratch.emplace_back(world.monsters[i].creation_stamp, i);
  }
  std::ranges::sort(grid.rebuild_scratch, [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second > b.second;
  });
  for (const auto& [stamp, i] : grid.rebuild_scratch) {
    const Monster& m = world.monsters[i];
    const std::int32_t cx = m.x >> 9;
    const std::int32_t cy = m.y >> 9;
    if (grid_inside(grid, cx, cy)) {
      link_grid_monster(grid, grid_cell_index(grid, cx, cy), i);
    } else {
      grid.outside.push_back(static_cast<std::uint16_t>(i));
    }
  }
  // Each was put at the front: the last filed comes first.
  std::ranges::reverse(grid.outside);

  std::int64_t largest = -1;
  for (const Monster& m : world.monsters) {
    const std::int64_t id = body_object_id(m.body);
    if (id <= 0xFFFF) largest = std::max(largest, id);
  }
  if (grid.monster_by_object_id.size() < static_cast<std::uint64_t>(largest + 1)) {
    grid.monster_by_object_id.resize(static_cast<std::size_t>(largest + 1));
  }
  std::ranges::fill(grid.monster_by_object_id, kNoGridLink);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::int64_t id = body_object_id(world.monsters[i].body);
    if (id < 0 || id > 0xFFFF) continue;
    std::uint16_t& entry = grid.monster_by_object_id[static_cast<std::size_t>(id)];
    if (entry == kNoGridLink) entry = static_cast<std::uint16_t>(i);
  }

  grid.definition_blocked_types.assign(world.definitions.size(), -1);
  for (const Monster& m : world.monsters) {
    if (m.definition_index >= grid.definition_blocked_types.size()) continue;
    std::int32_t& entry = grid.definition_blocked_types[m.definition_index];
    if (entry == -1) entry = m.terrain_mask;
  }
  grid.active = 1;

  // The world keeps no boxed bodies or body records of its own yet: neither list is solid.
  grid.solid_boxed_bodies = 0;
  grid.solid_body_records = 0;
  grid.solid_items = std::ranges::any_of(world.map_items, item_solid) ? 1 : 0;
  return true;
}

void finish_spatial_grid(EngineWorld& world) noexcept { world.spatial_grid.active = 0; }

void unlink_grid_monster(SpatialGrid& grid, std::uint64_t i) {
  if (i >= grid.cell_of.size()) return;
  if (grid.cell_of[i] == kNoGridCell) {
    const auto at = std::ranges::find(grid.outside, static_cast<std::uint16_t>(i));
    if (at != grid.outside.end()) grid.outside.erase(at);
    return;
  }
  const std::uint16_t before = grid.prev[i];
  const std::uint16_t after = grid.next[i];
  if (before == kNoGridLink) {
    if (grid.cell_of[i] >= grid.heads.size()) common::broken_invariant("grid monster in a cell past its heads");
    grid.heads[grid.cell_of[i]] = after;
  } else {
    grid.next.at(before) = after;
  }
  if (after != kNoGridLink) grid.prev.at(after) = before;
  grid.prev[i] = kNoGridLink;
  grid.next[i] = kNoGridLink;
  grid.cell_of[i] = kNoGridCell;
}

void link_grid_monster(SpatialGrid& grid, std::uint32_t cell, std::uint64_t i) {
  if (cell >= grid.heads.size() || i >= grid.next.size()) common::broken_invariant("grid link past its lists");
  const std::uint16_t old_head = grid.heads[cell];
  grid.prev[i] = kNoGridLink;
  grid.next[i] = old_head;
  if (old_head != kNoGridLink) grid.prev.at(old_head) = static_cast<std::uint16_t>(i);
  grid.heads[cell] = static_cast<std::uint16_t>(i);
  grid.cell_of[i] = cell;
}

void set_monster_position(EngineWorld& world, std::uint64_t monster, std::int32_t x, std::int32_t y) {
  if (monster >= world.monsters.size()) common::broken_invariant("position of a monster past the list");
  Monster& m = world.monsters[monster];
  const std::int32_t cx = x >> 9;
  const std::int32_t cy = y >> 9;
  if (cx != (m.x >> 9) || cy != (m.y >> 9)) {
    world.object_id_counter += kMoveStampStep;
    m.creation_stamp = world.object_id_counter;
    SpatialGrid& grid = world.spatial_grid;
    if (grid.active != 0 && m.id != 0 && monster < grid.cell_of.size()) {
      unlink_grid_monster(grid, monster);
      if (grid_inside(grid, cx, cy)) {
        link_grid_monster(grid, grid_cell_index(grid, cx, cy), monster);
      } else {
        grid.outside.push_back(static_cast<std::uint16_t>(monster));
        std::rotate(grid.outside.begin(), grid.outside.end() - 1, grid.outside.end());
      }
    }
  }
  m.x = x;
  m.y = y;
}

std::vector<std::uint64_t> monsters_in_cells(const EngineWorld& world, std::int32_t cx0, std::int32_t cy0,
                                             std::int32_t w, std::int32_t h) {
  std::vector<std::uint64_t> out;
  monsters_in_cells(world, cx0, cy0, w, h, out);
  return out;
}

void monsters_in_cells(const EngineWorld& world, std::int32_t cx0, std::int32_t cy0, std::int32_t w, std::int32_t h,
                       std::vector<std::uint64_t>& out) {
  out.clear();
  visit_monsters_in_cells(world, cx0, cy0, w, h, [&out](std::uint64_t i) { out.push_back(i); });
}

std::vector<std::uint64_t> monsters_in_cell(const EngineWorld& world, std::int32_t cx, std::int32_t cy) {
  return monsters_in_cells(world, cx, cy, 1, 1);
}

CellItem scenery_cell_item(const EngineWorld& world, std::uint64_t object) {
  const SceneryObject& o = world.objects.at(object);
  CellItem item;
  item.x = o.x;
  item.y = o.y;
  item.flags = o.body.object_flags | (std::uint32_t{o.body.model_state} << 9);
  item.height = o.body.height;
  item.object_id = static_cast<std::uint16_t>(o.body.model_handle);
  // The scenery record keeps no facing or slot word of its own: both read 0.
  shape_of(world, o.body, item);
  item.cls = o.body.kind;
  return item;
}

CellItem monster_cell_item(const EngineWorld& world, std::uint64_t monster) {
  const Monster& m = world.monsters.at(monster);
  std::uint32_t flags = m.flags;
  if (m.definition_index < world.definitions.size() && (world.definitions[m.definition_index].flags & 0x4000u) != 0) {
    flags = m.motion_mode == 4 || m.motion_mode == 5 ? flags & ~kSolidValue : flags | kSolidValue;
  }
  CellItem item;
  item.x = m.x;
  item.y = m.y;
  item.flags = flags | (std::uint32_t{m.body.model_state} << 9) | (std::uint32_t{m.mode_state} << 17);
  item.height = m.body.height;
  item.object_id = static_cast<std::uint16_t>(m.body.model_handle);
  item.facing = static_cast<std::int16_t>(m.facing);
  shape_of(world, m.body, item);
  item.slot = static_cast<std::int16_t>(monster);
  item.cls = kCellItemMonster;
  return item;
}

CellItem map_item_cell_item(const EngineWorld& world, std::uint64_t index) {
  const MapItem& it = world.map_items.at(index);
  CellItem item;
  item.x = it.x;
  item.y = it.y;
  item.flags = it.flags;
  item.height = it.body.height;
  item.object_id = static_cast<std::uint16_t>(it.body.model_handle);
  shape_of(world, it.body, item);
  item.slot = static_cast<std::int16_t>(index);
  item.cls = it.body.kind;
  return item;
}

std::uint64_t cell_item_stamp(const EngineWorld& world, const CellItem& item) {
  if (item.cls == kCellItemMonster && item.slot >= 0 && static_cast<std::uint64_t>(item.slot) < world.monsters.size()) {
    return world.monsters[static_cast<std::uint64_t>(item.slot)].creation_stamp;
  }
  if (!world.objects.empty()) {
    const auto table = scenery_table(world);
    for (const SceneryIdEntry& e : scenery_with_id(*table, std::int32_t{item.object_id})) {
      if (e.id != std::int32_t{item.object_id}) break;
      const SceneryObject& o = world.objects.at(e.index);
      if (o.excluded == 0) return o.serial;
    }
  }
  // The world keeps no free bodies of its own yet, so the solid items are the only other source.
  for (const MapItem& it : world.map_items) {
    if (item_solid(it) && static_cast<std::uint16_t>(it.body.model_handle) == item.object_id) return it.serial;
  }
  return 0;
}

namespace {

// Kept lists (those given room already) grow together: when one cell is more crowded than a kept
// list has room for, every kept list takes room for the crowd, so that a crowd moving from cell
// to cell does not make each list grow in turn, tick after tick. Fresh lists grow as they fill.
void grid_share_crowded_room(std::span<const CellEntry> sorted, std::span<std::vector<CellItem>> lists) {
  std::size_t crowd = 0;
  for (std::size_t k = 0; k < sorted.size();) {
    std::size_t end = k + 1;
    while (end < sorted.size() && sorted[end].block_index == sorted[k].block_index) ++end;
    crowd = std::max(crowd, end - k);
    k = end;
  }
  bool short_of_room = false;
  for (const std::vector<CellItem>& list : lists) {
    if (list.capacity() != 0 && list.capacity() < crowd) short_of_room = true;
  }
  if (!short_of_room) return;
  const std::size_t room = std::bit_ceil(crowd);
  for (std::vector<CellItem>& list : lists) {
    if (list.capacity() != 0) list.reserve(room);
  }
}

}  // namespace

void gather_cell_contents(const EngineWorld& world, std::int32_t cx0, std::int32_t cy0, std::int32_t w,
                          std::int32_t h, bool include_items, CellGatherScratch& scratch,
                          std::span<std::vector<CellItem>> lists) {
  scratch.entries.clear();
  scratch.ready.clear();
  scratch.taken.clear();
  if (w <= 0 || h <= 0) return;
  // Room for everything the world holds at once, so that kept scratch stops growing at its first
  // use instead of block by block as crowds gather.
  scratch.entries.reserve(world.monsters.size() + world.objects.size() + world.map_items.size());
  scratch.ready.reserve(world.map_items.size());
  scratch.taken.reserve(world.map_items.size());
  const std::uint64_t cells = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
  if (lists.size() < cells) common::broken_invariant("cell lists shorter than the block");
  for (std::uint64_t k = 0; k < cells; ++k) lists[k].clear();
  const bool active = world.spatial_grid.active != 0;

  if (!world.objects.empty()) {
    const auto table = scenery_table(world);
    for (std::int64_t r = 0; r < h; ++r) {
      for (std::int64_t c = 0; c < w; ++c) {
        const auto cell = static_cast<std::uint64_t>(r * w + c);
        for (const std::uint32_t i : scenery_in_cell(*table, static_cast<std::int32_t>(cx0 + c),
                                                     static_cast<std::int32_t>(cy0 + r))) {
          const SceneryObject& o = world.objects.at(i);
          if (o.excluded == 0) scratch.entries.push_back(CellEntry{cell, o.serial, kKindScenery, i});
        }
      }
    }
  }
  visit_monsters_in_cells(world, cx0, cy0, w, h, [&](std::uint64_t i) {
    const Monster& m = world.monsters[i];
    scratch.entries.push_back(
        CellEntry{block_index_of(m.x >> 9, m.y >> 9, cx0, cy0, w), m.creation_stamp, kKindMonster, i});
  });
  if (include_items && (!active || world.spatial_grid.solid_items != 0)) {
    for (std::uint64_t i = 0; i < world.map_items.size(); ++i) {
      const MapItem& it = world.map_items[i];
      if (!item_solid(it) || !cell_in_block(it.x >> 9, it.y >> 9, cx0, cy0, w, h)) continue;
      scratch.entries.push_back(
          CellEntry{block_index_of(it.x >> 9, it.y >> 9, cx0, cy0, w), it.serial, kKindReady, scratch.ready.size()});
      scratch.ready.push_back(map_item_cell_item(world, i));
    }
  }

  std::ranges::sort(scratch.entries, [](const CellEntry& a, const CellEntry& b) {
    if (a.block_index != b.block_index) return a.block_index < b.block_index;
    if (a.stamp != b.stamp) return a.stamp > b.stamp;
    return std::tie(a.kind, a.index) < std::tie(b.kind, b.index);
  });
  scratch.taken.assign(scratch.ready.size(), 0);
  grid_share_crowded_room(scratch.entries, lists.first(cells));
  for (const CellEntry& e : scratch.entries) {
    std::vector<CellItem>& list = lists[e.block_index];
    switch (e.kind) {
      case kKindScenery:
        list.push_back(scenery_cell_item(world, e.index));
        break;
      case kKindMonster:
        list.push_back(monster_cell_item(world, e.index));
        break;
      default:
        if (e.index >= scratch.ready.size() || scratch.taken[e.index] != 0) common::broken_invariant("each once");
        scratch.taken[e.index] = 1;
        list.push_back(scratch.ready[e.index]);
        break;
    }
  }
}

std::vector<std::vector<CellItem>> cell_block_contents(const EngineWorld& world, std::int32_t cx0, std::int32_t cy0,
                                                       std::int32_t w, std::int32_t h, bool include_items) {
  std::vector<std::vector<CellItem>> lists(static_cast<std::size_t>(std::max(w, 0)) *
                                           static_cast<std::size_t>(std::max(h, 0)));
  CellGatherScratch scratch;
  gather_cell_contents(world, cx0, cy0, w, h, include_items, scratch, lists);
  return lists;
}

void live_monster_ids(const EngineWorld& world, std::span<const MonsterIdEntry> ids, std::vector<std::uint16_t>& out) {
  for (const MonsterIdEntry& e : ids) {
    if (e.id == 0) continue;
    const auto m = std::ranges::find(world.monsters, e.id, &Monster::id);
    if (m != world.monsters.end() && (m->flags & kMonsterRemoved) == 0) out.push_back(e.id);
  }
}

std::optional<ResolvedTarget> WorldModel::pathing_context(std::uint16_t word) const noexcept {
  if ((word & 0x8000) != 0) return std::nullopt;
  return ResolvedTarget{world_, word};
}

std::vector<CellItem> WorldModel::cell_contents(std::int32_t cx, std::int32_t cy) const {
  const EngineWorld& world = *world_;
  struct Stamped {
    std::uint64_t stamp;
    CellItem item;
  };
  std::vector<Stamped> found;
  if (!world.objects.empty()) {
    const auto table = scenery_table(world);
    for (const std::uint32_t i : scenery_in_cell(*table, cx, cy)) {
      if (world.objects.at(i).excluded == 0) found.push_back(Stamped{world.objects[i].serial, scenery_cell_item(world, i)});
    }
  }
  visit_monsters_in_cells(world, cx, cy, 1, 1, [&](std::uint64_t i) {
    found.push_back(Stamped{world.monsters[i].creation_stamp, monster_cell_item(world, i)});
  });
  for (std::uint64_t i = 0; i < world.map_items.size(); ++i) {
    const MapItem& it = world.map_items[i];
    if (item_solid(it) && (it.x >> 9) == cx && (it.y >> 9) == cy) found.push_back(Stamped{it.serial, map_item_cell_item(world, i)});
  }
  std::ranges::stable_sort(found, [](const Stamped& a, const Stamped& b) { return a.stamp > b.stamp; });
  std::vector<CellItem> out;
  out.reserve(found.size());
  for (const Stamped& s : found) out.push_back(s.item);
  return out;
}

std::array<std::uint16_t, 16> WorldModel::occupancy_block(std::int32_t cx0, std::int32_t cy0) const {
  const EngineWorld& world = *world_;
  std::array<std::uint16_t, 16> rows{};
  const auto mark = [&](std::int32_t cx, std::int32_t cy) {
    if (!cell_in_block(cx, cy, cx0, cy0, 16, 16)) return;
    rows[static_cast<std::size_t>(std::int64_t{cy} - cy0)] |=
        static_cast<std::uint16_t>(1u << static_cast<unsigned>(std::int64_t{cx} - cx0));
  };
  if (!world.objects.empty()) {
    const auto table = scenery_table(world);
    for (std::int32_t r = 0; r < 16; ++r) {
      for (std::int32_t c = 0; c < 16; ++c) {
        for (const std::uint32_t i : scenery_in_cell(*table, cx0 + c, cy0 + r)) {
          if (world.objects.at(i).excluded == 0) mark(cx0 + c, cy0 + r);
        }
      }
    }
  }
  const SpatialGrid& grid = world.spatial_grid;
  if (grid.active != 0) {
    for (std::int32_t r = 0; r < 16; ++r) {
      for (std::int32_t c = 0; c < 16; ++c) {
        const std::int32_t cx = cx0 + c;
        const std::int32_t cy = cy0 + r;
        if (grid_inside(grid, cx, cy) && grid.heads.at(grid_cell_index(grid, cx, cy)) != kNoGridLink) mark(cx, cy);
      }
    }
    for (const std::uint16_t i : grid.outside) {
      const Monster& m = world.monsters.at(i);
      if (!grid_inside(grid, m.x >> 9, m.y >> 9)) mark(m.x >> 9, m.y >> 9);
    }
  } else {
    for (const Monster& m : world.monsters) {
      if (m.id != 0) mark(m.x >> 9, m.y >> 9);
    }
  }
  if (grid.active == 0 || grid.solid_items != 0) {
    for (const MapItem& it : world.map_items) {
      if (item_solid(it)) mark(it.x >> 9, it.y >> 9);
    }
  }
  return rows;
}

std::vector<std::vector<CellItem>> WorldModel::block_contents(std::int32_t cx0, std::int32_t cy0) const {
  return cell_block_contents(*world_, cx0, cy0, 16, 16, true);
}

// Each cell's list starts with room for a melee crowd (units of two teams closing on each other
// put over 32 in a cell), so that the kept storage does not grow in the middle of a fight.
constexpr std::size_t kBlockCellRoom = 64;

struct WorldModel::BlockLease::Storage {
  std::vector<std::vector<CellItem>> lists = std::vector<std::vector<CellItem>>(256);
  CellGatherScratch scratch;
  bool in_use = false;

  Storage() {
    for (std::vector<CellItem>& list : lists) list.reserve(kBlockCellRoom);
  }
};

WorldModel::BlockLease::BlockLease() {
  thread_local Storage kept;
  if (!kept.in_use) {
    kept.in_use = true;
    storage_ = &kept;
    borrowed_ = true;
  } else {
    storage_ = new Storage;
    borrowed_ = false;
  }
}

WorldModel::BlockLease::~BlockLease() {
  if (borrowed_) {
    storage_->in_use = false;
  } else {
    delete storage_;
  }
}

std::vector<std::vector<CellItem>>& WorldModel::BlockLease::lists() noexcept { return storage_->lists; }
CellGatherScratch& WorldModel::BlockLease::scratch() noexcept { return storage_->scratch; }

void WorldModel::fill_block(std::int32_t cx0, std::int32_t cy0, BlockLease& lease) const {
  gather_cell_contents(*world_, cx0, cy0, 16, 16, true, lease.scratch(), lease.lists());
}

EngineResult<CellItem> WorldModel::object_by_id(std::uint16_t id) const {
  const EngineWorld& world = *world_;
  const SpatialGrid& grid = world.spatial_grid;
  if (grid.active != 0) {
    if (id < grid.monster_by_object_id.size() && grid.monster_by_object_id[id] != kNoGridLink) {
      return monster_cell_item(world, grid.monster_by_object_id[id]);
    }
  } else {
    for (std::uint64_t i = 0; i < world.monsters.size(); ++i) {
      if (body_object_id(world.monsters[i].body) == id) return monster_cell_item(world, i);
    }
  }
  if (!world.objects.empty()) {
    const auto table = scenery_table(world);
    for (const SceneryIdEntry& e : scenery_with_id(*table, id)) {
      if (e.id != id) break;
      if (world.objects.at(e.index).excluded == 0) return scenery_cell_item(world, e.index);
    }
  }
  for (std::uint64_t i = 0; i < world.map_items.size(); ++i) {
    const MapItem& it = world.map_items[i];
    if (body_object_id(it.body) == id && it.body.model_state != kItemRemovedState) return map_item_cell_item(world, i);
  }
  return std::unexpected(EngineError{fmt::format("object {} is not modelled", id), kNotModelledCode});
}

EngineResult<ModelMonsterSummary> WorldModel::monster_by_index(std::uint16_t index) const {
  const EngineWorld& world = *world_;
  if (index >= world.monsters.size()) {
    return std::unexpected(EngineError{fmt::format("monster {} is not modelled", index), kNotModelledCode});
  }
  const Monster& m = world.monsters[index];
  ModelMonsterSummary s;
  s.flags = m.flags;
  s.flags2 = m.flags2;
  s.index = index;
  s.definition = static_cast<std::int16_t>(m.definition_index);
  s.object_id = static_cast<std::int16_t>(m.body.model_handle);
  if (index < world.attack_ai_records.size()) {
    s.ai_word = static_cast<std::uint16_t>(world.attack_ai_records[index].target);
    s.ai_value = static_cast<std::uint32_t>(world.attack_ai_records[index].target_data);
  }
  // The monster record keeps no order word yet: both further words read 0.
  s.team = static_cast<std::uint8_t>(m.team);
  s.motion_mode = m.motion_mode;
  return s;
}

EngineResult<DefinitionSummary> WorldModel::definition_info(std::uint16_t index) const {
  const EngineWorld& world = *world_;
  if (index >= world.definitions.size()) {
    return std::unexpected(EngineError{fmt::format("monster definition {} is not modelled", index), kNotModelledCode});
  }
  const MonsterDefinition& d = world.definitions[index];
  DefinitionSummary s;
  s.flags = d.flags;
  const SpatialGrid& grid = world.spatial_grid;
  if (grid.active != 0) {
    if (index < grid.definition_blocked_types.size() && grid.definition_blocked_types[index] != -1) {
      s.blocked_types = static_cast<std::uint16_t>(grid.definition_blocked_types[index]);
    }
  } else {
    const auto m = std::ranges::find(world.monsters, std::uint64_t{index}, &Monster::definition_index);
    if (m != world.monsters.end()) s.blocked_types = m->terrain_mask;
  }
  s.radius = static_cast<std::int16_t>(d.word_42);
  s.size_word = d.word_44;
  s.cls = d.monster_class;
  s.movement_flags = d.bytes_408[0];
  return s;
}

EngineResult<std::uint32_t> WorldModel::scenery_definition_flags(std::uint16_t) const {
  return std::unexpected(
      EngineError{"scenery definition flags by index (the model keeps them per object)", kSceneryFlagsCode});
}

EngineResult<std::uint32_t> WorldModel::scenery_object_flags(std::uint16_t id) const {
  for (const SceneryObject& o : world_->objects) {
    if (o.excluded == 0 && body_object_id(o.body) == id) return o.body.object_flags;
  }
  return std::unexpected(EngineError{fmt::format("scenery object {}", id), kSceneryFlagsCode});
}

AllianceTable WorldModel::alliance_block() const noexcept {
  return AllianceTable{world_->alliances, static_cast<std::uint32_t>(world_->players_record.teams.size())};
}

}  // namespace tamarack::sim
