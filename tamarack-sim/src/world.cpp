#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

EngineWorld empty_engine_world() { return EngineWorld{}; }

SimWorld new_sim_world(std::uint32_t seed) {
  SimWorld world;
  world.rng_state = seed;
  world.setup_word = seed;
  return world;
}

void set_random_seed(SimWorld& world, std::uint32_t seed) noexcept { world.rng_state = seeded_rng_state(seed); }

void record_engine_error(SimWorld& world, EngineError error) {
  if (!world.engine_error) world.engine_error = std::move(error);
}

TickMode tick_mode(const SimWorld& world) noexcept {
  if (!world.engine_error) return TickMode::Full;
  if (world.stop_on_engine_error != 0 || world.engine_error->site == kNoMapLoadSite) return TickMode::Stopped;
  return TickMode::Reduced;
}

}  // namespace tamarack::sim
