#include <benchmark/benchmark.h>

#include <cstdint>

#include "allocation_count.hpp"
#include "tamarack/sim/spatial_groups.hpp"
#include "tamarack/sim/world.hpp"

namespace {

using namespace tamarack::sim;

// 400 monsters of two teams in 40 squads of ten on a 64 × 64 cell map, two unit types per team.
// Target: at least 2,000 builds a second on one core.
EngineWorld squads() {
  EngineWorld engine = empty_engine_world();
  engine.terrain.mut().width = 64;
  engine.terrain.mut().height = 64;
  for (std::uint16_t k = 0; k < 2; ++k) {
    MonsterDefinition d;
    d.word_498 = 4;
    d.word_500 = 200;
    engine.definitions.push_back(d);
  }
  std::uint16_t id = 1;
  for (std::int32_t squad = 0; squad < 40; ++squad) {
    const std::int32_t cx = 2048 + (squad % 8) * 3500;
    const std::int32_t cy = 2048 + (squad / 8) * 5000;
    for (std::int32_t k = 0; k < 10; ++k) {
      Monster m;
      m.id = id++;
      m.x = cx + (k % 4) * 150;
      m.y = cy + (k / 4) * 150;
      m.team = static_cast<std::int16_t>(squad % 2);
      m.definition_index = static_cast<std::uint64_t>((squad / 2) % 2);
      m.facing = static_cast<std::uint16_t>(squad * 1000);
      engine.monsters.push_back(m);
    }
  }
  return engine;
}

void BM_BuildSpatialGroups(benchmark::State& state) {
  const EngineWorld engine = squads();
  for (auto _ : state) {
    auto groups = build_spatial_groups(engine);
    benchmark::DoNotOptimize(groups);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildSpatialGroups);

// The same build in the world's own room, as the map actions run it. Target: as fast as a fresh
// build, allocating nothing once warm.
void BM_RebuildUnitSummaries(benchmark::State& state) {
  EngineWorld engine = squads();
  rebuild_unit_summaries(engine);
  const std::uint64_t before = tamarack::bench::allocation_count();
  for (auto _ : state) {
    rebuild_unit_summaries(engine);
    benchmark::DoNotOptimize(engine.spatial_groups);
  }
  const auto allocations = static_cast<double>(tamarack::bench::allocation_count() - before);
  state.counters["allocations_per_build"] = benchmark::Counter(allocations / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RebuildUnitSummaries);

}  // namespace
