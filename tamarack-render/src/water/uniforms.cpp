#include "tamarack/render/water/uniforms.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <type_traits>

#include "tamarack/common/log.hpp"

namespace tamarack::render::water {
namespace {

constexpr std::string_view kUniformsLogTarget = "tamarack_render::water::uniforms";

float on_off(bool on) { return on ? 1.0f : 0.0f; }

// The 16-bit wrapped product read back as signed.
float wrapped_phase_step(std::uint16_t frequency, std::uint32_t factor) {
  const auto wrapped = static_cast<std::uint16_t>(static_cast<std::uint32_t>(frequency) * factor);
  return static_cast<float>(static_cast<std::int16_t>(wrapped));
}

// A float as a debug list shows it: integral values keep a ".0".
std::string uniform_list_float(float value) {
  std::string text = fmt::format("{}", value);
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

template <typename T, std::size_t N>
std::string uniform_list(const std::array<T, N>& values) {
  std::string text = "[";
  for (std::size_t i = 0; i < N; ++i) {
    if (i != 0) text += ", ";
    if constexpr (std::is_floating_point_v<T>) {
      text += uniform_list_float(values[i]);
    } else {
      text += fmt::format("{}", values[i]);
    }
  }
  return text + "]";
}

}  // namespace

WaterUniforms fill_water_uniforms(const WaterMapLook& map, float cell_size, const MediaWobble& wobble,
                                  const conf::WaterSettings& s, gpu::TextureFormat surface_format) {
  const auto f = [](double value) { return static_cast<float>(value); };
  const float c = cell_size;
  const float t = f(s.meters_per_cell) / c;
  const float t_floor = std::max(t, 0.000001f);
  const float particles = f(s.turbidity) * f(s.turbidity_absorption);

  WaterUniforms u;
  u.grid = {static_cast<float>(map.width) * c * 0.5f, static_cast<float>(map.height) * c * 0.5f, 1.0f / c,
            f(s.wave_depth) * c};
  u.wobble = {static_cast<float>(wobble.amplitude[2]) / 512.0f, f(s.normal_strength), f(s.shore_fade),
              f(s.surface_fade)};
  u.phase = {0.0f, wrapped_phase_step(wobble.frequency[2], 377), wrapped_phase_step(wobble.frequency[2], 211), 0.0f};
  u.absorb = {f(s.absorption[0]) / c, f(s.absorption[1]) / c, f(s.absorption[2]) / c, 0.0f};
  u.water_color = {f(s.water_color[0]), f(s.water_color[1]), f(s.water_color[2]), f(s.color_scale)};
  u.surface = {f(s.surface_opacity), f(s.reflection_min), f(s.fresnel_power),
               gpu::is_srgb_format(surface_format) ? 0.0f : 1.0f};
  if (s.light_direction) {
    const float x = f((*s.light_direction)[0]);
    const float y = f((*s.light_direction)[1]);
    const float z = f((*s.light_direction)[2]);
    const float n = std::max(std::sqrt(x * x + y * y + z * z), 0.000001f);
    u.light = {x / n, y / n, z / n, f(s.specular)};
  } else {
    u.light = {0.0f, 1.0f, 0.0f, 0.0f};
  }
  const float sheen = f(s.sheen_tint);
  for (std::size_t i = 0; i < 3; ++i) {
    u.light_color[i] = 1.0f + sheen * (static_cast<float>(map.light_color[i]) / 65535.0f - 1.0f);
  }
  u.light_color[3] = f(s.shininess);
  u.falloff = {f(s.shallow_tint), f(s.deep_max), f(s.swell), 0.0f};
  for (std::size_t i = 0; i < 3; ++i) {
    u.extinction[i] = (f(s.pure_absorption[i]) + f(s.dissolved_absorption[i]) + particles) * t;
  }
  u.extinction[3] = on_off(s.physical);
  u.backscatter = {0.00045f * t, 0.00095f * t, 0.0024f * t, on_off(s.scatter_tint)};
  u.particle = {f(s.turbidity) * f(s.backscatter_ratio) * t, 0.0f, 0.0f, 0.0f};
  u.refraction = {on_off(s.refraction), f(s.refraction_strength), 0.7518797f, 0.0f};
  u.wet = {f(s.wet_height) * c, s.wet_sand ? f(s.wet_darken) : 0.0f, s.wet_sand ? f(s.wet_specular) : 0.0f,
           f(s.wet_distance)};
  u.fft = {on_off(s.wind_ripples), 0.0f, 0.0f, 0.0f};
  constexpr std::array<float, 3> kTiles{31.0f, 7.3f, 1.7f};
  constexpr std::array<double, 3> kScale{1.6214671760463448, 6.682786219170834, 40.357935911082585};
  for (std::size_t i = 0; i < 3; ++i) {
    u.cascades[i] = {t / kTiles[i], static_cast<float>(static_cast<double>(t) * kScale[i]),
                     static_cast<float>(kScale[i]), 0.0f};
  }
  u.gust = {s.gusts && s.wind_ripples ? f(s.gust_strength) : 0.0f, t / std::max(f(s.gust_scale), 0.001f), 0.0f, 0.0f};
  u.fetch = {on_off(s.shelter && s.wind_ripples), 0.0f, t,
             2.0f * std::numbers::pi_v<float> / std::max(f(s.ripple_max_wavelength), 0.001f)};
  u.glint = {std::max(f(s.glint_sparkle), 0.0f), f(s.glint_facet) / t_floor, f(s.glint_lifetime), 0.0f};
  u.reflection = {0.0f, f(s.reflection_strength), f(s.reflection_distortion) * c, f(s.reflection_blur)};
  u.reflection_extra = {f(s.glint_size), f(s.bed_blur), f(s.shore_swash), f(s.min_depth) / t_floor};

  if (common::log::enabled(common::log::Level::Info, kUniformsLogTarget)) {
    common::log::info(kUniformsLogTarget,
                      "--water enhanced: wobble amplitude {} frequency {}, phase steps {}, light colour {}",
                      uniform_list(wobble.amplitude), uniform_list(wobble.frequency),
                      uniform_list(std::array<float, 2>{u.phase[1], u.phase[2]}),
                      uniform_list(std::array<float, 3>{u.light_color[0], u.light_color[1], u.light_color[2]}));
  }
  return u;
}

std::array<std::uint8_t, sizeof(WaterUniforms)> water_uniform_bytes(const WaterUniforms& block) {
  std::array<std::uint8_t, sizeof(WaterUniforms)> bytes{};
  std::memcpy(bytes.data(), &block, sizeof block);
  return bytes;
}

}  // namespace tamarack::render::water
