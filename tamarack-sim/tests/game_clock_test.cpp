#include "tamarack/sim/game_clock.hpp"

#include <gtest/gtest.h>

namespace tamarack::sim {
namespace {

EngineWorld clock_world(std::uint16_t state, std::uint32_t countdown) {
  EngineWorld engine = empty_engine_world();
  engine.game_state = state;
  engine.end_countdown = countdown;
  return engine;
}

TEST(GameClock, WarningsOnlyInTheTimedState) {
  struct Case {
    std::uint16_t state;
    std::uint32_t countdown;
    std::vector<std::uint16_t> events;
  };
  const std::vector<Case> cases = {
      {2, 9001, {0}}, {2, 9000, {}}, {2, 1801, {1}}, {2, 901, {2}}, {0, 9001, {}}, {1, 901, {}}, {3, 1801, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.state << " " << c.countdown);
    EngineWorld engine = clock_world(c.state, c.countdown);
    std::uint32_t options = 0;
    EXPECT_FALSE(step_game_end_countdown(engine, 5, options));
    EXPECT_EQ(engine.end_countdown, c.countdown - 1);
    EXPECT_EQ(engine.game_events, c.events);
  }
}

TEST(GameClock, TheFirstLimitEndingStartsTheGame) {
  EngineWorld engine = clock_world(0, 1);
  engine.time_limit = 36000;
  std::uint32_t options = 0;
  EXPECT_TRUE(step_game_end_countdown(engine, 5, options));
  EXPECT_EQ(engine.game_state, 2);
  EXPECT_EQ(engine.end_countdown, 36000u);
  EXPECT_EQ(engine.game_events, std::vector<std::uint16_t>{25});
}

TEST(GameClock, UntimedCountdownWrapsAndChangesNothing) {
  EngineWorld engine = clock_world(1, 1);
  std::uint32_t options = 0;
  EXPECT_FALSE(step_game_end_countdown(engine, 5, options));
  EXPECT_EQ(engine.end_countdown, 0u);
  EXPECT_FALSE(step_game_end_countdown(engine, 6, options));
  EXPECT_EQ(engine.end_countdown, 0xFFFFFFFFu);
  EXPECT_EQ(engine.game_state, 1);
  EXPECT_TRUE(engine.game_events.empty());
}

TEST(GameClock, ATimedGameRunningOutRecordsTheTickThenEndsAfter300Ticks) {
  EngineWorld engine = clock_world(2, 1);
  std::uint32_t options = 0x04;
  step_game_end_countdown(engine, 777, options);
  EXPECT_EQ(engine.game_state, 5);
  EXPECT_EQ(engine.result_value, 777u);
  EXPECT_EQ(engine.end_countdown, 300u);
  EXPECT_EQ(engine.outcome_word, 3);
  EXPECT_EQ(options, 0u);
  EXPECT_NE(engine.world_flags & kWorldResultRecorded, 0u);
  EXPECT_EQ(engine.game_events, std::vector<std::uint16_t>{6});
  for (int i = 0; i < 299; ++i) step_game_end_countdown(engine, 0, options);
  EXPECT_EQ(engine.game_over, 0);
  step_game_end_countdown(engine, 0, options);
  EXPECT_EQ(engine.game_over, 1);
  EXPECT_EQ(engine.final_result_set, 1);
  EXPECT_EQ(engine.final_outcome, 3);
  EXPECT_EQ(engine.end_word, kEndWordFinished);
}

TEST(GameClock, EndingStateCountsDownToAResult) {
  EngineWorld engine = clock_world(4, 1);
  std::uint32_t options = 0;
  step_game_end_countdown(engine, 12, options);
  EXPECT_EQ(engine.game_state, 5);
  EXPECT_EQ(engine.end_countdown, 300u);
}

TEST(GameResult, WhileEndingOnlyTheLateFlagAndTheSwitchToEnding) {
  EngineWorld engine = clock_world(4, 50);
  engine.world_flags = 0x04;
  std::uint32_t options = 0x04;
  end_game_with_result(engine, true, 9, options);
  EXPECT_EQ(engine.world_flags, 0x05u);
  EXPECT_EQ(engine.end_countdown, 50u);
  EXPECT_EQ(options, 0x04u);

  EngineWorld earlier = clock_world(2, 50);
  earlier.world_flags = 0x04;
  end_game_with_result(earlier, true, 9, options);
  EXPECT_EQ(earlier.game_state, 4);
  EXPECT_EQ(earlier.end_countdown, 1u);
  EXPECT_EQ(earlier.game_events, std::vector<std::uint16_t>{5});
}

TEST(GameResult, ASecondResultKeepsStateAndCountdown) {
  EngineWorld engine = clock_world(1, 0);
  engine.preset_winner_flag = 1;
  engine.preset_winner = 3;
  std::uint32_t options = 0x84;
  end_game_with_result(engine, true, 10, options);
  EXPECT_EQ(engine.winner, 3);
  EXPECT_EQ(engine.end_countdown, 1u);
  EXPECT_EQ(options, 0x84u);
  engine.outcome_guard = 1;
  engine.end_countdown = 1;
  end_game_with_result(engine, false, 20, options);
  EXPECT_EQ(engine.winner, -1);
  EXPECT_EQ(engine.result_value, 20u);
  EXPECT_EQ(engine.game_state, 5);
  EXPECT_EQ(engine.end_countdown, 1u);
  EXPECT_EQ(engine.game_events, std::vector<std::uint16_t>{6});
}

}  // namespace
}  // namespace tamarack::sim
