#include "tamarack/sim/explosion_targets.hpp"

#include <algorithm>
#include <optional>

#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/flight_index.hpp"
#include "tamarack/sim/render_space.hpp"
#include "tamarack/sim/spatial_table_cache.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_removals.hpp"

namespace tamarack::sim {

namespace {

constexpr std::size_t kInlineIds = 8;

std::uint32_t flags_of(const BodyRecord& body, std::uint32_t flag_word) noexcept {
  return (std::uint32_t{body.model_state} << 9) | flag_word;
}

bool scenery_class(std::uint8_t cls) noexcept {
  return cls == kBodyScenery || cls == kBodyHittableItem || cls == kBodyScoringScenery;
}

// The ids the first source took, kept inline while few.
class TakenIds {
 public:
  bool take(std::uint32_t id) {
    const auto inline_end = inline_.begin() + static_cast<std::ptrdiff_t>(std::min(count_, kInlineIds));
    if (std::find(inline_.begin(), inline_end, id) != inline_end) return false;
    if (std::ranges::find(overflow_, id) != overflow_.end()) return false;
    if (count_ < kInlineIds) {
      inline_[count_] = id;
    } else {
      overflow_.push_back(id);
    }
    ++count_;
    return true;
  }

 private:
  std::array<std::uint32_t, kInlineIds> inline_{};
  std::size_t count_ = 0;
  std::vector<std::uint32_t> overflow_;
};

// One object asked for by kind and id, or anything at a point the filter takes.
bool takes_thing(const TargetFilter& filter, std::uint32_t kind, std::uint32_t id, std::int32_t x,
                 std::int32_t y) noexcept {
  if (filter.kind == TargetFilter::Kind::Object) return filter.object_kind == kind && filter.object_id == id;
  return filter.takes_point(x, y);
}

void gather_detonations(const SimWorld& world, const DamageSource& source, const TargetFilter& filter,
                        std::vector<TargetRef>& out) {
  if (!source.live() && world.detonation_stack.empty()) return;
  TakenIds taken;
  const auto add = [&](std::uint32_t id, std::int64_t stamp, std::int32_t object_id, std::int32_t x, std::int32_t y,
                       std::int32_t z, std::uint32_t flags, std::uint16_t key, common::TagId definition) {
    if (!takes_thing(filter, kTargetProjectile, id, x, y) || !taken.take(id)) return;
    const std::uint8_t excluded = projectile_definition_ignores_explosions(world.engine, definition) ? 1 : 0;
    out.push_back(TargetRef{kTargetProjectile, id, 0, stamp, object_id, x, y, z, flags, key, excluded,
                            kTargetClassProjectile});
  };
  if (source.live()) {
    add(source.id, source.cell_stamp, static_cast<std::int32_t>(source.object_id), source.x, source.y, source.z,
        source.flags, source.key, source.definition_id);
  }
  const std::vector<ProjectileRecord>& flying = world.front.projectile_list.records;
  for (const DetonationRecord& record : world.detonation_stack) {
    const auto id = static_cast<std::uint32_t>(record.id);
    if (std::ranges::any_of(flying, [id](const ProjectileRecord& p) { return p.world_serial == id; })) continue;
    add(id, record.cell_stamp, record.object_id, record.x, record.y, record.z, record.flags, record.key,
        record.definition_id);
  }
}

PathPoint unit_point(const SimWorld& world, const MonsterExtras& extras) {
  if (extras.movement_model) return PathPoint{extras.movement_model->x, extras.movement_model->y};
  return view_point_to_world(world, extras.render_position);
}

TargetRef targets_unit_ref(const CollectedUnit& unit, const Monster& m) noexcept {
  return TargetRef{kTargetUnit, unit.id, 0, static_cast<std::int64_t>(m.creation_stamp),
                   static_cast<std::int32_t>(m.body.model_handle), unit.x, unit.y, m.body.height,
                   flags_of(m.body, m.body.object_flags), static_cast<std::uint16_t>(m.body.serial_word), 0,
                   kTargetClassUnit};
}

bool targets_cell_in_rect(const AreaRect& rect, std::int32_t cx, std::int32_t cy) noexcept {
  return cx >= rect.x0 && cx < rect.x1 && cy >= rect.y0 && cy <= rect.y1;
}

// The unit as the index matches it; a monster list the index no longer describes is walked.
void targets_add_indexed_unit(const SimWorld& world, const AreaUnitIndex& units, const CollectedUnit& unit,
                              std::vector<TargetRef>& out) {
  const std::span<const Monster> monsters = world.engine.monsters;
  const std::optional<std::size_t> at = units.first_monster(unit.id);
  if (at && *at < monsters.size() && monsters[*at].id == unit.id) {
    out.push_back(targets_unit_ref(unit, monsters[*at]));
    return;
  }
  monsters_by_identifier(monsters, std::span<const CollectedUnit>(&unit, 1), out);
}

void gather_units(const SimWorld& world, const TargetFilter& filter, std::vector<TargetRef>& out,
                  const AreaUnitIndex* units) {
  if (filter.kind == TargetFilter::Kind::Object) {
    if (filter.object_kind != kTargetUnit) return;
    const MonsterExtras* extras = world.monster_extras.find(filter.object_id);
    if (extras == nullptr) return;
    const PathPoint at = unit_point(world, *extras);
    const CollectedUnit unit{filter.object_id, at.x, at.y};
    if (units != nullptr) {
      targets_add_indexed_unit(world, *units, unit, out);
    } else {
      monsters_by_identifier(world.engine.monsters, std::span<const CollectedUnit>(&unit, 1), out);
    }
    return;
  }
  if (units != nullptr && filter.kind != TargetFilter::Kind::All) {
    const std::span<const CollectedUnit> taken =
        filter.kind == TargetFilter::Kind::Cell ? units->cell_units(filter.x_lo, filter.y_lo) : units->rect_units();
    for (const CollectedUnit& unit : taken) targets_add_indexed_unit(world, *units, unit, out);
    return;
  }
  IdentifierPairs collected;
  for (const auto& [id, extras] : world.monster_extras) {
    const PathPoint at = unit_point(world, extras);
    if (filter.takes_point(at.x, at.y)) collected.push_back(CollectedUnit{id, at.x, at.y});
  }
  monsters_by_identifier(world.engine.monsters, collected, out);
}

// The scenery object's table entry when it takes part in explosions (class 1, 4 or 6, not gone,
// with an entry); null otherwise.
const SceneryTableEntry* targets_scenery_entry(const SimWorld& world, std::uint64_t index) {
  const SceneryObject& o = world.engine.objects[index];
  if (o.excluded != 0 || !scenery_class(o.body.kind)) return nullptr;
  const auto found = world.scenery_table.find(o.body.model_handle);
  return found == world.scenery_table.end() ? nullptr : &found->second;
}

TargetRef scenery_target(const SimWorld& world, std::uint64_t index, const SceneryTableEntry& entry) {
  const SceneryObject& o = world.engine.objects[index];
  return TargetRef{kTargetScenery,
                   0,
                   index,
                   static_cast<std::int64_t>(o.serial),
                   static_cast<std::int32_t>(o.body.model_handle),
                   o.x,
                   o.y,
                   o.body.height,
                   flags_of(o.body, o.body.object_flags),
                   static_cast<std::uint16_t>(o.body.serial_word),
                   static_cast<std::uint8_t>((entry.flag_byte & kSceneryIgnoresExplosions) != 0 ? 1 : 0),
                   o.body.kind};
}

void targets_add_scenery(const SimWorld& world, std::uint64_t index, std::vector<TargetRef>& out) {
  if (const SceneryTableEntry* entry = targets_scenery_entry(world, index)) {
    out.push_back(scenery_target(world, index, *entry));
  }
}

void gather_scenery(const SimWorld& world, const TargetFilter& filter, std::vector<TargetRef>& out) {
  const std::vector<SceneryObject>& objects = world.engine.objects;
  switch (filter.kind) {
    case TargetFilter::Kind::All:
      for (std::uint64_t i = 0; i < objects.size(); ++i) {
        targets_add_scenery(world, i, out);
      }
      return;
    case TargetFilter::Kind::Rectangle:
    case TargetFilter::Kind::Cell: {
      if (objects.empty()) return;
      const auto table = world.engine.spatial_grid.tables.table(objects);
      const std::int32_t end_column = filter.kind == TargetFilter::Kind::Cell ? filter.x_lo + 1 : filter.x_hi;
      objects_in_grid_cells(world, *table, filter.y_lo, filter.y_hi, filter.x_lo, end_column, out);
      return;
    }
    case TargetFilter::Kind::Object:
      if (filter.object_kind == kTargetScenery && filter.object_index < objects.size()) {
        targets_add_scenery(world, filter.object_index, out);
      }
      return;
  }
}

void gather_projectiles(const SimWorld& world, const TargetFilter& filter, std::vector<TargetRef>& out) {
  if (!filter.takes_kind(kTargetProjectile)) return;
  for (const ProjectileRecord& p : world.front.projectile_list.records) {
    if (p.state == kProjectileInactive || !takes_thing(filter, kTargetProjectile, p.world_serial, p.x, p.y)) continue;
    const std::uint8_t excluded = projectile_definition_ignores_explosions(world.engine, p.tag_id) ? 1 : 0;
    out.push_back(TargetRef{kTargetProjectile, p.world_serial, 0, static_cast<std::int64_t>(p.serial),
                            static_cast<std::int32_t>(p.body.model_handle), p.x, p.y, p.z,
                            (std::uint32_t{p.state} << 9) | p.flags, static_cast<std::uint16_t>(p.body.serial_word),
                            excluded, kTargetClassProjectile});
  }
}

template <typename Item>
TargetRef item_target(const SimWorld& world, std::uint32_t kind, const Item& item, std::uint8_t cls) {
  const std::uint8_t excluded = projectile_definition_ignores_explosions(world.engine, item.tag_id) ? 1 : 0;
  const auto id = item.body.model_handle;
  return TargetRef{kind, id, 0, static_cast<std::int64_t>(item.serial), static_cast<std::int32_t>(id), item.x, item.y,
                   item.body.height, flags_of(item.body, item.flags), static_cast<std::uint16_t>(item.body.serial_word),
                   excluded, cls};
}

void gather_items(const SimWorld& world, const TargetFilter& filter, std::vector<TargetRef>& out) {
  if (filter.takes_kind(kTargetItem)) {
    for (const MapItem& item : world.engine.map_items) {
      if (takes_thing(filter, kTargetItem, item.body.model_handle, item.x, item.y)) {
        out.push_back(item_target(world, kTargetItem, item, item.body.kind));
      }
    }
  }
  if (filter.takes_kind(kTargetEngineItem)) {
    for (const ConvertedProjectile& item : world.engine.converted_projectiles) {
      if (item.body.kind == kBodyHittableItem && takes_thing(filter, kTargetEngineItem, item.body.model_handle, item.x, item.y)) {
        out.push_back(item_target(world, kTargetEngineItem, item, kTargetClassEngineItem));
      }
    }
  }
}

void targets_from_sources(const SimWorld& world, const DamageSource& source, const TargetFilter& filter,
                          std::vector<TargetRef>& out, const AreaUnitIndex* units) {
  if (filter.kind != TargetFilter::Kind::Object || filter.object_kind == kTargetProjectile) {
    gather_detonations(world, source, filter, out);
  }
  gather_units(world, filter, out, units);
  gather_scenery(world, filter, out);
  gather_projectiles(world, filter, out);
  gather_items(world, filter, out);
}

std::size_t targets_unit_home(std::uint32_t id, std::size_t capacity) noexcept {
  return static_cast<std::size_t>((std::uint64_t{id} * 0x9E3779B97F4A7C15ull) >> 32) & (capacity - 1);
}

// The candidate steps' scratch storage, one per thread and reused from call to call; a call made
// while the thread's one is in use gets a fresh one.
struct TargetsScratch {
  std::vector<std::uint32_t> indices;
  std::vector<std::uint64_t> slots;  // open addressing: 0 empty, else identifier << 32 | monster index
  bool in_use = false;
};

class TargetsScratchLease {
 public:
  TargetsScratchLease() {
    thread_local TargetsScratch kept;
    if (!kept.in_use) {
      held_ = &kept;
    } else {
      fresh_.emplace();
      held_ = &*fresh_;
    }
    held_->in_use = true;
    held_->indices.clear();
  }
  ~TargetsScratchLease() { held_->in_use = false; }
  TargetsScratchLease(const TargetsScratchLease&) = delete;
  TargetsScratchLease& operator=(const TargetsScratchLease&) = delete;
  TargetsScratch& get() noexcept { return *held_; }

 private:
  std::optional<TargetsScratch> fresh_;
  TargetsScratch* held_ = nullptr;
};

void targets_sorted_object_candidates(const SimWorld& world, std::vector<std::uint32_t>& indices,
                                      std::vector<ExplosionCandidate>& candidates) {
  std::ranges::sort(indices);
  for (const std::uint32_t i : indices) {
    if (i >= world.engine.objects.size()) common::broken_invariant("object index past the object list");
    targets_add_scenery(world, i, candidates);
  }
}

// The first monster of each non-zero identifier, cleared but not freed.
void targets_fill_identifier_table(TargetsScratch& scratch, std::span<const Monster> monsters) {
  std::size_t capacity = 16;
  while (capacity < 2 * monsters.size()) capacity *= 2;
  scratch.slots.assign(capacity, 0);
  for (std::size_t i = 0; i < monsters.size(); ++i) {
    const std::uint32_t id = monsters[i].id;
    if (id == 0) continue;
    for (std::size_t k = targets_unit_home(id, capacity);; k = (k + 1) & (capacity - 1)) {
      if (scratch.slots[k] == 0) {
        scratch.slots[k] = (std::uint64_t{id} << 32) | static_cast<std::uint32_t>(i);
        break;
      }
      if ((scratch.slots[k] >> 32) == id) break;
    }
  }
}

void targets_add_monster_candidates(const TargetsScratch& scratch, std::span<const Monster> monsters,
                                    std::span<const CollectedUnit> pairs, std::vector<ExplosionCandidate>& candidates) {
  const std::size_t capacity = scratch.slots.size();
  for (const CollectedUnit& pair : pairs) {
    if (pair.id == 0) continue;
    for (std::size_t k = targets_unit_home(pair.id, capacity);; k = (k + 1) & (capacity - 1)) {
      const std::uint64_t slot = scratch.slots[k];
      if (slot == 0) break;
      if ((slot >> 32) != pair.id) continue;
      const auto index = static_cast<std::size_t>(slot & 0xFFFFFFFFu);
      if (index >= monsters.size()) common::broken_invariant("monster index past the monster list");
      candidates.push_back(targets_unit_ref(pair, monsters[index]));
      break;
    }
  }
}

}  // namespace

bool TargetFilter::takes_point(std::int32_t x, std::int32_t y) const noexcept {
  if (kind != Kind::Rectangle && kind != Kind::Cell) return true;
  const std::int32_t cx = x >> 9;
  const std::int32_t cy = y >> 9;
  if (kind == Kind::Cell) return cx == x_lo && cy == y_lo;
  return cx >= x_lo && cx < x_hi && cy >= y_lo && cy <= y_hi;
}

void gather_targets(const SimWorld& world, const DamageSource& source, const TargetFilter& filter,
                    std::vector<TargetRef>& out) {
  targets_from_sources(world, source, filter, out, nullptr);
}

void gather_targets(const SimWorld& world, const DamageSource& source, const TargetFilter& filter,
                    std::vector<TargetRef>& out, AreaUnitIndex& units) {
  const AreaRect& rect = units.rect();
  bool indexed = false;
  switch (filter.kind) {
    case TargetFilter::Kind::All:
      break;
    case TargetFilter::Kind::Rectangle:
      indexed = filter.x_lo == rect.x0 && filter.x_hi == rect.x1 && filter.y_lo == rect.y0 && filter.y_hi == rect.y1;
      break;
    case TargetFilter::Kind::Cell:
      indexed = targets_cell_in_rect(rect, filter.x_lo, filter.y_lo);
      break;
    case TargetFilter::Kind::Object:
      indexed = filter.object_kind == kTargetUnit;
      break;
  }
  if (!indexed) {
    targets_from_sources(world, source, filter, out, nullptr);
    return;
  }
  if (!units.built()) units.build(world);
  targets_from_sources(world, source, filter, out, &units);
}

void AreaUnitIndex::build(const SimWorld& world) {
  const std::int64_t width = std::max<std::int64_t>(std::int64_t{rect_.x1} - rect_.x0, 0);
  const std::int64_t height = std::max<std::int64_t>(std::int64_t{rect_.y1} - rect_.y0 + 1, 0);
  starts_.assign(static_cast<std::size_t>(width * height + 1), 0);
  in_order_.clear();
  std::vector<std::uint32_t> cells;
  for (const auto& [id, extras] : world.monster_extras) {
    const PathPoint at = unit_point(world, extras);
    const std::int64_t cell = area_cell_number(rect_, at.x, at.y);
    if (cell < 0) continue;
    in_order_.push_back(CollectedUnit{id, at.x, at.y});
    cells.push_back(static_cast<std::uint32_t>(cell));
    ++starts_[static_cast<std::size_t>(cell) + 1];
  }
  for (std::size_t i = 1; i < starts_.size(); ++i) starts_[i] += starts_[i - 1];
  units_.resize(in_order_.size());
  std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
  for (std::size_t i = 0; i < in_order_.size(); ++i) units_[next[cells[i]]++] = in_order_[i];

  // The first monster of each id, by open addressing over a table at most half full.
  const std::span<const Monster> monsters = world.engine.monsters;
  std::size_t capacity = 16;
  while (capacity < 2 * monsters.size()) capacity *= 2;
  slots_.assign(capacity, 0);
  for (std::size_t i = 0; i < monsters.size(); ++i) {
    const std::uint32_t id = monsters[i].id;
    if (id == 0) continue;
    for (std::size_t k = targets_unit_home(id, capacity);; k = (k + 1) & (capacity - 1)) {
      if (slots_[k] == 0) {
        slots_[k] = (std::uint64_t{id} << 32) | static_cast<std::uint32_t>(i);
        break;
      }
      if ((slots_[k] >> 32) == id) break;  // an earlier monster has the id
    }
  }
  built_ = true;
}

std::span<const CollectedUnit> AreaUnitIndex::rect_units() const noexcept {
  if (!built_) return {};
  return in_order_;
}

std::span<const CollectedUnit> AreaUnitIndex::cell_units(std::int32_t cx, std::int32_t cy) const noexcept {
  if (!built_ || !targets_cell_in_rect(rect_, cx, cy)) return {};
  const auto cell = static_cast<std::size_t>((std::int64_t{cy} - rect_.y0) * (std::int64_t{rect_.x1} - rect_.x0) +
                                             (std::int64_t{cx} - rect_.x0));
  return std::span<const CollectedUnit>(units_).subspan(starts_[cell], starts_[cell + 1] - starts_[cell]);
}

std::optional<std::size_t> AreaUnitIndex::first_monster(std::uint32_t id) const noexcept {
  if (!built_ || id == 0 || id > 0xFFFF || slots_.empty()) return std::nullopt;
  const std::size_t capacity = slots_.size();
  for (std::size_t k = targets_unit_home(id, capacity);; k = (k + 1) & (capacity - 1)) {
    const std::uint64_t slot = slots_[k];
    if (slot == 0) return std::nullopt;
    if ((slot >> 32) == id) return static_cast<std::size_t>(slot & 0xFFFFFFFFu);
  }
}

void objects_in_grid_cells(const SimWorld& world, const SpatialTable& grid, std::int32_t first_row,
                           std::int32_t last_row, std::int32_t first_column, std::int32_t end_column,
                           std::vector<ExplosionCandidate>& candidates) {
  TargetsScratchLease lease;
  std::vector<std::uint32_t>& indices = lease.get().indices;
  // Only the rows and columns inside the grid can add anything.
  const std::int64_t row_lo = std::max<std::int64_t>(first_row, grid.min_y);
  const std::int64_t row_hi = std::min<std::int64_t>(last_row, std::int64_t{grid.min_y} + grid.cells_y - 1);
  const std::int64_t column_lo = std::max<std::int64_t>(first_column, grid.min_x);
  const std::int64_t column_end = std::min<std::int64_t>(end_column, std::int64_t{grid.min_x} + grid.cells_x);
  for (std::int64_t row = row_lo; row <= row_hi; ++row) {
    for (std::int64_t column = column_lo; column < column_end; ++column) {
      const auto k = static_cast<std::uint64_t>((row - grid.min_y) * grid.cells_x + (column - grid.min_x));
      if (k + 1 >= grid.cell_starts.size()) common::broken_invariant("object grid without offsets for its cells");
      const std::uint32_t first = grid.cell_starts[k];
      const std::uint32_t last = grid.cell_starts[k + 1];
      if (first > last || last > grid.entries.size()) common::broken_invariant("object grid offsets out of order");
      indices.insert(indices.end(), grid.entries.begin() + first, grid.entries.begin() + last);
    }
  }
  targets_sorted_object_candidates(world, indices, candidates);
}

void objects_by_index(const SimWorld& world, std::span<const std::uint32_t> indices,
                      std::vector<ExplosionCandidate>& candidates) {
  TargetsScratchLease lease;
  std::vector<std::uint32_t>& copy = lease.get().indices;
  copy.assign(indices.begin(), indices.end());
  targets_sorted_object_candidates(world, copy, candidates);
}

void monsters_by_identifier(std::span<const Monster> monsters, const IdentifierPairs& pairs,
                            std::vector<ExplosionCandidate>& candidates) {
  if (pairs.inline_count() > IdentifierPairs::kInline) common::broken_invariant("more than eight inline pairs");
  if (pairs.size() == 0) return;
  TargetsScratchLease lease;
  TargetsScratch& scratch = lease.get();
  targets_fill_identifier_table(scratch, monsters);
  targets_add_monster_candidates(scratch, monsters, pairs.inline_pairs(), candidates);
  targets_add_monster_candidates(scratch, monsters, pairs.spill(), candidates);
}

void monsters_by_identifier(std::span<const Monster> monsters, std::span<const CollectedUnit> pairs,
                            std::vector<ExplosionCandidate>& candidates) {
  if (pairs.empty()) return;
  // A few ids are cheaper to find by walking than by hashing every monster first.
  constexpr std::size_t kTargetsPairsWalked = 4;
  if (pairs.size() <= kTargetsPairsWalked) {
    for (const CollectedUnit& pair : pairs) {
      if (pair.id == 0) continue;
      const auto found = std::ranges::find_if(monsters, [&](const Monster& m) { return m.id == pair.id; });
      if (found != monsters.end()) candidates.push_back(targets_unit_ref(pair, *found));
    }
    return;
  }
  TargetsScratchLease lease;
  TargetsScratch& scratch = lease.get();
  targets_fill_identifier_table(scratch, monsters);
  targets_add_monster_candidates(scratch, monsters, pairs, candidates);
}

}  // namespace tamarack::sim
