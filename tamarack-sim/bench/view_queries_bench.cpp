#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tamarack/sim/view_queries.hpp"
#include "tamarack/sim/world.hpp"

namespace {

using namespace tamarack::sim;
using tamarack::common::TagId;

// 1000 flying records (keys in no order, each with a flight record) and 200 items on a scaled
// view grid. Target: at least 2,000 lists a second on one core.
SimWorld view_queries_bench_world() {
  SimWorld world = new_sim_world(5);
  HeightGrid grid;
  grid.width = 128;
  grid.height = 128;
  grid.scale = 0xC000;
  world.view_grid = grid;
  std::uint32_t handle = 1;
  for (std::uint32_t n = 0; n < 1000; ++n) {
    ProjectileRecord p;
    p.id = static_cast<std::uint16_t>(n);
    p.body.model_handle = handle++;
    p.body.serial_word = static_cast<std::int16_t>((n * 7919u) % 4001u);
    p.x = static_cast<std::int32_t>((n * 977u) % (128u * 512u));
    p.y = static_cast<std::int32_t>((n * 631u) % (128u * 512u));
    p.z = static_cast<std::int32_t>(n % 300u);
    p.velocity = {static_cast<std::int32_t>(n % 41) - 20, static_cast<std::int32_t>(n % 37) - 18,
                  static_cast<std::int32_t>(n % 11) - 5};
    FlightSnapshot s;
    s.x = p.x + 3;
    s.y = p.y - 3;
    s.z = p.z;
    world.engine.flight_records.insert(p.body.model_handle, s, true);
    world.front.projectile_list.records.push_back(p);
  }
  for (std::uint32_t n = 0; n < 200; ++n) {
    MapItem item;
    item.body.model_handle = handle++;
    item.tag_id = TagId("prj0");
    item.x = static_cast<std::int32_t>((n * 1237u) % (128u * 512u));
    item.y = static_cast<std::int32_t>((n * 2311u) % (128u * 512u));
    world.engine.map_items.push_back(item);
  }
  return world;
}

void BM_FlyingRecordViews(benchmark::State& state) {
  const SimWorld world = view_queries_bench_world();
  for (auto _ : state) {
    std::vector<FlyingObjectView> views = flying_record_views(world);
    benchmark::DoNotOptimize(views.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FlyingRecordViews);

}  // namespace
