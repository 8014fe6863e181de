#include "tamarack/sim/projectile_groups.hpp"

namespace tamarack::sim {

// Completed by the projectile code, which makes the group's projectiles with their draws.
EngineResult<void> new_projectile_group(EngineHost&, EngineRng, const ProjectileGroupSpawn&) { return {}; }

}  // namespace tamarack::sim
