#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>

#include "allocation_count.hpp"
#include "tamarack/sim/scoring_flags.hpp"
#include "tamarack/sim/standings.hpp"
#include "tamarack/sim/statistics.hpp"

namespace {

using namespace tamarack::sim;

constexpr std::int32_t kFlagBenchCells = 64;
constexpr std::int32_t kFlagBenchTeams = 4;

// 400 monsters of four teams spread over a 64 × 64-cell map, 16 flags on a 4 × 4 grid (every
// other one indexed), eight players. Capture-the-flags rules without defeats, so the pass moves
// holders and touch masks but never ends the game.
EngineWorld flag_bench_world() {
  EngineWorld world = empty_engine_world();
  world.game_type = 3;
  world.game_options = kOptionNoDefeats;
  Terrain& t = world.terrain.mut();
  t.width = kFlagBenchCells;
  t.height = kFlagBenchCells;
  t.cell_words.assign(static_cast<std::size_t>(kFlagBenchCells * kFlagBenchCells), 0x66);
  world.players_record.teams.resize(kFlagBenchTeams);
  for (std::int32_t p = 0; p < 8; ++p) {
    const auto team = static_cast<std::int8_t>(p % kFlagBenchTeams);
    world.players_record.slots.push_back(PlayerSlot{p, 0, 0, team, team});
    TeamEntry& entry = world.players_record.teams[static_cast<std::size_t>(team)];
    if (entry.members == 0) entry.captain = static_cast<std::int16_t>(p);
    entry.members += 1;
  }
  world.players_record.teams_in_use = kFlagBenchTeams;
  world.statistics = new_game_statistics(world.players_record, {});
  world.scoring_objects.team_count = 100;
  world.definitions.emplace_back();
  for (std::uint32_t k = 0; k < 400; ++k) {
    Monster m;
    m.index = k;
    m.id = static_cast<std::uint16_t>(k + 1);
    m.team = static_cast<std::int16_t>(k % kFlagBenchTeams);
    m.x = static_cast<std::int32_t>(300 + (k * 7919u) % 32000u);
    m.y = static_cast<std::int32_t>(300 + (k * 104729u) % 32000u);
    world.monsters.push_back(m);
  }
  for (std::int32_t f = 0; f < 16; ++f) {
    ScoringObject flag;
    flag.x = 4000 + 8000 * (f % 4);
    flag.y = 4000 + 8000 * (f / 4);
    flag.home_team = f % 2 == 0 ? std::int16_t{-1} : static_cast<std::int16_t>(f);
    flag.team_state = {-1, -1, -1};
    world.scoring_objects.objects.push_back(flag);
  }
  return world;
}

// Target: at least 20,000 passes a second on one core, and no allocation per pass once warm.
// The monsters walk a little between passes so that holders keep changing.
void BM_FlagPassSixteenFlagsFourHundredMonsters(benchmark::State& state) {
  EngineWorld world = flag_bench_world();
  std::uint32_t tick = 0;
  const auto step = [&world, &tick] {
    for (Monster& m : world.monsters) m.x = 300 + (m.x + 97) % 32000;
    GameStatistics statistics = std::exchange(world.statistics, GameStatistics{});
    const EngineResult<void> passed = flag_pass(world, statistics, tick += 15, std::nullopt);
    world.statistics = std::move(statistics);
    world.game_events.clear();
    return passed.has_value();
  };
  for (int warm = 0; warm < 50; ++warm) {
    if (!step()) {
      state.SkipWithError("flag pass failed");
      return;
    }
  }
  const std::uint64_t before = tamarack::bench::allocation_count();
  for (auto _ : state) benchmark::DoNotOptimize(step());
  state.counters["allocations_per_pass"] =
      static_cast<double>(tamarack::bench::allocation_count() - before) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FlagPassSixteenFlagsFourHundredMonsters)->Unit(benchmark::kMicrosecond);

}  // namespace
