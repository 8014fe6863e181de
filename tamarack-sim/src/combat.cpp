#include "tamarack/sim/combat.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/monster_attacks.hpp"
#include "tamarack/sim/projectiles.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {

EngineResult<AttackDefinition> get_monster_attack_definition(const EngineWorld& world, std::uint64_t monster,
                                                             std::uint16_t index) {
  if (monster >= world.monsters.size()) common::broken_invariant("attack lookup of a monster past the list");
  const std::vector<AttackDefinition>& attacks = monster_definition(world, monster).attacks;
  const std::int32_t version = world.gameplay_version;
  if (index == static_cast<std::uint16_t>(kHeldObjectAttack)) {
    const AttackAiState* record = attack_ai_record(world, monster);
    if (record != nullptr && record->artifact != -1) {
      const std::vector<ArtifactTag>& artifacts = world.tag_tables.artifacts;
      if (record->artifact < 0 || static_cast<std::size_t>(record->artifact) >= artifacts.size()) {
        common::broken_invariant("get_monster_attack_definition: artifact past the list");
      }
      const std::vector<std::uint8_t>& bytes = artifacts[static_cast<std::size_t>(record->artifact)].bytes;
      return parse_attack_definition_padded(common::Bytes(bytes.data(), bytes.size()), kArtifactAttackOffset);
    }
    if (version <= kArtifactlessAbilityLastVersion) {
      return std::unexpected(
          EngineError{"the special ability's attack without an artifact (gameplay <= 1.5.1)", kAbilityWithoutArtifactSite});
    }
    if (attacks.empty()) {
      AttackDefinition empty;
      empty.kind = kAttackKindEmpty;
      return empty;
    }
    return attacks.front();
  }
  const auto n = static_cast<std::int64_t>(attacks.size());
  std::int64_t i = static_cast<std::int16_t>(index);
  if (version > kAttackIndexClampVersion && n > 0) i = std::clamp<std::int64_t>(i, 0, n - 1);
  if (i < 0 || i >= n) {
    return std::unexpected(EngineError{
        fmt::format("get_monster_attack_definition: attack {} of {} (gameplay 0x{:x}) is outside the definition's attacks",
                    static_cast<std::int16_t>(index), n, static_cast<std::uint32_t>(version)),
        version <= kAttackIndexClampVersion ? kAttackOutsideListOldSite : kAttackOutsideListSite});
  }
  return attacks[static_cast<std::size_t>(i)];
}

EngineResult<std::optional<AttackProjectileEntry>> attack_projectile(const EngineWorld& world,
                                                                     const AttackDefinition& attack) {
  if (attack.kind != kAttackKindProjectile) return std::optional<AttackProjectileEntry>{};
  const auto* found = world.tag_tables.projectiles.find(attack.projectile_id);
  if (found == nullptr || *found == nullptr) {
    return std::unexpected(EngineError{
        fmt::format("projectile {} is not in the catalog", common::fourcc_display(attack.projectile_id)),
        kProjectileNotInCatalogSite});
  }
  const tag::ProjectileTag& p = **found;
  const common::Bytes bytes(p.kept.data(), p.kept.size());
  AttackProjectileEntry entry;
  entry.projectile = attack.projectile_id;
  entry.flags = p.header_word;
  entry.speed = common::be_or_zero<std::int16_t>(bytes, 32);
  entry.damage_radius_low = common::be_or_zero<std::int16_t>(bytes, 112);
  entry.damage_radius_delta = common::be_or_zero<std::int16_t>(bytes, 114);
  // The class value comes from the world's projectile class map, which no loaded table fills
  // yet: every entry has class 0 until the map loader keeps it.
  entry.class_value = 0;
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
