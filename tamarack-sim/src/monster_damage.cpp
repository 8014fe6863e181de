#include "tamarack/sim/monster_damage.hpp"

namespace tamarack::sim {

EngineResult<void> cause_damage(EngineHookContext&, MovementModel*, const DamageDefinition&, DamageImpact&) { return {}; }

EngineResult<void> resolve_monster_damage(EngineHookContext&, MovementModel*, const DamageDefinition&, DamageImpact&) {
  return {};
}

EngineResult<DamageModifiers> monster_damage_modifiers(const EngineWorld&, std::uint64_t) { return DamageModifiers{}; }

EngineResult<DamageOutcome> apply_damage_to_monster(EngineWorld&, std::uint64_t, const DamageDefinition&, std::int32_t,
                                                    std::uint16_t, EngineRng) {
  return DamageOutcome{kVitalityNothingApplied, 0, false};
}

WorldPoint monster_key_point_position(const EngineWorld&, std::uint64_t, std::int32_t x, std::int32_t y, std::uint32_t,
                                      std::uint16_t) {
  return WorldPoint{x, y, 0};
}

}  // namespace tamarack::sim
