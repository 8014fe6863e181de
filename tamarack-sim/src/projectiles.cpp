#include "tamarack/sim/projectiles.hpp"

#include "tamarack/sim/engine_host.hpp"

namespace tamarack::sim {

EngineResult<std::optional<std::uint32_t>> new_projectile(EngineHost&, const ProjectileRequest&) {
  return std::optional<std::uint32_t>{};
}

}  // namespace tamarack::sim
