#include "tamarack/sim/combat.hpp"

#include <fmt/format.h>

#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/monster_attacks.hpp"
#include "tamarack/sim/projectiles.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {

EngineResult<std::optional<AttackDefinition>> get_monster_attack_definition(const EngineWorld& world, std::uint64_t monster,
                                                                            std::int16_t index) {
  if (monster >= world.monsters.size()) common::broken_invariant("attack lookup of a monster past the list");
  // The special ability's attack comes with the held objects; until then it is none.
  if (index == kHeldObjectAttack || index < 0) return std::optional<AttackDefinition>{};
  const std::vector<AttackDefinition>& attacks = monster_definition(world, monster).attacks;
  if (static_cast<std::size_t>(index) >= attacks.size()) return std::optional<AttackDefinition>{};
  return std::optional<AttackDefinition>{attacks[static_cast<std::size_t>(index)]};
}

EngineResult<std::optional<AttackProjectileEntry>> attack_projectile_entry(const EngineWorld& world,
                                                                           const AttackDefinition& attack) {
  if (attack.has_projectile == 0) return std::optional<AttackProjectileEntry>{};
  const auto* found = world.tag_tables.projectiles.find(attack.projectile);
  if (found == nullptr || *found == nullptr) {
    return std::unexpected(EngineError{
        fmt::format("projectile {} is not in the catalog", common::fourcc_display(attack.projectile)),
        kProjectileNotInCatalogSite});
  }
  const tag::ProjectileTag& p = **found;
  const common::Bytes bytes(p.kept.data(), p.kept.size());
  AttackProjectileEntry entry;
  entry.projectile = attack.projectile;
  entry.flags = p.header_word;
  entry.speed = common::be_or_zero<std::int16_t>(bytes, 32);
  entry.damage_radius_low = common::be_or_zero<std::int16_t>(bytes, 112);
  entry.damage_radius_delta = common::be_or_zero<std::int16_t>(bytes, 114);
  return std::optional<AttackProjectileEntry>{entry};
}

std::optional<common::Bytes> held_object_definition_bytes(const EngineWorld& world, std::int16_t held_object) {
  const common::TagId* definition =
      object_definition_slot(world, static_cast<std::uint32_t>(static_cast<std::int32_t>(held_object)));
  if (definition == nullptr) return std::nullopt;
  const auto* found = world.tag_tables.projectiles.find(*definition);
  if (found == nullptr || *found == nullptr) return std::nullopt;
  return common::Bytes((*found)->kept.data(), (*found)->kept.size());
}

EngineResult<void> combat_motion_step(EngineHookContext& context, MovementModel& model, std::uint8_t mode) {
  switch (mode) {
    case 8: return tick_attack_release(context, model);
    case 9: return tick_attack_countdown(context, model);
    case 15: return tick_engine_model_step(context, model);
    // Modes 11 to 14 are the damage states (damage_states.cpp), ticked by the engine tick.
    default: return {};
  }
}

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

}  // namespace tamarack::sim
