#pragma once
// Game speed: a level 0..11 (0 paused, 5 normal) with a factor in 1/256 of normal speed, turned
// into the number of ticks due for a stretch of elapsed time.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/common/game_speed_label.hpp"

namespace tamarack::sim {

inline constexpr std::int16_t kNormalGameSpeed = 5;
inline constexpr std::int16_t kMaxGameSpeed = 11;
inline constexpr std::array<std::int16_t, 12> kGameSpeedFactors = {0,   16,   32,   64,   128,  256,
                                                                   512, 1024, 2048, 4096, 8192, 16384};

// The level of a label such as 1/4 or 2x; the command line and settings read it too.
using common::parse_game_speed;

struct GameSpeedState {
  std::uint8_t change_pending = 0;
  std::uint8_t change_pending_aux = 0;  // cleared together with change_pending
  std::int16_t requested_level = 0;
  std::uint32_t tick_fraction = 0;  // scaled elapsed time below one tick (0..255)
  std::uint32_t reserved_word = 0;
  std::uint32_t elapsed_total = 0;
  std::int16_t level = kNormalGameSpeed;
  std::int16_t selected_level = kNormalGameSpeed;
  std::uint8_t stepping_locked = 0;
  // 0: the level may be set directly; 2: it may be stepped; anything else: neither.
  std::uint8_t speed_mode = 0;

  friend bool operator==(const GameSpeedState&, const GameSpeedState&) = default;
};

// The network game's pacing record, which game_speed_step reads and updates.
struct PacingState {
  std::int16_t lag_threshold = 0;  // available ticks kept back
  // elapsed_total when the current starvation window began; kept whole (32 bits) so that totals
  // past 32767 still compare right.
  std::uint32_t window_start = 0;
  std::uint16_t starve_count = 0;
  std::uint8_t waiting = 0;
  std::uint8_t counted = 0;  // set by the network client to keep a starvation from counting

  friend bool operator==(const PacingState&, const PacingState&) = default;
};

GameSpeedState new_game_speed_state(std::uint8_t speed_mode, std::uint8_t stepping_locked, std::int32_t level);
// Stepping is locked on the map "mt00", else by bit 7 of byte 77 of a mesh tag of at least 80
// bytes.
GameSpeedState new_game_speed_state_for_map(std::uint8_t speed_mode, common::TagId map,
                                            std::span<const std::uint8_t> mesh_tag, std::int32_t level);
// Normal speed in a mode that neither sets nor steps.
GameSpeedState default_game_speed_state();

void set_game_speed(GameSpeedState& state, std::int32_t level);
// Sets the level at once (clamped), dropping a pending change; gives the level clamped below at 0.
std::int32_t force_game_speed(GameSpeedState& state, std::int32_t level);

struct SpeedStep {
  bool changed = false;
  std::int16_t selected_level = 0;

  friend bool operator==(const SpeedStep&, const SpeedStep&) = default;
};

// One step faster or slower (a jump goes to 11, or down to normal speed); levels 1 and 2 are
// only reached by setting them, and stepping down from 3 or below pauses.
SpeedStep step_game_speed(GameSpeedState& state, bool faster, bool jump);

struct TickBudget {
  std::int32_t network_ticks = 0;  // ticks to run from those the network made available
  std::int32_t due_ticks = 0;

  friend bool operator==(const TickBudget&, const TickBudget&) = default;
};

// The ticks due for `elapsed` time units under the speed, and how many of the available ticks
// (last - first) to run; none when no tick is due.
std::optional<TickBudget> game_speed_step(GameSpeedState& state, PacingState& pacing, std::uint32_t elapsed,
                                          bool hold, std::int32_t first_tick, std::int32_t last_tick);

}  // namespace tamarack::sim
