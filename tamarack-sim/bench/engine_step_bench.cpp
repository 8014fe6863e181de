#include <benchmark/benchmark.h>

#include "../tests/sim_world_fixture.hpp"
#include "tamarack/sim/engine_handover.hpp"
#include "tamarack/sim/engine_tick.hpp"

namespace {

using namespace tamarack;
using namespace tamarack::sim;

// 400 idle units with their extras and movement models, a quarter of them at the end of their
// stance on the first tick.
SimWorld four_hundred_units() {
  SimWorld world = sim::fixtures::fixture_sim_world(sim::fixtures::idle_units_map(400));
  for (std::size_t i = 0; i < world.engine.monsters.size(); i += 4) {
    world.engine.monsters[i].body.sequence_flags = kSequenceEndReached;
  }
  return world;
}

// Target: the engine step with its hand-over (extras to the engine's states and back, render
// positions, pruning) takes at most 1.5 times BM_BareEngineTickFourHundredUnits.
void BM_EngineStepFourHundredUnits(benchmark::State& state) {
  SimWorld world = four_hundred_units();
  std::uint32_t tick = 0;
  for (int warm = 0; warm < 64; ++warm) run_engine_step(world, tick++);
  if (world.engine_error) state.SkipWithError("step failed");
  for (auto _ : state) {
    run_engine_step(world, tick++);
    benchmark::DoNotOptimize(world.rng_state);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineStepFourHundredUnits)->Unit(benchmark::kMicrosecond);

// The same world's engine part with its models in the engine's state list, ticked bare.
void BM_BareEngineTickFourHundredUnits(benchmark::State& state) {
  SimWorld world = four_hundred_units();
  collect_monster_extras(world.engine.monsters, world.monster_extras, world.engine.monster_motion_records);
  EngineWorld& engine = world.engine;
  std::uint32_t tick = 0;
  for (int warm = 0; warm < 64; ++warm) {
    if (!engine_tick(engine, world.rng(), nullptr, tick++, nullptr)) state.SkipWithError("tick failed");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine_tick(engine, world.rng(), nullptr, tick++, nullptr));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareEngineTickFourHundredUnits)->Unit(benchmark::kMicrosecond);

}  // namespace
