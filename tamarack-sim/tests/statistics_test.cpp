#include "tamarack/sim/statistics.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;

constexpr std::uint32_t kWar = TagId("war1").be();
constexpr std::uint32_t kArc = TagId("arc1").be();
constexpr StatisticsIdentity kSoldier{0, 3, 1, 120, 0};  // weighted damage = amount x 3 x 256 / 120

// Players 0 and 1 on team 0 (0 its captain), player 2 on team 1; player 0 is the local player.
struct StatisticsWorld {
  StatisticsWorld() {
    PlayersRecord& players = engine.players_record;
    players.slots = {PlayerSlot{10, 0, 0, 0, 0}, PlayerSlot{11, 0, 0, 0, 0}, PlayerSlot{12, 0, 0, 1, 1}};
    players.teams = {TeamEntry{0, 0, 2, 0}, TeamEntry{0, 2, 1, 0}};
    players.teams_in_use = 2;
    engine.statistics = new_game_statistics(players, {});
    engine.local_player = 0;
    engine.game_mode = 0;
  }

  GameStatistics& statistics() { return engine.statistics; }

  // A living monster of `owner` counted in its owner row of `unit` (vitality 50).
  std::uint64_t add_monster(std::int16_t owner, std::uint32_t unit = kWar, StatisticsIdentity identity = kSoldier) {
    Monster m;
    m.id = static_cast<std::uint16_t>(engine.monsters.size() + 1);
    m.owner = owner;
    m.team = owner >= 0 ? engine.players_record.slots[static_cast<std::size_t>(owner)].team : std::int16_t{-1};
    m.body.vitality = 50;
    engine.monsters.push_back(m);
    const std::uint64_t index = engine.monsters.size() - 1;
    const std::int16_t row = owner >= 0 ? find_or_add_owner_entry(statistics(), unit, owner)
                                        : find_or_add_entry(statistics(), unit, true, 0x6B696E64);
    bind_monster_entry(statistics(), index, row, identity, 50, 0);
    return index;
  }

  const StatisticsEntry& row_of(std::uint64_t monster) {
    return statistics().entries[static_cast<std::size_t>(statistics().monster_entries[monster])];
  }

  std::int16_t row_index(std::uint64_t monster) { return statistics().monster_entries[monster]; }

  void hit(std::uint64_t attacker, std::uint64_t victim, std::int16_t amount, bool killed, std::uint32_t hit_flags = 0,
           std::uint32_t no_team_credit = 0) {
    MonsterStatistic event;
    event.source_row = static_cast<std::uint16_t>(row_index(attacker));
    event.monster = victim;
    event.value = amount;
    event.killed = killed ? 1 : 0;
    event.hit_flags = hit_flags;
    event.no_team_credit = no_team_credit;
    event.credit_attacker = 1;
    record_monster_statistic(engine, event);
  }

  EngineWorld engine = empty_engine_world();
};

struct StatisticsFixture : ::testing::Test, StatisticsWorld {};

TEST_F(StatisticsFixture, BuildSizesEveryListByPlayersAndTeams) {
  const GameStatistics& s = statistics();
  ASSERT_EQ(s.history.size(), 20u);
  EXPECT_EQ(s.history[19].players.size(), 3u);
  EXPECT_EQ(s.history[19].teams.size(), 2u);
  EXPECT_EQ(s.current.players.size(), 3u);
  ASSERT_EQ(s.tallies.size(), 3u);
  EXPECT_EQ(s.tallies[2].player, 2);
  EXPECT_EQ(s.tallies[2].merged_into, -1);
  EXPECT_EQ(s.standings.size(), 2u);
  EXPECT_EQ(s.team_scores[1].marker, -1);
  EXPECT_EQ(s.team_scores[1].last_change, -1);
  EXPECT_EQ(s.results.size(), 3u);
  EXPECT_EQ(s.results[2].player_id, 12);
  EXPECT_EQ(s.history_period, 300);
  EXPECT_EQ(s.history_next, 1);
  EXPECT_EQ(s.sample_countdown, -1);
  EXPECT_FALSE(s.trace);
}

TEST_F(StatisticsFixture, CarriedResultsSeedTheResultRowsByPlayerId) {
  const PlayerResult carried{7, 8, 9, 10, 0, 11, 1, 2, 3, -1};
  const GameStatistics s = new_game_statistics(engine.players_record, std::vector<PlayerResult>{carried});
  EXPECT_EQ(s.results[1], (PlayerResult{7, 8, 9, 10, 1, 11, 1, 2, 3, -1}));
  EXPECT_EQ(s.results[0], (PlayerResult{0, 0, 0, 0, 0, 10, 0, 0, 0, -1}));
}

TEST_F(StatisticsFixture, OneUnitTypeOfTwoTeamMatesGivesThreeRowsAndOneKind) {
  GameStatistics& s = statistics();
  EXPECT_EQ(find_or_add_entry(s, kWar, true, 0x6D776172), 0);
  EXPECT_EQ(find_or_add_owner_entry(s, kWar, 0), 1);
  EXPECT_EQ(find_or_add_owner_entry(s, kWar, 1), 2);
  EXPECT_EQ(find_or_add_owner_entry(s, kWar, 1), 2);
  EXPECT_EQ(find_or_add_entry(s, kWar, true, 0x6D776172), 0);
  ASSERT_EQ(s.entries.size(), 3u);
  EXPECT_EQ(s.kinds, (std::vector<std::uint32_t>{0x6D776172}));
  EXPECT_EQ(s.entries[0].owner, -1);
  EXPECT_EQ(s.entries[0].owner_row, 0);
  EXPECT_EQ(s.entries[2].owner, 1);
  EXPECT_EQ(s.entries[2].owner_row, 1);
  EXPECT_EQ(s.entries[2].kind_index, 0);
  EXPECT_EQ(s.entries[2].kind_id, 0x6D776172u);
  EXPECT_TRUE(has_owner_entry(s, 1, kWar));
  EXPECT_FALSE(has_owner_entry(s, 2, kWar));

  // A row made without kind has none; a retired row is never found again.
  EXPECT_EQ(find_or_add_entry(s, kArc, false, 5), 3);
  EXPECT_EQ(s.entries[3].kind_index, -1);
  EXPECT_EQ(s.entries[3].kind_id, 0u);
  s.entries[2].free = 1;
  EXPECT_FALSE(has_owner_entry(s, 1, kWar));
  EXPECT_EQ(find_or_add_owner_entry(s, kWar, 1), 4);
}

tag::MarkerPaletteEntry palette_entry(std::uint16_t kind, std::uint16_t flags, TagId tag, std::int16_t team) {
  tag::MarkerPaletteEntry e;
  e.marker_type = kind;
  e.flags = flags;
  e.tag_id = tag;
  e.extra[0] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(team) >> 8);
  e.extra[1] = static_cast<std::uint8_t>(team);
  return e;
}

TEST_F(StatisticsFixture, PaletteRowsPerUnitEntry) {
  MemoryTagSource source;
  source.add(kClassUnit, "war1", {'m', 'w', 'a', 'r', 0, 0});
  source.add(kClassUnit, "arc1", {'m', 'a', 'r', 'c'});
  source.add(kClassUnit, "tiny", {'m', 'a', 'r'});
  const std::vector<tag::MarkerPaletteEntry> palette = {
      palette_entry(3, 0, "war1", 0),      // team 0: the captain's (player 0's) row
      palette_entry(1, 0, "scen", 0),      // scenery: no row
      palette_entry(3, 0x10, "arc1", -1),  // the neutral row, owned by player 0
      palette_entry(3, 0, "war1", -1),     // no team
      palette_entry(3, 0, "gone", 0),      // no unit tag
      palette_entry(3, 0, "tiny", 0),      // unit tag too short
      palette_entry(3, 0, "war1", 1),      // team 1: player 2 is its captain
  };
  GameStatistics& s = statistics();
  assign_placement_entries(s, palette, engine.players_record, 2, source);
  // war1: neutral 0, player 0's row 1, player 1's row 2; arc1 neutral 3; player 2's war1 row 4.
  EXPECT_EQ(s.placement_entries, (std::vector<std::int16_t>{1, 3, -1, -1, -1, 4}));
  EXPECT_EQ(s.entries.size(), 5u);
  EXPECT_EQ(s.entries[3].owner, 0);
  EXPECT_EQ(s.entries[3].owner_row, 0);
  EXPECT_EQ(s.kinds, (std::vector<std::uint32_t>{TagId("mwar").be(), TagId("marc").be()}));

  // Palette flag bit 0 in game type 13 takes the neutral row.
  GameStatistics fresh = new_game_statistics(engine.players_record, {});
  const std::vector<tag::MarkerPaletteEntry> neutral = {palette_entry(3, 0x1, "war1", 0)};
  assign_placement_entries(fresh, neutral, engine.players_record, 13, source);
  EXPECT_EQ(fresh.placement_entries, (std::vector<std::int16_t>{0}));
}

TEST_F(StatisticsFixture, PlacementRequests) {
  GameStatistics& s = statistics();
  const PlayersRecord& players = engine.players_record;
  EXPECT_EQ(entry_for_placement(s, PlacementRequest{2}, players, 0), -1);
  s.placement_entries = {4, 7};
  EXPECT_EQ(entry_for_placement(s, PlacementRequest{2}, players, 0), 7);
  EXPECT_EQ(s.placement_entries, (std::vector<std::int16_t>{4}));
  EXPECT_EQ(entry_for_placement(s, PlacementRequest{0, 1, kWar, 0, 0}, players, 0), -1);
  EXPECT_EQ(entry_for_placement(s, PlacementRequest{1, 1, kWar, 0, -1}, players, 0), -1);
  EXPECT_EQ(entry_for_placement(s, PlacementRequest{1, 1, kWar, 0, 1}, players, 0), 1);  // player 2's row
  EXPECT_EQ(entry_for_placement(s, PlacementRequest{1, 1, kArc, 0x10, -1}, players, 0), 2);
  EXPECT_EQ(s.placement_entries, (std::vector<std::int16_t>{4}));
}

TEST_F(StatisticsFixture, BindingCountsTheMonsterUnlessItsBodySaysNot) {
  GameStatistics& s = statistics();
  const std::int16_t row = find_or_add_owner_entry(s, kWar, 0);
  bind_monster_entry(s, 3, row, kSoldier, 40, 0);
  EXPECT_EQ(s.monster_entries, (std::vector<std::int16_t>{-1, -1, -1, row}));
  const StatisticsEntry& e = s.entries[static_cast<std::size_t>(row)];
  EXPECT_EQ(e.bound, 1);
  EXPECT_EQ(e.identity, kSoldier);
  EXPECT_EQ(e.units, 1);
  EXPECT_EQ(e.value, 40);
  EXPECT_EQ(e.units_alive, 1);
  EXPECT_EQ(e.value_damaged, 40);
  bind_monster_entry(s, 1, row, kSoldier, 40, 0x200);
  EXPECT_EQ(e.units, 1);
  EXPECT_EQ(s.monster_entries[1], row);
  bind_monster_entry(s, 5, -1, kSoldier, 40, 0);
  EXPECT_EQ(s.monster_entries.size(), 6u);
}

TEST_F(StatisticsFixture, MovingCarriesTheCountAndTheIdentity) {
  const std::uint64_t m = add_monster(0);
  GameStatistics& s = statistics();
  const std::int16_t from = row_index(m);
  const std::int16_t to = find_or_add_owner_entry(s, kWar, 2);
  EXPECT_EQ(move_monster_entry(s, m, to, 50), from);
  EXPECT_EQ(row_index(m), to);
  EXPECT_EQ(s.entries[static_cast<std::size_t>(from)].units, 0);
  EXPECT_EQ(s.entries[static_cast<std::size_t>(from)].value, 0);
  EXPECT_EQ(s.entries[static_cast<std::size_t>(to)].units, 1);
  EXPECT_EQ(s.entries[static_cast<std::size_t>(to)].bound, 1);
  EXPECT_EQ(s.entries[static_cast<std::size_t>(to)].identity, kSoldier);
  // A monster past the list counts in the new row but keeps none.
  EXPECT_EQ(move_monster_entry(s, 40, to, 5), -1);
  EXPECT_EQ(s.entries[static_cast<std::size_t>(to)].units, 2);
}

TEST_F(StatisticsFixture, ReleaseToNeutralAndRestore) {
  const std::uint64_t m = add_monster(1);
  GameStatistics& s = statistics();
  const std::int16_t own = row_index(m);
  release_monster_entry(s, m, 50);
  const std::int16_t neutral = row_index(m);
  EXPECT_EQ(s.entries[static_cast<std::size_t>(neutral)].owner_row, 0);
  EXPECT_EQ(s.entries[static_cast<std::size_t>(neutral)].units, 1);
  EXPECT_EQ(s.entries[static_cast<std::size_t>(neutral)].bound, 1);
  EXPECT_EQ(s.entries[static_cast<std::size_t>(own)].units, 0);
  EXPECT_EQ(s.entries[static_cast<std::size_t>(own)].conversions, 1);

  engine.monsters[m].flags2 = 0x20000000;
  restore_monster_entry(engine, m);
  EXPECT_EQ(row_index(m), own);
  EXPECT_EQ(s.entries[static_cast<std::size_t>(own)].units, 1);
  EXPECT_EQ(s.entries[static_cast<std::size_t>(own)].conversions, 0);
  EXPECT_EQ(s.entries[static_cast<std::size_t>(neutral)].units, 0);

  // Up to version 1700 the monster only counts in the found row again.
  release_monster_entry(s, m, 50);
  engine.gameplay_version = 1700;
  restore_monster_entry(engine, m);
  EXPECT_EQ(row_index(m), own);
  EXPECT_EQ(s.entries[static_cast<std::size_t>(neutral)].units, 1);
  EXPECT_EQ(s.entries[static_cast<std::size_t>(own)].conversions, 1);
}

TEST_F(StatisticsFixture, AHostileKillCreditsTheAttackerAndTheSides) {
  const std::uint64_t ours = add_monster(0);
  const std::uint64_t theirs = add_monster(2);
  hit(ours, theirs, 10, true);
  const GameStatistics& s = statistics();
  EXPECT_EQ(row_of(ours).damage_dealt, 64);  // 10 x 3 x 256 / 120
  EXPECT_EQ(row_of(ours).kills, 1);
  EXPECT_EQ(row_of(theirs).damage_taken, 64);
  EXPECT_EQ(row_of(theirs).value_damaged, 50 + 64);
  EXPECT_EQ(row_of(theirs).units_alive, 0);
  for (const StatisticsSnapshot* snapshot : {&s.current, &s.history[0]}) {
    EXPECT_EQ(snapshot->teams[0], (SnapshotTeam{1, 64, 0}));
    EXPECT_EQ(snapshot->teams[1], (SnapshotTeam{0, 0, 1}));  // killed by the viewer's team
  }
  EXPECT_TRUE(engine.game_events.empty());

  // The local player's own unit lost to the enemy raises event 7.
  hit(theirs, ours, 1, true);
  EXPECT_EQ(engine.game_events, (std::vector<std::uint16_t>{7}));
  EXPECT_EQ(s.current.teams[1], (SnapshotTeam{1, 6, 1}));
}

TEST_F(StatisticsFixture, SelfDamageIsKeptApartAndEarnsNoCredit) {
  const std::uint64_t a = add_monster(0);
  const std::uint64_t b = add_monster(0);
  hit(a, b, 10, true);
  const GameStatistics& s = statistics();
  EXPECT_EQ(s.current.players[0].self_damage, 64);
  EXPECT_EQ(row_of(a).damage_dealt, 0);
  EXPECT_EQ(row_of(a).kills, 0);
  EXPECT_EQ(s.current.teams[0], (SnapshotTeam{0, 0, 1}));
  EXPECT_EQ(row_of(b).damage_taken, 64);
}

TEST_F(StatisticsFixture, WithoutScaleDamageIsNotWeightedButTheKillCounts) {
  const std::uint64_t a = add_monster(0);
  const std::uint64_t b = add_monster(2, kArc, StatisticsIdentity{0, 3, 1, 0, 0});
  hit(a, b, 10, true);
  EXPECT_EQ(row_of(b).damage_taken, 0);
  EXPECT_EQ(row_of(b).units_alive, 0);
  EXPECT_EQ(row_of(a).kills, 1);
  EXPECT_EQ(row_of(a).damage_dealt, 0);
}

TEST_F(StatisticsFixture, TheOneQuotientThatDoesNotFitWraps) {
  // 256 x -32768 x 256 is the most negative 32-bit value; over -1 it wraps to itself.
  const std::uint64_t a = add_monster(0);
  const std::uint64_t b = add_monster(2, kArc, StatisticsIdentity{0, -32768, 1, -1, 0});
  hit(a, b, 256, false);
  EXPECT_EQ(row_of(b).damage_taken, INT32_MIN);
  EXPECT_EQ(row_of(a).damage_dealt, INT32_MIN);
}

TEST_F(StatisticsFixture, NoTeamCreditOrNoOwnerLeavesOnlyTheAttackersRow) {
  const std::uint64_t a = add_monster(0);
  const std::uint64_t b = add_monster(2);
  hit(a, b, 10, true, 0, 1);
  const GameStatistics& s = statistics();
  EXPECT_EQ(row_of(a).damage_dealt, 64);
  EXPECT_EQ(row_of(a).kills, 1);
  EXPECT_EQ(s.current.teams[0], (SnapshotTeam{}));
  EXPECT_TRUE(engine.game_events.empty());

  // A class-5 victim earns its attacker nothing.
  const std::uint64_t c = add_monster(-1, kArc, StatisticsIdentity{0, 3, 5, 120, 0});
  hit(a, c, 10, true);
  EXPECT_EQ(row_of(a).kills, 1);
  EXPECT_EQ(row_of(c).damage_taken, 64);
}

TEST_F(StatisticsFixture, AConvertedUnitsDeathReturnsItToItsOwnersRow) {
  const std::uint64_t a = add_monster(2);
  const std::uint64_t b = add_monster(1);
  GameStatistics& s = statistics();
  const std::int16_t own = row_index(b);
  release_monster_entry(s, b, 50);
  engine.monsters[b].flags = 0x10000000;
  engine.monsters[b].flags2 = 0x20000000;
  const std::int16_t neutral = row_index(b);
  hit(a, b, 1, true);
  EXPECT_EQ(s.entries[static_cast<std::size_t>(own)].conversions, 0);
  EXPECT_EQ(s.entries[static_cast<std::size_t>(own)].units, 1);
  EXPECT_EQ(s.entries[static_cast<std::size_t>(neutral)].units, 0);
  EXPECT_EQ(s.entries[static_cast<std::size_t>(neutral)].units_alive, 0);
}

TEST_F(StatisticsFixture, LocalLossEventsByClass) {
  struct Case {
    std::int16_t victim_class;
    bool hostile;
    bool event;
  };
  for (const Case c : {Case{1, true, true}, Case{1, false, true}, Case{6, true, false}, Case{2, false, false},
                       Case{2, true, true}, Case{5, false, false}}) {
    StatisticsWorld f;
    const std::uint64_t attacker = f.add_monster(c.hostile ? 2 : 1);
    const std::uint64_t victim = f.add_monster(0, kArc, StatisticsIdentity{0, 3, c.victim_class, 120, 0});
    f.hit(attacker, victim, 1, true);
    EXPECT_EQ(f.engine.game_events.size(), c.event ? 1u : 0u) << c.victim_class << " " << c.hostile;
  }
  // In game mode 1 without a local player nothing is raised.
  StatisticsWorld f;
  f.engine.game_mode = 1;
  f.engine.local_player = -1;
  const std::uint64_t attacker = f.add_monster(2);
  const std::uint64_t victim = f.add_monster(-1);
  f.hit(attacker, victim, 1, true);
  EXPECT_TRUE(f.engine.game_events.empty());
}

TEST_F(StatisticsFixture, HitsScorePointsInGameTypes11And12) {
  struct Case {
    std::int16_t game_type;
    std::int16_t victim_owner;
    std::uint32_t no_team_credit;
    std::int16_t points;
    std::int32_t captured_at;
  };
  for (const Case c : {Case{12, 2, 0, 1, 77}, Case{12, 1, 0, 1, 77}, Case{11, 2, 0, 1, 77}, Case{11, 1, 0, -1, 0},
                       Case{11, 2, 1, 0, 0}, Case{10, 2, 0, 0, 0}}) {
    StatisticsWorld f;
    f.engine.game_type = c.game_type;
    f.statistics().tick = 77;
    const std::uint64_t attacker = f.add_monster(0);
    const std::uint64_t victim = f.add_monster(c.victim_owner);
    f.hit(attacker, victim, 1, true, 0x800, c.no_team_credit);
    EXPECT_EQ(f.statistics().team_scores[0].points, c.points) << c.game_type << " " << c.victim_owner;
    EXPECT_EQ(f.statistics().team_scores[0].captured_at, c.captured_at);
  }
}

TEST_F(StatisticsFixture, NothingChangesOnceTheGameIsOver) {
  const std::uint64_t a = add_monster(0);
  const std::uint64_t b = add_monster(2);
  statistics().trace.emplace();
  const GameStatistics before = statistics();
  engine.world_flags = 0x2;
  hit(a, b, 10, true);
  EXPECT_EQ(statistics(), before);
  EXPECT_TRUE(engine.game_events.empty());
  engine.world_flags = 0;
  MonsterStatistic past;
  past.monster = 99;
  record_monster_statistic(engine, past);
  EXPECT_EQ(statistics(), before);
}

TEST_F(StatisticsFixture, TraceLines) {
  GameStatistics& s = statistics();
  s.trace.emplace();
  s.tick = 42;
  const std::uint64_t a = add_monster(0);
  const std::uint64_t b = add_monster(2);
  add_conversions(s, row_index(b), -3);
  hit(a, b, 10, true, 0x800);
  MonsterStatistic none;
  none.monster = b;
  none.value = 4;
  record_monster_statistic(engine, none);
  EXPECT_EQ(*s.trace, (std::vector<std::string>{"42 U 1 1 50", "42 U 2 1 50", "42 C 2 -3",
                                                "42 A 1 1 10 1 2048 0 1 2 2", "42 A 65535 1 4 0 0 0 0 2 2"}));
}

TEST_F(StatisticsFixture, HistoryRollsAndMergesWhenAllTwentyAreUsed) {
  GameStatistics& s = statistics();
  s.history[1].samples = 9;
  roll_statistics_history(s);
  EXPECT_EQ(s.history_next, 2);
  EXPECT_EQ(s.history[1].samples, 0);  // the new period starts zeroed
  s.period_ticks = 5;
  for (int i = 2; i < 20; ++i) roll_statistics_history(s);
  EXPECT_EQ(s.history_next, 20);
  EXPECT_EQ(s.period_ticks, 0);
  for (std::size_t i = 0; i < 20; ++i) {
    s.history[i].samples = static_cast<std::int32_t>(i + 1);
    s.history[i].teams[1].kills = static_cast<std::int32_t>(10 * i);
    s.history[i].players[2].self_damage = 1;
  }
  roll_statistics_history(s);
  EXPECT_EQ(s.history_next, 11);
  EXPECT_EQ(s.history_period, 600);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(s.history[i].samples, static_cast<std::int32_t>(4 * i + 3));
    EXPECT_EQ(s.history[i].teams[1].kills, static_cast<std::int32_t>(40 * i + 10));
    EXPECT_EQ(s.history[i].players[2].self_damage, 2);
  }
  EXPECT_EQ(s.history[10], new_statistics_snapshot(3, 2));
  EXPECT_EQ(s.history[11].samples, 12);  // not yet in use again
  // The next merge comes after nine more periods.
  for (int i = 0; i < 9; ++i) roll_statistics_history(s);
  EXPECT_EQ(s.history_next, 20);
  roll_statistics_history(s);
  EXPECT_EQ(s.history_next, 11);
  EXPECT_EQ(s.history_period, 1200);
}

TEST_F(StatisticsFixture, KindRowsSumATeamsReportedRows) {
  GameStatistics& s = statistics();
  const std::int16_t war_neutral = find_or_add_entry(s, kWar, true, 100);
  const std::int16_t arc_neutral = find_or_add_entry(s, kArc, true, 200);
  (void)war_neutral;
  (void)arc_neutral;
  const std::uint64_t a = add_monster(0);
  const std::uint64_t b = add_monster(1);
  const std::uint64_t c = add_monster(2);
  const std::uint64_t d = add_monster(2, kArc, StatisticsIdentity{0x800, 1, 1, 120, 0});
  const std::uint64_t e = add_monster(1, kArc, StatisticsIdentity{0, 2, 6, 120, 0});
  hit(a, c, 10, true);
  hit(c, b, 5, false);
  (void)d;
  (void)e;
  const std::vector<KindRow> own = kind_rows(s, engine.players_record, 3, 0, true);
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[0], (KindRow{100, 0, 64, 100, 100 + 32, 1, 0, 2, 1, 0}));
  EXPECT_EQ(own[1], (KindRow{200, 0, 0, 50, 50, 0, 0, 1, 1, 1}));
  const std::vector<KindRow> others = kind_rows(s, engine.players_record, 3, 0, false);
  // Player 2's 'arc1' row is not reported (0x800); its 'war1' row lost one unit.
  EXPECT_EQ(others[0], (KindRow{100, 0, 32, 50, 50 + 64, 0, 1, 1, 1, 0}));
  EXPECT_EQ(others[1], (KindRow{200, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // An owner past the player count is left out.
  EXPECT_EQ(kind_rows(s, engine.players_record, 1, 0, true)[0].units_held, 1);
}

TEST_F(StatisticsFixture, TeamSummaryOfOwnAndOtherRows) {
  GameStatistics& s = statistics();
  find_or_add_entry(s, kWar, true, 100);
  find_or_add_entry(s, kArc, true, 200);
  const std::uint64_t a = add_monster(0);
  const std::uint64_t b = add_monster(0, kArc);
  const std::uint64_t c = add_monster(2);
  const std::uint64_t d = add_monster(2, kArc);
  hit(a, c, 10, true);  // 64
  hit(b, d, 30, true);  // 192
  hit(c, a, 5, false);  // 32
  s.standings[0] = TeamStanding{TallySums{1, 0, 2, 0, 1, 4, 300, 0}, 0, 0, 0};
  s.standings[1].team = 1;
  const auto summary = team_summary(s, engine.players_record, 0, 2);
  ASSERT_TRUE(summary);
  ASSERT_EQ(summary->own_rows.size(), 2u);
  EXPECT_EQ(summary->own_rows[0].kind_id, 200u);  // more damage first
  EXPECT_DOUBLE_EQ(summary->own_rows[0].share, 192 * 100.0 / 256);
  EXPECT_DOUBLE_EQ(summary->own_rows[1].share, 64 * 100.0 / 256);
  EXPECT_EQ(summary->damage_total, 256);
  EXPECT_EQ(summary->value_total, -32);
  ASSERT_EQ(summary->other_rows.size(), 2u);
  // Equal losses: the heap sort leaves the pair the other way round.
  EXPECT_EQ(summary->other_rows[0], (StatCountRow{200, 1, 1}));
  EXPECT_EQ(summary->other_rows[1], (StatCountRow{100, 1, 1}));
  EXPECT_EQ(summary->other_losses, 2);
  EXPECT_TRUE(summary->has_losses);
  EXPECT_DOUBLE_EQ(summary->kill_ratio, 4.0);
  EXPECT_TRUE(summary->has_ratio);
  EXPECT_DOUBLE_EQ(summary->exchange_ratio, static_cast<double>(300.0f / 32.0f));
  EXPECT_EQ(summary->units_held, 3);
  EXPECT_EQ(summary->viewer, 2);

  EXPECT_FALSE(team_summary(s, engine.players_record, 2, 0));
  EXPECT_FALSE(team_summary(s, engine.players_record, -1, 0));
  engine.players_record.teams[1].captain = -1;
  EXPECT_FALSE(team_summary(s, engine.players_record, 1, 0));
  s.standings[0].team = 1;
  EXPECT_FALSE(team_summary(s, engine.players_record, 0, 0));  // no standing names team 0

  const StatisticsView view{s, engine.players_record, 0, 1, 0, 1, {}};
  EXPECT_FALSE(team_report(view));
}

TEST_F(StatisticsFixture, TeamReportAddsVeteransInModesOneAndTwo) {
  GameStatistics& s = statistics();
  s.standings[0].team = 0;
  MonsterInitializer veteran;
  veteran.name = "Vesper";
  const std::vector<MonsterInitializer> veterans = {veteran};
  for (const std::uint8_t mode : {0, 1, 2, 3}) {
    const StatisticsView view{s, engine.players_record, 0, 0, 0, mode, veterans};
    const auto report = team_report(view);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->veterans.size(), mode == 1 || mode == 2 ? 1u : 0u);
  }
}

TEST_F(StatisticsFixture, ScoreTableRowsPerStanding) {
  GameStatistics& s = statistics();
  s.standings = {TeamStanding{{}, 5, 1, 0}, TeamStanding{{}, 2, 0, 1}};
  s.tallies = {PlayerTally{TallySums{1, 2, 3, 4, 5, 6, 7, 8}, 2, -1}, PlayerTally{TallySums{1, 1, 1, 1, 1, 1, 1, 1}, 0, -1},
               PlayerTally{TallySums{10, 10, 10, 10, 10, 10, 10, 10}, 1, 0}};
  const StatisticsView view{s, engine.players_record, 0, 0, 0, 0, {}};
  const std::vector<ScoreRow> rows = score_table_rows(view);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (ScoreRow{1, 0, TallySums{1, 2, 3, 4, 5, 6, 7, 8}, 2, -1, s.standings[0]}));
  EXPECT_EQ(rows[1], (ScoreRow{0, 0, {}, 0, -1, s.standings[1]}));
  // Player 1 merged into player 0: its totals join 0's, its living units do not.
  EXPECT_EQ(rows[2], (ScoreRow{1, 1, TallySums{11, 11, 1, 1, 1, 11, 11, 11}, 0, -1, s.standings[1]}));

  // Watchers and colour-mode slots count for the team row but get no row of their own.
  engine.players_record.slots[1].flags = kSlotNotPlaying;
  s.tallies[2].merged_into = -1;
  const std::vector<ScoreRow> again = score_table_rows(view);
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[1].kind, 0);
  EXPECT_EQ(again[2].player, 0);
}

TEST_F(StatisticsFixture, PlayerResultsSumMergedRows) {
  GameStatistics& s = statistics();
  s.results = {PlayerResult{1, 2, 3, 4, 0, 10, 1, 0, 0, -1}, PlayerResult{10, 20, 30, 40, 1, 11, 0, 0, 0, 0},
               PlayerResult{5, 5, 5, 5, 2, 12, 0, 1, 0, -1}};
  engine.players_record.slots[2].colour_mode = 1;
  const StatisticsView view{s, engine.players_record, 0, 0, 0, 0, {}};
  EXPECT_EQ(player_results(view), (std::vector<PlayerResult>{PlayerResult{11, 22, 33, 44, 0, 10, 1, 0, 0, -1}}));
}

TEST_F(StatisticsFixture, GraphCellsAndSeries) {
  GameStatistics& s = statistics();
  s.history[0].teams[1] = SnapshotTeam{3, 300, 1};
  s.history[1].teams[1] = SnapshotTeam{4, 70000, 2};
  s.history[2].teams[1] = SnapshotTeam{9, 9, 9};
  s.history[0].players[0].player_value = 5;
  s.history[0].players[1].player_value = 6;
  engine.players_record.slots[1].colour_mode = 1;
  s.history_next = 2;
  const StatisticsView view{s, engine.players_record, 0, 0, 0, 0, {}};
  struct Case {
    std::int32_t type, row, index;
    std::int16_t value;
  };
  for (const Case c : {Case{1, 0, 1, 3}, Case{2, 1, 1, 4464}, Case{4, 1, 1, 2}, Case{3, 0, 1, 0}, Case{1, 20, 1, 0},
                       Case{1, 0, 2, 0}, Case{1, -1, 0, 0}, Case{0, 0, 0, 5}}) {
    EXPECT_EQ(statistics_cell(view, c.type, c.row, c.index), c.value) << c.type << " " << c.row << " " << c.index;
  }
  const StatisticsView all{s, engine.players_record, 13, 0, 0, 0, {}};
  EXPECT_EQ(statistics_cell(all, 0, 0, 0), 11);

  EXPECT_EQ(history_series(view, 1, 1), (std::vector<SeriesPoint>{{0, 3, 3}, {300, 7, 4}}));
  s.history_period = 600;
  EXPECT_EQ(history_series(view, 4, 1), (std::vector<SeriesPoint>{{0, 1, 1}, {600, 3, 2}}));
}

}  // namespace
}  // namespace tamarack::sim
