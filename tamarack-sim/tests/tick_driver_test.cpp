#include "tamarack/sim/tick_driver.hpp"

#include <gtest/gtest.h>

#include "sim_world_fixture.hpp"
#include "tamarack/sim/game_clock.hpp"
#include "tamarack/sim/network_control.hpp"
#include "tick_services_fixture.hpp"

namespace tamarack::sim {
namespace {

using fixtures::recording_services;

SimWorld driver_world(std::uint16_t play_mode = 2) {
  SimWorld world = new_sim_world(1234);
  world.engine_error.reset();
  world.play_mode = play_mode;
  return world;
}

DecodedCommand control(std::uint32_t tick, std::uint8_t kind, std::uint16_t h) {
  return undecoded_command(tick, 0, kind, {static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h)});
}

TEST(TickDriver, AWorldWithoutMapLoadNeverAdvances) {
  SimWorld world = new_sim_world(77);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(advance_world_tick(world, recording_services()), (TickResult{0, 0, 0, 77}));
  }
  EXPECT_TRUE(fixtures::tick_calls().empty());
}

TEST(TickDriver, AnErrorHaltsOnlyWithLeftEngineModel) {
  SimWorld world = driver_world();
  world.engine_error = EngineError{"failed step", 12};
  const TickResult first = advance_world_tick(world, recording_services());
  const TickResult second = advance_world_tick(world, recording_services());
  EXPECT_EQ(first.tick, 1u);
  EXPECT_EQ(second.tick, 2u);
  EXPECT_NE(first.state_hash, second.state_hash);

  world.stop_on_engine_error = 1;
  EXPECT_EQ(advance_world_tick(world, recording_services()), (TickResult{0, second.state_hash, 2, world.rng_state}));
}

TEST(TickDriver, GameOverAndPauseHalt) {
  SimWorld over = driver_world();
  over.engine.game_over = 1;
  EXPECT_EQ(advance_world_tick(over, recording_services()).tick, 0u);

  SimWorld paused = driver_world();
  paused.engine.world_flags = kWorldPaused;
  paused.state_hash = 99;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(advance_world_tick(paused, recording_services()), (TickResult{0, 99, 0, paused.rng_state}));
  }
}

TEST(TickDriver, ANetworkedWorldAtSpeedZeroConsumesItsCommandsButHalts) {
  SimWorld world = driver_world(1);
  world.control_queue.emplace();
  world.control_queue->push_back(control(0, kControlPause, 0));
  world.control_queue->push_back(control(1, kControlSpeed, 5));
  EXPECT_EQ(advance_world_tick(world, recording_services()).tick, 0u);
  EXPECT_EQ(world.control_queue->size(), 1u);
  EXPECT_EQ(advance_world_tick(world, recording_services()).tick, 0u);

  // A tick grant due now starts the game at normal speed and lets the same call run.
  world.control_queue->push_front(control(0, kControlTickGrant, 0));
  const TickResult ran = advance_world_tick(world, recording_services());
  EXPECT_EQ(ran.tick, 1u);
  EXPECT_EQ(world.speed_level, 5);
  EXPECT_EQ(world.granted_tick, 30u);
  EXPECT_EQ(world.control_queue->size(), 1u);
}

TEST(TickDriver, APauseCommandConsumedAtTheGateStaysConsumed) {
  SimWorld world = driver_world(1);
  world.speed_level = 5;
  world.control_queue.emplace();
  world.control_queue->push_back(control(0, kControlPause, 1));
  EXPECT_EQ(advance_world_tick(world, recording_services()).tick, 0u);
  EXPECT_TRUE(world.control_queue->empty());
  world.control_queue->push_back(control(0, kControlPause, 0));
  // The pause flag halts before the control commands are looked at.
  EXPECT_EQ(advance_world_tick(world, recording_services()).tick, 0u);
  EXPECT_EQ(world.control_queue->size(), 1u);
}

TEST(ControlCommands, SpeedPauseLockAndEndOfGame) {
  SimWorld world = driver_world(1);
  world.control_queue.emplace();
  world.tick = 40;
  world.control_queue->push_back(control(40, kControlSpeed, 40));
  world.control_queue->push_back(control(41, kControlSpeed, 2));
  run_control_commands(world, 40, false);
  EXPECT_EQ(world.speed_level, 40);
  EXPECT_EQ(world.control_queue->size(), 1u);

  world.pause_lock = 1;
  world.control_queue->push_back(control(41, kControlPause, 1));
  run_control_commands(world, 41, false);
  EXPECT_EQ(world.speed_level, 40);
  EXPECT_EQ(world.engine.world_flags & kWorldPaused, 0u);
  world.engine.world_flags = kWorldPauseOverride;
  world.control_queue->push_back(control(41, kControlPause, 1));
  run_control_commands(world, 41, false);
  EXPECT_NE(world.engine.world_flags & kWorldPaused, 0u);

  world.control_queue->push_back(control(41, kControlTickGrant, 7));
  run_control_commands(world, 41, false);
  EXPECT_EQ(world.granted_tick, 70u);
  EXPECT_EQ(world.engine.end_result_word, 7);
  EXPECT_EQ(world.engine.result_value, 40u);
  EXPECT_EQ(world.engine.game_state, 5);
  EXPECT_EQ(world.engine.end_countdown, 1u);

  SimWorld finished = driver_world(1);
  finished.control_queue.emplace();
  finished.engine.end_word = kEndWordFinished;
  finished.control_queue->push_back(control(0, kControlTickGrant, 7));
  run_control_commands(finished, 0, false);
  EXPECT_EQ(finished.engine.end_result_word, 7);
  EXPECT_EQ(finished.engine.game_state, 1);
}

TEST(ControlCommands, StopWhenRunningStopsAfterTheFirstThatLetsTheWorldRun) {
  SimWorld world = driver_world(1);
  world.control_queue.emplace();
  world.control_queue->push_back(control(0, kControlSpeed, 0));
  world.control_queue->push_back(control(0, kControlSpeed, 3));
  world.control_queue->push_back(control(0, kControlSpeed, 4));
  run_control_commands(world, 0, true);
  EXPECT_EQ(world.speed_level, 3);
  EXPECT_EQ(world.control_queue->size(), 1u);
}

// A loaded world of idle units ticked headless, with every operation later parts bring at its
// neutral answer.
std::vector<TickResult> run_headless(SimWorld& world, int ticks) {
  std::vector<TickResult> results;
  for (int i = 0; i < ticks; ++i) results.push_back(advance_world_tick(world));
  return results;
}

TEST(TickDriver, HeadlessRunsOfTheSameWorldAgreeTickByTick) {
  const testing::SyntheticMapData map = fixtures::idle_units_map(3);
  SimWorld first = fixtures::fixture_sim_world(map);
  SimWorld second = fixtures::fixture_sim_world(map);
  first.play_mode = second.play_mode = 2;
  const std::vector<TickResult> a = run_headless(first, 40);
  const std::vector<TickResult> b = run_headless(second, 20);
  SimWorld clone = second;
  const std::vector<TickResult> c = run_headless(second, 20);
  const std::vector<TickResult> d = run_headless(clone, 20);
  EXPECT_EQ(std::vector<TickResult>(a.begin(), a.begin() + 20), b);
  EXPECT_EQ(std::vector<TickResult>(a.begin() + 20, a.end()), c);
  EXPECT_EQ(c, d);
  EXPECT_EQ(a.back().tick, 40u);
  EXPECT_FALSE(first.engine_error.has_value());
  for (std::size_t i = 1; i < a.size(); ++i) EXPECT_NE(a[i].state_hash, a[i - 1].state_hash);
}

TEST(TickDriver, AUnitMovedElsewhereChangesTheHash) {
  const testing::SyntheticMapData map = fixtures::idle_units_map(2);
  SimWorld first = fixtures::fixture_sim_world(map);
  SimWorld second = fixtures::fixture_sim_world(map);
  fixtures::keep_game_undecided(first.engine);
  fixtures::keep_game_undecided(second.engine);
  run_headless(first, 5);
  run_headless(second, 5);
  ASSERT_EQ(first.state_hash, second.state_hash);
  for (auto& [id, extras] : second.monster_extras) {
    if (extras.movement_model) extras.movement_model->x += 512;
  }
  EXPECT_NE(advance_world_tick(first).state_hash, advance_world_tick(second).state_hash);
}

}  // namespace
}  // namespace tamarack::sim
