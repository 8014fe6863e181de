// The line-of-fire queries an attacking monster makes before each shot, on a 64 × 64-cell map
// with 400 solid monsters of two teams facing each other: the obstacle scan (target: at most
// 1 µs a shot and no allocation once warm, so that a tick's checks stay inside the attack AI's
// 0.5 ms budget), the terrain walk and the model walk.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "allocation_count.hpp"
#include "tamarack/sim/line_of_fire.hpp"
#include "tamarack/sim/spatial_grid.hpp"
#include "tamarack/sim/world.hpp"

namespace {

using namespace tamarack;
using namespace tamarack::sim;

constexpr std::int32_t kLofBenchCells = 64;
constexpr std::int32_t kLofBenchMonsters = 400;

EngineWorld lof_bench_world() {
  EngineWorld world = empty_engine_world();
  Terrain& t = world.terrain.mut();
  t.width = kLofBenchCells;
  t.height = kLofBenchCells;
  const auto cells = static_cast<std::size_t>(kLofBenchCells * kLofBenchCells);
  t.cell_words.assign(cells, 0x66);
  t.model_owners.assign(cells, -1);
  t.heights.assign(static_cast<std::size_t>((kLofBenchCells + 1) * (kLofBenchCells + 1)), HeightPair{});
  t.vertex_flags.assign(t.heights.size(), 0);
  world.grid_width = kLofBenchCells;
  world.grid_height = kLofBenchCells;
  world.definitions.emplace_back();
  SequenceEntry shape;
  shape.key_values = {80, 0, 200};
  world.sequence_tables.insert_or_assign(common::TagId("body"), SequenceTable{shape});
  // Two blocks of 200, ten rows of twenty, 8000 units apart along x.
  for (std::int32_t i = 0; i < kLofBenchMonsters; ++i) {
    const std::int32_t team = i / 200;
    const std::int32_t k = i % 200;
    Monster m;
    m.id = static_cast<std::uint16_t>(i + 1);
    m.team = static_cast<std::int16_t>(team);
    m.x = 8000 + team * 8000 + (k / 20) * 300;
    m.y = 10000 + (k % 20) * 600;
    m.flags = kSolidValue;
    m.creation_stamp = static_cast<std::uint64_t>(i) << 16;
    m.body.model_handle = 100 + static_cast<std::uint32_t>(i);
    m.body.collection_id = common::TagId("body");
    m.body.sequence_index = 0;
    m.body.scale = 256;
    world.monsters.push_back(m);
  }
  rebuild_spatial_grid(world);
  return world;
}

// One shot per monster of the first team at the monster of the second team facing it.
void BM_ObstacleScanPerShot(benchmark::State& state) {
  const EngineWorld world = lof_bench_world();
  std::int32_t shooter = 0;
  const auto shot = [&] {
    const Monster& from = world.monsters[static_cast<std::size_t>(shooter)];
    const Monster& to = world.monsters[static_cast<std::size_t>(shooter + 200)];
    const ObstacleHit hit =
        first_obstacle_on_path(world, static_cast<std::uint64_t>(shooter), {from.x, from.y, 100},
                               {to.x, to.y, 100}, 2048, 0x800, true, false, 0);
    shooter = (shooter + 1) % 200;
    return hit;
  };
  for (int i = 0; i < 400; ++i) benchmark::DoNotOptimize(shot());  // warm
  const std::uint64_t before = tamarack::bench::allocation_count();
  for (auto _ : state) benchmark::DoNotOptimize(shot());
  const auto allocations = static_cast<double>(tamarack::bench::allocation_count() - before);
  state.counters["allocations_per_shot"] = benchmark::Counter(allocations / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ObstacleScanPerShot);

void BM_TerrainAndModelWalksPerShot(benchmark::State& state) {
  const EngineWorld world = lof_bench_world();
  std::int32_t shooter = 0;
  for (auto _ : state) {
    const Monster& from = world.monsters[static_cast<std::size_t>(shooter)];
    const Monster& to = world.monsters[static_cast<std::size_t>(shooter + 200)];
    const WorldPoint a{from.x, from.y, 100};
    const WorldPoint b{to.x, to.y, 100};
    benchmark::DoNotOptimize(attack_path_blocked_by_terrain(world, kTerrainLineCellMode, a, b, 0x800, false, 0));
    benchmark::DoNotOptimize(attack_path_blocked_by_terrain(world, 0, a, b, 0x800, false, 0));
    benchmark::DoNotOptimize(attack_path_hits_model(world, a, b, 0x800, false));
    shooter = (shooter + 1) % 200;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TerrainAndModelWalksPerShot);

}  // namespace
