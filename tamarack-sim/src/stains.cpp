#include "tamarack/sim/stains.hpp"

#include <fmt/format.h>

#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/engine_handover.hpp"
#include "tamarack/sim/explosion_effects.hpp"
#include "tamarack/sim/fire.hpp"
#include "tamarack/sim/monster_creation.hpp"
#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint8_t kBallItemState = 4;
constexpr std::uint16_t kBallDamageType = 4;
constexpr std::uint8_t kFlyingRecordGone = 2;
constexpr std::uint16_t kNoOwnerId = 0xFFFF;

std::optional<ObjectTarget> find_ball(EngineWorld& engine, std::uint32_t object_id) {
  for (std::uint64_t i = 0; i < engine.objects.size(); ++i) {
    SceneryObject& object = engine.objects[i];
    if (object.excluded == 0 && object.body.model_handle == object_id) {
      object.body.kind = kSceneryLoose;
      return ObjectTarget{kEffectScenery, i};
    }
  }
  for (MapItem& item : engine.map_items) {
    if (item.body.model_handle == object_id) {
      item.body.model_state = kBallItemState;
      return ObjectTarget{kEffectItem, object_id};
    }
  }
  return std::nullopt;
}

}  // namespace

void add_mesh_stain(SimWorld& world, std::uint32_t tick, std::uint32_t collection, std::int16_t sequence,
                    const WorldPoint& point) {
  const auto random_word = static_cast<std::uint16_t>(engine_random(world.rng(), kStainSite));
  const MeshStain stain{static_cast<std::int32_t>(collection), point.x, point.y, point.z,
                        static_cast<std::uint16_t>(sequence), random_word};
  world.stains.push_back(stain);
  world.front.world_events.push_back(WorldEvent{tick, StainMesh{stain}});
}

EngineResult<void> push_bumped_ball(SimWorld& world, std::uint64_t unit, std::int16_t ball, std::int16_t impulse) {
  EngineWorld& engine = world.engine;
  if (unit >= engine.monsters.size()) common::broken_invariant("a ball bumped by a unit past the monster list");
  const std::optional<ObjectTarget> target = find_ball(engine, static_cast<std::uint16_t>(ball));
  if (!target) {
    return std::unexpected(
        EngineError{fmt::format("a bumped ball's object {} is neither scenery nor at rest", ball), kBumpedBallSite});
  }
  const Monster& kicker = engine.monsters[unit];
  tag::DamageDefinition push;
  push.values[0] = kBallDamageType;
  ObjectHit hit;
  hit.tick = world.tick;
  hit.definition = &push;
  hit.impulse = impulse;
  hit.point = WorldPoint{kicker.x, kicker.y, kicker.body.height};
  return damage_object(world, *target, hit);
}

EngineResult<void> start_fire_from_object(SimWorld& world, const ProjectileRecord& record) {
  EngineWorld& engine = world.engine;
  if (engine.fire_active == 0) return {};
  const std::uint16_t owner_index = record.flight.ownership[0];
  const std::uint16_t owner_word = record.flight.ownership[1];
  std::uint16_t owner_id = kNoOwnerId;
  if ((owner_index & 0x8000) == 0 && owner_index < engine.monsters.size()) owner_id = engine.monsters[owner_index].id;
  collect_monster_extras(engine.monsters, world.monster_extras, engine.monster_motion_records);
  const std::uint64_t source =
      (std::uint64_t{owner_index} << 16) | std::uint64_t{owner_word} | (std::uint64_t{owner_id} << 32);
  EngineResult<void> lit = ignite_cell_from_source(engine, world.rng(), source, record.x >> 9, record.y >> 9);
  rekey_monster_extras(world);
  process_pending_constructions(world);
  return lit;
}

std::optional<std::uint32_t> object_flags_by_identifier(const SimWorld& world, std::int32_t object_id,
                                                        std::int16_t key) noexcept {
  const auto id = static_cast<std::uint32_t>(object_id);
  const auto matches = [&](const BodyRecord& body) { return body.model_handle == id && body.serial_word == key; };
  for (const ProjectileRecord& p : world.front.projectile_list.records) {
    if (p.state != kFlyingRecordGone && matches(p.body)) return (std::uint32_t{p.state} << 9) | p.flags;
  }
  for (const MapItem& item : world.engine.map_items) {
    if (matches(item.body)) return (std::uint32_t{item.body.model_state} << 9) | item.flags;
  }
  for (const Monster& m : world.engine.monsters) {
    if (matches(m.body)) return (std::uint32_t{m.body.model_state} << 9) | m.body.object_flags;
  }
  return std::nullopt;
}

}  // namespace tamarack::sim
