#include "tamarack/sim/players.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tamarack::sim {
namespace {

constexpr Colour kBlack{0, 0, 0, 0};
constexpr Colour kRed{0xFFFF, 0, 0, 0};
constexpr Colour kGreen{0, 0xFFFF, 0, 0};
constexpr Colour kBlue{0, 0, 0xFFFF, 0};
constexpr Colour kWhite{0xFFFF, 0xFFFF, 0xFFFF, 0};
constexpr std::array<Colour, 5> kDistinct = {kBlack, kRed, kGreen, kBlue, kWhite};

SetupPlayer player(std::int32_t id, std::uint8_t team = kNoTeamIndex, std::int32_t joined = -1,
                   std::uint8_t entry_flags = 0) {
  SetupPlayer p;
  p.player_id = id;
  p.team_index = team;
  p.joined_player = joined;
  p.entry_flags = entry_flags;
  p.colour = kDistinct[static_cast<std::size_t>(id) % kDistinct.size()];
  p.second_colour = Colour{1, 2, 3, 4};
  p.name[0] = static_cast<std::uint8_t>('a' + id % 26);
  return p;
}

// A world generator of its own for each test.
struct SetupGenerator {
  explicit SetupGenerator(std::uint32_t seed) : state(seed) {}
  EngineRng rng() { return EngineRng(state, counts, total); }
  std::uint32_t state;
  DrawCounts counts;
  std::uint64_t total = 0;
};

struct SetupRun {
  SetupCopy setup;
  EngineResult<PlayersRecord> record;
  std::vector<RngTraceEntry> trace;
};

SetupRun run_setup(SetupCopy setup, std::uint32_t team_count, SetupGenerator& generator, std::uint32_t reserved_mask = 0,
                   std::int32_t reserved_count = 0, std::int32_t version = 1852) {
  SetupRun run{std::move(setup), std::unexpected(EngineError{}), {}};
  run.trace = rng_trace_capture([&] {
    run.record = initialize_players_for_new_map(run.setup, team_count, reserved_mask, reserved_count, version,
                                                generator.rng());
  });
  return run;
}

std::vector<RngTraceEntry> expected_trace(std::uint32_t state, std::initializer_list<std::uint32_t> sites) {
  std::vector<RngTraceEntry> out;
  for (const std::uint32_t site : sites) {
    out.push_back({site, state});
    state = rng_step(state);
  }
  return out;
}

std::vector<std::int32_t> joined_of(const SetupCopy& setup) {
  std::vector<std::int32_t> out;
  for (const SetupPlayer& p : setup.players) out.push_back(p.joined_player);
  return out;
}

std::vector<std::int8_t> teams_of(const PlayersRecord& record) {
  std::vector<std::int8_t> out;
  for (const PlayerSlot& s : record.slots) out.push_back(s.team);
  return out;
}

TEST(PlayerSetup, GameplayBelow1812IsRefusedInHex) {
  SetupGenerator g(1);
  SetupCopy setup;
  setup.players = {player(0)};
  const SetupRun run = run_setup(setup, 2, g, 0, 0, 1811);
  ASSERT_FALSE(run.record);
  EXPECT_EQ(run.record.error(), (EngineError{"initialize_players_for_new_map for gameplay 0x713", 172}));
  EXPECT_TRUE(run.trace.empty());
}

TEST(PlayerSetup, RequestedTeamsThenSeedDrawsMovingUpToAFreeTeam) {
  // 0 + 3 free players fit 4 sides: no balancing draw. Player 1 asks for none: the seed draw
  // (team seed 0 stands for 0xFDED) gives 28109 mod 4 = 1, taken by player 0, so it moves up to
  // 2; player 2 asks for 2 and moves up to 3.
  SetupGenerator g(12345);
  SetupCopy setup;
  setup.players = {player(0, 1), player(1), player(2, 2)};
  const SetupRun run = run_setup(setup, 4, g);
  ASSERT_TRUE(run.record) << run.record.error();
  EXPECT_EQ(teams_of(*run.record), (std::vector<std::int8_t>{1, 2, 3}));
  EXPECT_EQ(run.trace, expected_trace(0xFDED, {173}));
  EXPECT_EQ(g.total, 0u);  // the seed draw has counts of its own
  EXPECT_EQ(run.record->teams_in_use, 3u);
  EXPECT_EQ(run.record->teams[0], (TeamEntry{}));
  EXPECT_EQ(run.record->teams[2].captain, 1);
  EXPECT_EQ(run.record->teams[2].members, 1);
  for (const PlayerSlot& s : run.record->slots) EXPECT_EQ(s.start_team, s.team);
  EXPECT_TRUE(run.record->unplaced_players.empty());
  ASSERT_EQ(run.record->names.size(), 3u);
  EXPECT_EQ(run.record->names[2][0], 'c');
}

TEST(PlayerSetup, ATeamPastTheMapStartsItsSearchAtTeamZero) {
  SetupGenerator g(5);
  SetupCopy setup;
  setup.players = {player(0, 7)};
  const SetupRun run = run_setup(setup, 3, g);
  ASSERT_TRUE(run.record);
  EXPECT_EQ(run.record->slots[0].team, 0);
}

TEST(PlayerSetup, BalancingDrawsFormSidesUpToTheTeamCount) {
  // Five free players, two teams: two draws at 418 make leaders 2 and 0, then pairs of draws at
  // 419 and 420 join 3 to 2, 4 to 0 and 1 to 0.
  SetupGenerator g(12345);
  SetupCopy setup;
  for (std::int32_t i = 0; i < 5; ++i) setup.players.push_back(player(i));
  const SetupRun run = run_setup(setup, 2, g);
  ASSERT_TRUE(run.record) << run.record.error();
  const auto world = expected_trace(12345, {418, 418, 419, 420, 419, 420, 419, 420});
  auto expected = world;
  for (const auto& e : expected_trace(0xFDED, {173, 173})) expected.push_back(e);
  EXPECT_EQ(run.trace, expected);
  EXPECT_EQ(g.counts.count(418), 2u);
  EXPECT_EQ(g.counts.count(419), 3u);
  EXPECT_EQ(joined_of(run.setup), (std::vector<std::int32_t>{0, 0, 2, 2, 0}));
  // Leaders draw their teams from the seed: 0 gets 28109 mod 2 = 1, 2 gets 31248 mod 2 = 0.
  EXPECT_EQ(teams_of(*run.record), (std::vector<std::int8_t>{1, 1, 0, 0, 1}));
  EXPECT_EQ(run.record->teams[1], (TeamEntry{0, 0, 3, 0}));
  EXPECT_EQ(run.record->teams[0], (TeamEntry{0, 2, 2, 0}));
  // Joined players wear their leader's colour over their own.
  EXPECT_EQ(run.setup.players[1].colour, kBlack);
  EXPECT_EQ(run.setup.players[1].second_colour, kRed);
  EXPECT_EQ(run.record->colours[3], (PlayerColours{kGreen, kBlue}));
  EXPECT_EQ(run.record->colours[2], (PlayerColours{kGreen, Colour{1, 2, 3, 4}}));
}

TEST(PlayerSetup, ALeaderLeftAloneByBalancingBecomesFree) {
  // One lone self-led player and a team limit of 2 on 3 teams: the sides already fit, and the
  // leader of a side of one becomes free again (its joined player -1).
  SetupGenerator g(1);
  SetupCopy setup;
  setup.players = {player(0, 0, 0), player(1, 1)};
  setup.team_limit = 2;
  const SetupRun run = run_setup(setup, 3, g);
  ASSERT_TRUE(run.record);
  EXPECT_EQ(joined_of(run.setup), (std::vector<std::int32_t>{-1, -1}));
  EXPECT_EQ(teams_of(*run.record), (std::vector<std::int8_t>{0, 1}));
}

TEST(PlayerSetup, TooManyGroupsLoseTheSmallest) {
  // Groups of 2, 1 and 2 players and a side limit of 2: the group of one (player 2) dissolves;
  // then a draw at 419 and one at 420 put it into one of the two smallest groups.
  SetupGenerator g(12345);
  SetupCopy setup;
  setup.players = {player(0, kNoTeamIndex, 0), player(1, kNoTeamIndex, 0), player(2, kNoTeamIndex, 2),
                   player(3, kNoTeamIndex, 3), player(4, kNoTeamIndex, 3)};
  setup.team_limit = 2;
  const SetupRun run = run_setup(setup, 4, g, 0, 0);
  ASSERT_TRUE(run.record);
  const auto world = expected_trace(12345, {419, 420});
  ASSERT_GE(run.trace.size(), 2u);
  EXPECT_EQ(std::vector<RngTraceEntry>(run.trace.begin(), run.trace.begin() + 2), world);
  // 1337 mod 1 picks player 2; 1084 mod 2 = 0 picks leader 0.
  EXPECT_EQ(joined_of(run.setup), (std::vector<std::int32_t>{0, 0, 0, 3, 3}));
}

TEST(PlayerSetup, MoreThanSixteenPlayersBalanceWithoutReachingPastTheCounts) {
  SetupGenerator g(99);
  SetupCopy setup;
  for (std::int32_t i = 0; i < 20; ++i) setup.players.push_back(player(i));
  const SetupRun run = run_setup(setup, 2, g);
  ASSERT_TRUE(run.record);
  for (const PlayerSlot& s : run.record->slots) EXPECT_TRUE(s.team == 0 || s.team == 1);
  EXPECT_EQ(run.record->teams[0].members + run.record->teams[1].members, 20);
}

TEST(PlayerSetup, TwoSideRuleJoinsAllButTwoToADrawnPlayer) {
  // Flags 0x82: a draw at 360 (1337 mod 3 = 2) picks player 2, which players 0 to 2 join.
  SetupGenerator g(12345);
  SetupCopy setup;
  for (std::uint8_t i = 0; i < 5; ++i) setup.players.push_back(player(10 + i, i));
  setup.player_flags = 0x82;
  const SetupRun run = run_setup(setup, 5, g);
  ASSERT_TRUE(run.record);
  EXPECT_EQ(run.trace, expected_trace(12345, {360}));
  EXPECT_EQ(joined_of(run.setup), (std::vector<std::int32_t>{12, 12, 12, -1, -1}));
  EXPECT_EQ(teams_of(*run.record), (std::vector<std::int8_t>{2, 2, 2, 3, 4}));
  EXPECT_EQ(run.record->teams[2].members, 3);
  EXPECT_EQ(run.record->teams[2].captain, 2);
  EXPECT_EQ(run.record->teams_in_use, 3u);

  // With 0x800000 as well, nothing is drawn.
  SetupGenerator h(12345);
  setup.player_flags = 0x800082;
  const SetupRun free_sides = run_setup(setup, 5, h);
  EXPECT_TRUE(free_sides.trace.empty());
}

TEST(PlayerSetup, WatchersMoveToTheEndWithTheLocalIndex) {
  // Player 1 watches and player 3 joined it: both go behind the others, their joins dropped.
  for (const std::int32_t version : {1830, 1852}) {
    SetupGenerator g(3);
    SetupCopy setup;
    setup.players = {player(0, 0), player(1, 1, -1, kEntryWatches), player(2, 2), player(3, 3, 1), player(4, 4)};
    setup.player_flags = 0x80;
    setup.local_player = 4;
    const SetupRun run = run_setup(setup, 5, g, 0, 0, version);
    ASSERT_TRUE(run.record);
    std::vector<std::int32_t> ids;
    for (const SetupPlayer& p : run.setup.players) ids.push_back(p.player_id);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{0, 2, 4, 3, 1}));
    EXPECT_EQ(run.setup.local_player, 2);  // player 4 now stands third
    EXPECT_EQ(joined_of(run.setup), (std::vector<std::int32_t>{-1, -1, -1, -1, -1}));
    const std::uint8_t watcher_flags = version < 1842 ? 0x44 : 0x40;
    EXPECT_EQ(run.record->slots[3].flags, watcher_flags);
    EXPECT_EQ(run.record->slots[4].flags, watcher_flags | kEntryWatches);
    EXPECT_EQ(teams_of(*run.record), (std::vector<std::int8_t>{0, 2, 4, -1, -1}));
    // A player that does not play keeps the team it asked for as its start team.
    EXPECT_EQ(run.record->slots[3].start_team, 3);
    EXPECT_EQ(run.record->teams_in_use, 3u);
  }

  // The local player who is moved itself loses its index.
  SetupGenerator g(3);
  SetupCopy setup;
  setup.players = {player(0, 0), player(1, 1, -1, kEntryWatches), player(2, 2)};
  setup.player_flags = 0x80;
  setup.local_player = 1;
  const SetupRun run = run_setup(setup, 3, g);
  EXPECT_EQ(run.setup.local_player, -1);
}

TEST(PlayerSetup, PlayersJoiningTheOnlyWatcherPlayWhenAllButTwoWouldWatch) {
  SetupGenerator g(3);
  SetupCopy setup;
  setup.players = {player(0, 0), player(1, 1), player(9, 2, -1, kEntryWatches), player(3, 3, 9), player(4, 4, 9)};
  setup.player_flags = 0x800080;
  const SetupRun run = run_setup(setup, 5, g);
  ASSERT_TRUE(run.record);
  EXPECT_EQ(run.setup.player_flags, 0x82u);
  std::vector<std::int32_t> ids;
  for (const SetupPlayer& p : run.setup.players) ids.push_back(p.player_id);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{0, 1, 3, 4, 9}));
  // The flags now ask for two sides: a draw at 360 (15547 mod 2 = 1) gives player 1 the first two.
  EXPECT_EQ(run.trace, expected_trace(3, {360}));
  EXPECT_EQ(teams_of(*run.record), (std::vector<std::int8_t>{1, 1, 3, 4, -1}));
}

TEST(PlayerSetup, CloseColoursOfSeparateSidesArePulledApart) {
  SetupGenerator g(1);
  SetupCopy setup;
  setup.players = {player(0, 0), player(3, 1)};
  setup.players[0].colour = Colour{0x1000, 0x1000, 0x1000, 7};
  setup.players[1].colour = Colour{0x1100, 0x0F00, 0x1000, 7};
  setup.player_flags = 0x80;
  const SetupRun run = run_setup(setup, 2, g);
  ASSERT_TRUE(run.record);
  // The later player takes palette entry 46 x 3 mod 20 = 18; the earlier keeps its colour.
  EXPECT_EQ(run.setup.players[0].colour, (Colour{0x1000, 0x1000, 0x1000, 7}));
  EXPECT_EQ(run.setup.players[1].colour, kSeparationPalette[18]);
  EXPECT_EQ(run.record->colours[1].colour, kSeparationPalette[18]);

  // When entry 18 is still close to the other colour, the next entry follows.
  SetupCopy same = setup;
  same.players[0].colour = kSeparationPalette[18];
  same.players[1].colour = kSeparationPalette[18];
  const SetupRun again = run_setup(same, 2, g);
  EXPECT_EQ(again.setup.players[1].colour, kSeparationPalette[19]);
}

TEST(PlayerSetup, ASideShowsItsLeadersColourOverEachMembersOwn) {
  // Player 0 names itself and 1 to 4 join it: one side of five fits two teams, nothing is drawn.
  SetupGenerator g(1);
  SetupCopy setup;
  setup.players = {player(0, 1, 0), player(1, 0, 0), player(2, 0, 0), player(3, 0, 0), player(4, 0, 0)};
  const SetupRun run = run_setup(setup, 2, g);
  ASSERT_TRUE(run.record);
  EXPECT_TRUE(run.trace.empty());
  EXPECT_EQ(teams_of(*run.record), (std::vector<std::int8_t>{1, 1, 1, 1, 1}));
  EXPECT_EQ(run.record->teams[1].members, 5);
  EXPECT_EQ(run.record->teams_in_use, 1u);
  for (std::size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(run.setup.players[i].colour, kBlack);
    EXPECT_EQ(run.setup.players[i].second_colour, kDistinct[i]);
    EXPECT_EQ(run.record->colours[i], (PlayerColours{kBlack, kDistinct[i]}));
  }
}

TEST(PlayerSetup, ColourModeSlotsTakeTheirTeamsFirstColoursFrom1842) {
  SetupCopy setup;
  setup.players = {player(0, 1), player(1, 1)};
  setup.players[1].colour_mode = 1;
  setup.player_flags = 0x80;
  for (const auto& [version, expected] : {std::pair{1852, kBlack}, std::pair{1830, kRed}}) {
    SetupGenerator g(1);
    const SetupRun run = run_setup(setup, 3, g, 0, 0, version);
    ASSERT_TRUE(run.record);
    EXPECT_EQ(run.record->colours[1].colour, expected) << version;
  }
}

TEST(PlayerSetup, ReservedTeamsAreNeverTaken) {
  // Team 1 is reserved: the player asking for it has none and draws 28109 mod 3 = 2.
  SetupGenerator g(1);
  SetupCopy setup;
  setup.players = {player(0, 1), player(1, 0)};
  setup.player_flags = 0x80;
  const SetupRun run = run_setup(setup, 3, g, 0b010, 1);
  ASSERT_TRUE(run.record);
  EXPECT_EQ(teams_of(*run.record), (std::vector<std::int8_t>{2, 0}));

  // Every team reserved while the count allows teams: nobody is placed.
  SetupGenerator h(1);
  const SetupRun none = run_setup(setup, 2, h, 0b11, 0);
  ASSERT_TRUE(none.record);
  EXPECT_EQ(teams_of(*none.record), (std::vector<std::int8_t>{-1, -1}));
  EXPECT_EQ(none.record->unplaced_players, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(none.record->teams_in_use, 0u);

  // No team left after the reservations: no player takes a team, and none is unplaced.
  SetupGenerator k(1);
  const SetupRun no_teams = run_setup(setup, 2, k, 0b11, 2);
  ASSERT_TRUE(no_teams.record);
  EXPECT_EQ(teams_of(*no_teams.record), (std::vector<std::int8_t>{-1, -1}));
  EXPECT_TRUE(no_teams.record->unplaced_players.empty());
  EXPECT_TRUE(no_teams.trace.empty());
}

TEST(PlayerSetup, UnplacedPlayersWhenTeamsRunOut) {
  SetupGenerator g(1);
  SetupCopy setup;
  setup.players = {player(0, 0), player(1, 0), player(2, 0)};
  setup.player_flags = 0x80;
  const SetupRun run = run_setup(setup, 2, g);
  ASSERT_TRUE(run.record);
  EXPECT_EQ(teams_of(*run.record), (std::vector<std::int8_t>{0, 1, -1}));
  EXPECT_EQ(run.record->unplaced_players, (std::vector<std::uint64_t>{2}));
  EXPECT_TRUE(id_list_contains(*run.record, 2));
  EXPECT_FALSE(id_list_contains(*run.record, 1));
  EXPECT_FALSE(id_list_contains(*run.record, 0x8002));
}

TEST(PlayerQueries, AllianceMatrix) {
  AllianceMatrixCopy m;
  m.team_count = 4;
  m.rows[0] = 0b0100;  // team 0 counts team 2 as allied
  struct Case {
    std::int16_t a, b;
    bool allied;
  };
  for (const Case c : {Case{20, 20, true}, Case{-1, -1, true}, Case{0, 16, false}, Case{0, 2, true}, Case{2, 0, false},
                       Case{0, 1, false}, Case{-1, 2, false}, Case{0, 4, false}}) {
    EXPECT_EQ(alliance_matrix_allied(m, c.a, c.b), c.allied) << c.a << "," << c.b;
  }
  m.team_count = 2;
  EXPECT_FALSE(alliance_matrix_allied(m, 0, 2));
}

EngineWorld world_with_slots(std::vector<std::int8_t> teams) {
  EngineWorld engine = empty_engine_world();
  for (const std::int8_t t : teams) engine.players_record.slots.push_back(PlayerSlot{0, 0, 0, t, t});
  engine.players_record.teams.resize(4);
  return engine;
}

TEST(PlayerQueries, LocalTeamAndTeamMates) {
  SimWorld world = new_sim_world(1);
  world.engine = world_with_slots({0, 1, 0, 0, -1});
  world.engine.local_player = 2;
  EXPECT_EQ(local_player_team(world.engine), 0);
  EXPECT_EQ(players_on_local_team(world), (std::vector<std::uint16_t>{0, 3}));

  world.engine.local_player = 9;  // no such slot
  EXPECT_EQ(local_player_team(world.engine), 0);
  EXPECT_EQ(players_on_local_team(world), (std::vector<std::uint16_t>{0, 2, 3}));
  world.engine.game_mode = 1;
  EXPECT_EQ(local_player_team(world.engine), -1);
  EXPECT_EQ(players_on_local_team(world), (std::vector<std::uint16_t>{4}));
}

TEST(PlayerQueries, MonstersAreFriendly) {
  EngineWorld engine = world_with_slots({});
  engine.definitions.resize(2);
  engine.definitions[1].monster_class = 5;
  const auto add = [&](std::int16_t team, std::uint64_t definition, std::uint32_t flags2) {
    Monster m;
    m.id = static_cast<std::uint16_t>(engine.monsters.size() + 1);
    m.team = team;
    m.definition_index = definition;
    m.flags2 = flags2;
    engine.monsters.push_back(m);
  };
  add(0, 0, 0);       // 0
  add(0, 0, 0);       // 1
  add(1, 0, 0);       // 2
  add(0, 1, 0);       // 3: class 5
  add(0, 0, 0x4000);  // 4
  add(2, 0, 0);       // 5
  engine.alliances[1] = 0b0001;  // team 1 counts team 0 as allied
  EXPECT_TRUE(monsters_are_friendly(engine, 0, 1));
  EXPECT_FALSE(monsters_are_friendly(engine, 0, 3));
  EXPECT_FALSE(monsters_are_friendly(engine, 3, 3));
  EXPECT_FALSE(monsters_are_friendly(engine, 4, 0));
  EXPECT_TRUE(monsters_are_friendly(engine, 2, 0));
  EXPECT_FALSE(monsters_are_friendly(engine, 0, 2));
  EXPECT_FALSE(monsters_are_friendly(engine, 5, 0));
  EXPECT_TRUE(teams_are_allied(engine, 1, 0));
}

TEST(PlayerQueries, PendingEndCodeNeedsAControlQueue) {
  SimWorld world = new_sim_world(1);
  world.engine.outcome_guard = 6;
  EXPECT_EQ(pending_end_code(world), 0);
  world.control_queue.emplace();
  EXPECT_EQ(pending_end_code(world), 6);
}

std::vector<std::uint8_t> colour_table(std::uint32_t count, std::uint32_t offset, std::size_t size) {
  std::vector<std::uint8_t> t(size, 0);
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) t[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  if (size >= 84) put32(80, count);
  if (size >= 88) put32(84, offset);
  for (std::size_t r = 0; 320 + offset + 128 * r + 106 <= size; ++r) {
    t[320 + offset + 128 * r + 104] = 0x12;
    t[320 + offset + 128 * r + 105] = static_cast<std::uint8_t>(r);
  }
  return t;
}

TEST(PlayerQueries, ColourTableFlags) {
  EXPECT_EQ(colour_table_flags(colour_table(3, 0, 320 + 3 * 128)), (std::vector<std::uint16_t>{0x1200, 0x1201, 0x1202}));
  EXPECT_EQ(colour_table_flags(colour_table(3, 16, 320 + 16 + 128 + 110)), (std::vector<std::uint16_t>{0x1200, 0x1201}));
  EXPECT_TRUE(colour_table_flags(colour_table(0x80000003u, 0, 1000)).empty());
  // An offset with its top bit set counts as 0.
  EXPECT_EQ(colour_table_flags(colour_table(1, 0x80000000u, 1000)).size(), 1u);
  EXPECT_TRUE(colour_table_flags(colour_table(1, 0, 83)).empty());
}

// A 'core' tag naming a collection with `records` remap records of eight items each.
std::vector<std::uint8_t> players_core_tag(std::int16_t records, std::size_t size, std::uint8_t byte_339) {
  std::vector<std::uint8_t> t(size, 0);
  t[0] = 'c';
  t[1] = 'o';
  t[2] = 'l';
  t[3] = '1';
  t[4] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(records) >> 8);
  t[5] = static_cast<std::uint8_t>(records);
  if (size > 339) t[339] = byte_339;
  return t;
}

void set_item_flags(std::vector<std::uint8_t>& core, std::size_t record, std::size_t item, std::uint16_t flags) {
  const std::size_t at = 8 + 64 * record + 8 * item + 6;
  core[at] = static_cast<std::uint8_t>(flags >> 8);
  core[at + 1] = static_cast<std::uint8_t>(flags);
}

TEST(PlayerQueries, NeedsColourRemap) {
  constexpr Colour keep{0, 0, 0, 0x4};
  constexpr Colour plain{0, 0, 0, 0};
  std::vector<std::uint8_t> core = players_core_tag(1, 400, 2);
  for (std::size_t j = 0; j < 8; ++j) set_item_flags(core, 0, j, 0x4);  // every item keeps its colours
  set_item_flags(core, 0, 1, 0);
  struct Case {
    std::vector<std::uint16_t> flags;
    Colour first, second;
    bool remap;
  };
  const std::vector<Case> cases = {
      {{0, 0x1}, plain, plain, true},    // neither keeps: 0x1 or 0x2 matches
      {{0, 0x2}, plain, plain, true},
      {{0x3, 0}, plain, plain, false},   // item 0 keeps its colours
      {{0, 0x1}, keep, plain, false},    // the first colour keeps: only 0x2 matches
      {{0, 0x2}, keep, plain, true},
      {{0, 0x2}, plain, keep, false},    // the second keeps: only 0x1 matches
      {{0, 0x1}, plain, keep, true},
      {{0, 0x3}, keep, keep, false},
      {{0}, plain, plain, false},        // no entry for item 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(needs_colour_remap(core, c.flags, PlayerColours{c.first, c.second}), c.remap);
  }
  // A match answers by the tag's byte 339 (even) and length (at least 340).
  core[339] = 3;
  EXPECT_FALSE(needs_colour_remap(core, std::vector<std::uint16_t>{0, 1}, PlayerColours{}));
  std::vector<std::uint8_t> short_core = players_core_tag(1, 339, 0);
  EXPECT_FALSE(needs_colour_remap(short_core, std::vector<std::uint16_t>{1}, PlayerColours{}));
  // No remap record, or a tag that does not decode.
  EXPECT_FALSE(needs_colour_remap(players_core_tag(0, 400, 2), std::vector<std::uint16_t>{1}, PlayerColours{}));
  EXPECT_FALSE(needs_colour_remap(std::vector<std::uint8_t>(5, 1), std::vector<std::uint16_t>{1}, PlayerColours{}));
  // Records past the fifth are not looked at.
  std::vector<std::uint8_t> six = players_core_tag(6, 400, 2);
  for (std::size_t r = 0; r < 5; ++r) {
    for (std::size_t j = 0; j < 8; ++j) set_item_flags(six, r, j, 0x4);
  }
  EXPECT_FALSE(needs_colour_remap(six, std::vector<std::uint16_t>{1}, PlayerColours{}));
}

}  // namespace
}  // namespace tamarack::sim
