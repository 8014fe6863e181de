#pragma once
// The input watch of tutorial maps: a `snif` action arms it in the map actions' record, and while
// it is armed only the local camera input or player command it expects gets through. The
// expected input executes the arming action again; anything else is dropped and runs the timer,
// which repeats the action's "acer"/"deer" lists while the player keeps doing something else.
//
// Local input kinds 50 to 55 watch codes of the client's 128-bit input set (code c is bit c % 64
// of flags[c / 64]); command kinds 100 to 162 watch the summary of a player's order, read as a
// command record: the unit order is variant 0 (first field its code), the movement variant 1
// (flag byte the header's flags, second field its formation), the attack variant 2 (its two
// lists, list flags its word), any other order variant 3 (flag byte its command kind).

#include <cstdint>

#include "tamarack/sim/command_conversion.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/map_actions.hpp"

namespace tamarack::sim {

// Call sites of the timer's random extra delay.
inline constexpr std::uint32_t kInputWatchTimerSite = 421;
inline constexpr std::uint32_t kCommandWatchTimerSite = 422;

// What `snif` arms without "time" or "inde".
inline constexpr std::int32_t kInputWatchDefaultDelay = 150;

// Whether the order summary matches a command kind (100 to 162); other kinds never match.
bool watched_command_matches(std::int16_t kind, const OrderSummary& command);

// Whether the input set holds one of the codes a local input kind (50 to 55) watches.
bool watched_input_matches(std::int16_t kind, const InputOffer& input) noexcept;

// The timer: once due (next_check -1 or below the tick) on a timed, armed watch, runs the watching
// action's "acer"/"deer" lists and, while still armed, sets the next check, drawing at `site` only
// for a positive random delay.
EngineResult<void> run_input_watch_timer(MapActions& actions, MapActionContext& context, std::uint32_t site);

// The expected input came: executes the watching action unless the watch has fired already, then
// updates the watch flags (and clears the watched kind when asked).
EngineResult<void> fire_input_watch(MapActions& actions, MapActionContext& context);

// Whether the local input may proceed; a dropped input runs the timer at site 421.
EngineResult<bool> watch_local_input(MapActions& actions, const InputOffer& input, MapActionContext& context);

// Whether the command may proceed; a dropped command runs the timer at site 422 and never
// reaches the command execution.
EngineResult<bool> watch_command(MapActions& actions, const OrderSummary& command, MapActionContext& context);

}  // namespace tamarack::sim
