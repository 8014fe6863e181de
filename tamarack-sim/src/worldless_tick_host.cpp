#include "tamarack/sim/worldless_tick_host.hpp"

#include <fmt/format.h>

namespace tamarack::sim {

// Completed by the projectile code: the monster's likeness made into a projectile through the
// engine host.
EngineResult<std::optional<std::uint32_t>> WorldlessTickHost::create_projectile(DetachedRun&,
                                                                                const ProjectileRequest&) {
  return std::nullopt;
}

// Completed by the flight code's detonation of a listed projectile.
EngineResult<std::optional<DetonationResult>> WorldlessTickHost::step_projectile(DetachedRun&, std::uint32_t) {
  return std::nullopt;
}

EngineResult<std::optional<DetonationResult>> WorldlessTickHost::detonate(DetachedRun& run, const DetonationRequest&) {
  return std::unexpected(
      EngineError{fmt::format("monster {}: bumps a flag that flies, with no simulation", run.monster), kWorldlessFlagSite});
}

}  // namespace tamarack::sim
