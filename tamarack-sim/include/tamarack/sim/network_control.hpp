#pragma once
// What a networked world does with the network's control commands (speed, pause, tick grant and
// end of game), its out-of-sync report, and the sync check it queues for its peers.

#include <cstdint>
#include <string_view>

#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

inline constexpr std::uint8_t kControlTickGrant = 21;
inline constexpr std::uint8_t kControlPause = 23;
inline constexpr std::uint8_t kControlSpeed = 24;
inline constexpr std::uint32_t kGrantTicks = 30;

// Logs "OUT OF SYNC: OOS occurred at line {} in {} - game time: {} random seed: {}", appends the
// report (file, line, tick, random state) and sets the engine's out-of-sync flag.
void report_out_of_sync(SimWorld& world, std::string_view file, std::uint32_t line);

// Pops every queued control command stamped up to `up_to_tick` and applies it: 24 sets the speed
// level (clamped to 0..11), 23 sets or clears the pause flag (both ignored under the pause lock
// unless the engine's flag 0x80 is set), 21 starts a stopped speed at 5, grants 30 ticks from
// now and, with a non-zero result, records it and ends the game at once with the tick as its
// value (unless the game has finished). With `stop_when_running` it stops after the
// first command after which the world runs.
void apply_control_commands(SimWorld& world, std::uint32_t up_to_tick, bool stop_when_running);

// Appends to the local commands a kind-1 command carrying the random-state checkpoint, with
// tick 0 and player 0.
void queue_sync_check(SimWorld& world);

}  // namespace tamarack::sim
