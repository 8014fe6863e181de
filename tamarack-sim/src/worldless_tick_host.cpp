#include "tamarack/sim/worldless_tick_host.hpp"

#include <fmt/format.h>

#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/engine_seams.hpp"

namespace tamarack::sim {

EngineResult<std::optional<std::uint32_t>> WorldlessTickHost::create_projectile(DetachedRun& run,
                                                                                const ProjectileRequest& request) {
  EngineWorldHost host(run.engine, run.rng);
  if (run.state) {
    // The projectile is made in the likeness of the stepped monster where its model stands.
    const ObjectSnapshot likeness = monster_model_instance(run.engine, run.monster, run.state->x, run.state->y,
                                                           static_cast<std::uint16_t>(run.state->facing));
    host.set_snapshot(likeness.body.model_handle, likeness);
  }
  return new_projectile(host, request);
}

EngineResult<std::optional<DetonationResult>> WorldlessTickHost::step_projectile(DetachedRun& run,
                                                                                std::uint32_t projectile) {
  EngineWorldHost host(run.engine, run.rng);
  return detonate_listed_projectile(host, projectile);
}

EngineResult<void> WorldlessTickHost::bump_ball(DetachedRun& run, std::int16_t, std::int16_t) {
  return std::unexpected(
      EngineError{fmt::format("monster {}: bumps a flag that flies, with no simulation", run.monster), kWorldlessFlagSite});
}

}  // namespace tamarack::sim
