#include "tamarack/sim/game_speed.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tamarack/testing/byte_builder.hpp"

namespace tamarack::sim {
namespace {

TEST(GameSpeedState, ConstructorsClampTheLevel) {
  const GameSpeedState network = new_game_speed_state(2, 0, 5);
  EXPECT_EQ(network.level, 5);
  EXPECT_EQ(network.selected_level, 5);
  EXPECT_EQ(network.speed_mode, 2);
  EXPECT_EQ(network.elapsed_total, 0u);
  EXPECT_EQ(network.tick_fraction, 0u);
  EXPECT_EQ(network.change_pending, 0);
  EXPECT_EQ(new_game_speed_state(0, 0, 40).level, 11);
  EXPECT_EQ(new_game_speed_state(0, 1, -3).selected_level, 0);

  const GameSpeedState fallback = default_game_speed_state();
  EXPECT_EQ(fallback.level, 5);
  EXPECT_EQ(fallback.selected_level, 5);
  EXPECT_EQ(fallback.speed_mode, 1);
  EXPECT_EQ(fallback.stepping_locked, 0);
}

TEST(GameSpeedState, MapDecidesTheSteppingLock) {
  const std::vector<std::uint8_t> locked_mesh = testing::ByteBuilder().zeros(77).u8(0x80).zeros(2).bytes();
  const std::vector<std::uint8_t> free_mesh = testing::ByteBuilder().zeros(77).u8(0x7F).zeros(2).bytes();
  EXPECT_EQ(new_game_speed_state_for_map(2, common::TagId("mt00"), {}, 5).stepping_locked, 1);
  EXPECT_EQ(new_game_speed_state_for_map(2, common::TagId("mt01"), locked_mesh, 5).stepping_locked, 1);
  EXPECT_EQ(new_game_speed_state_for_map(2, common::TagId("mt01"), free_mesh, 5).stepping_locked, 0);
  EXPECT_EQ(new_game_speed_state_for_map(2, common::TagId("mt01"), std::span(locked_mesh).first(79), 5).stepping_locked,
            0);
  GameSpeedState mt00 = new_game_speed_state_for_map(2, common::TagId("mt00"), {}, 5);
  EXPECT_EQ(step_game_speed(mt00, true, false), (SpeedStep{false, 5}));
  EXPECT_EQ(step_game_speed(mt00, false, true), (SpeedStep{false, 5}));
}

TEST(GameSpeedState, SettersFollowTheSpeedMode) {
  GameSpeedState local = new_game_speed_state(0, 0, 5);
  set_game_speed(local, 2);
  EXPECT_EQ(local.level, 2);
  EXPECT_EQ(local.selected_level, 2);
  set_game_speed(local, 99);
  EXPECT_EQ(local.level, 11);

  GameSpeedState network = new_game_speed_state(2, 0, 5);
  set_game_speed(network, 2);
  EXPECT_EQ(network.level, 5);

  network.change_pending = 1;
  network.change_pending_aux = 1;
  network.requested_level = 8;
  EXPECT_EQ(force_game_speed(network, -3), 0);
  EXPECT_EQ(network.level, 0);
  EXPECT_EQ(network.selected_level, 5);
  EXPECT_EQ(network.change_pending, 0);
  EXPECT_EQ(network.change_pending_aux, 0);
  EXPECT_EQ(force_game_speed(network, 40), 40);
  EXPECT_EQ(network.level, 11);
}

TEST(StepGameSpeed, UpAndDownTheLevels) {
  struct Case {
    std::int16_t from;
    bool faster, jump;
    SpeedStep expected;
  };
  const Case cases[] = {
      {1, true, false, {true, 3}},   {0, true, false, {true, 3}},    {2, true, false, {true, 3}},
      {3, true, false, {true, 4}},   {10, true, false, {true, 11}},  {11, true, false, {false, 11}},
      {5, true, true, {true, 11}},   {11, true, true, {false, 11}},  {4, false, false, {true, 3}},
      {3, false, false, {true, 0}},  {1, false, false, {true, 0}},   {0, false, false, {false, 0}},
      {11, false, false, {true, 10}}, {9, false, true, {true, 5}},   {5, false, true, {false, 5}},
      {4, false, true, {true, 5}},   {-2, true, false, {true, 3}},   {14, false, false, {true, 10}},
  };
  for (const auto& c : cases) {
    GameSpeedState state = new_game_speed_state(2, 0, 5);
    state.selected_level = c.from;
    EXPECT_EQ(step_game_speed(state, c.faster, c.jump), c.expected) << c.from << (c.faster ? " up" : " down");
    EXPECT_EQ(state.selected_level, c.expected.changed ? c.expected.selected_level : c.from);
    EXPECT_EQ(state.level, 5);
  }
  GameSpeedState local = new_game_speed_state(0, 0, 5);
  EXPECT_EQ(step_game_speed(local, true, false), (SpeedStep{false, 5}));
}

// A network game with every tick available as soon as it is due.
struct Pacing : ::testing::Test {
  GameSpeedState state = new_game_speed_state(2, 0, 5);
  PacingState pacing;
};

TEST_F(Pacing, NormalSpeedRunsOneTickPerUnit) {
  EXPECT_EQ(game_speed_step(state, pacing, 1, false, 0, 5), (TickBudget{5, 1}));
  EXPECT_EQ(game_speed_step(state, pacing, 3, false, 0, 2), (TickBudget{2, 3}));
  EXPECT_EQ(game_speed_step(state, pacing, 100, false, 0, 1000), (TickBudget{30, 30}));
  EXPECT_EQ(state.elapsed_total, 104u);
}

TEST_F(Pacing, SlowSpeedCarriesTheFraction) {
  state.level = 1;  // one tick every sixteen units
  int ticks = 0;
  for (int step = 1; step <= 32; ++step) {
    const auto budget = game_speed_step(state, pacing, 1, false, 0, 10);
    if (budget) {
      EXPECT_EQ(step % 16, 0) << step;
      EXPECT_EQ(*budget, (TickBudget{10, 1}));
      ++ticks;
    }
  }
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(state.tick_fraction, 0u);
}

TEST_F(Pacing, FastSpeedsRaiseTheCap) {
  struct Case {
    std::int16_t level;
    std::int32_t cap;
  };
  const Case cases[] = {{6, 60}, {7, 120}, {8, 240}, {9, 480}, {10, 960}, {11, 1920}};
  for (const auto& c : cases) {
    state.level = c.level;
    state.tick_fraction = 0;
    EXPECT_EQ(game_speed_step(state, pacing, 200, false, 0, 100000), (TickBudget{c.cap, c.cap})) << c.level;
  }
}

TEST_F(Pacing, PendingChangeTakesEffectAfterTheStep) {
  state.change_pending = 1;
  state.requested_level = 0;
  // The step that pauses still runs on the old level's time, but runs no network tick.
  EXPECT_EQ(game_speed_step(state, pacing, 2, false, 0, 10), (TickBudget{0, 2}));
  EXPECT_EQ(state.level, 0);
  EXPECT_EQ(state.change_pending, 0);
  EXPECT_EQ(game_speed_step(state, pacing, 2, false, 0, 10), std::nullopt);

  state.change_pending = 1;
  state.requested_level = 7;
  EXPECT_EQ(game_speed_step(state, pacing, 0, false, 0, 10), std::nullopt);
  EXPECT_EQ(state.level, 7);
  EXPECT_EQ(state.elapsed_total, 4u);
}

TEST_F(Pacing, HoldRunsNothing) {
  EXPECT_EQ(game_speed_step(state, pacing, 5, true, 0, 10), (TickBudget{0, 0}));
  EXPECT_EQ(pacing.starve_count, 0);
}

TEST_F(Pacing, LagThresholdKeepsTicksBack) {
  pacing.lag_threshold = 4;
  EXPECT_EQ(game_speed_step(state, pacing, 1, false, 0, 10), (TickBudget{6, 1}));
  // Fewer available than kept back: run what is due, at most what is there.
  EXPECT_EQ(game_speed_step(state, pacing, 3, false, 0, 2), (TickBudget{2, 3}));
  // While waiting nothing runs until the threshold is reached again.
  pacing.waiting = 1;
  EXPECT_EQ(game_speed_step(state, pacing, 1, false, 0, 3), (TickBudget{0, 1}));
  EXPECT_EQ(pacing.waiting, 1);
  EXPECT_EQ(pacing.starve_count, 0);
  EXPECT_EQ(game_speed_step(state, pacing, 1, false, 0, 4), (TickBudget{1, 1}));
  EXPECT_EQ(pacing.waiting, 0);
}

TEST_F(Pacing, TwelveStarvationsInOneWindowRaiseTheThreshold) {
  for (int i = 0; i < 11; ++i) EXPECT_EQ(game_speed_step(state, pacing, 1, false, 0, 0), (TickBudget{0, 1}));
  EXPECT_EQ(pacing.starve_count, 11);
  EXPECT_EQ(pacing.lag_threshold, 0);
  EXPECT_EQ(pacing.waiting, 1);
  game_speed_step(state, pacing, 1, false, 0, 0);
  EXPECT_EQ(pacing.lag_threshold, 2);
  EXPECT_EQ(pacing.starve_count, 0);
  EXPECT_EQ(pacing.window_start, 12u);
}

TEST_F(Pacing, StarvationsInALaterWindowStartAgain) {
  for (int i = 0; i < 11; ++i) game_speed_step(state, pacing, 1, false, 0, 0);
  // 600 units later a new window begins and counts from one.
  EXPECT_EQ(game_speed_step(state, pacing, 600, false, 0, 0), (TickBudget{0, 30}));
  EXPECT_EQ(pacing.starve_count, 1);
  EXPECT_EQ(pacing.window_start, 611u);
  EXPECT_EQ(pacing.lag_threshold, 0);
}

TEST_F(Pacing, CountedStarvationsAndPausesDoNotCount) {
  pacing.counted = 1;
  game_speed_step(state, pacing, 1, false, 0, 0);
  EXPECT_EQ(pacing.starve_count, 0);
  EXPECT_EQ(pacing.counted, 1);
  // Running ticks clears the mark.
  game_speed_step(state, pacing, 1, false, 0, 5);
  EXPECT_EQ(pacing.counted, 0);
}

}  // namespace
}  // namespace tamarack::sim
