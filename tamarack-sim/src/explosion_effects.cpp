#include "tamarack/sim/explosion_effects.hpp"

#include "tamarack/sim/object_snapshot.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {

// Neutral answers until the effects land: nothing happens.
EngineResult<EffectReport> damage_scenery(SimWorld&, std::uint64_t, const ObjectHit&) { return EffectReport{}; }

EngineResult<void> damage_object(SimWorld&, ObjectTarget, const ObjectHit&) { return {}; }

EngineResult<VitalityOutcome> damage_object_vitality(SimWorld&, ObjectTarget, const tag::DamageDefinition&,
                                                     std::int32_t, EffectSource*) {
  return VitalityOutcome{};
}

EngineResult<std::optional<std::uint16_t>> object_to_projectile(SimWorld&, std::uint32_t, ObjectTarget,
                                                                std::uint16_t) {
  return std::optional<std::uint16_t>{};
}

EngineResult<EffectReport> spawn_scenery_group(SimWorld&, std::uint32_t, std::uint64_t,
                                               const std::optional<common::TagId>&, std::int32_t,
                                               const WorldPoint&) {
  return EffectReport{};
}

EngineResult<ProjectileDefinitionEntry> projectile_definition_entry(const SimWorld&, common::TagId) {
  return ProjectileDefinitionEntry{};
}

std::optional<ObjectSnapshot> scenery_model_instance(const SimWorld&, std::uint64_t) { return std::nullopt; }

EngineResult<void> refit_scenery_to_mesh_effect(SimWorld&, std::uint64_t, bool) { return {}; }

EngineResult<void> advance_mesh_effect_under_scenery(SimWorld&, std::uint64_t, std::uint16_t) { return {}; }

EngineResult<void> detonate_pushed_object(SimWorld&, std::uint32_t, std::uint16_t, const WorldPoint&, std::int32_t) {
  return {};
}

EngineResult<bool> detonate_thrown_record(SimWorld&, ProjectileRecord&, std::uint32_t) { return true; }

std::array<std::int32_t, 3> push_vector(const WorldPoint&, const WorldPoint&, std::int32_t) noexcept { return {}; }

}  // namespace tamarack::sim
