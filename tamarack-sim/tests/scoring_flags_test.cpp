#include "tamarack/sim/scoring_flags.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim_world_fixture.hpp"
#include "tamarack/sim/map_start_calls.hpp"
#include "tamarack/sim/standings.hpp"
#include "tamarack/sim/statistics.hpp"
#include "tamarack/sim/tick_driver.hpp"
#include "tamarack/sim/world_construction.hpp"

namespace tamarack::sim {
namespace {

constexpr std::int16_t kFlagTestUnindexed = -1;  // mask index 0xFFFF
constexpr std::uint32_t kFlagTestTick = 300;

// A 32 × 32-cell world with one slot per team (team t played by slot t), statistics for them,
// one ordinary definition (class 0) and one of class 5. Defeats are off, so the standings
// decide nothing and only the flags speak.
struct FlagTestGame {
  explicit FlagTestGame(std::int16_t game_type, std::size_t teams = 3) {
    world.game_type = game_type;
    world.game_options = kOptionNoDefeats;
    Terrain& t = world.terrain.mut();
    t.width = 32;
    t.height = 32;
    t.cell_words.assign(32 * 32, 0x66);
    world.players_record.teams.resize(teams);
    for (std::size_t p = 0; p < teams; ++p) {
      const auto team = static_cast<std::int8_t>(p);
      world.players_record.slots.push_back(PlayerSlot{static_cast<std::int32_t>(p), 0, 0, team, team});
      world.players_record.teams[p] = TeamEntry{0, static_cast<std::int16_t>(p), 1, 0};
    }
    world.players_record.teams_in_use = static_cast<std::uint32_t>(teams);
    world.local_player = 0;
    world.statistics = new_game_statistics(world.players_record, {});
    world.definitions.emplace_back();
    world.definitions.emplace_back().monster_class = 5;
  }

  std::uint64_t monster(std::uint16_t id, std::int16_t team, std::int32_t x, std::int32_t y, std::uint32_t flags2 = 0) {
    Monster m;
    m.index = world.monsters.size();
    m.id = id;
    m.team = team;
    m.x = x;
    m.y = y;
    m.flags2 = flags2;
    m.body.kind = kBodyMonster;
    world.monsters.push_back(m);
    return m.index;
  }

  ScoringObject& flag(std::int32_t x, std::int32_t y, std::int16_t mask_index = kFlagTestUnindexed, std::int16_t kind = 0,
                      std::int16_t holder = -1, std::int16_t previous = -1) {
    ScoringObject f;
    f.x = x;
    f.y = y;
    f.home_team = mask_index;
    f.has_projectile = kind;
    f.slot = static_cast<std::uint8_t>(kind);
    f.team_state = {holder, previous, 0};
    world.scoring_objects.objects.push_back(f);
    return world.scoring_objects.objects.back();
  }

  const ScoringObject& flag_at(std::size_t k) const { return world.scoring_objects.objects[k]; }
  const TeamScoreState& team(std::size_t t) const { return world.statistics.team_scores[t]; }

  EngineResult<void> pass(std::optional<EngineRng> with_rng = std::nullopt) {
    GameStatistics state = std::exchange(world.statistics, GameStatistics{});
    EngineResult<void> result = flag_pass(world, state, kFlagTestTick, with_rng);
    world.statistics = std::move(state);
    return result;
  }

  EngineRng rng() { return EngineRng(rng_state, counts, total); }

  EngineWorld world = empty_engine_world();
  std::uint32_t rng_state = 77;
  DrawCounts counts;
  std::uint64_t total = 0;
};

constexpr std::int32_t kFlagTestX = 8000;
constexpr std::int32_t kFlagTestY = 8000;

TEST(FlagGameOptions, EachGameTypeHasItsOptionsAndRadius) {
  struct Case {
    std::int16_t type;
    std::uint16_t options;
    std::int32_t radius;
  };
  const Case cases[] = {{0, 8, 2560},   {1, 26, 2560}, {2, 26, 2560},  {3, 8, 2560},  {5, 14, 2560}, {6, 14, 2560},
                        {9, 10, 2560},  {10, 9, 2048}, {11, 8, 2560},  {14, 8, 2560}, {15, 10, 2560}, {16, 8, 2560},
                        {-3, 8, 2560}};
  for (const Case& c : cases) {
    EXPECT_EQ(flag_game_options(c.type), c.options) << c.type;
    EXPECT_EQ(flag_radius(c.type), c.radius) << c.type;
  }
}

TEST(FlagPass, ATeamAloneAtAnEmptyFlagTakesItAndCounts) {
  FlagTestGame game(13);
  game.flag(kFlagTestX, kFlagTestY).timer = 90;
  game.monster(1, 2, kFlagTestX + 1000, kFlagTestY - 1000);
  ASSERT_TRUE(game.pass());
  const ScoringObject& f = game.flag_at(0);
  EXPECT_EQ(f.team_state[0], 2);
  EXPECT_EQ(f.team_state[1], 2);
  EXPECT_EQ(f.timer, 0);
  EXPECT_EQ(game.world.game_events, std::vector<std::uint16_t>{kFlagEventTaken});
  EXPECT_EQ(game.team(2).last_change, static_cast<std::int32_t>(kFlagTestTick));
  EXPECT_EQ(game.team(2).held_now, 1);
  EXPECT_EQ(game.team(1).held_now, 0);
}

TEST(FlagPass, OnlyMonstersThatCountAndStandWithinTheRadiusMakeATeamPresent) {
  struct Case {
    const char* name;
    std::int32_t dx;
    std::uint8_t model_state;
    std::uint32_t object_flags;
    std::uint32_t flags2;
    std::uint64_t definition;
    bool present;
  };
  const Case cases[] = {
      {"inside", 2559, 0, 0, 0, 0, true},
      {"exactly at the radius", 2560, 0, 0, 0, 0, false},
      {"no body", 0, 2, 0, 0, 0, false},
      {"state word 0x200", 0, 0, 0x200, 0, 0, false},
      {"state word 0x80", 0, 0, 0x80, 0, 0, false},
      {"behaviour 0x80000", 0, 0, 0, 0x80000, 0, false},
      {"class 5", 0, 0, 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    FlagTestGame game(13);
    game.flag(kFlagTestX, kFlagTestY);
    Monster& m = game.world.monsters[game.monster(1, 1, kFlagTestX + c.dx, kFlagTestY)];
    m.body.model_state = c.model_state;
    m.body.object_flags = c.object_flags;
    m.flags2 = c.flags2;
    m.definition_index = c.definition;
    ASSERT_TRUE(game.pass());
    EXPECT_EQ(game.flag_at(0).team_state[0], c.present ? 1 : -1) << c.name;
  }
}

TEST(FlagPass, TwoTeamsAtAFlagDropTheHolderAndWithOption2BothCount) {
  for (const std::int16_t type : {std::int16_t{1}, std::int16_t{3}}) {
    FlagTestGame game(type);
    game.world.scoring_objects.team_count = 5;  // keeps type 3's capture events quiet
    game.flag(kFlagTestX, kFlagTestY, kFlagTestUnindexed, 0, 1, 1).timer = 300;
    game.monster(1, 1, kFlagTestX, kFlagTestY);
    game.monster(2, 2, kFlagTestX + 100, kFlagTestY);
    ASSERT_TRUE(game.pass());
    const ScoringObject& f = game.flag_at(0);
    EXPECT_EQ(f.team_state[0], -1) << type;
    EXPECT_EQ(f.team_state[1], 1) << type;
    EXPECT_EQ(f.timer, 0) << type;
    EXPECT_EQ(game.world.game_events, std::vector<std::uint16_t>{12}) << type;
    const std::int16_t expected = type == 1 ? 1 : 0;  // type 1 has option 0x2
    EXPECT_EQ(game.team(1).held_now, expected) << type;
    EXPECT_EQ(game.team(2).held_now, expected) << type;
  }
}

TEST(FlagPass, AnEmptyUnindexedFlagKeepsItsHolderWhileAnIndexedOneDropsIt) {
  FlagTestGame game(13);
  game.flag(kFlagTestX, kFlagTestY, kFlagTestUnindexed, 0, 2, 2).timer = 45;
  game.flag(14000, 8000, 0, 0, 2, 2).timer = 45;
  game.world.statistics.team_scores[2].held_mask = 0x1;  // team 2 touched the indexed flag
  ASSERT_TRUE(game.pass());
  EXPECT_EQ(game.flag_at(0).team_state[0], 2);
  EXPECT_EQ(game.flag_at(0).timer, 60);
  EXPECT_EQ(game.flag_at(1).team_state[0], -1);
  EXPECT_EQ(game.flag_at(1).team_state[1], 2);
  EXPECT_EQ(game.flag_at(1).timer, 0);
  EXPECT_TRUE(game.world.game_events.empty());
  EXPECT_EQ(game.team(2).held_now, 1);
}

TEST(FlagPass, AnIndexedFlagCountsEachTeamsFirstTouchOnly) {
  FlagTestGame game(13);
  game.flag(kFlagTestX, kFlagTestY, 33);  // mask bit 33 & 31 = 1
  game.monster(1, 1, kFlagTestX, kFlagTestY);
  ASSERT_TRUE(game.pass());
  EXPECT_EQ(game.flag_at(0).team_state[0], 1);
  EXPECT_EQ(game.team(1).captures, 1);
  EXPECT_EQ(game.team(1).held_mask, 0x2u);
  EXPECT_EQ(game.team(1).last_change, static_cast<std::int32_t>(kFlagTestTick));
  EXPECT_EQ(game.world.game_events, std::vector<std::uint16_t>{kFlagEventTaken});

  // The second touch: no event, the holder is dropped.
  game.world.game_events.clear();
  ASSERT_TRUE(game.pass());
  EXPECT_EQ(game.flag_at(0).team_state[0], -1);
  EXPECT_EQ(game.flag_at(0).timer, 0);
  EXPECT_EQ(game.team(1).captures, 1);
  EXPECT_TRUE(game.world.game_events.empty());
}

TEST(FlagPass, EventCodesFollowTheFlagKindAndTheLocalTeam) {
  struct Case {
    std::int16_t kind;
    std::int16_t previous;
    std::int16_t taker;
    std::uint16_t event;
  };
  // The local player (slot 0) is on team 0.
  const Case cases[] = {{0, -1, 1, 11}, {0, 0, 1, 13}, {0, 2, 1, 11}, {1, -1, 1, 14}, {1, 0, 1, 16}};
  for (const Case& c : cases) {
    FlagTestGame game(13);
    game.flag(kFlagTestX, kFlagTestY, kFlagTestUnindexed, c.kind, -1, c.previous);
    game.monster(1, c.taker, kFlagTestX, kFlagTestY);
    ASSERT_TRUE(game.pass());
    EXPECT_EQ(game.world.game_events, std::vector<std::uint16_t>{c.event}) << c.kind << " " << c.previous;
  }
  // A team taking back the flag it held before: no event.
  FlagTestGame game(13);
  game.flag(kFlagTestX, kFlagTestY, kFlagTestUnindexed, 0, -1, 1);
  game.monster(1, 1, kFlagTestX, kFlagTestY);
  ASSERT_TRUE(game.pass());
  EXPECT_EQ(game.flag_at(0).team_state[0], 1);
  EXPECT_TRUE(game.world.game_events.empty());
  // A held flag left empty: event 12 with option 0x4 off; type 5 (option 0x4) keeps the previous
  // holder counting.
  FlagTestGame left(13);
  left.flag(kFlagTestX, kFlagTestY, kFlagTestUnindexed, 0, -1, 2);
  ASSERT_TRUE(left.pass());
  EXPECT_EQ(left.team(2).held_now, 0);
  FlagTestGame kept(5);
  kept.flag(kFlagTestX, kFlagTestY, kFlagTestUnindexed, 0, -1, 2);
  ASSERT_TRUE(kept.pass());
  EXPECT_EQ(kept.team(2).held_now, 1);
  EXPECT_EQ(kept.flag_at(0).team_state[0], 2);
  // No flag event (the scoring step may still eliminate the empty teams: events 9 and 10).
  EXPECT_TRUE(std::none_of(kept.world.game_events.begin(), kept.world.game_events.end(),
                           [](std::uint16_t e) { return e >= 11 && e <= 16; }))
      << ::testing::PrintToString(kept.world.game_events);
}

TEST(FlagPass, AFlagWithAFixedHolderKeepsItOrStopsTheWorldForKindOne) {
  FlagTestGame kind0(13);
  kind0.flag(kFlagTestX, kFlagTestY, kFlagTestUnindexed, 0, 2, 2).placement_flags = 1;
  kind0.monster(1, 1, kFlagTestX, kFlagTestY);
  ASSERT_TRUE(kind0.pass());
  EXPECT_EQ(kind0.flag_at(0).team_state[0], 2);
  EXPECT_EQ(kind0.flag_at(0).timer, 15);
  EXPECT_TRUE(kind0.world.game_events.empty());

  FlagTestGame kind1(13);
  kind1.flag(100, 100);
  kind1.flag(kFlagTestX, kFlagTestY, kFlagTestUnindexed, 1, 2, 2).placement_flags = 1;
  kind1.flag(kFlagTestX, kFlagTestY);
  kind1.monster(1, 1, kFlagTestX, kFlagTestY);
  const EngineResult<void> result = kind1.pass();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (EngineError{"flag 1: taken, deleted and made again (marker flag 2)", 144}));
  ASSERT_TRUE(kind1.world.pending_warning);
  EXPECT_EQ(*kind1.world.pending_warning, result.error());
  EXPECT_EQ(kind1.flag_at(1).team_state[0], 2);
  EXPECT_EQ(kind1.flag_at(1).timer, 0);
  EXPECT_EQ(kind1.flag_at(2).team_state[0], -1);  // the loop ended before the third flag
}

TEST(FlagPass, AnEarlierErrorStaysTheWorldsError) {
  FlagTestGame game(13);
  game.world.pending_warning = EngineError{"earlier", 1};
  game.flag(kFlagTestX, kFlagTestY, kFlagTestUnindexed, 1, 2, 2).placement_flags = 1;
  game.monster(1, 1, kFlagTestX, kFlagTestY);
  EXPECT_FALSE(game.pass());
  EXPECT_EQ(game.world.pending_warning->reason, "earlier");
}

TEST(FlagPass, ACarrierScoresAtAFlagItsTeamMayUse) {
  constexpr std::uint32_t kCarrier = 0x800;
  FlagTestGame game(10);
  game.flag(kFlagTestX, kFlagTestY, kFlagTestUnindexed, 0, -1, -1);
  game.flag(2000, 2000, kFlagTestUnindexed, 0, 2, 2);
  const std::uint64_t scorer = game.monster(7, 1, kFlagTestX + 2000, kFlagTestY + 1000, kCarrier);  // outside the radius
  const std::uint64_t blocked = game.monster(8, 1, 2000, 2000, kCarrier);                 // team 2 holds that flag
  game.world.statistics.monster_entries = {0, 0};
  game.world.statistics.entries.resize(1);
  game.world.statistics.entries[0].units = 5;
  game.world.statistics.entries[0].units_alive = 5;

  const EngineResult<void> without = game.pass();
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error(), (EngineError{"monster 7 scores at a flag: make_monster_invisible without RNG", 145}));
  EXPECT_EQ(game.world.monsters[scorer].flags & kMonsterRemoved, 0u);

  game.world.pending_warning.reset();
  ASSERT_TRUE(game.pass(game.rng()));
  EXPECT_NE(game.world.monsters[scorer].flags & kMonsterRemoved, 0u);
  EXPECT_EQ(game.world.monsters[blocked].flags & kMonsterRemoved, 0u);
  EXPECT_EQ(game.team(1).points, 1);
  EXPECT_EQ(game.team(1).marker, static_cast<std::int32_t>(kFlagTestTick));
  EXPECT_EQ(game.world.statistics.entries[0].units_alive, 4);
  // The carrier was not near enough to take the flag.
  EXPECT_EQ(game.flag_at(0).team_state[0], -1);
}

TEST(FlagPass, CarriersInGameTypeTenCountForTheStandings) {
  FlagTestGame game(10);
  game.monster(1, 1, 500, 500, 0x800);
  game.monster(2, 2, 900, 500, 0x2000);
  ASSERT_TRUE(game.pass());
  EXPECT_EQ(game.world.statistics.score_event_seen, 1);

  FlagTestGame others_only(10);
  others_only.monster(2, 2, 900, 500, 0x2000);
  ASSERT_TRUE(others_only.pass());
  EXPECT_EQ(others_only.world.statistics.score_event_seen, 0);
}

TEST(FlagPass, AnUnsettledPassSuspendsTheWorldAndASettledOneResumes) {
  // Type 3 (option 0x8): a flag held for less than 180 ticks leaves the pass unsettled. More
  // scoring teams than captures keep the capture events quiet.
  FlagTestGame game(3);
  game.world.scoring_objects.team_count = 5;
  ScoringObject& f = game.flag(kFlagTestX, kFlagTestY, kFlagTestUnindexed, 0, 1, 1);
  f.timer = 150;
  game.monster(1, 1, kFlagTestX, kFlagTestY);
  ASSERT_TRUE(game.pass());
  EXPECT_NE(game.world.world_flags & 0x4u, 0u);
  ASSERT_TRUE(game.pass());  // held 180 ticks now
  EXPECT_EQ(game.world.world_flags & 0x4u, 0u);
}

TEST(FlagPass, CapturesOneShortAndAllCapturesAreCarriedOut) {
  FlagTestGame game(4);  // capture-the-flags: score by captures
  game.world.scoring_objects.team_count = 2;
  game.flag(kFlagTestX, kFlagTestY, 0);
  game.flag(14000, kFlagTestY, 1);
  game.monster(1, 1, kFlagTestX, kFlagTestY);
  ASSERT_TRUE(game.pass());
  EXPECT_NE(game.world.players_record.teams[1].flags & 0x2, 0);
  EXPECT_EQ(game.world.game_events, (std::vector<std::uint16_t>{kFlagEventTaken, 3}));
  EXPECT_EQ(game.world.world_flags & kWorldResultRecorded, 0u);

  game.world.game_events.clear();
  game.world.monsters[0].x = 14000;
  ASSERT_TRUE(game.pass());
  EXPECT_NE(game.world.world_flags & kWorldResultRecorded, 0u);
  // Team 1 is flagged once only.
  EXPECT_EQ(std::count(game.world.game_events.begin(), game.world.game_events.end(), std::uint16_t{3}), 0);
}

TEST(FlagPass, TwoTeamsLeftBreakTheirAlliancesAndTellTheInterfaceWhenAsked) {
  for (const std::uint32_t notice : {0u, 0x2000u}) {
    FlagTestGame game(13, 2);
    game.world.game_options = notice;  // defeats on: two surviving teams give command 4
    for (std::int16_t p = 0; p < 2; ++p) {
      StatisticsEntry row;
      row.bound = 1;
      row.owner = p;
      row.owner_row = 1;
      row.units = 3;
      row.units_alive = 3;
      row.identity = StatisticsIdentity{0, 1, 1, 100, 0};
      game.world.statistics.entries.push_back(row);
    }
    game.world.alliances[0] = 0x3;
    game.world.alliances[1] = 0x3;
    ASSERT_TRUE(game.pass());
    EXPECT_EQ(game.world.alliances, AllianceMatrix{}) << notice;
    const std::vector<std::uint16_t> expected =
        notice != 0 ? std::vector<std::uint16_t>{kFlagEventAlliancesReset} : std::vector<std::uint16_t>{};
    EXPECT_EQ(game.world.game_events, expected) << notice;
    EXPECT_EQ(game.world.world_flags & kWorldResultRecorded, 0u) << notice;
  }
}

TEST(FlagPass, TheLeaderIsTheFirstStandingUnlessTheFirstTwoTie) {
  FlagTestGame tie(13);
  ASSERT_TRUE(tie.pass());
  EXPECT_EQ(tie.world.preset_winner_flag, 1);
  EXPECT_EQ(tie.world.preset_winner, 0xFFFF);

  FlagTestGame ahead(13);
  ahead.flag(kFlagTestX, kFlagTestY, kFlagTestUnindexed, 0, -1, -1);
  ahead.monster(1, 2, kFlagTestX, kFlagTestY);
  ASSERT_TRUE(ahead.pass());
  EXPECT_EQ(ahead.world.preset_winner, 2);

  FlagTestGame alone(13, 1);
  ASSERT_TRUE(alone.pass());
  EXPECT_EQ(alone.world.preset_winner, 0);
}

TEST(FlagPass, InactiveFlagsAreSkipped) {
  FlagTestGame game(13);
  game.flag(kFlagTestX, kFlagTestY).slot = kScoringSlotFree;
  game.monster(1, 1, kFlagTestX, kFlagTestY);
  ASSERT_TRUE(game.pass());
  EXPECT_EQ(game.flag_at(0).team_state[0], -1);
  EXPECT_EQ(game.flag_at(0).timer, 0);
}

TEST(UpdateFlagState, ThePassRunsAtOnceThenEveryFifteenTicks) {
  FlagTestGame game(13);
  game.flag(kFlagTestX, kFlagTestY, kFlagTestUnindexed, 0, 1, 1);
  game.monster(1, 1, kFlagTestX, kFlagTestY);
  std::vector<std::uint32_t> pass_ticks;
  for (std::uint32_t tick = 0; tick < 40; ++tick) {
    const std::int32_t before = game.flag_at(0).timer;
    update_flag_state(game.world, tick, tick + 1, std::nullopt);
    if (game.flag_at(0).timer != before) pass_ticks.push_back(tick);
    EXPECT_EQ(game.world.statistics.tick, tick + 1);
  }
  EXPECT_EQ(pass_ticks, (std::vector<std::uint32_t>{0, 15, 30}));
  EXPECT_EQ(game.world.statistics.samples, 3);
  EXPECT_EQ(game.world.statistics.period_ticks, 40);
  EXPECT_EQ(game.world.statistics.sample_countdown, 6);
  EXPECT_FALSE(game.world.pending_warning);
}

TEST(UpdateFlagState, TheHistoryRollsWhenItsPeriodIsExceeded) {
  FlagTestGame game(13);
  game.world.statistics.history_period = 3;
  for (std::uint32_t tick = 0; tick < 4; ++tick) update_flag_state(game.world, tick, tick + 1, std::nullopt);
  EXPECT_EQ(game.world.statistics.history_next, 2);
  EXPECT_EQ(game.world.statistics.period_ticks, 0);
}

TEST(UpdateFlagState, AfterAResultEveryTickPassesUntilTheStatisticsAreFinished) {
  FlagTestGame game(13);
  game.flag(kFlagTestX, kFlagTestY, kFlagTestUnindexed, 0, 1, 1);
  game.monster(1, 1, kFlagTestX, kFlagTestY);
  game.world.world_flags |= kWorldResultRecorded;
  game.world.statistics.sample_countdown = 10;
  update_flag_state(game.world, 50, 51, std::nullopt);
  EXPECT_EQ(game.flag_at(0).timer, 15);
  EXPECT_EQ(game.world.statistics.finished, 1);
  EXPECT_EQ(game.world.statistics.sample_countdown, 10);
  EXPECT_EQ(game.world.statistics.period_ticks, 0);
  update_flag_state(game.world, 51, 52, std::nullopt);
  EXPECT_EQ(game.flag_at(0).timer, 15);
}

TEST(UpdateFlagState, AnErrorOfThePassIsLeftInThePendingWarningAndTheStatisticsReturn) {
  FlagTestGame game(10);
  game.flag(kFlagTestX, kFlagTestY);
  game.monster(3, 1, kFlagTestX, kFlagTestY, 0x800);
  update_flag_state(game.world, 0, 1, std::nullopt);
  ASSERT_TRUE(game.world.pending_warning);
  EXPECT_EQ(game.world.pending_warning->site, 145u);
  EXPECT_EQ(game.world.statistics.samples, 1);
  EXPECT_EQ(game.world.statistics.team_scores.size(), 3u);
}

TEST(ResetAlliances, OnlyAnAllianceBetweenTwoCountedTeamsClearsTheMatrix) {
  struct Case {
    std::int32_t teams;
    std::size_t row;
    std::uint16_t bits;
    bool cleared;
  };
  const Case cases[] = {
      {1, 0, 0x2, false},     // one team: never
      {2, 0, 0x1, false},     // the diagonal does not count
      {2, 0, 0x2, true},      // team 0 allied with team 1
      {2, 1, 0x4, false},     // team 2 is not counted
      {3, 1, 0x4, true},      // now it is
      {20, 15, 0x1, true},    // more than 16 teams: rows and bits up to 15
      {20, 15, 0x8000, false},
  };
  for (const Case& c : cases) {
    AllianceMatrix m{};
    m[c.row] = c.bits;
    m[0] |= 0x1;  // the diagonal stays out of the test, and is cleared with the rest
    EXPECT_EQ(reset_alliances_if_any(m, c.teams), c.cleared) << c.teams << " " << c.row;
    if (c.cleared) {
      EXPECT_EQ(m, AllianceMatrix{});
    } else {
      EXPECT_EQ(m[c.row] & c.bits, c.bits);
    }
  }
}

TEST(FlagWorldTick, AUnitAtAFlagTakesItDuringTheWorldsTick) {
  const testing::SyntheticMapData map = fixtures::idle_units_map(1);
  SimWorld world = fixtures::fixture_sim_world(map);
  fixtures::keep_game_undecided(world.engine);
  world.engine.game_type = 13;
  const Monster& unit = world.engine.monsters[0];
  ScoringObject flag;
  flag.x = unit.x + 300;
  flag.y = unit.y;
  flag.home_team = -1;
  flag.team_state = {-1, -1, -1};
  world.engine.scoring_objects.objects.push_back(flag);
  const std::int16_t team = unit.team;
  for (int i = 0; i < 16; ++i) advance_world_tick(world);
  ASSERT_FALSE(world.engine_error) << *world.engine_error;
  const ScoringObject& after = world.engine.scoring_objects.objects[0];
  EXPECT_EQ(after.team_state[0], team);
  EXPECT_EQ(after.timer, 15);
  EXPECT_EQ(world.engine.statistics.samples, 2);
}

// A carrier standing at a flag in game type 10 scores in the world's first tick and leaves play;
// two runs, and a copy of one taken halfway, agree tick for tick.
TEST(FlagWorldTick, ACarrierScoresInTheWorldsTickAndRunsAgree) {
  const testing::SyntheticMapData map = fixtures::idle_units_map(3);
  const auto make = [&map] {
    SimWorld world = fixtures::fixture_sim_world(map);
    fixtures::keep_game_undecided(world.engine);
    world.engine.game_type = 10;
    world.engine.monsters[1].flags2 |= 0x800;
    ScoringObject flag;
    flag.x = world.engine.monsters[1].x;
    flag.y = world.engine.monsters[1].y + 200;
    flag.home_team = -1;
    flag.team_state = {-1, -1, -1};
    world.engine.scoring_objects.objects.push_back(flag);
    return world;
  };
  const auto run = [](SimWorld& world, int ticks) {
    std::vector<TickResult> results;
    for (int i = 0; i < ticks; ++i) results.push_back(advance_world_tick(world));
    return results;
  };
  SimWorld first = make();
  SimWorld second = make();
  const std::vector<TickResult> a = run(first, 40);
  const std::vector<TickResult> b = run(second, 20);
  SimWorld copy = second;
  const std::vector<TickResult> c = run(second, 20);
  const std::vector<TickResult> d = run(copy, 20);
  ASSERT_FALSE(first.engine_error) << *first.engine_error;
  EXPECT_NE(first.engine.monsters[1].flags & kMonsterRemoved, 0u);
  EXPECT_EQ(first.engine.monsters[0].flags & kMonsterRemoved, 0u);
  EXPECT_EQ(std::vector<TickResult>(a.begin(), a.begin() + 20), b);
  EXPECT_EQ(std::vector<TickResult>(a.begin() + 20, a.end()), c);
  EXPECT_EQ(c, d);
  EXPECT_EQ(first.engine.scoring_objects, second.engine.scoring_objects);
  EXPECT_EQ(second.engine.scoring_objects, copy.engine.scoring_objects);
  EXPECT_EQ(first.engine.statistics, copy.engine.statistics);
}

TEST(FlagMapLoad, TheLoadRunsTheFirstPass) {
  testing::SyntheticMap map(2, 2);
  const std::int16_t dwarf = map.unit_type(fixtures::numbered_unit_type('1'), 1);
  map.marker(testing::SyntheticMarker{3, dwarf, 1, 2048, 4096, 0, 0});
  const testing::SyntheticMapData data = map.build();
  const MemoryTagSource source = fixtures::fixture_source(data);
  SimWorld world = new_game_world(99, kOptionNoDefeats);
  const auto loaded = start_map_objects(world, data.mesh, source, make_version_word(1852, 1, 0), GameSetup{}, kStartGame);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(world.engine.statistics.samples, 1);
  EXPECT_EQ(world.engine.statistics.sample_countdown, kFlagPassInterval);
  EXPECT_EQ(world.engine.statistics.tick, 1u);
  EXPECT_EQ(world.engine.preset_winner_flag, 1);
}

}  // namespace
}  // namespace tamarack::sim
