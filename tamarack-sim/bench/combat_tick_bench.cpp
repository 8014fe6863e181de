#include <benchmark/benchmark.h>

#include <cstdint>

#include "../tests/engine_world_fixture.hpp"
#include "allocation_count.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/engine_tick.hpp"

namespace {

using namespace tamarack;
using namespace tamarack::sim;

constexpr std::uint16_t kCombatBenchUnits = 400;
constexpr std::int32_t kCombatBenchWarmTicks = 64;

// The 400 units of the idle-units map (64 × 64 cells; archers of team 1 and dwarves of team 2
// mixed in rows 1800 apart), every one searching 21 cells: within a few ticks each holds a target
// of the other team and the tick runs their engagement.
EngineWorld combat_bench_world() {
  EngineWorld world = sim::fixtures::fixture_engine_world(sim::fixtures::idle_units_map(kCombatBenchUnits)).value();
  for (MonsterDefinition& d : world.definitions) {
    d.search_range = 10240;
    d.close_range = 1536;
  }
  return world;
}

std::uint64_t combat_bench_targets(const EngineWorld& world) {
  std::uint64_t held = 0;
  for (std::uint64_t i = 0; i < world.monsters.size(); ++i) {
    if ((world.monsters[i].flags & 0x8) != 0 && i < world.attack_ai_records.size() &&
        world.attack_ai_records[i].target >= 0) {
      ++held;
    }
  }
  return held;
}

// Target: at most 0.5 ms a tick on one core once the two teams are in combat, and no allocation
// per tick once warm. The attack AI does not choose attacks yet: the tick holds target choice
// and engagement, not the blows.
void BM_CombatTickFourHundredUnitsTwoTeams(benchmark::State& state) {
  EngineWorld world = combat_bench_world();
  std::uint32_t rng_state = 1;
  DrawCounts counts;
  std::uint64_t total = 0;
  std::uint32_t tick = 0;
  for (std::int32_t warm = 0; warm < kCombatBenchWarmTicks; ++warm) {
    if (!engine_tick(world, EngineRng(rng_state, counts, total), nullptr, tick++, nullptr)) {
      state.SkipWithError("tick failed");
      return;
    }
  }
  const std::uint64_t before = tamarack::bench::allocation_count();
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine_tick(world, EngineRng(rng_state, counts, total), nullptr, tick++, nullptr));
  }
  state.counters["allocations_per_tick"] =
      static_cast<double>(tamarack::bench::allocation_count() - before) / static_cast<double>(state.iterations());
  state.counters["monsters_with_targets"] = static_cast<double>(combat_bench_targets(world));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CombatTickFourHundredUnitsTwoTeams)->Unit(benchmark::kMicrosecond);

}  // namespace
