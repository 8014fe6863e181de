#include "tamarack/sim/explosions.hpp"

#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

GroupReport apply_explosion_damage(SimWorld&, std::uint32_t, common::TagId, const DamageDefinition&, std::uint32_t,
                                   std::uint32_t, std::uint32_t, const std::optional<WorldPoint>&) {
  return GroupReport{kNoGroupReport, {}};
}

EngineResult<GroupReport> area_damage(SimWorld&, std::uint32_t, common::TagId, const DamageDefinition&, std::uint32_t,
                                      const WorldPoint&) {
  return GroupReport{};
}

void start_expanding_explosion(SimWorld&, std::uint32_t, common::TagId, const DamageDefinition&, std::uint32_t,
                               const WorldPoint&) {}

void advance_expanding_explosions(SimWorld&, std::uint32_t) {}

EngineResult<GroupReport> damage_target(SimWorld&, std::uint32_t, const TargetRef&, const DamageRequest&) {
  return GroupReport{};
}

std::int32_t explosion_falloff(std::int32_t distance, std::int32_t radius) noexcept {
  if (radius == 0) return 256;
  const std::int32_t falloff = 256 - ((distance - distance / 4) * 256) / radius;
  return falloff > 0 ? falloff : 0;
}

}  // namespace tamarack::sim
