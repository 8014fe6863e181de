#include <benchmark/benchmark.h>

#include <cstdint>

#include "tamarack/sim/spatial_grid.hpp"
#include "tamarack/sim/world.hpp"

namespace {

using namespace tamarack::sim;

// 400 monsters spread over a 128 × 128-cell map, a few sharing cells, with object ids and four
// definitions. Target: at least 50,000 rebuilds a second on one core.
EngineWorld walking_world() {
  EngineWorld engine = empty_engine_world();
  engine.terrain.mut().width = 128;
  engine.terrain.mut().height = 128;
  engine.definitions.resize(4);
  std::uint32_t state = 12345;
  const auto next = [&state](std::uint32_t range) {
    state = state * 1664525u + 1013904223u;
    return (state >> 16) % range;
  };
  for (std::uint16_t k = 0; k < 400; ++k) {
    Monster m;
    m.index = k;
    m.id = static_cast<std::uint16_t>(k + 1);
    m.x = static_cast<std::int32_t>(next(128 * 512));
    m.y = static_cast<std::int32_t>(next(128 * 512));
    m.creation_stamp = std::uint64_t{next(64)} << 16;
    m.body.model_handle = 1000u + k;
    m.definition_index = k % 4;
    m.terrain_mask = 0x4000;
    engine.monsters.push_back(m);
  }
  return engine;
}

void BM_RebuildSpatialGrid(benchmark::State& state) {
  EngineWorld engine = walking_world();
  for (auto _ : state) {
    benchmark::DoNotOptimize(rebuild_spatial_grid(engine));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RebuildSpatialGrid);

}  // namespace
