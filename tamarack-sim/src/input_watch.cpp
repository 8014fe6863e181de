#include "tamarack/sim/input_watch.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <variant>

#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_params.hpp"

namespace tamarack::sim {

namespace {

using common::FourCC;

constexpr std::int16_t kWatchFirstInputKind = 50;
constexpr std::int16_t kWatchLastInputKind = 55;
constexpr std::int16_t kWatchFirstCommandKind = 100;
constexpr std::int16_t kWatchLastCommandKind = 162;
// `snif` with "case" 1 only asks about the watch mode.
constexpr std::int16_t kWatchModeQuery = 1;
constexpr std::int16_t kWatchModeAnswered = 2;

// Input codes 0 to 9, 30 and 31 (the camera's): an input without them passes when its word is
// a plain one.
constexpr std::uint64_t kWatchCameraCodes = 0x3FFull | (1ull << 30) | (1ull << 31);
constexpr std::uint16_t kWatchPlainWordLast = 15;
constexpr std::uint16_t kWatchNoWord = 0xFFFF;

// Variant 3 orders of these kinds are never held back.
constexpr std::uint8_t kWatchFreeKindLast = 1;

bool watch_input_code(const InputOffer& input, unsigned code) noexcept {
  return ((input.flags[code / 64] >> (code % 64)) & 1u) != 0;
}

bool watch_is_armed(const InputWatch& watch) noexcept { return watch.armed == 1; }

bool watch_free_command(const OrderSummary& command) noexcept {
  const auto* other = std::get_if<summary::Other>(&command);
  return other != nullptr && other->kind <= kWatchFreeKindLast;
}

}  // namespace

bool watched_input_matches(std::int16_t kind, const InputOffer& input) noexcept {
  if (kind == kWatchFirstInputKind) return watch_input_code(input, 30);
  if (kind < kWatchFirstInputKind + 1 || kind > kWatchLastInputKind) return false;
  const auto first = static_cast<unsigned>(2 * (kind - (kWatchFirstInputKind + 1)));
  return watch_input_code(input, first) || watch_input_code(input, first + 1);
}

bool watched_command_matches(std::int16_t kind, const OrderSummary& command) {
  if (const auto* order = std::get_if<summary::UnitOrder>(&command)) {
    if (kind >= 100 && kind <= 104) return order->order == kind - 100;
    return kind == 109 && order->order == 0;
  }
  if (const auto* movement = std::get_if<summary::Movement>(&command)) {
    const bool placed = (movement->header.flags & 0x08) != 0;
    switch (kind) {
      case 105:
      case 109: return true;
      case 160: return placed && movement->header.formation == 2;
      case 161: return placed && movement->header.formation == 8;
      case 162: return placed;
      default: return false;
    }
  }
  if (const auto* attack = std::get_if<summary::Attack>(&command)) {
    if (kind == 106 || kind == 109) return true;
    if (kind < 150 || kind > 152 || (attack->word & 0x2) == 0) return false;
    if (kind == 152) return true;
    const std::size_t n = std::min(attack->attackers.size(), attack->targets.size());
    const bool agree = std::equal(attack->attackers.begin(), attack->attackers.begin() + static_cast<std::ptrdiff_t>(n),
                                  attack->targets.begin());
    return kind == 150 ? agree : !agree;
  }
  const auto& other = std::get<summary::Other>(command);
  return kind >= 105 && kind <= 108 && kind == 102 + std::int16_t{other.kind};
}

EngineResult<void> run_input_watch_timer(MapActions& actions, MapActionContext& context, std::uint32_t site) {
  InputWatch& watch = actions.input_watch;
  if (!watch_is_armed(watch) || (watch.watch_flags & kWatchTimed) == 0) return {};
  if (watch.next_check != -1 && watch.next_check >= context.tick) return {};
  if (const auto action = find_map_action_by_id(actions, watch.watch_action)) {
    if (auto lists = run_activation_lists(actions, *action, "acer", "deer", context, 0); !lists) return lists;
  }
  InputWatch& after = actions.input_watch;
  if (!watch_is_armed(after)) return {};
  std::int32_t extra = 0;
  if (after.repeat_random > 0) {
    const auto d = static_cast<std::int32_t>(engine_random(context.rng, site));
    extra = math::asr_i32(math::wrap_mul_i32(after.repeat_random, d), 16);
  }
  after.next_check = math::wrap_add_i32(math::wrap_add_i32(context.tick, after.repeat_delay), extra);
  return {};
}

EngineResult<void> fire_input_watch(MapActions& actions, MapActionContext& context) {
  if ((actions.input_watch.watch_flags & kWatchFired) == 0) {
    if (const auto action = find_map_action_by_id(actions, actions.input_watch.watch_action)) {
      if (auto executed = execute_map_action(actions, *action, context); !executed) {
        return std::unexpected(std::move(executed.error()));
      }
      if (!watch_is_armed(actions.input_watch)) return {};
    }
  }
  InputWatch& watch = actions.input_watch;
  if ((watch.watch_flags & kWatchClearsKind) != 0) watch.watched_kind = 0;
  if ((watch.watch_flags & kWatchKeeps) == 0) watch.watch_flags &= ~(kWatchKeeps | kWatchFired | kWatchTimed);
  watch.watch_flags |= kWatchFired;
  return {};
}

EngineResult<bool> watch_local_input(MapActions& actions, const InputOffer& input, MapActionContext& context) {
  const InputWatch& watch = actions.input_watch;
  if (!watch_is_armed(watch) || watch.watched_kind < kWatchFirstInputKind || watch.watched_kind > kWatchLastInputKind) {
    return true;
  }
  if ((input.flags[0] & kWatchCameraCodes) == 0 && (input.word <= kWatchPlainWordLast || input.word == kWatchNoWord)) {
    return true;
  }
  if (watched_input_matches(watch.watched_kind, input)) {
    if (auto fired = fire_input_watch(actions, context); !fired) return std::unexpected(std::move(fired.error()));
    return true;
  }
  if (auto timed = run_input_watch_timer(actions, context, kInputWatchTimerSite); !timed) {
    return std::unexpected(std::move(timed.error()));
  }
  return false;
}

EngineResult<bool> watch_command(MapActions& actions, const OrderSummary& command, MapActionContext& context) {
  const InputWatch& watch = actions.input_watch;
  if (!watch_is_armed(watch) || watch.watched_kind < kWatchFirstCommandKind ||
      watch.watched_kind > kWatchLastCommandKind || watch_free_command(command)) {
    return true;
  }
  if (watched_command_matches(watch.watched_kind, command)) {
    if (auto fired = fire_input_watch(actions, context); !fired) return std::unexpected(std::move(fired.error()));
    return true;
  }
  if (auto timed = run_input_watch_timer(actions, context, kCommandWatchTimerSite); !timed) {
    return std::unexpected(std::move(timed.error()));
  }
  return false;
}

EngineResult<bool> run_input_map_action(MapActions& runner, const InputOffer& input, EngineWorld& world, EngineRng rng,
                                        std::uint32_t tick) {
  MapActionContext context{world, rng, static_cast<std::int32_t>(tick)};
  return watch_local_input(runner, input, context);
}

MapActionHandlerResult run_sniff_action(MapActions& actions, std::size_t index, MapActionContext& context) {
  const auto watched = map_action_param_int(actions, index, "case", kParamInt);
  if (!watched) return 0;
  const auto kind = static_cast<std::int16_t>(*watched);
  if (kind == kWatchModeQuery) return actions.input_watch_mode == kWatchModeAnswered ? kMapActionResultSucceeded : 0;
  std::uint32_t flags = kWatchTimed;
  if (map_action_any_flag(actions, index, "keep")) flags |= kWatchKeeps;
  if (!map_action_any_flag(actions, index, "nclr")) flags |= kWatchClearsKind;
  std::int32_t delay = kInputWatchDefaultDelay;
  std::int32_t extra_delay = 0;
  const MapActionParam* timing = find_map_action_param(actions, index, 0, "time", true, kParamInt);
  if (timing != nullptr && timing->count == 2 && timing->values.size() >= 2) {
    delay = timing->values[0];
    extra_delay = timing->values[1];
  }
  const std::int32_t first_check =
      map_action_param_int(actions, index, "inde", kParamInt).value_or(kInputWatchDefaultDelay);
  InputWatch& watch = actions.input_watch;
  watch.armed = 1;
  watch.watch_flags = flags;
  watch.repeat_delay = delay;
  watch.repeat_random = extra_delay;
  watch.next_check = math::wrap_add_i32(context.tick, first_check);
  watch.watched_kind = kind;
  watch.watch_action = actions.actions[index].id;
  return 0;
}

}  // namespace tamarack::sim
