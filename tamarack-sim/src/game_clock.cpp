#include "tamarack/sim/game_clock.hpp"

namespace tamarack::sim {

namespace {

constexpr std::uint32_t kResultLateFlag = 0x01;
constexpr std::uint32_t kEndingFlag = 0x04;
constexpr std::uint32_t kOptionsKept = 0x80;
constexpr std::uint32_t kOptionsDroppedWithout = 0x84;
constexpr std::uint16_t kOutcomeEnded = 3;
constexpr std::uint32_t kResultTicks = 300;

}  // namespace

bool step_game_end_countdown(EngineWorld& engine, std::int32_t value, std::uint32_t& game_options) {
  engine.end_countdown -= 1;  // unsigned: wraps
  if (engine.end_countdown != 0) {
    if (engine.game_state == kGameTimed) {
      if (engine.end_countdown == 9000) engine.game_events.push_back(kEventNineThousandLeft);
      if (engine.end_countdown == 1800) engine.game_events.push_back(kEventEighteenHundredLeft);
      if (engine.end_countdown == 900) engine.game_events.push_back(kEventNineHundredLeft);
    }
    return false;
  }
  switch (engine.game_state) {
    case kGameTwoLimits:
      engine.game_state = kGameTimed;
      engine.end_countdown = engine.time_limit;
      engine.game_events.push_back(kEventFirstLimitEnded);
      return true;
    case kGameTimed:
    case 3:
      end_game_with_result(engine, false, value, game_options);
      return false;
    case kGameEnding:
      engine.end_countdown = 1;
      end_game_with_result(engine, false, value, game_options);
      return false;
    case kGameResultRecorded:
      engine.final_result_set = 1;
      engine.final_outcome = engine.outcome_word;
      engine.end_word = kEndWordFinished;
      engine.game_over = 1;
      return false;
    default:
      return false;
  }
}

void end_game_with_result(EngineWorld& engine, bool immediate, std::int32_t value, std::uint32_t& game_options) {
  if ((engine.world_flags & kEndingFlag) != 0) {
    engine.world_flags |= kResultLateFlag;
    if (engine.game_state < kGameEnding) {
      engine.game_state = kGameEnding;
      engine.end_countdown = 1;
      engine.game_events.push_back(kEventResultWhileEnding);
    }
    return;
  }
  if (engine.outcome_guard != 0) {
    engine.winner = -1;
  } else if (engine.winner == -1 && engine.preset_winner_flag != 0) {
    engine.winner = static_cast<std::int16_t>(engine.preset_winner);
  }
  if ((game_options & kOptionsKept) == 0) game_options &= ~kOptionsDroppedWithout;
  engine.outcome_word = kOutcomeEnded;
  engine.world_flags |= kWorldResultRecorded;
  engine.result_value = static_cast<std::uint32_t>(value);
  if (engine.game_state <= kGameEnding) {
    engine.game_state = kGameResultRecorded;
    engine.end_countdown = immediate ? 1 : kResultTicks;
    engine.game_events.push_back(kEventResultRecorded);
  }
}

}  // namespace tamarack::sim
