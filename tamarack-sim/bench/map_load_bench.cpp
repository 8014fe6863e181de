#include <benchmark/benchmark.h>

#include <string>

#include "../tests/engine_world_fixture.hpp"
#include "tamarack/sim/map_load.hpp"

namespace {

using namespace tamarack;
using namespace tamarack::sim;

// A 256 × 256-cell map: 400 unit markers of 8 unit types on two teams, 300 scenery objects of
// 4 types and 50 static models of 5 types.
testing::SyntheticMapData large_map() {
  testing::SyntheticMap map(8, 8);
  std::int16_t units[8];
  for (int t = 0; t < 8; ++t) {
    testing::SyntheticUnitType type = sim::fixtures::numbered_unit_type(static_cast<char>('0' + t));
    type.mons_fields.speed(static_cast<std::int16_t>(40 + 10 * t));
    units[t] = map.unit_type(type, static_cast<std::int16_t>(t % 2));
  }
  std::int16_t scenery[4];
  for (int s = 0; s < 4; ++s) {
    testing::SyntheticScenery type;
    const std::string digit(1, static_cast<char>('0' + s));
    type.scenery = "scn" + digit;
    type.core = "crs" + digit;
    type.collection = "cls" + digit;
    type.object = "obs" + digit;
    scenery[s] = map.scenery_type(type);
  }
  std::int16_t models[5];
  for (int m = 0; m < 5; ++m) {
    testing::SyntheticModel model;
    const std::string digit(1, static_cast<char>('0' + m));
    model.mode = "mdl" + digit;
    model.geom = "geo" + digit;
    model.anchors = {{0, 0, 1}, {1, 0, 2}, {0, 1, 4}};
    model.marked_points = {{0, 0, -100}};
    model.point_b = {1024, 1024, 0};
    models[m] = map.model_type(model);
  }
  for (std::uint16_t k = 0; k < 400; ++k) {
    map.marker(testing::SyntheticMarker{3, units[k % 8], static_cast<std::uint16_t>(k + 1), 2048 + 5000 * (k % 25),
                                         2048 + 7000 * (k / 25), 0, static_cast<std::uint16_t>(k * 0x100)});
  }
  for (std::uint16_t k = 0; k < 300; ++k) {
    map.marker(testing::SyntheticMarker{1, scenery[k % 4], static_cast<std::uint16_t>(1000 + k), 4096 + 6000 * (k % 20),
                                         4096 + 8000 * (k / 20)});
  }
  for (std::uint16_t k = 0; k < 50; ++k) {
    map.marker(testing::SyntheticMarker{6, models[k % 5], static_cast<std::uint16_t>(2000 + k), 8192 + 12288 * (k % 10),
                                         8192 + 24576 * (k / 10), 0, 0x4000});
  }
  return map.build();
}

// Target: at least 7 whole-map loads a second on one core.
void BM_LoadLargeMap(benchmark::State& state) {
  const testing::SyntheticMapData data = large_map();
  const MemoryTagSource source = sim::fixtures::fixture_source(data);
  for (auto _ : state) {
    std::uint32_t rng_state = 7;
    LoadDrawCounts counts;
    auto loaded = load_map(rng_state, data.mesh, source, make_version_word(1852, 1, 0), counts, LoadMode::Whole, GameSetup{});
    if (!loaded) {
      state.SkipWithError(loaded.error().reason.c_str());
      return;
    }
    if (loaded->engine.monsters.size() != 400 || loaded->engine.objects.size() != 300 ||
        loaded->engine.model_records.size() != 50) {
      state.SkipWithError("not every marker placed");
      return;
    }
    benchmark::DoNotOptimize(loaded->engine.monsters.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadLargeMap)->Unit(benchmark::kMillisecond);

}  // namespace
