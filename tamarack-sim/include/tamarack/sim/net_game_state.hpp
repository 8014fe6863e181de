#pragma once
// A network game in the world: the out-of-sync report, the commands the network delivers (the
// per-tick commands and the control commands for speed, pause and the end of the game), the
// control commands the local player sends, the idle sync check, handing units to a team mate,
// the unit-adjustment preview and the restore of a network saved game.
//
// The world plays a network game while its control queue is present; the queue, the granted tick
// (the last recorded tick), the speed level and the pause lock are the tick's own fields, the rest
// is `SimWorld::net_game`.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tamarack/common/error.hpp"
#include "tamarack/sim/trading_entry.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

struct Recording;

// Wrapped kinds of the control commands.
inline constexpr std::uint8_t kControlTickGrant = 21;  // the end of the game
inline constexpr std::uint8_t kControlPause = 23;
inline constexpr std::uint8_t kControlSpeed = 24;
// An executed end of game lets the world run this many ticks past its own.
inline constexpr std::uint32_t kGrantTicks = 30;
// The end-of-game request is sent from this gameplay version on.
inline constexpr std::int32_t kNetworkEndVersion = 1721;
inline constexpr std::uint8_t kEveryPlayer = 255;
// The engine world's flag of a game that is ending.
inline constexpr std::uint32_t kWorldEnding = 0x04;
// The option bit that allows the unit adjustment before the game.
inline constexpr std::uint32_t kUnitAdjustmentOption = 0x10;

// Makes the world a network game: an empty control queue and a fresh network state.
void begin_network_game(SimWorld& world, bool is_host);

bool has_net_game_state(const SimWorld& world) noexcept;

// Logs "OUT OF SYNC: OOS occurred at line {} in {} - game time: {} random seed: {}" at error
// level, sets the engine's out-of-sync flag and appends the report. Callers report only once.
void report_out_of_sync(SimWorld& world, std::string_view file, std::uint32_t line);

// Takes a command the network delivered (dropped without a network state): counted commands
// (kinds 1 to 18, or 19 wrapping a kind other than 0) are copied into the recording unless that
// is switched off; the last recorded tick follows the command's tick (one past it for an end of
// game, which is also noted as received); control commands wait in the control queue, the others
// under their tick; kinds 0 and bare control kinds go no further.
void apply_network_command(SimWorld& world, DecodedCommand command);

// In a network game the pending local commands, converted, leaving the queue empty; else none.
std::vector<DecodedCommand> take_local_commands(SimWorld& world);

// Runs the queued control commands due by `up_to_tick`: speed (stored as sent, shown clamped to
// 0..11) and pause, both skipped under the pause lock unless the engine's flag 0x80 is set, and
// the end of game. With `stop_after_end` it stops after the first command after which the world
// runs.
void run_control_commands(SimWorld& world, std::uint32_t up_to_tick, bool stop_after_end);

// The network driver's end-of-game step: while stopped (paused or speed 0) the control commands
// up to the last recorded tick, stopping once the world runs; else, with `advance`, those due now.
void run_network_end_step(SimWorld& world, bool advance);

// Whether a network game may run its next tick, after running the control commands due now;
// true outside a network game.
bool network_game_may_advance(SimWorld& world);

// Queues the end-of-game request (kind 21, the result and a zero word) once per game; from
// gameplay version 1721 on only, though it counts as sent below it too. Gives whether it queued.
bool request_network_end(SimWorld& world, std::uint16_t result);

// Counts the idle countdown down by `elapsed`; when it runs out it starts again at 170 and a
// machine other than the host queues a sync check. Gives whether this machine hosts.
bool tick_idle_counter(SimWorld& world, std::uint32_t elapsed);

// The slot of a command's player: 255 stays, from gameplay version 1842 the first slot with that
// player id (the number itself when none has it), below it the number itself.
std::uint32_t player_slot_of(const SimWorld& world, std::uint32_t player);

// Whom the local player's selected units could be handed to.
struct DetachTarget {
  enum class Kind : std::uint8_t { Nothing, OnePlayer, Players };
  Kind kind = Kind::Nothing;
  std::int16_t player = -1;              // OnePlayer (-1: nobody left to take them)
  std::vector<std::uint16_t> players;    // Players

  friend bool operator==(const DetachTarget&, const DetachTarget&) = default;
};

// A unit that is not the local player's, or of a team not allied with the local team, gives the
// local player. Otherwise, by the local team's player count: one gives nothing; two the other
// player still in the game (the highest slot), or -1; more the local player's team mates.
DetachTarget units_detach_target(const SimWorld& world, std::span<const std::uint64_t> monster_indices);

// Unless suppressed, queues the hand-over of the units (at most 30 below gameplay version 1301,
// else 126) to `player`: a kind-11 command of player 255 at tick 0 with the payload 0, player,
// count and the unit ids, all big-endian 16-bit.
void queue_detach_units(SimWorld& world, std::span<const std::uint64_t> monster_indices, std::uint16_t player,
                        bool suppress);

// The units a unit adjustment of the local team would give (its trading table, cut to the team's
// allowance), while the local player leads its team, the adjustment is allowed and orders are not
// yet taken; none otherwise, on an error or without the map's markers.
std::optional<std::vector<TradingEntry>> unit_adjustment_preview(SimWorld& world);

// A fresh network world from a saved game: the recording must be a saved game (mode 1), else
// "a network game's block has mode 1, not {}". The recorded commands are dropped, the local queue
// is empty and the idle countdown starts at 170.
common::CommonResult<SimWorld> restore_network_saved_game(const Recording& recording, bool is_host);

// What the network driver reads: the last recorded tick and the speed the network set, none
// outside a network game.
std::optional<std::uint32_t> network_last_tick(const SimWorld& world) noexcept;
std::optional<std::int16_t> network_speed(const SimWorld& world) noexcept;

}  // namespace tamarack::sim
