#include <benchmark/benchmark.h>

#include <vector>

#include "tamarack/sim/standings.hpp"
#include "tamarack/sim/statistics.hpp"

namespace {

using namespace tamarack::sim;

// 16 players on 8 teams with 400 statistics rows. Target: at least 50,000 evaluations a second on
// one core.
struct StandingsGame {
  StandingsGame() {
    players.teams.resize(8);
    for (std::int32_t p = 0; p < 16; ++p) {
      const auto team = static_cast<std::int8_t>(p % 8);
      players.slots.push_back(PlayerSlot{p, 0, 0, team, team});
      TeamEntry& entry = players.teams[static_cast<std::size_t>(team)];
      if (entry.members == 0) entry.captain = static_cast<std::int16_t>(p);
      entry.members += 1;
    }
    players.teams_in_use = 8;
    statistics = new_game_statistics(players, {});
    for (std::int32_t r = 0; r < 400; ++r) {
      StatisticsEntry row;
      row.bound = 1;
      row.owner = static_cast<std::int16_t>(r % 16);
      row.owner_row = 1;
      row.identity = StatisticsIdentity{0, static_cast<std::int16_t>(r % 7 + 1), 1, 100, 0};
      row.units = r % 9 + 1;
      row.units_alive = r % 5;
      row.kills = r % 11;
      row.damage_dealt = r * 37;
      row.damage_taken = r * 13;
      statistics.entries.push_back(row);
    }
    held.assign(8, 1);
    counts.assign(8, 2);
  }
  PlayersRecord players;
  GameStatistics statistics;
  std::vector<std::int16_t> held;
  std::vector<std::int32_t> counts;
};

void BM_EvaluateStandings(benchmark::State& state) {
  StandingsGame game;
  std::uint32_t tick = 0;
  for (auto _ : state) {
    StandingsContext context{game.players};
    context.tick = tick += 15;
    context.held = game.held;
    context.game_type = 7;
    context.neutral_count = 3;
    benchmark::DoNotOptimize(evaluate_standings(game.statistics, context, TeamCounts{game.counts, 1, 1}));
  }
}
BENCHMARK(BM_EvaluateStandings);

// One damage event on a world of 400 monsters; it allocates nothing.
void BM_RecordMonsterStatistic(benchmark::State& state) {
  StandingsGame game;
  EngineWorld engine = empty_engine_world();
  engine.players_record = game.players;
  engine.statistics = game.statistics;
  engine.monsters.resize(400);
  for (std::uint64_t m = 0; m < 400; ++m) {
    engine.monsters[m].owner = static_cast<std::int16_t>(m % 16);
    bind_monster_entry(engine.statistics, m, static_cast<std::int16_t>(m), engine.statistics.entries[m].identity, 50,
                       0x200);
  }
  std::uint64_t victim = 0;
  for (auto _ : state) {
    MonsterStatistic event;
    event.source_row = static_cast<std::uint16_t>((victim + 3) % 400);
    event.monster = victim;
    event.value = 12;
    event.credit_attacker = 1;
    record_monster_statistic(engine, event);
    victim = (victim + 1) % 400;
  }
  benchmark::DoNotOptimize(engine.statistics.current);
}
BENCHMARK(BM_RecordMonsterStatistic);

}  // namespace
