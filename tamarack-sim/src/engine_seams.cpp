#include "tamarack/sim/engine_seams.hpp"

#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/monster_queries.hpp"

namespace tamarack::sim {

// Completed by the lightning code.
EngineResult<LightningStarted> start_lightning_bolt(EngineWorld&, EngineRng, const LightningRequest&) {
  return LightningStarted{};
}

// Completed by the world-view code.
ObjectSnapshot monster_model_instance(const EngineWorld& world, std::uint64_t monster, std::int32_t x, std::int32_t y,
                                      std::uint16_t facing) {
  if (monster >= world.monsters.size()) common::broken_invariant("snapshot of a monster past the list");
  const BodyRecord& body = world.monsters[monster].body;
  return object_snapshot(kBodyMonster, body, x, y, body.height, 0, static_cast<std::int16_t>(facing),
                         static_cast<std::uint32_t>(monster));
}

std::optional<ObjectSnapshot> monster_state_snapshot(const SimWorld& world, std::uint16_t id) {
  const auto found = find_monster_by_id(world.engine, id);
  if (!found) return std::nullopt;
  const Monster& m = world.engine.monsters[*found];
  return monster_model_instance(world.engine, *found, m.x, m.y, m.facing);
}

std::optional<ObjectSnapshot> object_model_instance(const EngineWorld& world, std::uint32_t model_handle) {
  for (const MapItem& item : world.map_items) {
    if (item.body.kind == kBodyHittableItem && item.body.model_handle == model_handle) {
      return object_snapshot(kBodyHittableItem, item.body, item.x, item.y, item.body.height, item.flags, 0, 0);
    }
  }
  return std::nullopt;
}

// Completed by the weather code.
std::int32_t particle_system_intensity(const ParticleSystem&, const WorldPoint&, std::int32_t, std::int32_t) {
  return -1;
}

// Completed by the colour code.
EngineResult<void> refresh_colour_owner(EngineWorld&, std::int16_t, common::TagId, const EngineTagTable&, EngineRng) {
  return {};
}

// Completed by the monster-damage code.
EngineResult<GroupReport> hit_unit_with_area_damage(SimWorld&, std::uint32_t, const DamageRequest&,
                                                    const DamageDefinition&, std::uint32_t, std::int16_t,
                                                    std::int16_t) {
  return GroupReport{};
}

// Completed by the monster-removal code.
EngineResult<void> delete_monster(EngineWorld&, std::uint64_t, std::optional<MapActions>&) { return {}; }

}  // namespace tamarack::sim
