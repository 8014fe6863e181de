#include <benchmark/benchmark.h>

#include "../tests/sim_world_fixture.hpp"
#include "allocation_count.hpp"
#include "tamarack/sim/tick_driver.hpp"

namespace {

using namespace tamarack;
using namespace tamarack::sim;

// Target: at least 5,000 ticks a second on one core (200 µs a tick) for 400 idle units, with
// every operation later parts bring at its neutral answer, and no allocation per tick once warm.
void BM_AdvanceWorldTickFourHundredUnits(benchmark::State& state) {
  SimWorld world = sim::fixtures::fixture_sim_world(sim::fixtures::idle_units_map(400));
  world.play_mode = 0;  // a replay: no sync checks or announcements are queued
  for (int warm = 0; warm < 64; ++warm) advance_world_tick(world);
  if (world.engine_error) state.SkipWithError("tick failed");
  const std::uint64_t allocations_before = bench::allocation_count();
  for (auto _ : state) {
    benchmark::DoNotOptimize(advance_world_tick(world));
  }
  state.counters["allocations_per_tick"] = benchmark::Counter(
      static_cast<double>(bench::allocation_count() - allocations_before) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AdvanceWorldTickFourHundredUnits)->Unit(benchmark::kMicrosecond);

}  // namespace
