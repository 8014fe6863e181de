#include <benchmark/benchmark.h>

#include <cstdint>

#include "../tests/engine_world_fixture.hpp"
#include "allocation_count.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/engine_tick.hpp"

namespace {

using namespace tamarack;
using namespace tamarack::sim;

constexpr std::uint8_t kPatchType = 5;

// A 128 × 128-cell map with 3 × 3-cell patches of a terrain type the walkers cannot enter every
// 16 cells, and 400 walkers in rows of 20 between them, each sent back and forth along a leg of
// (6000, 3000) that crosses patches, so that every few ticks some walker plans a path and
// steers.
EngineWorld four_hundred_walkers() {
  testing::SyntheticMap map(4, 4);
  for (std::size_t y = 6; y < 128; y += 16) {
    for (std::size_t x = 6; x < 128; x += 16) map.terrain_block(x, y, x + 2, y + 2, kPatchType);
  }
  testing::SyntheticUnitType walker;
  walker.mons_fields.speed(36).i16(126, 1024).blocked_types(1u << kPatchType).i16(42, 96);  // turn rate 1024
  const std::int16_t w = map.unit_type(walker, 1);
  for (std::uint16_t k = 0; k < 400; ++k) {
    map.marker(testing::SyntheticMarker{3, w, static_cast<std::uint16_t>(k + 1), 2048 + 2600 * (k % 20),
                                         2048 + 2600 * (k / 20), 0, static_cast<std::uint16_t>(k * 0x0400)});
  }
  EngineWorld world = sim::fixtures::fixture_engine_world(map.build(), 1852).value();
  for (std::size_t i = 0; i < world.monsters.size(); ++i) {
    Monster& m = world.monsters[i];
    m.body.model_handle = 0x100 + static_cast<std::uint32_t>(i);  // steering finds walkers by object id
    MovementModel& model = *world.monster_motion_records[i];
    model.path = {PathPoint{m.x + 6000, m.y + 3000}, PathPoint{m.x, m.y}};
    model.path_index = 0;
    model.path_loops = true;
    model.path_ping_pong = true;
    m.flags = (m.flags & ~0x18A0u) | bit(5);  // aim at the first waypoint on the first tick
  }
  return world;
}

// Target: at least 150 ticks a second on one core, and no allocation per tick once warm.
void BM_EngineTickFourHundredWalkers(benchmark::State& state) {
  EngineWorld world = four_hundred_walkers();
  std::uint32_t rng_state = 1;
  DrawCounts counts;
  std::uint64_t total = 0;
  std::uint32_t tick = 0;
  for (int warm = 0; warm < 2048; ++warm) {
    if (!engine_tick(world, EngineRng(rng_state, counts, total), nullptr, tick++, nullptr)) {
      state.SkipWithError("tick failed");
      return;
    }
  }
  std::uint64_t walking = 0;
  for (const Monster& m : world.monsters) walking += m.motion_mode == 4 ? 1 : 0;
  const std::uint64_t allocations_before = bench::allocation_count();
  for (auto _ : state) {
    if (!engine_tick(world, EngineRng(rng_state, counts, total), nullptr, tick++, nullptr)) {
      state.SkipWithError("tick failed");
      return;
    }
  }
  state.counters["allocations_per_tick"] = benchmark::Counter(
      static_cast<double>(bench::allocation_count() - allocations_before) / static_cast<double>(state.iterations()));
  state.counters["walking_when_warm"] = static_cast<double>(walking);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineTickFourHundredWalkers)->Unit(benchmark::kMillisecond);

}  // namespace
