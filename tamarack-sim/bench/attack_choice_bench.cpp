// The attack choice and the attack check each monster of a fighting tick makes: 400 monsters of
// two teams, each with four attacks and a target of the other team. Both run inside every
// monster's step, so they must allocate nothing once warm.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "allocation_count.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/attack_choice.hpp"
#include "tamarack/sim/world.hpp"

namespace {

using namespace tamarack::sim;

constexpr std::int32_t kPickBenchMonsters = 400;

EngineWorld pick_bench_world() {
  EngineWorld world = empty_engine_world();
  MonsterDefinition d;
  for (std::int16_t k = 0; k < 4; ++k) {
    AttackDefinition a;
    a.minimum_range = static_cast<std::int16_t>(k * 300);
    a.maximum_range = static_cast<std::int16_t>(800 + k * 1200);
    d.attacks.push_back(a);
  }
  world.definitions.push_back(d);
  const std::int32_t half = kPickBenchMonsters / 2;
  for (std::int32_t i = 0; i < kPickBenchMonsters; ++i) {
    Monster m;
    m.id = static_cast<std::uint16_t>(i + 1);
    m.team = static_cast<std::int16_t>(i < half ? 0 : 1);
    m.x = (i % half) * 160 + 512;
    m.y = i < half ? 4096 : 4096 + 600 + (i % 7) * 700;
    m.flags = 0x8 | 0x1;
    world.monsters.push_back(m);
  }
  for (std::int32_t i = 0; i < kPickBenchMonsters; ++i) {
    attack_ai_state_mut(world, static_cast<std::uint64_t>(i)).target =
        static_cast<std::int16_t>(i < half ? i + half : i - half);
  }
  return world;
}

void BM_AttackChoicePerMonster(benchmark::State& state) {
  EngineWorld world = pick_bench_world();
  std::uint64_t i = 0;
  const auto pick = [&] {
    const Monster& m = world.monsters[i];
    const auto result = choose_attack(world, i, kAttackChoiceCheck, MotionPoint{m.x, m.y, 0, 0, 0, 0});
    i = (i + 1) % kPickBenchMonsters;
    return result.value_or(std::int16_t{-2});
  };
  for (int k = 0; k < kPickBenchMonsters; ++k) benchmark::DoNotOptimize(pick());  // warm
  const std::uint64_t before = tamarack::bench::allocation_count();
  for (auto _ : state) benchmark::DoNotOptimize(pick());
  const auto allocations = static_cast<double>(tamarack::bench::allocation_count() - before);
  state.counters["allocations_per_call"] = benchmark::Counter(allocations / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AttackChoicePerMonster);

void BM_AttackCheckPerMonster(benchmark::State& state) {
  EngineWorld world = pick_bench_world();
  std::vector<MonsterActionState> movement(kPickBenchMonsters);
  for (std::int32_t k = 0; k < kPickBenchMonsters; ++k) {
    movement[static_cast<std::size_t>(k)].x = world.monsters[static_cast<std::size_t>(k)].x;
    movement[static_cast<std::size_t>(k)].y = world.monsters[static_cast<std::size_t>(k)].y;
  }
  std::uint64_t i = 0;
  const auto check = [&] {
    const auto result = attack_ai_check(world, i, movement[i]);
    i = (i + 1) % kPickBenchMonsters;
    return result.value_or(-1);
  };
  for (int k = 0; k < kPickBenchMonsters; ++k) benchmark::DoNotOptimize(check());  // warm
  const std::uint64_t before = tamarack::bench::allocation_count();
  for (auto _ : state) benchmark::DoNotOptimize(check());
  const auto allocations = static_cast<double>(tamarack::bench::allocation_count() - before);
  state.counters["allocations_per_call"] = benchmark::Counter(allocations / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AttackCheckPerMonster);

}  // namespace
