#include "map_action_fixture.hpp"
#include "tamarack/sim/command_execution.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "sim_world_fixture.hpp"
#include "tamarack/sim/decoded_command.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/network_control.hpp"
#include "tamarack/sim/saved_game_players.hpp"
#include "tamarack/sim/terrain_copies.hpp"
#include "tamarack/sim/terrain_snapshot.hpp"

namespace tamarack::sim {
namespace {

SimWorld executor_world() {
  SimWorld world = new_sim_world(77);
  world.engine_error.reset();
  world.engine.game_state = 1;
  return world;
}

DecodedCommand name_command(std::uint32_t tick, std::uint8_t player, std::vector<std::uint16_t> words) {
  std::vector<std::uint8_t> raw;
  for (const std::uint16_t w : words) common::append_be(raw, w);
  return decode_command(tick, player, kSetupWordsKind, raw);
}

DecodedCommand wire_command(std::uint32_t tick, std::uint8_t player, std::uint8_t kind, std::vector<std::uint8_t> raw = {}) {
  return undecoded_command(tick, player, kind, std::move(raw));
}

void add_slots(SimWorld& world, std::vector<std::int32_t> ids) {
  for (const std::int32_t id : ids) {
    world.engine.players_record.slots.push_back(PlayerSlot{id, 0x01, 0, 0, 0});
    world.engine.players_record.colours.emplace_back();
  }
}

TEST(CommandExecution, DueTicksRunOldestFirstAndLateOnesAreReportedFirst) {
  SimWorld world = executor_world();
  add_slots(world, {0});
  world.tick = 12;
  world.rng_state = 0x1234;
  world.scheduled_commands[12].push_back(name_command(12, 0, {'b'}));
  world.scheduled_commands[10].push_back(name_command(10, 0, {'a'}));
  world.scheduled_commands[13].push_back(name_command(13, 0, {'c'}));

  EXPECT_EQ(execute_commands(world, 12), 2u);

  ASSERT_EQ(world.scheduled_commands.size(), 1u);
  EXPECT_EQ(world.scheduled_commands.begin()->first, 13u);
  EXPECT_EQ(world.late_commands, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{10, 12}}));
  ASSERT_EQ(world.out_of_sync_reports.size(), 1u);
  EXPECT_EQ(world.out_of_sync_reports[0].line, kLateCommandLine);
  EXPECT_EQ(world.out_of_sync_reports[0].source_file, "Gald2Code/monster_commands.c");
  EXPECT_EQ(world.out_of_sync_reports[0].tick, 12u);
  EXPECT_NE(world.engine.world_flags & kWorldOutOfSync, 0u);
  // The late command ran all the same, before the one of tick 12 replaced its name.
  ASSERT_EQ(world.engine.players_record.announced_names.size(), 1u);
  EXPECT_EQ(world.engine.players_record.announced_names[0].name[0], 'b');
}

TEST(CommandExecution, WireKindsOutsideTheHandlers) {
  struct Case {
    std::uint8_t wire;
    std::uint64_t counted;
    std::optional<EngineError> error;
  };
  const Case cases[] = {
      {23, 0, std::nullopt},
      {24, 0, std::nullopt},
      {21, 1, std::nullopt},
      {28, 1, std::nullopt},
      {19, 1, EngineError{"execute_monster_commands: type 19 (sub_503490) command 19", 76}},
      {20, 1, EngineError{"execute_monster_commands: type 20 (sub_502ed0) command 20", 77}},
      {5, 1, EngineError{"execute_monster_commands: an undecoded command 5", 78}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.wire));
    SimWorld world = executor_world();
    world.scheduled_commands[3].push_back(wire_command(3, 0xFF, c.wire));
    EXPECT_EQ(execute_commands(world, 3), c.counted);
    EXPECT_EQ(world.engine_error, c.error);
  }
}

TEST(CommandExecution, OnlyTheFirstErrorIsKept) {
  SimWorld world = executor_world();
  world.scheduled_commands[3].push_back(wire_command(3, 0xFF, 19));
  world.scheduled_commands[3].push_back(wire_command(3, 0xFF, 20));
  EXPECT_EQ(execute_commands(world, 3), 2u);
  ASSERT_TRUE(world.engine_error);
  EXPECT_EQ(world.engine_error->site, 76u);
}

TEST(CommandExecution, ThePlayerByteIsAnIdFromGameplayVersion1842) {
  struct Case {
    std::int32_t version;
    bool runs;
  };
  for (const Case c : {Case{1700, false}, Case{1841, false}, Case{1842, true}}) {
    SCOPED_TRACE(c.version);
    SimWorld world = executor_world();
    world.engine.gameplay_version = c.version;
    add_slots(world, {9, 8, 5});
    world.scheduled_commands[1].push_back(name_command(1, 5, {'x'}));
    EXPECT_EQ(execute_commands(world, 1), 1u);
    const auto& names = world.engine.players_record.announced_names;
    ASSERT_EQ(names.size(), c.runs ? 1u : 0u);
    if (c.runs) {
      EXPECT_EQ(names[0].player, 2u);
    }
  }
}

TEST(CommandExecution, TheOrderLockDropsOrdersButNotNames) {
  SimWorld world = executor_world();
  world.engine.game_state = 0;
  add_slots(world, {0});
  DecodedCommand movement;
  movement.tick = 4;
  movement.kind = kMovementKind;
  movement.raw_kind = kMovementKind;
  movement.payload = TypedPayload{kMovementKind, MovementPayload{{1}, {CommandPoint{512, 512, {}}}, {}}};
  world.scheduled_commands[4].push_back(movement);
  world.scheduled_commands[4].push_back(decode_command(4, 0, 8, {}));
  world.scheduled_commands[4].push_back(name_command(4, 0, {'n'}));
  EXPECT_EQ(execute_commands(world, 4), 3u);
  EXPECT_FALSE(world.engine_error);
  EXPECT_EQ(world.engine.players_record.announced_names.size(), 1u);
}

TEST(CommandExecution, ASyncCheckReportsOnlyTheFirstDisagreement) {
  struct Case {
    std::uint32_t tick;
    std::uint32_t state;
    bool earlier_report;
    bool reported;
  };
  const Case cases[] = {
      {512, 0xBEEF, false, true},
      {512, 0xCAFE, false, false},  // the same state
      {1024, 0xBEEF, false, false},  // another sample
      {512, 0xBEEF, true, false},
  };
  for (const Case& c : cases) {
    SimWorld world = executor_world();
    world.rng_checkpoint = RngCheckpoint{0xCAFE, 512};
    if (c.earlier_report) world.out_of_sync_reports.push_back(OutOfSyncReport{"other", 1, 0, 0});
    std::vector<std::uint8_t> raw(4, 0);
    common::append_be(raw, c.state);
    common::append_be(raw, c.tick);
    world.scheduled_commands[600].push_back(decode_command(600, 0xFF, kSyncCheckKind, raw));
    EXPECT_EQ(execute_commands(world, 600), 1u);
    const bool reported = !world.out_of_sync_reports.empty() && world.out_of_sync_reports.back().line == kSyncCheckLine;
    EXPECT_EQ(reported, c.reported) << c.tick << " " << c.state;
  }
}

TEST(CommandExecution, APlayerNameIsCutToTwentyUnitsAndReplacesTheOldOne) {
  SimWorld world = executor_world();
  add_slots(world, {0, 1});
  std::vector<std::uint16_t> long_name(25, 'z');
  world.scheduled_commands[1].push_back(name_command(1, 1, {'a', 'b'}));
  world.scheduled_commands[1].push_back(name_command(1, 0, long_name));
  world.scheduled_commands[2].push_back(name_command(2, 1, {'c'}));
  execute_commands(world, 2);
  const auto& names = world.engine.players_record.announced_names;
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].player, 1u);
  EXPECT_EQ(names[0].name[0], 'c');
  EXPECT_EQ(names[0].name[1], 0u);
  EXPECT_EQ(names[1].name[19], 'z');
}

TEST(CommandExecution, RawUnitListsArePaddedWithIdZero) {
  const std::vector<std::uint8_t> claims_four = {0xAA, 0xBB, 0, 4, 0, 7, 0x12, 0x34};
  EXPECT_EQ(read_raw_unit_ids(claims_four, 2), (std::vector<std::uint16_t>{7, 0x1234, 0, 0}));
  const std::vector<std::uint8_t> negative = {0xFF, 0xFE, 0, 1};
  EXPECT_TRUE(read_raw_unit_ids(negative, 0).empty());
  EXPECT_TRUE(read_raw_unit_ids({}, 4).empty());
}

TEST(CommandExecution, TraceLinesNameTheUnitsByIdAndTheFlagsInHex) {
  EngineWorld engine;
  engine.monsters.resize(3);
  engine.monsters[1].id = 41;
  engine.monsters[2].id = 42;
  EXPECT_EQ(command_trace_line(engine, 7, CommandTraceEntry{1, 0x40, 2}), "T t=7 a=41 flags=0x40 target=42");
  EXPECT_EQ(command_trace_line(engine, 7, CommandTraceEntry{-1, 0, 0x8000}), "T t=7 a=-1 flags=0x0 target=-1");
}

TEST(CommandExecution, TheTraceFlagIsClearedAfterEachCommand) {
  SimWorld world = executor_world();
  add_slots(world, {0});
  world.movement_trace = std::make_shared<std::vector<std::string>>();
  world.command_trace.push_back(CommandTraceEntry{});  // left over: emptied before the command runs
  world.scheduled_commands[1].push_back(name_command(1, 0, {'a'}));
  execute_commands(world, 1);
  EXPECT_EQ(world.movement_trace_enabled, 0);
  EXPECT_TRUE(world.command_trace.empty());
  EXPECT_TRUE(world.movement_trace->empty());
}

std::vector<std::uint8_t> arrival_payload(std::int32_t id, std::int16_t team) {
  std::vector<std::uint8_t> raw(96, 0);
  common::store_be(raw.data(), id);
  common::store_be(raw.data() + 4, team);
  for (std::size_t i = 0; i < 8; ++i) common::store_be(raw.data() + 80 + 2 * i, static_cast<std::uint16_t>(0x100 + i));
  return raw;
}

TEST(CommandExecution, AnArrivingPlayerTakesANewSlotOrTheOneItLeft) {
  SimWorld world = executor_world();
  world.engine.players_record.teams.resize(3);
  world.engine.players_record.teams[1].captain = -1;
  world.engine.players_record.teams[2].captain = 0;
  add_slots(world, {4});
  world.engine.players_record.colours[0].colour.red = 0x7777;
  world.engine.players_record.slots.push_back(PlayerSlot{9, kSlotLeft, 0, 2, 2});
  world.engine.players_record.colours.emplace_back();
  world.scheduled_commands[1].push_back(wire_command(1, 0xFF, kJoinCommandKind, arrival_payload(6, 1)));
  world.scheduled_commands[1].push_back(wire_command(1, 0xFF, kJoinCommandKind, arrival_payload(9, 2)));
  world.scheduled_commands[1].push_back(wire_command(1, 0xFF, kJoinCommandKind, arrival_payload(3, 7)));   // no such team
  world.scheduled_commands[1].push_back(wire_command(1, 0xFF, kJoinCommandKind, arrival_payload(8, -1)));  // observer
  world.scheduled_commands[1].push_back(wire_command(1, 0xFF, kJoinCommandKind, {1, 2, 3}));               // short
  EXPECT_EQ(execute_commands(world, 1), 5u);

  const PlayersRecord& players = world.engine.players_record;
  ASSERT_EQ(players.slots.size(), 4u);
  EXPECT_EQ(players.slots[2], (PlayerSlot{6, 0x01, 0, 1, 1}));
  EXPECT_EQ(players.colours[2].colour.red, 0x100);  // no leader: the command's two sets
  EXPECT_EQ(players.colours[2].second_colour.red, 0x104);
  EXPECT_EQ(players.slots[1], (PlayerSlot{9, 0x01, 0, 2, 2}));  // the slot it left
  EXPECT_EQ(players.colours[1].colour.red, 0x7777);             // its leader's first set
  EXPECT_EQ(players.colours[1].second_colour.red, 0x100);
  EXPECT_EQ(players.slots[3], (PlayerSlot{8, 0x41, 0, -1, -1}));
  EXPECT_EQ(players.teams[1].members, 1u);
  EXPECT_EQ(players.teams[2].members, 1u);
  EXPECT_EQ(players.teams_in_use, 2u);
  EXPECT_EQ(players.names.size(), 2u);  // a fresh entry for each new index
}

TEST(CommandExecution, TheStartRecordPicksTheFirstPlayingSlot) {
  SimWorld world = executor_world();
  add_slots(world, {-1, 3, 4});
  world.engine.players_record.slots[1].flags |= kSlotLeft;
  std::vector<std::uint8_t> raw(16, 0);
  common::store_be(raw.data(), std::uint32_t{11});
  common::store_be(raw.data() + 4, std::uint32_t{22});
  common::store_be(raw.data() + 8, std::uint16_t{33});
  common::store_be(raw.data() + 12, std::uint32_t{44});
  world.scheduled_commands[1].push_back(wire_command(1, 0xFF, kResumeCommandKind, raw));
  execute_commands(world, 1);
  EXPECT_EQ(world.engine.local_player, 2);
  EXPECT_NE(world.engine.world_flags & 0x80u, 0u);
  EXPECT_EQ(world.start_record, (StartRecord{11, 22, 44, 33}));
}

TEST(CommandExecution, ATeamLeaderThatDoesNotFitMarksTheGameOutOfSync) {
  struct Case {
    std::int32_t id;
    std::int16_t team;
    std::uint32_t options;
    bool applied;
  };
  const Case cases[] = {{5, 1, 0x80, true}, {5, 1, 0, false}, {6, 1, 0x80, false}, {5, 2, 0x80, false}, {5, -1, 0x80, false}};
  for (const Case& c : cases) {
    SimWorld world = executor_world();
    world.engine.game_options = c.options;
    world.engine.players_record.teams.resize(2);
    add_slots(world, {4, 5});
    std::vector<std::uint8_t> raw(8, 0);
    common::store_be(raw.data(), c.id);
    common::store_be(raw.data() + 4, c.team);
    world.scheduled_commands[1].push_back(wire_command(1, 0xFF, kSideLeaderCommandKind, raw));
    execute_commands(world, 1);
    EXPECT_EQ(world.engine.players_record.teams[1].captain, c.applied ? 1 : 0) << c.id << " " << c.team;
    EXPECT_EQ((world.engine.world_flags & kWorldOutOfSync) != 0, !c.applied) << c.id << " " << c.team;
    EXPECT_TRUE(world.out_of_sync_reports.empty());
  }
}

TEST(CommandExecution, APlayerRecordReseatsTheSavedSlot) {
  SimWorld world = executor_world();
  world.engine.game_options = 0x80;
  add_slots(world, {21});
  world.engine.players_record.slots[0].team = -1;
  std::vector<std::uint8_t> raw(100, 0);
  common::store_be(raw.data(), std::int32_t{5});
  common::store_be(raw.data() + 4, std::int32_t{21});
  world.scheduled_commands[1].push_back(wire_command(1, 0xFF, kReplacePlayerCommandKind, raw));
  world.scheduled_commands[1].push_back(wire_command(1, 0xFF, kReplacePlayerCommandKind, std::vector<std::uint8_t>(99, 0)));
  EXPECT_EQ(execute_commands(world, 1), 2u);
  EXPECT_EQ(world.engine.players_record.slots[0].player_id, 5);
  EXPECT_EQ(world.engine.players_record.slots[0].flags, 0x41);  // an observer: it has no team
}

TEST(CommandExecution, APairedMovementWithoutItsCentreIsAnError) {
  struct Case {
    std::int32_t version;
    bool error;
  };
  for (const Case c : {Case{1830, false}, Case{1831, true}}) {
    SimWorld world = executor_world();
    world.engine.gameplay_version = c.version;
    DecodedCommand movement;
    movement.tick = 2;
    movement.kind = kMovementKind;
    movement.raw_kind = kMovementKind;
    movement.player = 0xFF;
    movement.payload = TypedPayload{kMovementKind, MovementPayload{{1}, {}, MovementHeader{kMovementPaired, 0, 0}}};
    world.scheduled_commands[2].push_back(movement);
    EXPECT_EQ(execute_commands(world, 2), 1u);
    if (c.error) {
      EXPECT_EQ(world.engine_error, (EngineError{"MOVEMENT with flag 0x80 and no formation centre", 280}));
    } else {
      EXPECT_FALSE(world.engine_error);
    }
  }
}

DecodedCommand alliance_command(std::int16_t a, std::int16_t b) {
  std::vector<std::uint8_t> raw(4, 0);
  common::append_be(raw, a);
  common::append_be(raw, b);
  return decode_command(1, 0xFF, kAllianceChangeKind, raw);
}

TEST(CommandExecution, AnAllianceChangeFlipsTheRowBit) {
  SimWorld world = executor_world();
  world.engine.world_flags |= 0x2000;
  world.engine.players_record.teams.resize(3);
  auto& due = world.scheduled_commands[1];
  due.push_back(alliance_command(1, 2));
  due.push_back(alliance_command(2, 1));
  due.push_back(alliance_command(1, 2));
  due.push_back(alliance_command(2, 2));   // asks for 0: a team's own bit, cleared as a change
  due.push_back(alliance_command(2, 16));  // asks for 1: no such team
  due.push_back(decode_command(1, 0xFF, kAllianceChangeKind, std::vector<std::uint8_t>(7, 0)));
  EXPECT_EQ(execute_commands(world, 1), 6u);
  EXPECT_EQ(world.engine.alliances[1], 0);
  EXPECT_EQ(world.engine.alliances[2], 1u << 1);
  EXPECT_EQ(world.engine.alliance_changes,
            (std::vector<std::uint64_t>{0x1'0002'0001, 0x1'0001'0002, 0x0'0002'0001, 0x0'0002'0002}));
}

TEST(CommandExecution, UnitAdjustmentsComeFromTeamLeadersOnce) {
  const auto adjustment = [](std::uint8_t player) { return decode_command(1, player, kUnitAdjustmentKind, std::vector<std::uint8_t>{0, 0, 0, 1, 0, 3});
  };
  {
    SimWorld world = executor_world();
    add_slots(world, {0});
    world.engine.players_record.slots[0].team = -1;
    world.scheduled_commands[1].push_back(adjustment(0));
    execute_commands(world, 1);
    EXPECT_EQ(world.engine_error, (EngineError{"UNIT_ADJUSTMENT from player 0, who has no team", 458}));
  }
  struct Case {
    const char* name;
    std::int32_t version;
    std::uint16_t team_flags;
    std::uint32_t options;
    std::int16_t leader;
    bool runs;
  };
  const Case cases[] = {
      {"the leader", 1852, 0, 0x10, 0, true},
      {"not the leader", 1852, 0, 0x10, 1, false},
      {"adjusted already", 1852, 0x04, 0x10, 0, false},
      {"adjusted already, old rules", 1600, 0x04, 0, 0, true},
      {"not allowed", 1601, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimWorld world = executor_world();
    world.engine.gameplay_version = c.version;
    world.engine.game_options = c.options;
    add_slots(world, {0, 1});
    world.engine.players_record.teams = {TeamEntry{c.team_flags, c.leader, 1, 0}};
    world.rng_state = 99;
    world.scheduled_commands[1].push_back(adjustment(0));
    EXPECT_EQ(execute_commands(world, 1), 1u);
    if (c.runs) {
      // Without the map's markers the trade itself fails; the team has adjusted all the same.
      ASSERT_TRUE(world.engine_error);
      EXPECT_EQ(world.engine_error->site, 7u);
      EXPECT_EQ(world.engine.players_record.teams[0].flags & 0x04, 0x04);
    } else {
      EXPECT_FALSE(world.engine_error);
      EXPECT_EQ(world.engine.players_record.teams[0].flags, c.team_flags);
    }
    EXPECT_EQ(world.rng_state, 99u);
  }
}

TEST(CommandExecution, ARotationTurnsAUnitAboutThePoint) {
  SimWorld world = fixtures::fixture_sim_world(fixtures::idle_units_map(1));  // unit 1 at (512, 512), facing 0
  world.engine.game_state = 1;
  add_slots(world, {0});
  const std::int16_t team = world.engine.monsters[0].team;
  world.engine.players_record.slots[0].team = static_cast<std::int8_t>(team);
  world.engine.players_record.teams.resize(static_cast<std::size_t>(team) + 1);
  world.engine.players_record.teams[static_cast<std::size_t>(team)].captain = 0;
  std::vector<std::uint8_t> raw;
  common::append_be(raw, std::uint16_t{0});
  common::append_be(raw, std::uint16_t{0x4000});
  common::append_be(raw, std::int32_t{512 - 1000});
  common::append_be(raw, std::int32_t{512});
  common::append_be(raw, std::int16_t{1});
  common::append_be(raw, std::uint16_t{1});
  world.scheduled_commands[1].push_back(decode_command(1, 0, kRotateKind, raw));
  EXPECT_EQ(execute_commands(world, 1), 1u);
  ASSERT_FALSE(world.engine_error) << *world.engine_error;
  const MovementModel& model = fixtures::model_of(world, 1);
  EXPECT_EQ(model.path, (std::vector<PathPoint>{{512 - 1000, 512 + 1000}}));
  EXPECT_EQ(model.final_facing, 0x4000);
  EXPECT_EQ(world.engine.monsters[0].formation_facing, 0x4000);
}

TEST(MapActionTick, TheStateLeavesTheWorldOnlyForTheRun) {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 5;
  DrawCounts counts;
  std::uint64_t total = 0;
  engine.spatial_grid.active = 1;
  EXPECT_TRUE(run_map_actions_tick(engine, 64, EngineRng(state, counts, total)));
  EXPECT_EQ(engine.spatial_grid.active, 1);  // without map actions nothing happens
  EXPECT_FALSE(engine.pending_commands);

  engine.pending_commands = fixtures::actions_with_ids({3});
  for (const std::uint32_t tick : {64u, 65u}) {
    EXPECT_TRUE(run_map_actions_tick(engine, tick, EngineRng(state, counts, total)));
    ASSERT_TRUE(engine.pending_commands);
    ASSERT_EQ(engine.pending_commands->actions.size(), 1u);
    EXPECT_EQ(engine.pending_commands->actions[0].id, 3);
    EXPECT_EQ(engine.spatial_grid.active, 0);
  }
  EXPECT_EQ(state, 5u);
}

TEST(TerrainCopies, AChangedTerrainIsCopiedOnceIntoTheWorldAndItsMeshes) {
  SimWorld world = executor_world();
  Terrain& terrain = world.engine.terrain.mut();
  terrain.width = 2;
  terrain.height = 1;
  terrain.cell_words = {0x0101, 0x0202};
  terrain.heights = {HeightPair{10, 20}, HeightPair{30, 40}};
  world.engine.terrain_flags.mut() = {TerrainFlagEntry{7, 0}, TerrainFlagEntry{8, 0}};
  TerrainMeshRecord mesh;
  mesh.columns = 2;
  mesh.rows = 1;
  mesh.cells.resize(2);
  world.front.terrain_mesh_b = std::make_shared<const TerrainMeshRecord>(mesh);

  refresh_terrain_copies(world);
  EXPECT_EQ(world.terrain_copy->width, 0);  // not marked changed: nothing copied

  world.engine.terrain_changed = 1;
  refresh_terrain_copies(world);
  EXPECT_EQ(world.engine.terrain_changed, 0);
  EXPECT_EQ(world.terrain_copy->cell_words, terrain.cell_words);
  EXPECT_FALSE(world.front.terrain_mesh_a);
  ASSERT_TRUE(world.front.terrain_mesh_b);
  const std::vector<TerrainMeshCell>& cells = world.front.terrain_mesh_b->cells;
  EXPECT_EQ(cells[0].flags, 0x0101);
  EXPECT_EQ(cells[1].flags, 0x0202);
  EXPECT_EQ(cells[0].lower, 7);  // the stored height word over the mesh's ground height
  EXPECT_EQ(cells[1].upper, 40);
}

}  // namespace
}  // namespace tamarack::sim
