#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "allocation_count.hpp"
#include "tamarack/sim/map_attacks.hpp"
#include "tamarack/sim/world.hpp"

namespace {

using namespace tamarack;
using namespace tamarack::sim;

// 200 attackers of team 0 spread over a 20 × 10 block, and 200 defenders of teams 1 to 3 in 40
// summaries of five, scattered over the map.
EngineWorld map_attack_bench_world() {
  EngineWorld world = empty_engine_world();
  world.players_record.teams.resize(4);
  world.players_record.slots = {PlayerSlot{1, 1, 0, 0, 0}};
  world.definitions.resize(2);
  world.definitions[0].word_498 = 3;
  world.definitions[1].word_498 = 5;
  world.definitions[1].word_500 = 2;
  world.definitions[1].flags = 0x80;
  const auto add = [&](std::int16_t team, std::int32_t x, std::int32_t y, std::uint64_t definition) {
    Monster m;
    m.id = static_cast<std::uint16_t>(world.monsters.size() + 1);
    m.index = world.monsters.size();
    m.team = team;
    m.owner = 0;
    m.x = x;
    m.y = y;
    m.motion_mode = 1;
    m.definition_index = definition;
    world.monsters.push_back(m);
    return world.monsters.size() - 1;
  };
  for (std::int32_t i = 0; i < 200; ++i) add(0, 2000 + (i % 20) * 200, 2000 + (i / 20) * 200, 0);
  for (std::int32_t s = 0; s < 40; ++s) {
    SpatialGroup g;
    g.clustered = 1;
    g.cluster = static_cast<std::uint64_t>(s);
    g.is_lead = 1;
    const std::int32_t x = 1000 + (s % 8) * 2500;
    const std::int32_t y = 8000 + (s / 8) * 2500;
    for (std::int32_t k = 0; k < 5; ++k) g.members.push_back(add(static_cast<std::int16_t>(1 + s % 3), x + k * 60, y, 1));
    g.lead.x = x + 120;
    g.lead.y = y;
    g.lead.team = static_cast<std::int16_t>(1 + s % 3);
    g.lead.reach = 150;
    g.lead.weight = 25;
    g.lead.monster_count = 5;
    g.team = g.lead.team;
    g.x = g.lead.x;
    g.y = y;
    world.spatial_groups.push_back(std::move(g));
  }
  return world;
}

// Eight requests of 128 attackers each: 1,024 assignments asked, of which the budget (16384)
// takes what the requests left of it.
std::vector<MapAttackRequest> map_attack_bench_requests(EngineWorld& world) {
  world.map_attacks.clear();
  world.map_attack_budget = 0;
  for (std::uint64_t r = 0; r < 8; ++r) {
    std::vector<std::uint64_t> units;
    for (std::uint64_t k = 0; k < 128; ++k) units.push_back((r * 37 + k) % 200);
    queue_map_attack(world, units, MapAttackArea{5000, 9000, static_cast<std::uint32_t>(r % 2), 12000});
  }
  return world.map_attacks;
}

// Target: at most 0.5 ms a run on one core; the allocations a run makes once warm are counted.
void BM_RunMapAttacksAtTheBudgetLimit(benchmark::State& state) {
  EngineWorld world = map_attack_bench_world();
  const std::vector<MapAttackRequest> requests = map_attack_bench_requests(world);
  const std::int32_t budget = world.map_attack_budget;
  if (requests.size() != 8) state.SkipWithError("requests refused");
  const auto refill = [&] {
    world.map_attacks = requests;
    world.map_attack_budget = budget;
    recycle_group_attack_orders(world);
  };
  for (int warm = 0; warm < 3; ++warm) {
    refill();
    if (!run_map_attacks(world)) state.SkipWithError("run failed");
  }
  if (world.map_attack_budget != 16384) state.SkipWithError("the budget was not reached");
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    refill();
    const std::uint64_t before = bench::allocation_count();
    state.ResumeTiming();
    benchmark::DoNotOptimize(run_map_attacks(world));
    state.PauseTiming();
    allocations += bench::allocation_count() - before;
    state.ResumeTiming();
  }
  state.counters["allocations_per_run"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
  state.counters["orders_per_run"] = benchmark::Counter(static_cast<double>(world.map_action_records.size()));
}
BENCHMARK(BM_RunMapAttacksAtTheBudgetLimit)->Unit(benchmark::kMicrosecond);

}  // namespace
