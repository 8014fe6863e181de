#include "tamarack/sim/weather_state.hpp"

#include <algorithm>

#include "tamarack/math/deterministic_cos.hpp"
#include "tamarack/math/wrapping.hpp"

namespace tamarack::sim {

namespace {

constexpr float kWeatherPi = 3.14159265358979f;

// Word positions within a phase record.
constexpr std::size_t kWeatherSteadyBase = 0;
constexpr std::size_t kWeatherSteadyRandom = 1;
constexpr std::size_t kWeatherTargetBase = 2;
constexpr std::size_t kWeatherTargetRandom = 3;
constexpr std::size_t kWeatherChangeBase = 4;
constexpr std::size_t kWeatherChangeRandom = 5;

// base + (random × draw) >> 16, drawing only when the random part is positive as i16.
std::int32_t weather_signed_span(const ParticleRange& phase, std::size_t base, EngineRng rng, std::uint32_t site) {
  const auto random = static_cast<std::int16_t>(phase[base + 1]);
  std::int32_t out = static_cast<std::int16_t>(phase[base]);
  if (random > 0) {
    out += static_cast<std::int32_t>((static_cast<std::uint32_t>(random) * engine_random(rng, site)) >> 16);
  }
  return out;
}

// The intensity factor along one axis: linear from the low edge's value to the high edge's.
std::int16_t weather_edge_factor(std::int32_t coordinate, std::int32_t size, std::int16_t lo, std::int16_t hi) {
  const auto cell = static_cast<std::int16_t>(math::asr_i32(coordinate, 9));
  const auto t = static_cast<std::int16_t>(math::trunc_div_i32(std::int32_t{cell} * 256, size));
  const std::int32_t spread = math::wrap_mul_i32(std::int32_t{hi} - std::int32_t{lo}, t);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(math::wrap_add_i32(lo, math::asr_i32(spread, 8))));
}

// The eased intensity of a running change.
std::uint16_t weather_eased_intensity(const ParticleSystem& state) {
  const std::uint16_t start = state.start_intensity;
  const std::uint16_t target = state.target_intensity;
  const bool rising = target > start;
  const float s = static_cast<float>(math::wrap_sub_i32(state.change_duration, state.timer)) * kWeatherPi /
                  static_cast<float>(state.change_duration);
  const double c = math::deterministic_cos(static_cast<double>(s));
  const double scaled = rising ? (1.0 - c) * 65536.0 : (1.0 + c) * 65536.0;
  // NaN and values past 32 bits convert to the most negative value, as the hardware's
  // truncating conversion does.
  std::int32_t k = INT32_MIN;
  if (scaled > -2147483649.0 && scaled < 2147483648.0) k = static_cast<std::int32_t>(scaled);
  k = std::min(math::asr_i32(k, 1), std::int32_t{0xFFFF});
  if (k < 0) return rising ? start : target;
  const auto weight = static_cast<std::uint32_t>(k);
  if (rising) {
    const auto difference = static_cast<std::uint16_t>(target - start);
    return static_cast<std::uint16_t>(start + ((difference * weight) >> 16));
  }
  const auto difference = static_cast<std::uint16_t>(start - target);
  return static_cast<std::uint16_t>(target + ((difference * weight) >> 16));
}

}  // namespace

void tick_weather(ParticleSystem& state, EngineRng rng) {
  if (state.changing == 0 && (state.flags & kWeatherHoldsWhileSteady) != 0) return;
  state.timer = math::wrap_sub_i32(state.timer, 1);
  if (state.timer > 0) return;
  const std::size_t p = state.phase_index != 0 ? 1 : 0;
  const std::size_t q = 1 - p;
  const bool was_changing = state.changing != 0;
  state.changing = was_changing ? 0 : 1;
  if (was_changing) {
    // The steady phase after a change lasts as phase p says; only then does the index move on.
    state.timer = weather_signed_span(state.phases[p], kWeatherSteadyBase, rng, kWeatherSteadySite);
    state.phase_index = static_cast<std::uint16_t>(q);
    return;
  }
  const std::int32_t d = weather_signed_span(state.phases[p], kWeatherChangeBase, rng, kWeatherChangeSite);
  state.timer = d;
  state.change_duration = static_cast<std::int16_t>(d);
  state.start_intensity = state.target_intensity;
  const ParticleRange& next = state.phases[q];
  std::uint32_t target = next[kWeatherTargetBase];
  if (next[kWeatherTargetRandom] != 0) {
    target += (std::uint32_t{next[kWeatherTargetRandom]} * engine_random(rng, kWeatherTargetSite)) >> 16;
  }
  state.target_intensity = static_cast<std::uint16_t>(target);
}

EngineResult<std::uint16_t> particle_system_intensity(const ParticleSystem& state, const WorldPoint& point,
                                                      std::int32_t width, std::int32_t height) {
  if ((state.flags & kWeatherOff) != 0) return std::uint16_t{0};
  if (width == 0 || height == 0) {
    return std::unexpected(EngineError{"mesh size 0 in particle_system_intensity", kWeatherSizeSite});
  }
  const std::int16_t vx = weather_edge_factor(point.x, width, state.x_edges[0], state.x_edges[1]);
  const std::int16_t vy = weather_edge_factor(point.y, height, state.y_edges[0], state.y_edges[1]);
  const std::int32_t g = math::wrap_mul_i32(vx, vy);
  const std::uint16_t h = state.changing == 0 ? state.target_intensity : weather_eased_intensity(state);
  const std::uint32_t scaled = (static_cast<std::uint32_t>(g) * std::uint32_t{h}) >> 16;
  const std::int32_t out = math::asr_i32(static_cast<std::int32_t>(scaled) * state.density, 8);
  return static_cast<std::uint16_t>(std::clamp(out, std::int32_t{0}, std::int32_t{0xFFFF}));
}

}  // namespace tamarack::sim
