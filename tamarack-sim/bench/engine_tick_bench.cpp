#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "../tests/engine_world_fixture.hpp"
#include "allocation_count.hpp"
#include "tamarack/sim/engine_tick.hpp"

// Every allocation of the program is counted, so that the tick can show it allocates nothing
// once its lists have grown.
namespace {
std::atomic<std::uint64_t> g_allocations{0};
}  // namespace

// The replaced pair matches (malloc and free); the compiler cannot see that through the
// replacement.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

std::uint64_t tamarack::bench::allocation_count() noexcept { return g_allocations.load(std::memory_order_relaxed); }

namespace {

using namespace tamarack;
using namespace tamarack::sim;

// 400 idle units, a quarter of them at the end of their stance on the first tick.
EngineWorld four_hundred_idle_units() {
  EngineWorld world = sim::fixtures::fixture_engine_world(sim::fixtures::idle_units_map(400)).value();
  for (std::size_t i = 0; i < world.monsters.size(); i += 4) world.monsters[i].body.sequence_flags = kSequenceEndReached;
  return world;
}

// Target: at least 20,000 ticks a second on one core, and no allocation per tick once warm.
void BM_EngineTickFourHundredIdleUnits(benchmark::State& state) {
  EngineWorld world = four_hundred_idle_units();
  std::uint32_t rng_state = 1;
  DrawCounts counts;
  std::uint64_t total = 0;
  std::uint32_t tick = 0;
  for (int warm = 0; warm < 64; ++warm) {
    if (!engine_tick(world, EngineRng(rng_state, counts, total), nullptr, tick++, nullptr)) state.SkipWithError("tick failed");
  }
  const std::uint64_t allocations_before = g_allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine_tick(world, EngineRng(rng_state, counts, total), nullptr, tick++, nullptr));
  }
  state.counters["allocations_per_tick"] = benchmark::Counter(
      static_cast<double>(g_allocations.load() - allocations_before) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineTickFourHundredIdleUnits)->Unit(benchmark::kMicrosecond);

}  // namespace
