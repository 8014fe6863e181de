#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "../tests/sim_world_fixture.hpp"
#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/unit_hits.hpp"
#include "tamarack/tag/projectile.hpp"

namespace {

using namespace tamarack;
using namespace tamarack::sim;

constexpr std::uint16_t kUnitHitsBenchUnits = 400;

// 400 units, each with its extras holding its movement model with a path of `path_points`
// waypoints (0: standing idle; 8: marching), and an engine model.
SimWorld unit_hits_bench_world(std::int64_t path_points) {
  SimWorld world = sim::fixtures::fixture_sim_world(sim::fixtures::idle_units_map(kUnitHitsBenchUnits), false);
  world.engine.pending_commands = MapActions{};
  for (const Monster& m : world.engine.monsters) {
    MonsterExtras* extras = world.monster_extras.find(m.id);
    if (extras == nullptr || !extras->movement_model) continue;
    for (std::int64_t k = 0; k < path_points; ++k) {
      extras->movement_model->path.push_back(PathPoint{m.x + 512 * static_cast<std::int32_t>(k), m.y});
    }
  }
  return world;
}

// A hit that rolls 0 and stops there (units are not affected): what remains is the hand-over of
// the engine state and the report, the part that grows with the world.
tag::DamageDefinition unit_hits_bench_damage() {
  tag::DamageDefinition damage;
  damage.values = {0, 0x0100, 0, 0, 0, 0, 0, 0};
  return damage;
}

ProjectileRecord unit_hits_bench_arrow() {
  ProjectileRecord record;
  record.tag_id = common::TagId("arro");
  record.velocity = {300, 400, 0};
  record.flight.ownership = {0xFFFF, 0xFFFF, 0xFFFF, 256};
  return record;
}

// Collecting takes the models out of the extras: each round gives them back by moving, as the
// write-back after an engine call does.
void unit_hits_bench_collect_round(SimWorld& world, std::vector<std::optional<MovementModel>>& slots) {
  collect_monster_extras(world.engine.monsters, world.monster_extras, slots);
  benchmark::DoNotOptimize(slots.data());
  const std::size_t count = std::min(slots.size(), world.engine.monsters.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (!slots[i]) continue;
    if (MonsterExtras* extras = world.monster_extras.find(world.engine.monsters[i].id)) {
      extras->movement_model = std::move(slots[i]);
    }
  }
}

// The bare rebuild of the engine's movement-model list from the extras (one move out and back
// per unit). The argument is the length of every unit's path.
void BM_CollectMonsterExtras400(benchmark::State& state) {
  SimWorld world = unit_hits_bench_world(state.range(0));
  std::vector<std::optional<MovementModel>> slots;
  for (auto _ : state) unit_hits_bench_collect_round(world, slots);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CollectMonsterExtras400)->Arg(0)->Arg(8)->Unit(benchmark::kMicrosecond);

// Target: a projectile hit on one of 400 units costs at most twice a bare collect of the same
// world (the models are lent and given back by moving, nothing is copied); `ratio_to_collect`
// is measured in the run. With empty paths a move costs what a copy does, so the idle world is
// the hardest case; a marching world shows what the copies cost.
void BM_HitUnitWithProjectile400(benchmark::State& state) {
  SimWorld world = unit_hits_bench_world(state.range(0));
  const tag::DamageDefinition damage = unit_hits_bench_damage();
  const ProjectileRecord arrow = unit_hits_bench_arrow();
  const std::uint16_t target = world.engine.monsters[kUnitHitsBenchUnits / 2].id;

  using Clock = std::chrono::steady_clock;
  std::vector<std::optional<MovementModel>> slots;
  constexpr int kCollectRounds = 2000;
  for (int k = 0; k < 64; ++k) unit_hits_bench_collect_round(world, slots);
  const Clock::time_point collect_start = Clock::now();
  for (int k = 0; k < kCollectRounds; ++k) unit_hits_bench_collect_round(world, slots);
  const double collect_ns =
      static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - collect_start).count()) /
      kCollectRounds;

  std::uint32_t tick = 1;
  for (int warm = 0; warm < 64; ++warm) {
    if (!hit_unit_with_projectile(world, tick++, arrow, 0, damage, target, 0, 0.0f)) state.SkipWithError("hit failed");
    world.front.world_events.clear();
  }
  const Clock::time_point hit_start = Clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(hit_unit_with_projectile(world, tick++, arrow, 0, damage, target, 0, 0.0f));
    world.front.world_events.clear();
  }
  const double hit_ns =
      static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - hit_start).count()) /
      static_cast<double>(state.iterations());
  state.counters["collect_us"] = collect_ns / 1000.0;
  state.counters["ratio_to_collect"] = collect_ns > 0.0 ? hit_ns / collect_ns : 0.0;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HitUnitWithProjectile400)->Arg(0)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace
