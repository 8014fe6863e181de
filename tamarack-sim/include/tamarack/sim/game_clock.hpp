#pragma once
// The game's end: the per-tick countdown of the engine world by game state (planning, timed,
// untimed, ending, result recorded) with its time warnings, and the recording of a result.

#include <cstdint>

#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

inline constexpr std::uint16_t kGameTwoLimits = 0;
inline constexpr std::uint16_t kGameUntimed = 1;
inline constexpr std::uint16_t kGameTimed = 2;
inline constexpr std::uint16_t kGameEnding = 4;
inline constexpr std::uint16_t kGameResultRecorded = 5;
inline constexpr std::uint16_t kEndWordFinished = 11;

inline constexpr std::uint16_t kEventNineThousandLeft = 0;
inline constexpr std::uint16_t kEventEighteenHundredLeft = 1;
inline constexpr std::uint16_t kEventNineHundredLeft = 2;
inline constexpr std::uint16_t kEventResultWhileEnding = 5;
inline constexpr std::uint16_t kEventResultRecorded = 6;
inline constexpr std::uint16_t kEventFirstLimitEnded = 25;

// One tick of the countdown (wrapping); true when the first limit of a two-limit game has just
// ended. `value` is what a running-out timed game records as its result.
bool step_game_end_countdown(EngineWorld& engine, std::int32_t value, std::uint32_t& game_options);

// Records a result: while the game is ending only the late-result flag (and, below state 4, the
// switch to ending); otherwise the winner, the options, the outcome and the value, and the
// result countdown (1 tick when immediate, else 300).
void end_game_with_result(EngineWorld& engine, bool immediate, std::int32_t value, std::uint32_t& game_options);

}  // namespace tamarack::sim
