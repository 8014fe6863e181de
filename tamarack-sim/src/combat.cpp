#include "tamarack/sim/combat.hpp"

#include <fmt/format.h>

#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/projectiles.hpp"

namespace tamarack::sim {

// Completed by the attack code, which lays the attack entries out: until then an attack plays
// no sequence of its own (the modes fall back to sequence 0) and fires nothing.
EngineResult<AttackRecord> get_monster_attack_definition(EngineWorld& world, std::uint64_t monster, std::int16_t) {
  if (monster >= world.monsters.size()) common::broken_invariant("attack lookup of a monster past the list");
  AttackRecord attack;
  if (monster_definition(world, monster).attacks.empty()) attack.kind = kAttackKindNone;
  return attack;
}

// Completed by the attack code's projectile catalog.
std::optional<AttackProjectile> attack_projectile_definition(const EngineWorld&, const AttackRecord&) {
  return std::nullopt;
}

// Completed by the carried-objects code.
std::optional<common::Bytes> held_object_definition_bytes(const EngineWorld&, std::int16_t) { return std::nullopt; }

// Completed by the effects code.
EngineResult<void> spawn_coded_effect(EngineHookContext&, MonsterActionState&, common::TagId) { return {}; }


// Completed by the attack code.
EngineResult<void> motion_flag_23_step(EngineHookContext&, MovementModel&) { return {}; }
EngineResult<void> combat_motion_step(EngineHookContext&, MovementModel&, std::uint8_t) { return {}; }

// Completed by the carried-objects code.
EngineResult<void> refresh_carried_object_definition(EngineWorld&, std::uint64_t, MovementModel&) { return {}; }

EngineResult<std::optional<CarriedObject>> find_carried_object(const EngineWorld&, std::uint64_t, std::uint16_t,
                                                               std::uint16_t) {
  return std::optional<CarriedObject>{};
}

EngineResult<std::uint32_t> choose_object_to_pick_up(const EngineWorld&, std::uint64_t, const CarriedObject&) {
  return std::uint32_t{0};
}

EngineResult<std::uint32_t> pick_up_object(EngineWorld&, std::uint64_t, std::uint16_t, std::uint16_t, EngineRng) {
  return std::uint32_t{0};
}

EngineResult<std::optional<std::uint32_t>> new_projectile(SimWorld& world, const ProjectileRequest& request) {
  // Made by the world's own code: its errors stop the world, as the engine's do.
  FlightHost host(world, static_cast<std::int32_t>(world.tick), 1);
  return new_projectile(static_cast<EngineHost&>(host), request);
}

// Completed by the explosion code.
EngineResult<std::optional<DetonationResult>> detonate(SimWorld&, const DetonationRequest&) {
  return std::optional<DetonationResult>{};
}

// Completed by the attack code.
EngineResult<void> order_group_at_point(EngineWorld&, std::span<const std::uint64_t>, std::uint32_t, PathPoint,
                                        std::uint32_t, std::int32_t) {
  return {};
}

// Completed by the lightning code, which lays the tag out: until then a tag that cannot hold its
// damage definition (bytes 40 to 55) is invalid and any other is kept whole.
LightDefinition light_tag_decode(common::Bytes bytes) {
  constexpr std::size_t kLightMinSize = 56;
  LightDefinition light;
  light.bytes.assign(bytes.begin(), bytes.end());
  light.validity = bytes.size() < kLightMinSize ? kLightInvalid : 1;
  return light;
}

EngineResult<void> start_monster_effects(EngineWorld&, std::uint64_t, EngineRng) { return {}; }

}  // namespace tamarack::sim
