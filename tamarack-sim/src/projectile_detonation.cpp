#include "tamarack/sim/projectile_detonation.hpp"

#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

EngineResult<bool> detonate_projectile(SimWorld&, ProjectileRecord&, std::uint8_t, const DetonationStrike&,
                                       std::uint32_t) {
  return false;
}

EngineResult<void> spawn_projectile_followups(SimWorld&, ProjectileRecord&, std::uint32_t) { return {}; }

}  // namespace tamarack::sim
