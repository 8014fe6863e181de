#include "tamarack/sim/net_game_state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine_world_fixture.hpp"
#include "tamarack/common/log.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/ownership.hpp"
#include "tamarack/sim/unit_placement.hpp"
#include "tamarack/sim/unit_trading.hpp"
#include "tamarack/sim/world_queries.hpp"
#include "tamarack/tag/mesh.hpp"
#include "tamarack/sim/game_clock.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/tick_driver.hpp"
#include "tamarack/sim/world_construction.hpp"
#include "tamarack/sim/world_update.hpp"
#include "tick_services_fixture.hpp"

namespace tamarack::sim {
namespace {

using fixtures::recording_services;

// Keeps the records of the network game's log target only.
struct NetLogLines {
  std::mutex mutex;
  std::vector<std::string> lines;

  static NetLogLines& get() {
    static NetLogLines log;
    return log;
  }
};

void capture_net_log() {
  static const bool installed = [] {
    common::log::install_subscriber(
        [](std::string_view record) {
          if (record.find("tamarack_sim::net_game") == std::string_view::npos) return;
          NetLogLines& log = NetLogLines::get();
          const std::lock_guard lock(log.mutex);
          log.lines.emplace_back(record);
        },
        false);
    return true;
  }();
  (void)installed;
  NetLogLines& log = NetLogLines::get();
  const std::lock_guard lock(log.mutex);
  log.lines.clear();
}

std::vector<std::string> net_log_lines() {
  NetLogLines& log = NetLogLines::get();
  const std::lock_guard lock(log.mutex);
  return log.lines;
}

SimWorld net_world(bool is_host = false) {
  SimWorld world = new_sim_world(1234);
  world.engine_error.reset();
  begin_network_game(world, is_host);
  return world;
}

std::vector<std::uint8_t> word_payload(std::uint16_t h) {
  return {static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h)};
}

DecodedCommand wrapped(std::uint32_t tick, std::uint8_t wire_kind, std::uint16_t h, std::uint8_t player = 0) {
  return undecoded_command(tick, player, wire_kind, word_payload(h));
}

DecodedCommand plain(std::uint32_t tick, std::uint8_t kind, std::uint8_t player = 0) {
  DecodedCommand command = decode_command(tick, player, kind, {});
  command.kind = kind;  // a kind the decoder would wrap, kept bare
  return command;
}

TEST(NetGameState, TheOutOfSyncReportLogsFlagsAndRecords) {
  capture_net_log();
  SimWorld world = net_world();
  world.tick = 812;
  world.rng_state = 0xDEADBEEF;
  report_out_of_sync(world, "Gald2Code/monster_commands.c", 1657);
  ASSERT_EQ(world.out_of_sync_reports.size(), 1u);
  const OutOfSyncReport& report = world.out_of_sync_reports[0];
  EXPECT_EQ(report.source_file, "Gald2Code/monster_commands.c");
  EXPECT_EQ(report.line, 1657u);
  EXPECT_EQ(report.tick, 812u);
  EXPECT_EQ(report.random_state, 0xDEADBEEFu);
  EXPECT_NE(world.engine.world_flags & kWorldOutOfSync, 0u);
  const std::vector<std::string> lines = net_log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ERROR tamarack_sim::net_game: OUT OF SYNC: OOS occurred at line 1657 in "
                          "Gald2Code/monster_commands.c - game time: 812 random seed: 3735928559"),
            std::string::npos)
      << lines[0];
}

TEST(NetGameState, TheDeliveryDeadlineIsReportedOnce) {
  SimWorld world = net_world();
  world.granted_tick = 2;
  for (int i = 0; i < 6; ++i) {
    world.speed_level = 5;
    advance_world_tick(world, recording_services());
  }
  ASSERT_EQ(world.out_of_sync_reports.size(), 1u);
  EXPECT_EQ(world.out_of_sync_reports[0].source_file, "Gald2Code/gald.c");
  EXPECT_EQ(world.out_of_sync_reports[0].line, 1075u);
  EXPECT_EQ(world.out_of_sync_reports[0].tick, 2u);
}

struct ArrivalCase {
  const char* name;
  DecodedCommand command;
  bool recorded;
  std::uint32_t last_tick;  // from 50
  bool end_received;
  bool scheduled;
  bool queued;
};

TEST(ApplyNetworkCommand, CountsRecordsRaisesTheLastTickAndSortsByKind) {
  const std::vector<ArrivalCase> cases = {
      {"a movement waits for its tick", plain(60, kMovementKind), true, 60, false, true, false},
      {"an earlier tick leaves the last tick", plain(40, kSyncCheckKind), true, 50, false, true, false},
      {"kind 18 still counts", plain(51, kInventoryDropKind), true, 51, false, true, false},
      {"kind 0 only raises the last tick", plain(70, 0), false, 70, false, false, false},
      {"an end of game raises it one past its tick", wrapped(100, kControlTickGrant, 3), true, 101, true, false, true},
      {"a wrapped pause waits in the control queue", wrapped(55, kControlPause, 1), true, 55, false, false, true},
      {"a wrapped speed below the last tick", wrapped(45, kControlSpeed, 7), true, 50, false, false, true},
      {"a bare kind 21 only raises the last tick", plain(100, kControlTickGrant), false, 100, false, false, false},
      {"a bare kind 24 goes nowhere", plain(52, kControlSpeed), false, 52, false, false, false},
      {"a wrapped kind 0 is dropped uncounted", wrapped(80, 0, 0), false, 80, false, false, false},
      {"another wrapped kind waits for its tick", wrapped(52, 30, 0), true, 52, false, true, false},
      {"kind 25 is not counted but scheduled", plain(53, kResumeCommandKind), false, 53, false, true, false},
  };
  for (const ArrivalCase& c : cases) {
    SimWorld world = net_world();
    world.granted_tick = 50;
    world.film_commands.emplace();
    apply_network_command(world, c.command);
    EXPECT_EQ(world.film_commands->size(), c.recorded ? 1u : 0u) << c.name;
    if (c.recorded && !world.film_commands->empty()) {
      EXPECT_EQ(world.film_commands->front(), c.command) << c.name;
    }
    EXPECT_EQ(world.granted_tick, c.last_tick) << c.name;
    EXPECT_EQ(world.net_game.end_received, c.end_received ? 1 : 0) << c.name;
    const auto at = world.scheduled_commands.find(c.command.tick);
    EXPECT_EQ(at != world.scheduled_commands.end() && at->second == std::vector<DecodedCommand>{c.command}, c.scheduled)
        << c.name;
    if (!c.scheduled) {
      EXPECT_TRUE(world.scheduled_commands.empty()) << c.name;
    }
    EXPECT_EQ(world.control_queue->size(), c.queued ? 1u : 0u) << c.name;
  }
}

TEST(ApplyNetworkCommand, CommandsOfOneTickKeepTheirArrivalOrder) {
  SimWorld world = net_world();
  apply_network_command(world, plain(9, kMovementKind, 2));
  apply_network_command(world, plain(9, kUnitOrderKind, 1));
  apply_network_command(world, wrapped(9, kControlSpeed, 4));
  apply_network_command(world, wrapped(8, kControlPause, 1));
  ASSERT_EQ(world.scheduled_commands[9].size(), 2u);
  EXPECT_EQ(world.scheduled_commands[9][0].player, 2);
  EXPECT_EQ(world.scheduled_commands[9][1].player, 1);
  ASSERT_EQ(world.control_queue->size(), 2u);
  EXPECT_EQ(world.control_queue->at(0).raw_kind, kControlSpeed);
  EXPECT_EQ(world.control_queue->at(1).raw_kind, kControlPause);
}

TEST(ApplyNetworkCommand, TheRecordingCopyNeedsTheListAndNoCopyOff) {
  SimWorld without_list = net_world();
  apply_network_command(without_list, plain(5, kMovementKind));
  EXPECT_FALSE(without_list.film_commands.has_value());
  EXPECT_EQ(without_list.scheduled_commands.size(), 1u);

  SimWorld copy_off = net_world();
  copy_off.film_commands.emplace();
  copy_off.recording_copy_off = 1;
  apply_network_command(copy_off, plain(5, kMovementKind));
  EXPECT_TRUE(copy_off.film_commands->empty());
  EXPECT_EQ(copy_off.scheduled_commands.size(), 1u);
}

TEST(ApplyNetworkCommand, WithoutANetworkStateTheCommandIsDropped) {
  SimWorld world = new_sim_world(1);
  world.film_commands.emplace();
  apply_network_command(world, wrapped(100, kControlTickGrant, 1));
  apply_network_command(world, plain(7, kMovementKind));
  EXPECT_TRUE(world.film_commands->empty());
  EXPECT_TRUE(world.scheduled_commands.empty());
  EXPECT_EQ(world.granted_tick, 0u);
  EXPECT_EQ(world.net_game.end_received, 0);
}

TEST(ApplyNetworkCommand, OnceTheHostIsKnownOnlyItsControlCommandsAreTaken) {
  SimWorld world = net_world();
  world.net_game.host_player = 2;
  world.film_commands.emplace();
  apply_network_command(world, wrapped(900, kControlTickGrant, 1, 3));
  apply_network_command(world, wrapped(800, kControlPause, 1, 3));
  EXPECT_TRUE(world.control_queue->empty());
  EXPECT_TRUE(world.film_commands->empty());
  EXPECT_EQ(world.granted_tick, 0u);
  EXPECT_EQ(world.net_game.end_received, 0);

  apply_network_command(world, plain(12, kMovementKind, 3));
  apply_network_command(world, wrapped(20, kControlSpeed, 6, 2));
  EXPECT_EQ(world.scheduled_commands[12].size(), 1u);
  EXPECT_EQ(world.control_queue->size(), 1u);
  EXPECT_EQ(world.granted_tick, 20u);
}

TEST(TakeLocalCommands, ANetworkGameTakesTheQueueConverted) {
  SimWorld world = net_world();
  world.engine.local_player = 3;
  world.local_commands.emplace_back(local::GeneralOrder{{7, 0x10009}, 3});
  world.local_commands.emplace_back(local::Decoded{wrapped(0, kControlTickGrant, 2, 255)});
  const std::vector<DecodedCommand> taken = take_local_commands(world);
  EXPECT_TRUE(world.local_commands.empty());
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].kind, kUnitOrderKind);
  EXPECT_EQ(taken[0].player, 255);
  EXPECT_EQ(taken[0].payload.form, (TypedPayload{kUnitOrderKind, UnitOrderPayload{{7, 9}, 3}}.form));
  EXPECT_EQ(taken[1], wrapped(0, kControlTickGrant, 2, 255));

  SimWorld local = new_sim_world(1);
  local.play_mode = kPlayModeLocal;
  local.local_commands.emplace_back(local::GeneralOrder{{7}, 3});
  EXPECT_TRUE(take_local_commands(local).empty());
  EXPECT_EQ(local.local_commands.size(), 1u);
}

struct ControlCase {
  const char* name;
  DecodedCommand command;
  std::uint16_t speed_before;
  std::uint32_t flags_before;
  std::uint8_t pause_lock;
  bool is_host;
  std::uint16_t speed_after;
  bool paused_after;
  std::vector<NetPresentationEvent> events;
};

TEST(RunControlCommands, SpeedAndPauseAsSentWithTheirEvents) {
  using K = NetEventKind;
  const std::vector<ControlCase> cases = {
      {"a speed of 40 is kept and shown as 11", wrapped(4, kControlSpeed, 40), 5, 0, 0, false, 40, false,
       {{K::GameSpeed, 11, 0, 1}}},
      {"the host's event is not quiet", wrapped(4, kControlSpeed, 3), 5, 0, 0, true, 3, false,
       {{K::GameSpeed, 3, 0, 0}}},
      {"speed 0 stops", wrapped(4, kControlSpeed, 0), 5, 0, 0, false, 0, false, {{K::GameSpeed, 0, 0, 1}}},
      {"a short payload reads 0", undecoded_command(4, 0, kControlSpeed, {9}), 5, 0, 0, false, 0, false,
       {{K::GameSpeed, 0, 0, 1}}},
      {"the lock skips a speed", wrapped(4, kControlSpeed, 8), 5, 0, 1, false, 5, false, {}},
      {"flag 0x80 lifts the lock", wrapped(4, kControlSpeed, 8), 5, kWorldPauseOverride, 1, false, 8, false,
       {{K::GameSpeed, 8, 0, 1}}},
      {"a pause sets the bit", wrapped(4, kControlPause, 2), 5, 0, 0, false, 5, true, {{K::Pause, 0, 1, 1}}},
      {"a resume clears it", wrapped(4, kControlPause, 0), 5, kWorldPaused, 0, true, 5, false,
       {{K::Pause, 0, 0, 0}}},
      {"the lock skips a pause", wrapped(4, kControlPause, 1), 5, 0, 1, false, 5, false, {}},
      {"other wrapped kinds do nothing", wrapped(4, 22, 1), 5, 0, 0, false, 5, false, {}},
  };
  for (const ControlCase& c : cases) {
    SimWorld world = net_world(c.is_host);
    world.tick = 4;
    world.speed_level = c.speed_before;
    world.engine.world_flags = c.flags_before;
    world.pause_lock = c.pause_lock;
    world.control_queue->push_back(c.command);
    run_control_commands(world, 4, false);
    EXPECT_TRUE(world.control_queue->empty()) << c.name;
    EXPECT_EQ(world.speed_level, c.speed_after) << c.name;
    EXPECT_EQ((world.engine.world_flags & kWorldPaused) != 0, c.paused_after) << c.name;
    EXPECT_EQ(world.net_events, c.events) << c.name;
    EXPECT_EQ(world.granted_tick, 0u) << c.name;
  }
}

struct EndCase {
  const char* name;
  std::uint16_t h;
  std::uint16_t speed_before;
  std::uint16_t end_word;
  std::uint8_t pause_lock;
  std::uint16_t speed_after;
  bool ends;
};

TEST(RunControlCommands, TheEndOfGameGrantsThirtyTicksAndEndsWithItsResult) {
  const std::vector<EndCase> cases = {
      {"no result: speed 5 from 0", 0, 0, 3, 0, 5, false},
      {"no result keeps a set speed", 0, 9, 3, 0, 9, false},
      {"a result ends the game", 7, 0, 3, 0, 5, true},
      {"the lock does not hold an end", 7, 2, 3, 1, 2, true},
      {"a finished game only records the result", 7, 0, kEndWordFinished, 0, 5, false},
  };
  for (const EndCase& c : cases) {
    SimWorld world = net_world();
    world.tick = 400;
    world.speed_level = c.speed_before;
    world.engine.end_word = c.end_word;
    world.engine.world_flags = kWorldEnding;
    world.pause_lock = c.pause_lock;
    world.control_queue->push_back(wrapped(390, kControlTickGrant, c.h));
    run_control_commands(world, 400, false);
    EXPECT_EQ(world.speed_level, c.speed_after) << c.name;
    EXPECT_EQ(world.granted_tick, 430u) << c.name;
    EXPECT_TRUE(world.net_events.empty()) << c.name;
    EXPECT_EQ(world.net_game.end_result, c.h) << c.name;
    EXPECT_EQ(world.engine.end_result_word, c.h) << c.name;
    EXPECT_EQ(world.engine.outcome_guard, c.h) << c.name;
    if (c.ends) {
      EXPECT_EQ(world.engine.world_flags & kWorldEnding, 0u) << c.name;
      EXPECT_NE(world.engine.world_flags & kWorldResultRecorded, 0u) << c.name;
      EXPECT_EQ(world.engine.result_value, 400u) << c.name;
      EXPECT_EQ(world.engine.game_state, kGameResultRecorded) << c.name;
      EXPECT_EQ(world.engine.end_countdown, 1u) << c.name;
      EXPECT_EQ(world.engine.winner, -1) << c.name;
    } else {
      EXPECT_EQ(world.engine.world_flags, kWorldEnding) << c.name;
      EXPECT_EQ(world.engine.game_state, kGameUntimed) << c.name;
    }
  }
}

TEST(RunControlCommands, OnlyDueCommandsRunAndStopAfterEndStopsOnceTheWorldRuns) {
  SimWorld world = net_world();
  world.control_queue->push_back(wrapped(1, kControlPause, 1));
  world.control_queue->push_back(wrapped(2, kControlSpeed, 6));
  world.control_queue->push_back(wrapped(3, kControlPause, 0));
  world.control_queue->push_back(wrapped(4, kControlSpeed, 2));
  world.control_queue->push_back(wrapped(9, kControlSpeed, 1));
  run_control_commands(world, 0, false);
  EXPECT_EQ(world.control_queue->size(), 5u);

  run_control_commands(world, 8, true);
  EXPECT_EQ(world.speed_level, 6);
  EXPECT_EQ(world.engine.world_flags & kWorldPaused, 0u);
  EXPECT_EQ(world.control_queue->size(), 2u) << "stopped after the resume";

  run_control_commands(world, 8, false);
  EXPECT_EQ(world.speed_level, 2);
  EXPECT_EQ(world.control_queue->size(), 1u) << "tick 9 is not due";
}

struct EndStepCase {
  const char* name;
  std::uint16_t speed;
  bool paused;
  bool advance;
  std::uint16_t play_mode;
  std::uint8_t game_over;
  std::size_t left;  // of the four queued commands
};

TEST(NetworkEndStep, StoppedRunsUpToTheLastTickRunningOnlyWhenAdvancing) {
  const std::vector<EndStepCase> cases = {
      {"paused: up to the last tick until the world runs", 5, true, false, kPlayModeNetworked, 0, 2},
      {"speed 0: on until a speed is set", 0, false, false, kPlayModeNetworked, 0, 1},
      {"running without advance: nothing", 5, false, false, kPlayModeNetworked, 0, 4},
      {"running with advance: due by the tick", 5, false, true, kPlayModeNetworked, 0, 3},
      {"outside a network game: nothing", 0, true, true, kPlayModeLocal, 0, 4},
      {"after the game: nothing", 0, true, true, kPlayModeNetworked, 1, 4},
  };
  for (const EndStepCase& c : cases) {
    SimWorld world = net_world();
    world.play_mode = c.play_mode;
    world.engine.game_over = c.game_over;
    world.tick = 10;
    world.granted_tick = 20;
    world.speed_level = c.speed;
    if (c.paused) world.engine.world_flags = kWorldPaused;
    world.control_queue->push_back(wrapped(10, kControlSpeed, c.speed));
    world.control_queue->push_back(wrapped(12, kControlPause, 0));
    world.control_queue->push_back(wrapped(15, kControlSpeed, 4));
    world.control_queue->push_back(wrapped(21, kControlSpeed, 3));
    run_network_end_step(world, c.advance);
    EXPECT_EQ(world.control_queue->size(), c.left) << c.name;
  }
  SimWorld none = new_sim_world(1);
  none.play_mode = kPlayModeNetworked;
  run_network_end_step(none, true);
  EXPECT_FALSE(none.control_queue.has_value());
}

TEST(NetworkGameMayAdvance, RunsTheDueCommandsThenAsksPauseAndSpeed) {
  SimWorld local = new_sim_world(1);
  local.play_mode = kPlayModeLocal;
  EXPECT_TRUE(network_game_may_advance(local));
  SimWorld stateless = new_sim_world(1);
  stateless.play_mode = kPlayModeNetworked;
  EXPECT_TRUE(network_game_may_advance(stateless));

  SimWorld world = net_world();
  world.tick = 3;
  EXPECT_FALSE(network_game_may_advance(world)) << "speed 0";
  world.control_queue->push_back(wrapped(3, kControlSpeed, 5));
  world.control_queue->push_back(wrapped(4, kControlPause, 1));
  EXPECT_TRUE(network_game_may_advance(world));
  EXPECT_EQ(world.control_queue->size(), 1u);
  world.tick = 4;
  EXPECT_FALSE(network_game_may_advance(world)) << "paused";
}

struct EndRequestCase {
  std::int32_t version;
  bool queued;
};

TEST(RequestNetworkEnd, OncePerGameAndQueuedFrom1721) {
  for (const EndRequestCase c : {EndRequestCase{1720, false}, EndRequestCase{1721, true}, EndRequestCase{1852, true}}) {
    SimWorld world = net_world();
    world.engine.gameplay_version = c.version;
    EXPECT_EQ(request_network_end(world, 0x1234), c.queued) << c.version;
    EXPECT_EQ(world.net_game.end_sent, 1) << c.version;
    EXPECT_FALSE(request_network_end(world, 0x1234)) << c.version;
    ASSERT_EQ(world.local_commands.size(), c.queued ? 1u : 0u) << c.version;
    if (!c.queued) continue;
    const DecodedCommand& sent = std::get<local::Decoded>(world.local_commands[0]).command;
    EXPECT_EQ(sent.kind, kUndecodedCommandKind);
    EXPECT_EQ(sent.raw_kind, kControlTickGrant);
    EXPECT_EQ(sent.player, 255);
    EXPECT_EQ(sent.tick, 0u);
    EXPECT_EQ(sent.raw_payload, (std::vector<std::uint8_t>{0x12, 0x34, 0, 0}));
  }
  SimWorld stateless = new_sim_world(1);
  EXPECT_FALSE(request_network_end(stateless, 1));
  EXPECT_EQ(stateless.net_game.end_sent, 0);
  EXPECT_TRUE(stateless.local_commands.empty());
}

struct IdleCase {
  const char* name;
  bool is_host;
  std::uint16_t play_mode;
  std::uint32_t elapsed;
  std::int32_t countdown_after;  // from 170
  bool sync_check;
};

TEST(TickIdleCounter, RunsOutBelowZeroAndOnlyAJoinerChecks) {
  const std::vector<IdleCase> cases = {
      {"down to 0 is not out", false, kPlayModeNetworked, 170, 0, false},
      {"below 0 starts again with a check", false, kPlayModeNetworked, 171, 170, true},
      {"the host does not check", true, kPlayModeNetworked, 500, 170, false},
      {"outside a network game nothing counts", false, kPlayModeLocal, 500, 170, false},
  };
  for (const IdleCase& c : cases) {
    SimWorld world = net_world(c.is_host);
    world.play_mode = c.play_mode;
    world.periodic_countdown = 170;
    world.rng_checkpoint = RngCheckpoint{0x01020304, 1024};
    EXPECT_EQ(tick_idle_counter(world, c.elapsed), c.is_host) << c.name;
    EXPECT_EQ(world.periodic_countdown, c.countdown_after) << c.name;
    ASSERT_EQ(world.local_commands.size(), c.sync_check ? 1u : 0u) << c.name;
    if (!c.sync_check) continue;
    const DecodedCommand& check = std::get<local::Decoded>(world.local_commands[0]).command;
    EXPECT_EQ(check.kind, kSyncCheckKind);
    EXPECT_EQ(check.raw_payload, (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 4, 0}));
  }
  SimWorld stateless = new_sim_world(1);
  stateless.play_mode = kPlayModeNetworked;
  EXPECT_FALSE(tick_idle_counter(stateless, 1000));
  EXPECT_TRUE(stateless.local_commands.empty());
}

TEST(PlayerSlotOf, PlayerIdsFrom1842) {
  SimWorld world = new_sim_world(1);
  world.engine.players_record.slots = {PlayerSlot{7}, PlayerSlot{3}, PlayerSlot{7}};
  struct Case {
    std::int32_t version;
    std::uint32_t player;
    std::uint32_t slot;
  };
  for (const Case c : {Case{1842, 7, 0}, Case{1842, 3, 1}, Case{1842, 5, 5}, Case{1842, 255, 255}, Case{1841, 7, 7},
                       Case{1841, 3, 3}}) {
    world.engine.gameplay_version = c.version;
    EXPECT_EQ(player_slot_of(world, c.player), c.slot) << c.version << " " << c.player;
  }
}

// Local player 1 on team 0; units 0 and 1 are its own, 2 belongs to player 0, 3 to the local
// player on team 1, 4 to the local player on team 2.
SimWorld detach_world(std::uint8_t team_members) {
  SimWorld world = new_sim_world(1);
  EngineWorld& e = world.engine;
  e.local_player = 1;
  e.players_record.slots = {PlayerSlot{10, 0, 0, 0}, PlayerSlot{11, 0, 0, 0}, PlayerSlot{12, 0, 0, 1},
                            PlayerSlot{13, 0, 0, 0}};
  e.players_record.teams = {TeamEntry{0, 0, team_members}, TeamEntry{0, 2, 1}, TeamEntry{0, 2, 0}};
  e.alliances[0] = 0b010;  // team 0 counts team 1 as allied
  const auto unit = [](std::uint16_t id, std::int16_t owner, std::int16_t team) {
    Monster m;
    m.id = id;
    m.owner = owner;
    m.team = team;
    return m;
  };
  e.monsters = {unit(1, 1, 0), unit(2, 1, 0), unit(3, 0, 0), unit(4, 1, 1), unit(5, 1, 2)};
  return world;
}

struct DetachCase {
  const char* name;
  std::uint8_t members;
  std::vector<std::uint64_t> units;
  std::uint8_t slot3_flags;
  DetachTarget expected;
};

TEST(UnitsDetachTarget, OwnedAlliedUnitsGoToTheTeamMates) {
  using Kind = DetachTarget::Kind;
  const std::vector<DetachCase> cases = {
      {"another owner's unit gives the local player", 3, {0, 2}, 0, {Kind::OnePlayer, 1, {}}},
      {"an index past the monsters gives the local player", 3, {9}, 0, {Kind::OnePlayer, 1, {}}},
      {"a unit of an unallied team gives the local player", 3, {0, 4}, 0, {Kind::OnePlayer, 1, {}}},
      {"a larger team lists the team mates", 3, {0, 1, 3}, 0, {Kind::Players, -1, {0, 3}}},
      {"a team of one gives nothing", 1, {0}, 0, {}},
      {"a team of two: the highest other player", 2, {0}, 0, {Kind::OnePlayer, 3, {}}},
      {"a team of two: a player who left is passed over", 2, {0}, kSlotLeft, {Kind::OnePlayer, 0, {}}},
  };
  for (const DetachCase& c : cases) {
    SimWorld world = detach_world(c.members);
    world.engine.players_record.slots[3].flags = c.slot3_flags;
    EXPECT_EQ(units_detach_target(world, c.units), c.expected) << c.name;
  }

  SimWorld alone = detach_world(2);
  alone.engine.players_record.slots[0].flags = kSlotLeft;
  alone.engine.players_record.slots[3].flags = kSlotLeft;
  EXPECT_EQ(units_detach_target(alone, std::vector<std::uint64_t>{0}), (DetachTarget{Kind::OnePlayer, -1, {}}));

  SimWorld no_slot = detach_world(3);
  no_slot.engine.local_player = 8;
  no_slot.engine.game_mode = 1;
  EXPECT_EQ(units_detach_target(no_slot, {}), DetachTarget{}) << "team -1 lies outside the teams";
}

TEST(QueueDetachUnits, AKindElevenCommandCutToTheOrderLimit) {
  struct Case {
    std::int32_t version;
    std::size_t ids;
  };
  for (const Case c : {Case{1300, 30}, Case{1301, 126}}) {
    SimWorld world = new_sim_world(1);
    world.engine.gameplay_version = c.version;
    std::vector<std::uint64_t> indices;
    for (std::uint16_t i = 0; i < 127; ++i) {
      Monster m;
      m.id = static_cast<std::uint16_t>(0x100 + i);
      world.engine.monsters.push_back(m);
      indices.push_back(i);
    }
    queue_detach_units(world, indices, 0x0203, false);
    ASSERT_EQ(world.local_commands.size(), 1u);
    const DecodedCommand& sent = std::get<local::Decoded>(world.local_commands[0]).command;
    EXPECT_EQ(sent.kind, kGiveUnitsKind);
    EXPECT_EQ(sent.player, 255);
    EXPECT_EQ(sent.tick, 0u);
    std::vector<std::uint8_t> expected = {0, 0, 2, 3, 0, static_cast<std::uint8_t>(c.ids)};
    for (std::size_t i = 0; i < c.ids; ++i) {
      expected.push_back(1);
      expected.push_back(static_cast<std::uint8_t>(i));
    }
    EXPECT_EQ(sent.raw_payload, expected) << c.version;

    queue_detach_units(world, indices, 2, true);
    EXPECT_EQ(world.local_commands.size(), 1u) << "suppressed";
  }
}

TEST(UnitAdjustmentPreview, OnlyTheLeaderBeforeOrdersWithTheOptionAndTheMapsMarkers) {
  struct Case {
    const char* name;
    std::int16_t leader;
    std::uint32_t options;
    std::uint16_t game_state;
  };
  for (const Case c : {Case{"another player leads", 0, 0x10, 0}, Case{"no adjustment option", 1, 0, 0},
                       Case{"orders already taken", 1, 0x10, 1}, Case{"no markers of a map", 1, 0x10, 0}}) {
    SimWorld world = detach_world(3);
    world.engine.players_record.teams[0].captain = c.leader;
    world.engine.game_options = c.options;
    world.engine.game_state = c.game_state;
    EXPECT_EQ(unit_adjustment_preview(world), std::nullopt) << c.name;
  }
}

// A map whose team 1 (led by player 0) has archers on two markers, placed, before a game that
// allows the adjustment.
SimWorld adjustment_world() {
  testing::SyntheticMap map(2, 2);
  testing::SyntheticUnitType archers;
  archers.unit = "unt0";
  archers.mons = "mon0";
  archers.core = "cor0";
  archers.collection = "col0";
  archers.object = "obj0";
  archers.mons_fields.u16(502, 10);
  const std::int16_t palette = map.unit_type(archers, 1, 0x02);
  for (std::uint16_t id = 1; id <= 2; ++id) map.marker(testing::SyntheticMarker{3, palette, id, 512 + 300 * id, 512, 0, 0});
  const testing::SyntheticMapData data = map.build();
  const MemoryTagSource source = fixtures::fixture_source(data);
  const tag::Mesh mesh = tag::mesh_decode(data.mesh).value();
  EngineWorld engine = empty_engine_world();
  MapLoadContext context;
  fixtures::two_team_placement(context, mesh, source);
  std::uint32_t state = 7;
  DrawCounts counts;
  std::uint64_t total = 0;
  if (!fixtures::resolve_unit_palette(context, engine, EngineRng(state, counts, total))) std::abort();
  engine.terrain = fixtures::fixture_engine_world(data).value().terrain;
  engine.unit_marker_points = unit_marker_points(mesh);
  engine.players_record = context.players;
  for (const tag::MeshMarker& marker : mesh.markers) {
    if (!place_unit_marker(context, engine, marker, EngineRng(state, counts, total))) std::abort();
  }
  engine.map_data = common::CowPtr<MapData>(build_map_data(context, TagTables{}));
  return_definition_index(engine, context);
  mark_marker_units_after_load(engine);
  engine.game_options = kUnitAdjustmentOption;
  engine.game_state = 0;
  engine.local_player = 0;
  SimWorld world = new_sim_world(1);
  world.engine = std::move(engine);
  return world;
}

TEST(UnitAdjustmentPreview, TheLeadersTeamTableAndTheWorldLeftAsItWas) {
  SimWorld world = adjustment_world();
  const std::size_t definitions = world.engine.definitions.size();
  const auto preview = unit_adjustment_preview(world);
  ASSERT_TRUE(preview.has_value());
  ASSERT_EQ(preview->size(), 1u);
  EXPECT_EQ((*preview)[0].unit_code, fixtures::fixture_id("unt0").be());
  EXPECT_EQ((*preview)[0].current, 2);
  EXPECT_EQ((*preview)[0].cost, 10);
  EXPECT_EQ(world.engine.definitions.size(), definitions);
  EXPECT_EQ(unit_adjustment_preview(world), preview) << "asked every frame, the same answer";

  world.engine.local_player = 1;  // leads team 2, which has no units
  EXPECT_EQ(unit_adjustment_preview(world), std::vector<TradingEntry>{});
  world.engine.game_state = 2;
  EXPECT_EQ(unit_adjustment_preview(world), std::nullopt);
}

TEST(RestoreNetworkSavedGame, ASavedGameBecomesAFreshNetworkWorld) {
  Recording recording;
  recording.description = RecordedDescription{1, 5, 0x200C40FC, 0, 4242, 0};
  recording.players = {FilmPlayer{"Ann", 0, 0}, FilmPlayer{"Bob", 1, 0}};
  recording.ticks = {RecordedTick{3, {plain(3, kMovementKind)}}};
  for (const bool host : {false, true}) {
    auto restored = restore_network_saved_game(recording, host);
    ASSERT_TRUE(restored.has_value()) << restored.error().to_string();
    SimWorld& world = *restored;
    EXPECT_TRUE(has_net_game_state(world));
    EXPECT_EQ(world.play_mode, kPlayModeNetworked);
    EXPECT_EQ(world.net_game.is_host, host ? 1 : 0);
    EXPECT_TRUE(world.scheduled_commands.empty());
    EXPECT_TRUE(world.local_commands.empty());
    EXPECT_EQ(world.periodic_countdown, 170);
    EXPECT_EQ(world.setup_copy->players.size(), 2u);
  }

  for (const std::uint16_t mode : {std::uint16_t{0}, std::uint16_t{2}}) {
    recording.description.mode = mode;
    const auto refused = restore_network_saved_game(recording, false);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              common::CommonError::replay_parse("a network game's block has mode 1, not " + std::to_string(mode)));
  }
}

TEST(PendingEndCode, RunsTheDueControlsAndGivesTheEndResult) {
  SimWorld world = net_world();
  world.tick = 6;
  world.control_queue->push_back(wrapped(6, kControlTickGrant, 4));
  world.control_queue->push_back(wrapped(7, kControlTickGrant, 9));
  EXPECT_EQ(pending_end_code(world), 4);
  EXPECT_EQ(world.control_queue->size(), 1u);
}

TEST(DecodeCommand, TheHandOverAndTheEndOfGame) {
  const std::vector<std::uint8_t> payload = {0, 0, 0, 2, 0, 1, 0, 9};
  const DecodedCommand give = decode_command(0, 255, kGiveUnitsKind, payload);
  EXPECT_EQ(give.kind, kGiveUnitsKind);
  EXPECT_EQ(give.raw_payload, payload);
  EXPECT_EQ(give.player, 255);
  const DecodedCommand end = decode_command(0, 255, kControlTickGrant, std::vector<std::uint8_t>{0, 3, 0, 0});
  EXPECT_EQ(end.kind, kUndecodedCommandKind);
  EXPECT_EQ(end.raw_kind, kControlTickGrant);
  EXPECT_EQ(end.raw_payload, (std::vector<std::uint8_t>{0, 3, 0, 0}));
}

TEST(NetworkReads, LastTickAndSpeedOnlyInANetworkGame) {
  SimWorld world = net_world();
  world.granted_tick = 77;
  world.speed_level = 40;
  EXPECT_EQ(network_last_tick(world), 77u);
  EXPECT_EQ(network_speed(world), 40);
  const SimWorld stateless = new_sim_world(1);
  EXPECT_EQ(network_last_tick(stateless), std::nullopt);
  EXPECT_EQ(network_speed(stateless), std::nullopt);
}

// A network world driven as the client drives it: the network's commands applied, then each
// frame the end-of-game step and one tick.
struct NetRun {
  std::vector<std::uint32_t> ticks_run;
  std::vector<NetPresentationEvent> events;
  SimWorld world = net_world();
};

NetRun run_network_game() {
  NetRun run;
  SimWorld& world = run.world;
  apply_network_command(world, plain(200, 0));  // everyone's commands are known up to 200
  apply_network_command(world, wrapped(0, kControlSpeed, 5));
  apply_network_command(world, wrapped(3, kControlPause, 1));
  apply_network_command(world, wrapped(5, kControlPause, 0));
  apply_network_command(world, wrapped(6, kControlSpeed, 8));
  apply_network_command(world, wrapped(9, kControlTickGrant, 2));
  for (int frame = 0; frame < 20; ++frame) {
    run_network_end_step(world, true);
    const std::uint32_t before = world.tick;
    advance_world_tick(world, recording_services());
    if (world.tick != before) run.ticks_run.push_back(before);
  }
  run.events = world.net_events;
  return run;
}

TEST(NetworkGameEndToEnd, PausesChangesSpeedAndEndsThroughControlCommands) {
  const NetRun first = run_network_game();
  using K = NetEventKind;
  EXPECT_EQ(first.events, (std::vector<NetPresentationEvent>{
                              {K::GameSpeed, 5, 0, 1}, {K::Pause, 0, 1, 1}, {K::Pause, 0, 0, 1}, {K::GameSpeed, 8, 0, 1}}));
  // The pause at tick 3 holds the world for one frame; the resume is taken early while paused.
  EXPECT_EQ(first.ticks_run, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(first.world.speed_level, 8);
  EXPECT_EQ(first.world.net_game.end_result, 2);
  EXPECT_EQ(first.world.granted_tick, 39u) << "thirty ticks past the end";
  EXPECT_EQ(first.world.engine.game_over, 1);
  EXPECT_TRUE(first.world.out_of_sync_reports.empty());

  const NetRun second = run_network_game();
  EXPECT_EQ(second.ticks_run, first.ticks_run);
  EXPECT_EQ(second.world.state_hash, first.world.state_hash);
  EXPECT_EQ(second.world.rng_state, first.world.rng_state);
}

}  // namespace
}  // namespace tamarack::sim
