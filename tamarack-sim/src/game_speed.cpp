#include "tamarack/sim/game_speed.hpp"

#include <algorithm>

#include "tamarack/math/wrapping.hpp"

namespace tamarack::sim {
namespace {

std::int16_t clamp_level(std::int32_t level) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(level, 0, kMaxGameSpeed));
}

std::int32_t factor_of(std::int16_t level) { return kGameSpeedFactors[static_cast<std::size_t>(clamp_level(level))]; }

void apply_pending_change(GameSpeedState& state) {
  if (state.change_pending != 0) state.level = state.requested_level;
  state.change_pending = 0;
  state.change_pending_aux = 0;
}

}  // namespace

GameSpeedState new_game_speed_state(std::uint8_t speed_mode, std::uint8_t stepping_locked, std::int32_t level) {
  GameSpeedState state;
  state.level = clamp_level(level);
  state.selected_level = state.level;
  state.stepping_locked = stepping_locked;
  state.speed_mode = speed_mode;
  return state;
}

GameSpeedState new_game_speed_state_for_map(std::uint8_t speed_mode, common::TagId map,
                                            std::span<const std::uint8_t> mesh_tag, std::int32_t level) {
  std::uint8_t locked = 0;
  if (map == common::TagId("mt00")) {
    locked = 1;
  } else if (mesh_tag.size() >= 80) {
    locked = static_cast<std::uint8_t>(mesh_tag[77] >> 7);
  }
  return new_game_speed_state(speed_mode, locked, level);
}

GameSpeedState default_game_speed_state() { return new_game_speed_state(1, 0, kNormalGameSpeed); }

void set_game_speed(GameSpeedState& state, std::int32_t level) {
  if (state.speed_mode != 0) return;
  state.level = clamp_level(level);
  state.selected_level = state.level;
}

std::int32_t force_game_speed(GameSpeedState& state, std::int32_t level) {
  state.level = clamp_level(level);
  state.change_pending = 0;
  state.change_pending_aux = 0;
  return std::max(level, 0);
}

SpeedStep step_game_speed(GameSpeedState& state, bool faster, bool jump) {
  if (state.stepping_locked != 0 || state.speed_mode != 2) return {false, state.selected_level};
  const std::int16_t s = state.selected_level;
  const std::int16_t s0 = std::max<std::int16_t>(s, 0);
  const std::int16_t e = std::min<std::int16_t>(s0, kMaxGameSpeed);
  std::int16_t next = 0;
  if (faster) {
    next = jump ? kMaxGameSpeed : s < 2 ? std::int16_t{3} : static_cast<std::int16_t>(std::min<std::int16_t>(s0, 10) + 1);
  } else {
    next = s < 4 ? std::int16_t{0} : jump ? kNormalGameSpeed : static_cast<std::int16_t>(std::max<std::int16_t>(e, 4) - 1);
  }
  if (next == e) return {false, next};
  state.selected_level = next;
  return {true, next};
}

std::optional<TickBudget> game_speed_step(GameSpeedState& state, PacingState& pacing, std::uint32_t elapsed,
                                          bool hold, std::int32_t first_tick, std::int32_t last_tick) {
  if (elapsed == 0) {
    apply_pending_change(state);
    return std::nullopt;
  }
  state.elapsed_total += elapsed;
  // The time scales by the factor of the level in force before a pending change.
  const std::uint32_t scaled = elapsed * static_cast<std::uint32_t>(factor_of(state.level)) + state.tick_fraction;
  state.tick_fraction = scaled & 0xFF;
  apply_pending_change(state);
  const auto due = static_cast<std::int32_t>(static_cast<std::int16_t>(scaled >> 8));
  if (due <= 0) return std::nullopt;

  const std::int32_t available = math::wrap_sub_i32(last_tick, first_tick);
  const std::int32_t held_back = pacing.lag_threshold;
  std::int32_t run = 0;
  bool may_starve = false;
  if (!(available < held_back && pacing.waiting != 0)) {
    pacing.waiting = 0;
    may_starve = true;
    if (available >= held_back && available > due) {
      run = std::max(math::wrap_sub_i32(available, held_back), due);
    } else {
      run = std::min(available, due);
    }
  }
  if (hold) return TickBudget{0, 0};

  if (may_starve && state.level != 0 && run == 0 && pacing.counted == 0) {
    // Too many starved steps inside one window mean the network lags: keep more ticks back.
    if (state.elapsed_total > pacing.window_start + 600u) {
      pacing.window_start = state.elapsed_total;
      pacing.starve_count = 1;
    } else {
      pacing.starve_count = static_cast<std::uint16_t>(pacing.starve_count + 1);
      if (pacing.starve_count == 12) {
        pacing.lag_threshold = static_cast<std::int16_t>(pacing.lag_threshold + 2);
        pacing.starve_count = 0;
        pacing.window_start = state.elapsed_total;
      }
    }
    pacing.waiting = 1;
  }

  const std::int32_t cap = state.level <= kNormalGameSpeed ? 30 : (factor_of(state.level) * 30) >> 8;
  TickBudget budget{std::min(run, cap), std::min(due, cap)};
  if (run < 0 || state.level == 0) budget.network_ticks = 0;
  if (budget.network_ticks != 0) pacing.counted = 0;
  return budget;
}

}  // namespace tamarack::sim
