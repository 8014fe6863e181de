#include "tamarack/sim/monster_movement.hpp"

#include <cmath>
#include <limits>

#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/monster_collision.hpp"
#include "tamarack/sim/terrain_height.hpp"

namespace tamarack::sim {
namespace {

using math::wrap_mul_i32;
using math::wrap_sub_i32;

constexpr std::int8_t kReaimTicks = 15;
constexpr std::int32_t kTurnWhileWalkingDistance = 767;
constexpr std::int32_t kTurnSequenceAngle = 0x4001;
constexpr std::uint64_t kNoTerrainType = 4;

// heading - facing folded into -0x7FFF..0x8000: half a turn counts as positive.
std::int32_t turn_difference(std::uint16_t heading, std::uint16_t facing) noexcept {
  const std::int32_t d = static_cast<std::uint16_t>(heading - facing);
  return d > 0x8000 ? d - 0x10000 : d;
}

bool within_delta(std::int32_t d) noexcept { return d >= -0x7FFF && d <= 0x7FFE; }

// (step × cos(facing)) >> 14 and the same with the sine, from the engine's table.
void set_step_velocity(MonsterActionState& state, std::int32_t step) noexcept {
  const std::size_t row = trig_index(state.facing);
  state.velocity_x = static_cast<std::int16_t>(wrap_mul_i32(step, trig_table().cosine[row]) >> 14);
  state.velocity_y = static_cast<std::int16_t>(wrap_mul_i32(step, trig_table().sine[row]) >> 14);
}

}  // namespace

void record_mode_start(MonsterActionState& state, std::uint8_t mode, const ModeStart& start) noexcept {
  state.mode_copy = mode;
  if (start.sequence_changed) {
    state.frame_counter = start.frame_a;
    state.frame_counter_start = start.frame_a;
    state.frame_length = start.frame_b;
    state.step_flag = false;
  }
}

void clear_velocities(MonsterActionState& state) noexcept {
  state.velocity_x = 0;
  state.velocity_y = 0;
  state.velocity_z = 0;
}

void velocities_from_body(MonsterActionState& state, const BodyRecord& body) noexcept {
  const auto a = static_cast<std::uint32_t>(body.motion_value_a);
  state.velocity_x = static_cast<std::int16_t>(a & 0xFFFF);
  state.velocity_y = static_cast<std::int16_t>(a >> 16);
  state.velocity_z = static_cast<std::int16_t>(body.motion_value_b);
}

void velocities_to_body(const MonsterActionState& state, BodyRecord& body) noexcept {
  const std::uint32_t a =
      std::uint32_t{static_cast<std::uint16_t>(state.velocity_x)} | (std::uint32_t{static_cast<std::uint16_t>(state.velocity_y)} << 16);
  body.motion_value_a = static_cast<std::int32_t>(a);
  body.motion_value_b = static_cast<std::uint16_t>(state.velocity_z);
}

void stop_walk(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state) {
  state.path.clear();
  MonsterFlagWords words = hooks.monster_flag_words(context);
  words.flags &= ~(bit(5) | bit(7));
  words.flags2 &= ~bit(20);
  state.route_pending = 0;
}

EngineResult<void> start_and_record(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state,
                                    std::uint8_t mode, std::uint8_t source, std::uint8_t value) {
  const auto start = hooks.hook_monster_attack(context, state, mode, source, value);
  if (!start) return std::unexpected(start.error());
  record_mode_start(state, mode, *start);
  return {};
}

EngineResult<void> start_monster_mode(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state,
                                      std::uint8_t mode, std::uint8_t source, std::uint8_t value) {
  if (mode == 4) {
    const std::uint8_t walking = hooks.walking_mode(context);
    if (walking == 1 || walking == 6) {
      mode = walking;
    } else if (walking == 0 && hooks.walk_blocked(context)) {
      return {};
    }
  }
  if (auto started = start_and_record(context, hooks, state, mode, source, value); !started) return started;
  clear_velocities(state);
  if (mode_stops_walk(mode)) stop_walk(context, hooks, state);
  return {};
}

EngineResult<void> stop_monster(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state) {
  if (auto started = start_and_record(context, hooks, state, 1, 0, 0); !started) return started;
  clear_velocities(state);
  stop_walk(context, hooks, state);
  hooks.monster_flag_words(context).flags &= ~bit(12);
  return {};
}

void set_monster_path(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state,
                      std::span<const PathPoint> points, std::uint16_t path_flags, std::uint16_t final_facing,
                      std::uint16_t arrival_action) {
  state.arrival_action = arrival_action;
  if (points.size() == 1 && points[0] == PathPoint{state.x, state.y}) return;
  state.path.assign(points.begin(), points.end());
  state.path_index = 0;
  state.route_marker = -1;
  const bool several = points.size() >= 2;
  state.path_loops = several && (path_flags & 1) != 0;
  state.path_ping_pong = several && (path_flags & 3) == 3;
  std::uint32_t& flags = hooks.monster_flag_words(context).flags;
  flags = (flags & ~0x18A0u) | 0x1020u;
  state.final_facing = final_facing;
}

EngineResult<bool> head_toward(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state,
                               std::int32_t x, std::int32_t y) {
  const bool slowed = hooks.slowed_by_flag(context);
  if (slowed && state.mode_copy == 4) {
    state.value_copy = 19;
    hooks.set_mode_value(context, 19);
  }
  state.target_x = x;
  state.target_y = y;
  if (auto planned = hooks.plan_path(context, state); !planned) return std::unexpected(planned.error());

  const std::int32_t dx = wrap_sub_i32(state.target_x, state.x);
  const std::int32_t dy = wrap_sub_i32(state.target_y, state.y);
  state.remaining = static_cast<std::int16_t>(math::hypot_saturating(dx, dy));
  if (dx != 0 || dy != 0) state.heading = math::math_arctan2(dx, dy);
  if (state.remaining <= kCloseEnough && (hooks.monster_flag_words(context).flags & bit(7)) == 0) return false;

  std::uint8_t mode = hooks.walking_mode(context);
  if (mode == 0 || mode == 4) {
    if (hooks.walk_blocked(context)) return true;
    mode = 4;
  }
  const std::uint8_t source = slowed ? 2 : state.mode_copy == 4 ? 1 : 0;
  if (auto started = start_and_record(context, hooks, state, mode, source, 19); !started) {
    return std::unexpected(started.error());
  }
  clear_velocities(state);
  if (mode_stops_walk(mode)) stop_walk(context, hooks, state);
  return true;
}

std::int32_t variant_19_bonus(std::int32_t speed, bool bonus_flag, std::int8_t percent) noexcept {
  if (!bonus_flag) return speed;
  if (percent <= 0) return math::trunc_div_i32(speed, 5);
  const double quotient = static_cast<double>(percent) / 100.0;
  const double product = static_cast<double>(speed) * quotient;
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  if (product >= kMax) return std::numeric_limits<std::int32_t>::max();
  if (product <= kMin) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(std::trunc(product));
}

EngineResult<void> walk_step(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state,
                             const Terrain* terrain) {
  const auto changed = hooks.retarget(context, state);
  if (!changed) return std::unexpected(changed.error());
  if (*changed) return {};

  const MonsterHeader& header = state.header;
  const bool boost = state.value_copy == 20 || header.turn_boost;
  const bool moves = state.step_flag || boost;
  const std::int32_t dx = wrap_sub_i32(state.target_x, state.x);
  const std::int32_t dy = wrap_sub_i32(state.target_y, state.y);
  if (state.mode_copy == 4 && state.remaining <= 0) hooks.monster_flag_words(context).flags |= bit(5);
  if (state.reaim_countdown > 0) {
    state.reaim_countdown = static_cast<std::int8_t>(state.reaim_countdown - 1);
    if (!moves) return {};
  } else {
    if (!moves) return {};
    if (state.mode_copy == 4 && (dx != 0 || dy != 0)) state.heading = math::math_arctan2(dx, dy);
    state.reaim_countdown = kReaimTicks;
  }

  // Turning.
  const std::int32_t frames = boost ? 1 : static_cast<std::int8_t>(state.frame_counter);
  const std::int32_t rate = wrap_mul_i32(frames, header.turn_rate);
  const std::int32_t diff = turn_difference(state.heading, state.facing);
  const std::int32_t magnitude = diff < 0 ? -diff : diff;
  const auto turn_by_rate = [&] {
    state.facing = static_cast<std::uint16_t>(state.facing + static_cast<std::uint32_t>(diff > 0 ? rate : -rate));
  };
  if (magnitude > rate) {
    if (header.turns_while_walking && math::hypot_saturating(dx, dy) > kTurnWhileWalkingDistance) {
      turn_by_rate();
      if (state.mode_copy == 6) return start_and_record(context, hooks, state, 5, 0, 0);
    } else {
      turn_by_rate();
      if (magnitude >= kTurnSequenceAngle && header.turn_sequence != kNoArrivalAction) {
        return start_and_record(context, hooks, state, 5, 0, 0);
      }
    }
  } else {
    EngineResult<void> done;
    if (state.mode_copy == 5) {
      done = stop_monster(context, hooks, state);
    } else if (state.mode_copy == 7) {
      done = hooks.start_attack(context, state);
    }
    if (!done) return done;
    state.facing = state.heading;
  }

  // Stepping: only walkers.
  if (state.mode_copy != 4) return {};
  if (diff != 0 && (hooks.monster_flag_words(context).flags & bit(7)) == 0 && state.remaining <= 0 &&
      (!hooks.slowed_by_flag(context) || state.value_copy == 19)) {
    clear_velocities(state);
    return {};
  }
  state.terrain_type = terrain_type_at(terrain, state.x, state.y).value_or(kNoTerrainType);
  std::int32_t speed = wrap_mul_i32(header.terrain_speed[state.terrain_type & 15] + 1, state.speed);
  if (state.value_copy == 19 && header.variant_19_sequence != kNoArrivalAction) {
    speed = math::wrap_add_i32(speed, variant_19_bonus(speed, header.bonus_flag, header.bonus_percent));
  }
  const std::int32_t step = wrap_mul_i32(frames, speed) >> 8;
  if (within_delta(dx) && within_delta(dy) &&
      std::int64_t{dx} * dx + std::int64_t{dy} * dy < std::int64_t{step} * step) {
    state.remaining = 0;
    state.velocity_x = static_cast<std::int16_t>(dx);
    state.velocity_y = static_cast<std::int16_t>(dy);
  } else {
    state.remaining = static_cast<std::int16_t>(wrap_sub_i32(state.remaining, step));
    set_step_velocity(state, step);
  }
  state.velocity_z = 0;

  const auto collision = hooks.collide_step(context, state, terrain);
  if (!collision) return std::unexpected(collision.error());
  if (!boost) set_step_velocity(state, speed >> 8);
  return hooks.finish_move(context, state, *collision);
}

EngineResult<void> follow_path_step(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state) {
  std::uint32_t& flags = hooks.monster_flag_words(context).flags;
  if ((flags & bit(5)) == 0) return {};
  flags &= ~bit(5);
  PathPoint point{state.x, state.y};
  if (state.path_index < state.path.size()) {
    point = state.path[state.path_index];
    if (auto tracked = hooks.track_target(context, state); !tracked) return tracked;
  } else {
    if ((flags & bit(12)) == 0) return hooks.track_target(context, state);
    flags &= ~bit(12);
    state.heading = state.final_facing;
    if (auto tracked = hooks.track_target(context, state); !tracked) return tracked;
    if (state.header.turn_sequence != kNoArrivalAction) return start_and_record(context, hooks, state, 5, 0, 0);
  }
  const auto done = head_toward(context, hooks, state, point.x, point.y);
  if (!done) return std::unexpected(done.error());
  if (*done) return {};
  return advance_waypoint(context, hooks, state);
}

EngineResult<void> advance_waypoint(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state) {
  std::uint32_t* flags = &hooks.monster_flag_words(context).flags;
  if (state.path.size() <= 1) {
    state.path_loops = false;
    *flags &= ~bit(11);
  }
  if ((*flags & bit(11)) != 0) {
    if (state.path_index > 0) {
      state.path_index -= 1;
    } else {
      *flags &= ~bit(11);
      state.path_index = 1;
    }
  } else {
    state.path_index += 1;
    if (state.path_index >= state.path.size()) {
      if (state.path_loops) {
        state.path_index = 0;
        if (state.path_ping_pong) {
          *flags |= bit(11);
          state.path_index = state.path.size() - 2;
        }
      } else {
        state.path.clear();
        if (state.arrival_action != kNoArrivalAction && hooks.triggers_map_actions(context)) {
          if (auto triggered = hooks.trigger_map_action(context, static_cast<std::int16_t>(state.arrival_action));
              !triggered) {
            return triggered;
          }
        }
        // The map action may have grown the monster list: read the flags afresh.
        flags = &hooks.monster_flag_words(context).flags;
        EngineResult<void> next;
        if ((*flags & bit(12)) != 0) {
          *flags &= ~bit(12);
          state.heading = state.final_facing;
          if (state.header.turn_sequence != kNoArrivalAction) next = start_and_record(context, hooks, state, 5, 0, 0);
        } else {
          next = finish_path(context, hooks, state);
        }
        if (!next) return next;
        hooks.clear_waypoint_flags(context);
        return {};
      }
    }
  }
  *flags |= bit(5);
  return {};
}

EngineResult<void> finish_path(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state) {
  return hooks.next_mode(context, state);
}

}  // namespace tamarack::sim
