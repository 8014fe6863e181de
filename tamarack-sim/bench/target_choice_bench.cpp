#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "allocation_count.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/spatial_grid.hpp"
#include "tamarack/sim/spatial_groups.hpp"
#include "tamarack/sim/target_choice.hpp"
#include "tamarack/sim/world.hpp"

namespace {

using namespace tamarack::sim;

constexpr std::int32_t kTargetBenchCells = 64;
constexpr std::uint64_t kTargetBenchMonsters = 400;

// Two teams of 200 on a 64 × 64-cell map, each monster searching 21 cells (search range 10240)
// along its facing; a quarter of them attack, some as a group whose friends hand on targets.
// Target: a tick's 400 target choices cost at most twice the 400 bare grid queries of the same
// squares (BM_TargetChoiceBareQuery), and allocate nothing once warm.
EngineWorld target_bench_world() {
  EngineWorld engine = empty_engine_world();
  engine.terrain.mut().width = kTargetBenchCells;
  engine.terrain.mut().height = kTargetBenchCells;
  engine.grid_width = kTargetBenchCells;
  engine.grid_height = kTargetBenchCells;
  for (const std::int16_t cls : {0, 2}) {
    MonsterDefinition d;
    d.monster_class = cls;
    d.search_range = 10240;
    d.close_range = 1536;
    engine.definitions.push_back(d);
  }
  std::uint32_t state = 4242;
  const auto next = [&state](std::uint32_t range) {
    state = state * 1664525u + 1013904223u;
    return (state >> 16) % range;
  };
  for (std::uint64_t k = 0; k < kTargetBenchMonsters; ++k) {
    Monster m;
    m.index = k;
    m.id = static_cast<std::uint16_t>(k + 1);
    m.team = static_cast<std::int16_t>(k % 2);
    // The teams face each other across the middle of the map.
    const std::uint32_t band = kTargetBenchCells * 512 / 2;
    m.x = static_cast<std::int32_t>(next(band) + (m.team == 0 ? band / 2 : band));
    m.y = static_cast<std::int32_t>(next(kTargetBenchCells * 512));
    m.facing = static_cast<std::uint16_t>(next(0x10000));
    m.definition_index = k % 4 < 2 ? 0 : 1;
    engine.monsters.push_back(m);
  }
  for (std::uint64_t k = 0; k < kTargetBenchMonsters; k += 4) {
    engine.monsters[k].flags |= 0x8;
    AttackAiState& record = attack_ai_state_mut(engine, k);
    record.target = static_cast<std::int16_t>((k + 1) % kTargetBenchMonsters);
    record.group_key = AttackGroupKey{1, static_cast<std::int16_t>(k % 3)};
  }
  rebuild_spatial_grid(engine);
  return engine;
}

MotionPoint target_bench_point(const Monster& m) { return MotionPoint{m.x, m.y, 0, m.speed, m.facing, m.facing}; }

// The square target choice searches for a monster without a target: 21 cells aimed along the
// facing; for one with a target, along the angle to it.
void target_bench_square(const EngineWorld& engine, std::uint64_t i, std::int32_t& x0, std::int32_t& y0) {
  const Monster& m = engine.monsters[i];
  std::uint16_t angle = m.facing;
  if ((m.flags & 0x8) != 0) {
    const Monster& t = engine.monsters[static_cast<std::size_t>(engine.attack_ai_records[i].target)];
    angle = tamarack::math::math_arctan2(t.x - m.x, t.y - m.y);
  }
  const std::uint32_t turned = (angle + 0x2000u) & 0xFFFFu;
  const std::int64_t f = std::int64_t{turned & 0x3FFF} * 2 + 0x4000;
  const std::int64_t table[4][2] = {{0x4000, 0x10000 - f}, {f, 0x4000}, {0xC000, f}, {0x10000 - f, 0xC000}};
  const std::int32_t n = 21;
  const auto place = [n](std::int32_t c, std::int64_t fraction) {
    const std::int32_t v = (c >> 9) - static_cast<std::int32_t>((fraction * n) >> 16);
    return v < 0 ? 0 : std::min(v, kTargetBenchCells - n);
  };
  x0 = place(m.x, table[turned >> 14][0]);
  y0 = place(m.y, table[turned >> 14][1]);
}

void BM_TargetChoiceTick(benchmark::State& state) {
  const EngineWorld engine = target_bench_world();
  std::uint64_t found = 0;
  for (std::uint64_t i = 0; i < kTargetBenchMonsters; ++i) {  // warm the per-thread room
    const MotionPoint point = target_bench_point(engine.monsters[i]);
    benchmark::DoNotOptimize(attack_ai_pick_target(engine, i, kTargetSearchAutomatic, point));
  }
  const std::uint64_t before = tamarack::bench::allocation_count();
  for (auto _ : state) {
    for (std::uint64_t i = 0; i < kTargetBenchMonsters; ++i) {
      const MotionPoint point = target_bench_point(engine.monsters[i]);
      const auto picked = attack_ai_pick_target(engine, i, kTargetSearchAutomatic, point);
      if (picked && *picked >= 0) ++found;
    }
  }
  state.counters["allocations_per_tick"] =
      static_cast<double>(tamarack::bench::allocation_count() - before) / static_cast<double>(state.iterations());
  state.counters["targets_per_tick"] = static_cast<double>(found) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTargetBenchMonsters));
}
BENCHMARK(BM_TargetChoiceTick);

void BM_TargetChoiceBareQuery(benchmark::State& state) {
  const EngineWorld engine = target_bench_world();
  SpatialGroupScratch scratch;
  std::uint64_t seen = 0;
  for (auto _ : state) {
    for (std::uint64_t i = 0; i < kTargetBenchMonsters; ++i) {
      std::int32_t x0 = 0;
      std::int32_t y0 = 0;
      target_bench_square(engine, i, x0, y0);
      seen += monsters_in_cell_block(engine, x0, y0, 21, 21, scratch).size();
    }
    benchmark::ClobberMemory();
  }
  state.counters["monsters_per_tick"] = static_cast<double>(seen) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTargetBenchMonsters));
}
BENCHMARK(BM_TargetChoiceBareQuery);

}  // namespace
