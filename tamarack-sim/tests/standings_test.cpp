#include "tamarack/sim/standings.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tamarack/sim/statistics.hpp"

namespace tamarack::sim {
namespace {

constexpr std::int32_t kDefeated = kEventTeamDefeated;
constexpr std::int32_t kStatus = kEventStatus;
constexpr std::int32_t kEnd = kEventEndGame;
constexpr std::int32_t kTwoLeft = kEventTwoTeamsLeft;

std::int32_t event(std::int32_t team, std::int32_t kind) { return standings_event(team, kind); }

// One slot per entry of `teams` (start team the same), teams sized `team_count`, each team's
// first player its captain.
struct Game {
  Game(std::vector<std::int8_t> teams, std::size_t team_count) {
    players.teams.resize(team_count);
    for (std::size_t p = 0; p < teams.size(); ++p) {
      players.slots.push_back(PlayerSlot{static_cast<std::int32_t>(p), 0, 0, teams[p], teams[p]});
      if (teams[p] < 0) continue;
      TeamEntry& team = players.teams[static_cast<std::size_t>(teams[p])];
      if (team.members == 0) team.captain = static_cast<std::int16_t>(p);
      team.members += 1;
    }
    players.teams_in_use = static_cast<std::uint32_t>(
        std::count_if(players.teams.begin(), players.teams.end(), [](const TeamEntry& t) { return t.members != 0; }));
    statistics = new_game_statistics(players, {});
  }

  StatisticsEntry& add_row(std::int16_t owner, std::int32_t units, std::int32_t alive, std::int16_t point_value = 1,
                           std::int16_t unit_class = 1) {
    StatisticsEntry row;
    row.bound = 1;
    row.owner = owner;
    row.owner_row = 1;
    row.units = units;
    row.units_alive = alive;
    row.identity = StatisticsIdentity{0, point_value, unit_class, 100, 0};
    statistics.entries.push_back(row);
    return statistics.entries.back();
  }

  StandingsOutcome evaluate(std::int16_t game_type, std::vector<std::int16_t> held = {}, TeamCounts counts = {},
                            std::uint32_t options = 0) {
    held_counts = std::move(held);
    StandingsContext context{players};
    context.tick = tick;
    context.held = held_counts;
    context.settled = settled;
    context.end_countdown = end_countdown;
    context.game_options = options;
    context.neutral_count = neutral_count;
    context.team_count = scoring_teams;
    context.game_type = game_type;
    context.winner = winner;
    context.game_state = game_state;
    context.game_over = game_over;
    return evaluate_standings(statistics, context, counts);
  }

  const PlayerTally& tally_of(std::int16_t player) const {
    return *std::find_if(statistics.tallies.begin(), statistics.tallies.end(),
                         [&](const PlayerTally& t) { return t.player == player; });
  }
  const TeamStanding& standing_of(std::int16_t team) const {
    return *std::find_if(statistics.standings.begin(), statistics.standings.end(),
                         [&](const TeamStanding& s) { return s.team == team; });
  }
  std::vector<std::int16_t> standing_teams() const {
    std::vector<std::int16_t> out;
    for (const TeamStanding& s : statistics.standings) out.push_back(s.team);
    return out;
  }
  std::vector<std::int16_t> ranks() const {
    std::vector<std::int16_t> out;
    for (const TeamStanding& s : statistics.standings) out.push_back(s.rank);
    return out;
  }

  PlayersRecord players;
  GameStatistics statistics;
  std::vector<std::int16_t> held_counts;
  std::uint32_t tick = 90;
  std::uint8_t settled = 1;
  std::uint32_t end_countdown = 0;
  std::int16_t neutral_count = 0;
  std::int16_t scoring_teams = 0;
  std::int16_t winner = -1;
  std::uint16_t game_state = 1;
  bool game_over = false;
};

TEST(ScoringObjects, RegistrationCountsTeamsAndReusesFreeSlots) {
  ScoringObjects objects;
  ScoringObjectRequest request;
  request.object_word = 0xABCD;
  request.projectile_ref = 0x70726F6A;
  request.projectile_exists = true;
  request.palette_team = 2;
  request.home_team = -1;
  request.object = 7;
  request.object_flag_byte = 0xFD;  // bits 0 and 1 exchanged: 0b01 becomes 0b10
  request.x = 100;
  request.y = -200;
  EXPECT_EQ(add_scoring_object(objects, request), 0u);
  const ScoringObject& first = objects.objects[0];
  EXPECT_EQ(first.placement_flags, 0x2u);
  EXPECT_EQ(first.team_state, (std::array<std::int16_t, 3>{2, 2, 2}));
  EXPECT_EQ(first.has_projectile, 1);
  EXPECT_EQ(first.slot, 1);
  EXPECT_EQ(first.projectile_id, 0x70726F6Au);
  EXPECT_EQ(first.timer, 0);
  EXPECT_EQ(objects.neutral_count, 1);

  request.home_team = 3;
  request.projectile_exists = false;
  EXPECT_EQ(add_scoring_object(objects, request), 1u);
  EXPECT_EQ(add_scoring_object(objects, request), 2u);
  EXPECT_EQ(objects.team_mask, 0x8u);
  EXPECT_EQ(objects.team_count, 1);
  EXPECT_EQ(objects.objects[1].slot, 0);

  objects.objects[1].slot = kScoringSlotFree;
  request.object = 9;
  EXPECT_EQ(add_scoring_object(objects, request), 1u);
  EXPECT_EQ(objects.objects[1].object, 9u);
  EXPECT_EQ(objects.objects.size(), 3u);
}

TEST(Standings, TalliesStandingsAndDefeatedTeams) {
  Game game({0, 0, 1, 2}, 3);
  StatisticsEntry& a = game.add_row(0, 3, 2, 10);
  a.kills = 4;
  a.damage_dealt = 100;
  a.damage_taken = 7;
  a.conversions = 1;
  game.add_row(0, 9, 0, 10, 5);            // class 5: not tallied
  game.add_row(0, 9, 0, 10, 6).kills = 50;  // class 6: not tallied
  game.add_row(0, 9, 9, 10).free = 1;
  StatisticsEntry& b = game.add_row(1, 1, 0, 5);
  b.damage_dealt = 40;
  game.add_row(2, 2, 2, 3).damage_dealt = 70;
  game.add_row(3, 1, 0, 8);
  game.statistics.current.players[0].self_damage = 30;

  const StandingsOutcome outcome = game.evaluate(0);
  EXPECT_EQ(outcome.events, (std::vector<std::int32_t>{event(2, kDefeated), event(0, kTwoLeft)}));
  EXPECT_EQ(outcome.winner, -1);
  EXPECT_EQ(game.tally_of(0).sums, (TallySums{1, 10, 2, 20, 1, 4, 70, 7}));
  EXPECT_EQ(game.tally_of(1).sums, (TallySums{1, 5, 0, 0, 0, 0, 40, 0}));
  EXPECT_EQ(game.standing_of(0).sums, (TallySums{2, 15, 2, 20, 1, 4, 110, 7}));
  EXPECT_EQ(game.standing_of(2).sums.losses, 1);
  // Game type 0 scores the damage dealt: 110, 70, 0.
  EXPECT_EQ(game.standing_teams(), (std::vector<std::int16_t>{0, 1, 2}));
  EXPECT_EQ(game.ranks(), (std::vector<std::int16_t>{0, 1, 2}));
  EXPECT_EQ(game.standing_of(1).score, 70);
  // Tallies: players with a team, captains first, then more kills.
  std::vector<std::int16_t> order;
  for (const PlayerTally& t : game.statistics.tallies) order.push_back(t.player);
  EXPECT_EQ(order, (std::vector<std::int16_t>{0, 2, 3, 1}));
}

TEST(Standings, ADefeatedTeamsUnitsDoNotCountAsAlive) {
  Game game({0, 1}, 2);
  game.add_row(0, 2, 2);
  game.add_row(1, 2, 2);
  game.players.teams[1].flags = kTeamDefeated;
  const StandingsOutcome outcome = game.evaluate(1);
  EXPECT_EQ(game.tally_of(1).sums.alive, 0);
  EXPECT_EQ(game.tally_of(1).sums.losses, 0);
  // One survivor of two teams in use: decided, and game type 1 records the winner.
  EXPECT_EQ(outcome.winner, 0);
  EXPECT_EQ(outcome.events, (std::vector<std::int32_t>{event(1, kDefeated), event(0, kStatus), event(0, kEnd),
                                                       event(0, kStatus)}));
}

TEST(Standings, DecisionsBySurvivorsAndTeamsInUse) {
  struct Case {
    const char* what;
    std::vector<std::int8_t> teams;
    std::vector<std::int32_t> alive;  // per player
    std::uint32_t options;
    bool game_over;
    std::vector<std::int32_t> events;
  };
  const std::vector<Case> cases = {
      {"one team in use, none survives", {0, -1}, {0, 0}, 0, false,
       {event(0, kDefeated), event(0, kStatus), event(0, kEnd)}},
      {"one team in use, it survives", {0, -1}, {1, 0}, 0, false, {}},
      {"two in use, one survives", {0, 1}, {1, 0}, 0, false, {event(1, kDefeated), event(0, kStatus), event(0, kEnd)}},
      {"two survive", {0, 1, 2}, {1, 1, 0}, 0, false, {event(2, kDefeated), event(0, kTwoLeft)}},
      {"no defeats while players remain", {0, 1}, {1, 0}, kOptionNoDefeats, false, {}},
      {"game over decides nothing", {0, 1}, {1, 0}, 0, true, {event(1, kDefeated)}},
  };
  for (const Case& c : cases) {
    Game game(c.teams, 3);
    for (std::size_t p = 0; p < c.alive.size(); ++p) game.add_row(static_cast<std::int16_t>(p), 1, c.alive[p]);
    game.game_over = c.game_over;
    EXPECT_EQ(game.evaluate(0, {}, {}, c.options).events, c.events) << c.what;
  }

  // With no defeats reported the game ends only when no active player is left.
  Game left({0, 1}, 2);
  for (PlayerSlot& slot : left.players.slots) slot.flags = kSlotLeft;
  EXPECT_EQ(left.evaluate(0, {}, {}, kOptionNoDefeats).events,
            (std::vector<std::int32_t>{event(0, kStatus), event(0, kEnd)}));
}

TEST(Standings, ScoresByGameType) {
  struct Case {
    std::int16_t game_type;
    std::int32_t score;
  };
  for (const Case c : {Case{0, 5}, Case{1, 3}, Case{2, 3}, Case{5, 3}, Case{6, 3}, Case{7, 3}, Case{8, 3}, Case{13, 3},
                       Case{3, 2}, Case{4, 2}, Case{9, 115}, Case{14, 115}, Case{15, 145}, Case{10, 7}, Case{11, 7},
                       Case{12, 7}, Case{16, 7}}) {
    Game game({0, 1, 2}, 3);
    game.add_row(0, 1, 1).damage_dealt = 5;
    TeamScoreState& score = game.statistics.team_scores[0];
    score.captures = 2;
    score.held_time = 100;
    score.points = 7;
    game.evaluate(c.game_type, {3, 1, 0}, {}, kOptionHoldsWithoutUnits);
    EXPECT_EQ(game.standing_of(0).score, c.score) << c.game_type;
    EXPECT_EQ(game.statistics.team_scores[0].held_now, 3);
  }
}

TEST(Standings, HeldBestAndTimes) {
  Game game({0, 1}, 2);
  game.tick = 30;
  game.evaluate(1, {2, 0}, {}, kOptionHoldsWithoutUnits);
  const TeamScoreState& t = game.statistics.team_scores[0];
  EXPECT_EQ(t.held_best, 2);
  EXPECT_EQ(t.best_at, 30);
  EXPECT_EQ(t.last_at, 30);
  EXPECT_EQ(t.held_time, 15);
  game.tick = 45;
  game.evaluate(1, {1, 0}, {}, kOptionHoldsWithoutUnits);
  EXPECT_EQ(t.held_best, 2);
  EXPECT_EQ(t.best_at, 30);
  EXPECT_EQ(t.last_at, 30);
  EXPECT_EQ(t.held_time, 30);
  // An untimed state adds no hold time.
  game.game_state = 0;
  game.evaluate(1, {1, 0}, {}, kOptionHoldsWithoutUnits);
  EXPECT_EQ(t.held_time, 30);
  EXPECT_EQ(game.statistics.team_scores[1].held_time, 0);
}

TEST(Standings, TieBreaksByGameTypeAndDenseRanks) {
  struct Case {
    std::int16_t game_type;
    TeamScoreState first, second;  // of teams 0 and 1
    std::vector<std::int16_t> order;
    std::vector<std::int16_t> ranks;
  };
  TeamScoreState best_9;
  best_9.held_best = 5;
  best_9.best_at = 9;
  TeamScoreState best_4 = best_9;
  best_4.best_at = 4;
  TeamScoreState change_5;
  change_5.last_change = 5;
  TeamScoreState change_9;
  change_9.last_change = 9;
  TeamScoreState hold_5;
  hold_5.held_best = 5;
  TeamScoreState hold_3;
  hold_3.held_best = 3;
  TeamScoreState captured_50;
  captured_50.captured_at = 50;
  TeamScoreState captured_20;
  captured_20.captured_at = 20;
  const std::vector<Case> cases = {
      {0, best_9, best_4, {1, 0, 2}, {0, 1, 2}},          // earlier best first
      {1, change_5, change_9, {1, 0, 2}, {0, 1, 2}},      // later change first
      {3, change_5, change_9, {0, 1, 2}, {0, 1, 2}},      // earlier change first
      {7, hold_3, hold_5, {1, 0, 2}, {0, 1, 2}},          // higher best hold first
      {10, captured_50, captured_20, {1, 0, 2}, {0, 1, 2}},  // earlier capture first
      {9, captured_50, captured_20, {1, 0, 2}, {0, 0, 1}},   // no further key: a shared rank
  };
  for (const Case& c : cases) {
    Game game({0, 1, 2}, 3);
    game.statistics.team_scores[0] = c.first;
    game.statistics.team_scores[1] = c.second;
    // Team 2 scores lower in every type: it holds nothing, has no points and no damage.
    game.statistics.team_scores[2].held_best = -1;
    game.statistics.team_scores[2].points = -1;
    game.statistics.team_scores[2].held_time = -1;
    game.statistics.team_scores[2].captures = -1;
    game.add_row(2, 1, 1).damage_dealt = -1;
    game.evaluate(c.game_type, {1, 1, 0}, {}, kOptionHoldsWithoutUnits);
    EXPECT_EQ(game.standing_teams(), c.order) << c.game_type;
    EXPECT_EQ(game.ranks(), c.ranks) << c.game_type;
  }
}

TEST(Standings, TheWinnersTeamRanksFirst) {
  Game game({0, 1}, 2);
  game.statistics.team_scores[0].points = 10;
  game.winner = 1;
  const StandingsOutcome outcome = game.evaluate(11, {}, {std::vector<std::int32_t>{1, 1}}, kOptionHoldsWithoutUnits);
  EXPECT_EQ(outcome.winner, 1);
  EXPECT_EQ(game.standing_teams(), (std::vector<std::int16_t>{1, 0}));
  EXPECT_EQ(game.ranks(), (std::vector<std::int16_t>{0, 1}));
}

TEST(Standings, DecidedGamesAddTheirEndBonus) {
  struct Case {
    std::int16_t game_type;
    std::uint32_t options;
    std::int32_t score;
    std::int16_t points;
    std::int32_t held_time;
  };
  // Team 0 holds 2 objects, so every type adds 15 ticks of hold time first (type 15: 15 x 2).
  for (const Case c : {Case{9, 0, 15 + 40, 0, 15 + 40}, Case{10, 0, 6, 6, 15}, Case{12, 0, 9, 9, 15},
                       Case{12, kOptionNoCaptureEnd, 0, 0, 15}, Case{15, 0, 30 + 120, 0, 30 + 120},
                       Case{11, 0, 0, 0, 15}}) {
    Game game({0, 1}, 2);
    game.add_row(0, 1, 1);
    game.end_countdown = 40;
    game.neutral_count = 3;
    const std::vector<std::int32_t> counts = {6, 0};
    game.evaluate(c.game_type, {2, 0}, TeamCounts{counts, 0, 9}, c.options);
    const TeamScoreState& w = game.statistics.team_scores[0];
    EXPECT_EQ(game.standing_of(0).score, c.score) << c.game_type;
    EXPECT_EQ(w.points, c.points) << c.game_type;
    EXPECT_EQ(w.held_time, c.held_time) << c.game_type;
    const bool captured = c.game_type == 10 || (c.game_type == 12 && c.options == 0);
    EXPECT_EQ(w.captured_at, captured ? 90 : 0) << c.game_type;
  }
}

TEST(Standings, GameTypeEvents) {
  struct Case {
    std::int16_t game_type;
    std::uint8_t settled;
    std::vector<std::int16_t> held;
    std::vector<std::int32_t> counts;
    std::int32_t first_total, second_total;
    std::uint32_t options;
    std::vector<std::int32_t> events;  // after the two-teams event
  };
  const std::int32_t unsettled = kStatus | kEventNotSettled;
  const std::vector<Case> cases = {
      {1, 0, {0, 0}, {}, 0, 0, 0, {unsettled}},
      {2, 1, {0, 0}, {}, 0, 0, 0, {kStatus}},
      {3, 1, {0, 0}, {}, 0, 0, 0, {kStatus, event(0, kEventOneCaptureShort), event(0, kEnd)}},
      {5, 1, {2, 0}, {}, 0, 0, 0, {kStatus, event(1, kDefeated)}},
      {7, 1, {3, 1}, {}, 0, 0, 0, {kStatus, event(0, kStatus), event(0, kEnd)}},
      {8, 1, {3, 1}, {}, 0, 0, kOptionNoCaptureEnd, {kStatus}},
      {9, 1, {0, 0}, {}, 0, 0, 0, {}},
      {10, 1, {0, 0}, {}, 0, 0, 0, {event(0, kStatus), event(0, kEnd)}},
      {11, 1, {0, 0}, {4, 0}, 0, 0, 0, {event(1, kDefeated)}},
      {12, 1, {0, 0}, {}, 0, 0, 0, {event(0, kStatus), event(0, kEnd)}},
      {12, 1, {0, 0}, {}, 0, 1, 0, {}},
      {13, 1, {0, 0}, {}, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    Game game({0, 1}, 2);
    game.settled = c.settled;
    game.neutral_count = 3;
    game.scoring_teams = 3;
    game.statistics.team_scores[0].captures = 2;  // one short of the three owning teams
    game.statistics.team_scores[1].captures = 3;
    game.statistics.score_event_seen = 1;
    const StandingsOutcome outcome =
        game.evaluate(c.game_type, c.held, TeamCounts{c.counts, c.first_total, c.second_total},
                      c.options | kOptionHoldsWithoutUnits);
    std::vector<std::int32_t> expected = {event(0, kTwoLeft)};
    expected.insert(expected.end(), c.events.begin(), c.events.end());
    EXPECT_EQ(outcome.events, expected) << c.game_type;
  }
}

TEST(Standings, AFirstTotalMarksAScoringEventSeen) {
  Game game({0, 1}, 2);
  const std::vector<std::int32_t> counts = {1, 1};
  game.evaluate(10, {}, TeamCounts{counts, 2, 0}, kOptionHoldsWithoutUnits);
  EXPECT_EQ(game.statistics.score_event_seen, 1);
}

TEST(Standings, ALeftPlayersTallyGoesBackWithoutItsLivingUnits) {
  Game game({0, 0, 1}, 2);
  game.add_row(0, 1, 1);
  game.add_row(1, 2, 2).kills = 3;
  game.add_row(2, 1, 1);
  game.statistics.tallies = {PlayerTally{TallySums{0, 0, 3, 30, 1, 5, 6, 0}, 2, -1},
                             PlayerTally{TallySums{}, 0, -1}, PlayerTally{TallySums{}, 1, -1}};
  game.players.slots[2].flags = kSlotLeft;
  game.evaluate(0);
  const PlayerTally& left = game.tally_of(2);
  EXPECT_EQ(left.sums, (TallySums{0, 0, 0, 0, 0, 5, 6, 0}));
  EXPECT_EQ(game.tally_of(1).sums.kills, 3);
  EXPECT_EQ(game.standing_of(1).sums.kills, 5);
  EXPECT_EQ(game.statistics.tallies.size(), 3u);
}

TEST(Standings, FinalResults) {
  Game game({0, 1, 1, 2}, 3);
  game.players.slots[3].team = -1;  // started on team 2, now without a team
  game.statistics.standings = {TeamStanding{{}, 0, 1, 0}, TeamStanding{{}, 0, 0, 1}, TeamStanding{{}, 0, 2, 1}};
  game.statistics.tallies = {PlayerTally{TallySums{2, 0, 0, 0, 0, 3, 40, 0}, 1, -1},
                             PlayerTally{TallySums{1, 0, 0, 0, 0, 1, 10, 0}, 0, -1},
                             PlayerTally{TallySums{0, 0, 0, 0, 0, 2, 20, 0}, 2, 1},
                             PlayerTally{TallySums{5, 0, 0, 0, 0, 0, 0, 0}, 3, -1}};
  game.statistics.results[0].placing = 100;
  finish_statistics(game.statistics, game.players);
  const auto& r = game.statistics.results;
  ASSERT_EQ(r.size(), 4u);
  // Players 1 and 2 of the first team place 65536 each; player 0 at rank 1 gets 32768 + 100.
  EXPECT_EQ(r[0], (PlayerResult{65536, 2, 3, 40, 1, 1, 1, 0, 0, -1}));
  EXPECT_EQ(r[1], (PlayerResult{65536, 0, 2, 20, 2, 2, 1, 0, 0, 1}));
  EXPECT_EQ(r[2], (PlayerResult{32868, 1, 1, 10, 0, 0, 0, 1, 0, -1}));
  // Player 3 counts for its start team's place but gets no placing.
  EXPECT_EQ(r[3], (PlayerResult{0, 5, 0, 0, 3, 3, 0, 1, 0, -1}));
  EXPECT_EQ(game.statistics.finished, 1);
}

}  // namespace
}  // namespace tamarack::sim
