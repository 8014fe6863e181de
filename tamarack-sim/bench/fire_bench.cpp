#include <benchmark/benchmark.h>

#include <cstdint>

#include "tamarack/sim/fire.hpp"
#include "tamarack/sim/tick_services.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_phases.hpp"

namespace {

using namespace tamarack::sim;

// The fire step on a 64 x 64 map of grass with 128 cells burning (every fourth cell of rows 8 to
// 23, so that each has four unburnt neighbours) and the spread timer firing every tick: 512
// neighbours are offered, the queue fills to 128 and every queued cell draws, 16 cells deal
// area damage, and the 256 flames advance. The burn marks the step leaves are wiped before the
// next step (inside the timing), so every step does the same work.
// Target: at least 20,000 steps a second on one core.
constexpr std::int32_t kFireBenchSide = 64;

SimWorld burning_map() {
  SimWorld world = new_sim_world(91);
  world.engine_error.reset();
  world.engine.fire_active = 1;
  Terrain& terrain = world.engine.terrain.mut();
  terrain.width = kFireBenchSide;
  terrain.height = kFireBenchSide;
  terrain.cell_words.assign(kFireBenchSide * kFireBenchSide, 0x44);
  terrain.model_owners.assign(kFireBenchSide * kFireBenchSide, -1);
  terrain.heights.assign(kFireBenchSide * kFireBenchSide, HeightPair{64, 64});
  terrain.vertex_flags.assign(kFireBenchSide * kFireBenchSide, 0);
  world.engine.grid_width = kFireBenchSide;
  world.engine.grid_height = kFireBenchSide;
  for (std::int16_t k = 0; k < static_cast<std::int16_t>(kMaxFireCells); ++k) {
    const auto x = static_cast<std::int16_t>(2 + 4 * (k % 16));
    const auto y = static_cast<std::int16_t>(8 + 2 * (k / 16));
    world.engine.fire_cells.push_back(FireCell{1, x, y, 65535, 0, 0, 0});
    terrain.cell_words[static_cast<std::size_t>(y * kFireBenchSide + x)] |= kFireBurnMark;
    FireEffect flame;
    flame.x = x * 512 + 256;
    flame.y = y * 512 + 256;
    flame.burn_ticks = -1;  // burns until told otherwise: the list stays full
    flame.phase = kFlameBurning;
    flame.kind = kFlameGround;
    world.engine.fire_effects.push_back(flame);
    flame.kind = kFlameUpper;
    world.engine.fire_effects.push_back(flame);
  }
  return world;
}

void BM_FireStep(benchmark::State& state) {
  SimWorld world = burning_map();
  const std::vector<std::uint16_t> unburnt = world.engine.terrain->cell_words;
  const TickServices& services = default_tick_services();
  std::uint32_t tick = 0;
  for (auto _ : state) {
    world.engine.fire_spread_timer.countdown = 1;
    run_fire_phase(world, tick++, services);
    world.engine.terrain.mut().cell_words = unburnt;
    benchmark::DoNotOptimize(world.rng_state);
  }
  if (world.engine_error) state.SkipWithError(world.engine_error->reason.c_str());
  if (world.engine.fire_cells.size() != kMaxFireCells) state.SkipWithError("the fire list changed size");
}
BENCHMARK(BM_FireStep);

}  // namespace
