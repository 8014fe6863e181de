#include <benchmark/benchmark.h>

#include <cstdint>

#include "../tests/engine_world_fixture.hpp"
#include "allocation_count.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/spatial_groups.hpp"

namespace {

using namespace tamarack;
using namespace tamarack::sim;

MapActionParam id_list(common::FourCC code, std::vector<std::int32_t> ids) {
  const auto count = static_cast<std::int16_t>(ids.size());
  return MapActionParam{std::move(ids), code, kParamAction, count};
}

// 300 actions that run on every update: each takes shared parameters through a link (one of ten
// idle holders at the end), lists two actions to activate on execution, two inhibitors that name
// no action and a prerequisite that succeeded (one of ten more idle actions), and names a few
// subjects.
MapActions three_hundred_actions() {
  MapActions actions;
  for (std::int32_t i = 0; i < 300; ++i) {
    MapAction a;
    a.id = static_cast<std::int16_t>(i + 1);
    a.type_code = common::FourCC("miss").be();
    a.flags = kMapActionActive | kMapActionOnlyInitialDelay;
    a.expiry = kExpiryNever;
    a.params.push_back(id_list("link", {i % 10 + 311}));
    a.params.push_back(id_list("inhi", {(i + 7) % 300 + 1000, (i + 11) % 300 + 1000}));
    a.params.push_back(id_list("prer", {i % 10 + 301}));
    a.params.push_back(id_list("acot", {(i + 5) % 300 + 1, (i + 9) % 300 + 1}));
    a.params.push_back(MapActionParam{{i, i + 1, i + 2}, "subj", kParamMonster, 3});
    actions.actions.push_back(std::move(a));
  }
  for (std::int16_t id = 301; id <= 310; ++id) {
    MapAction done;
    done.id = id;
    done.flags = kMapActionSucceeded;
    actions.actions.push_back(std::move(done));
  }
  for (std::int16_t id = 311; id <= 320; ++id) {
    MapAction holder;
    holder.id = id;
    holder.params.push_back(MapActionParam{{3000, 3000}, "cent", kParamPoint2d, 1});
    holder.params.push_back(MapActionParam{{2000}, "radi", kParamDistance, 1});
    actions.actions.push_back(std::move(holder));
  }
  actions.initialised = true;
  return actions;
}

// Target: an update of 300 actions over 400 monsters, summaries rebuilt, in at most 1 ms on one
// core, allocating nothing once warm (the summaries are rebuilt in the world's own room).
void BM_UpdateThreeHundredActions(benchmark::State& state) {
  EngineWorld world = sim::fixtures::fixture_engine_world(sim::fixtures::idle_units_map(400)).value();
  MapActions actions = three_hundred_actions();
  std::uint32_t rng_state = 1;
  DrawCounts counts;
  std::uint64_t total = 0;
  std::int32_t tick = 0;
  const auto update = [&] {
    MapActionContext context{world, EngineRng(rng_state, counts, total), tick};
    tick += 32;
    return update_map_actions(actions, context);
  };
  for (int warm = 0; warm < 4; ++warm) {
    if (!update()) state.SkipWithError("update failed");
  }
  if (actions.executions_by_type.at("miss") != 1200) state.SkipWithError("the actions did not all run");
  const std::uint64_t summary_before = bench::allocation_count();
  rebuild_unit_summaries(world);
  const std::uint64_t summary_allocations = bench::allocation_count() - summary_before;

  const std::uint64_t before = bench::allocation_count();
  for (auto _ : state) benchmark::DoNotOptimize(update());
  const auto iterations = static_cast<double>(state.iterations());
  const auto allocations = static_cast<double>(bench::allocation_count() - before);
  state.counters["allocations_per_update"] = benchmark::Counter(allocations / iterations);
  state.counters["of_them_summaries"] = benchmark::Counter(static_cast<double>(summary_allocations));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateThreeHundredActions)->Unit(benchmark::kMicrosecond);

}  // namespace
