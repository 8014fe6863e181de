#include "tamarack/sim/tick_driver.hpp"

#include "tamarack/sim/net_game_state.hpp"
#include "tamarack/sim/tick_preparation.hpp"

namespace tamarack::sim {

bool world_may_advance(SimWorld& world) {
  if (world.engine_error && (world.stop_on_engine_error != 0 || world.engine_error->site == kNoMapLoadSite)) {
    return false;
  }
  if (world.engine.game_over != 0) return false;
  if ((world.engine.world_flags & kWorldPaused) != 0) return false;
  return network_game_may_advance(world);
}

TickResult advance_world_tick(SimWorld& world, const TickServices& services) {
  if (!world_may_advance(world)) return TickResult{0, world.state_hash, world.tick, world.rng_state};
  const std::uint64_t executed = prepare_tick(world, services);
  return update_world(world, executed, services);
}

}  // namespace tamarack::sim
