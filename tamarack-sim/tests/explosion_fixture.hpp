#pragma once
// A small world for the explosion tests: a 16 × 16 map, and builders for units with whole hit
// points, scenery with table entries, projectiles and items at given points.

#include <cstdint>

#include "tamarack/sim/explosion_targets.hpp"
#include "tamarack/sim/explosions.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim::fixtures {

inline SimWorld explosion_world() {
  SimWorld world = new_sim_world(4321);
  world.engine_error.reset();
  world.engine.grid_width = 16;
  world.engine.grid_height = 16;
  return world;
}

// A unit (monster and extras) standing at (x, y) with whole hit points; the stamp orders it in
// its cell.
inline void add_unit(SimWorld& world, std::uint16_t id, std::int32_t x, std::int32_t y, std::int32_t hit_points = 100,
                     std::uint64_t stamp = 0) {
  Monster monster;
  monster.id = id;
  monster.x = x;
  monster.y = y;
  monster.creation_stamp = stamp;
  monster.body.model_handle = 1000u + id;
  monster.body.serial_word = static_cast<std::int16_t>(id);
  world.engine.monsters.push_back(monster);
  MonsterExtras extras;
  extras.monster_id = id;
  extras.unit_tag = common::TagId("warr");
  extras.movement_model = MovementModel{};
  extras.movement_model->x = x;
  extras.movement_model->y = y;
  extras.vitality = hit_points * kFixed16One;
  extras.maximum_vitality = hit_points * kFixed16One;
  world.monster_extras.insert_or_assign(id, extras);
}

// Scenery of class `cls` with a table entry (object id 2000 + its index).
inline std::uint64_t add_scenery(SimWorld& world, std::int32_t x, std::int32_t y, std::uint8_t cls = kBodyScenery,
                                 std::uint8_t flag_byte = 0) {
  SceneryObject object;
  object.x = x;
  object.y = y;
  object.body.kind = cls;
  object.body.model_handle = 2000u + static_cast<std::uint32_t>(world.engine.objects.size());
  SceneryTableEntry entry;
  entry.flag_byte = flag_byte;
  world.scenery_table[object.body.model_handle] = entry;
  world.engine.objects.push_back(object);
  return world.engine.objects.size() - 1;
}

inline void add_projectile(SimWorld& world, std::uint32_t id, std::int32_t x, std::int32_t y) {
  ProjectileRecord record;
  record.world_serial = id;
  record.x = x;
  record.y = y;
  record.body.model_handle = 3000u + id;
  world.front.projectile_list.records.push_back(record);
}

inline void add_item(SimWorld& world, std::uint32_t id, std::int32_t x, std::int32_t y, std::uint8_t kind = 4) {
  MapItem item;
  item.x = x;
  item.y = y;
  item.body.model_handle = id;
  item.body.kind = kind;
  world.engine.map_items.push_back(item);
}

inline void add_engine_item(SimWorld& world, std::uint32_t id, std::int32_t x, std::int32_t y) {
  ConvertedProjectile item;
  item.x = x;
  item.y = y;
  item.body.model_handle = id;
  item.body.kind = kBodyHittableItem;
  world.engine.converted_projectiles.push_back(item);
}

// A damage definition: type, flags, damage lower bound and spread, radius lower bound and spread,
// expansion rate, impulse factor.
inline DamageDefinition damage_of(std::uint16_t type, std::uint16_t flags, std::int16_t lower, std::int16_t delta,
                                  std::uint16_t radius, std::int16_t radius_delta = 0, std::int16_t rate = 0,
                                  std::int16_t impulse = 0) {
  DamageDefinition d;
  d.values = {type,
              flags,
              static_cast<std::uint16_t>(lower),
              static_cast<std::uint16_t>(delta),
              radius,
              static_cast<std::uint16_t>(radius_delta),
              static_cast<std::uint16_t>(rate),
              static_cast<std::uint16_t>(impulse)};
  return d;
}

}  // namespace tamarack::sim::fixtures
