#include "tamarack/sim/explosion_targets.hpp"

#include <algorithm>
#include <map>

#include "tamarack/sim/flight_index.hpp"
#include "tamarack/sim/render_space.hpp"
#include "tamarack/sim/spatial_table_cache.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_removals.hpp"

namespace tamarack::sim {

namespace {

// Up to this many collected units are matched by a walk of the monsters; more through a map.
constexpr std::size_t kUnitsMatchedByWalk = 4;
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

bool takes_projectile(const TargetFilter& filter, std::uint32_t id, std::int32_t x, std::int32_t y) noexcept {
  if (filter.kind == TargetFilter::Kind::Object) return filter.object_kind == kTargetProjectile && filter.object_id == id;
  return filter.takes_point(x, y);
}

void gather_detonations(const SimWorld& world, const DamageSource& source, const TargetFilter& filter,
                        std::vector<TargetRef>& out) {
  if (!source.live() && world.detonation_stack.empty()) return;
  TakenIds taken;
  const auto add = [&](std::uint32_t id, std::int64_t stamp, std::int32_t object_id, std::int32_t x, std::int32_t y,
                       std::int32_t z, std::uint32_t flags, std::uint16_t key, common::TagId definition) {
    if (!takes_projectile(filter, id, x, y) || !taken.take(id)) return;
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

void gather_units(const SimWorld& world, const TargetFilter& filter, std::vector<TargetRef>& out) {
  std::vector<CollectedUnit> collected;
  if (filter.kind == TargetFilter::Kind::Object) {
    if (filter.object_kind != kTargetUnit) return;
    const MonsterExtras* extras = world.monster_extras.find(filter.object_id);
    if (extras == nullptr) return;
    const PathPoint at = unit_point(world, *extras);
    collected.push_back(CollectedUnit{filter.object_id, at.x, at.y});
  } else {
    for (const auto& [id, extras] : world.monster_extras) {
      const PathPoint at = unit_point(world, extras);
      if (filter.takes_point(at.x, at.y)) collected.push_back(CollectedUnit{id, at.x, at.y});
    }
  }
  match_units_by_id(collected, world.engine.monsters, out);
}

TargetRef scenery_target(const SimWorld& world, std::uint64_t index) {
  const SceneryObject& o = world.engine.objects[index];
  const SceneryTableEntry& entry = world.scenery_table.find(o.body.model_handle)->second;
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

bool scenery_takes_part(const SimWorld& world, std::uint64_t index) {
  const SceneryObject& o = world.engine.objects[index];
  return o.excluded == 0 && scenery_class(o.body.kind) && world.scenery_table.contains(o.body.model_handle);
}

void gather_scenery(const SimWorld& world, const TargetFilter& filter, std::vector<TargetRef>& out) {
  const std::vector<SceneryObject>& objects = world.engine.objects;
  switch (filter.kind) {
    case TargetFilter::Kind::All:
      for (std::uint64_t i = 0; i < objects.size(); ++i) {
        if (scenery_takes_part(world, i)) out.push_back(scenery_target(world, i));
      }
      return;
    case TargetFilter::Kind::Rectangle:
    case TargetFilter::Kind::Cell: {
      if (objects.empty()) return;
      const auto table = world.engine.spatial_grid.tables.table(objects);
      const AreaRect rect{filter.x_lo, filter.kind == TargetFilter::Kind::Cell ? filter.x_lo + 1 : filter.x_hi,
                          filter.y_lo, filter.y_hi};
      scenery_in_rectangle_targets(world, *table, rect, out);
      return;
    }
    case TargetFilter::Kind::Object:
      if (filter.object_kind == kTargetScenery && filter.object_index < objects.size() &&
          scenery_takes_part(world, filter.object_index)) {
        out.push_back(scenery_target(world, filter.object_index));
      }
      return;
  }
}

template <typename Record>
bool takes_thing(const TargetFilter& filter, std::uint32_t kind, std::uint32_t id, const Record& r) noexcept {
  if (filter.kind == TargetFilter::Kind::Object) return filter.object_kind == kind && filter.object_id == id;
  return filter.takes_point(r.x, r.y);
}

void gather_projectiles(const SimWorld& world, const TargetFilter& filter, std::vector<TargetRef>& out) {
  if (!filter.takes_kind(kTargetProjectile)) return;
  for (const ProjectileRecord& p : world.front.projectile_list.records) {
    if (p.state == kProjectileInactive || !takes_thing(filter, kTargetProjectile, p.world_serial, p)) continue;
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
      if (takes_thing(filter, kTargetItem, item.body.model_handle, item)) {
        out.push_back(item_target(world, kTargetItem, item, item.body.kind));
      }
    }
  }
  if (filter.takes_kind(kTargetEngineItem)) {
    for (const ConvertedProjectile& item : world.engine.converted_projectiles) {
      if (item.body.kind == kBodyHittableItem && takes_thing(filter, kTargetEngineItem, item.body.model_handle, item)) {
        out.push_back(item_target(world, kTargetEngineItem, item, kTargetClassEngineItem));
      }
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
  if (filter.kind != TargetFilter::Kind::Object || filter.object_kind == kTargetProjectile) {
    gather_detonations(world, source, filter, out);
  }
  gather_units(world, filter, out);
  gather_scenery(world, filter, out);
  gather_projectiles(world, filter, out);
  gather_items(world, filter, out);
}

void scenery_in_rectangle_targets(const SimWorld& world, const SpatialTable& table, const AreaRect& rect,
                                  std::vector<TargetRef>& out) {
  std::vector<std::uint32_t> row;
  for (std::int32_t y = rect.y0; y <= rect.y1; ++y) {
    row.clear();
    for (std::int32_t x = rect.x0; x < rect.x1; ++x) {
      const std::span<const std::uint32_t> cell = scenery_in_cell(table, x, y);
      row.insert(row.end(), cell.begin(), cell.end());
    }
    std::ranges::sort(row);
    scenery_in_cell_targets(world, row, out);
  }
}

void scenery_in_cell_targets(const SimWorld& world, std::span<const std::uint32_t> indices,
                             std::vector<TargetRef>& out) {
  for (const std::uint32_t i : indices) {
    if (i < world.engine.objects.size() && scenery_takes_part(world, i)) out.push_back(scenery_target(world, i));
  }
}

void match_units_by_id(std::span<const CollectedUnit> units, std::span<const Monster> monsters,
                       std::vector<TargetRef>& out) {
  const auto add = [&](const CollectedUnit& unit, const Monster& m) {
    out.push_back(TargetRef{kTargetUnit, unit.id, 0, static_cast<std::int64_t>(m.creation_stamp),
                            static_cast<std::int32_t>(m.body.model_handle), unit.x, unit.y, m.body.height,
                            flags_of(m.body, m.body.object_flags), static_cast<std::uint16_t>(m.body.serial_word), 0,
                            kTargetClassUnit});
  };
  if (units.size() <= kUnitsMatchedByWalk) {
    for (const CollectedUnit& unit : units) {
      if (unit.id == 0) continue;
      const auto m = std::ranges::find_if(monsters, [&](const Monster& each) { return each.id != 0 && each.id == unit.id; });
      if (m != monsters.end()) add(unit, *m);
    }
    return;
  }
  std::map<std::uint32_t, std::size_t> first_index;
  for (std::size_t i = 0; i < monsters.size(); ++i) {
    if (monsters[i].id != 0) first_index.try_emplace(monsters[i].id, i);
  }
  for (const CollectedUnit& unit : units) {
    const auto at = first_index.find(unit.id);
    if (at != first_index.end()) add(unit, monsters[at->second]);
  }
}

}  // namespace tamarack::sim
