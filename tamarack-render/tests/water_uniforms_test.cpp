// The water uniform block: every byte against values worked out here from the [water] defaults,
// then the switches, clamps, wrapped phase steps, light and surface cases, and the wobble message.

#include "tamarack/render/water/uniforms.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "log_capture.hpp"
#include "water_defaults.hpp"

namespace tamarack::render::water {
namespace {

using testing::default_water;

const WaterMapLook kMap{32, 20, {65535, 32768, 0}};
const MediaWobble kWobble{{3, -4, 1024}, {7, 8, 200}};

float read_float(const std::array<std::uint8_t, 400>& bytes, std::size_t vector, std::size_t component) {
  float value = 0.0f;
  std::memcpy(&value, bytes.data() + vector * 16 + component * 4, 4);
  return value;
}

TEST(WaterUniformBlock, DefaultsGiveTheTabledBytes) {
  const float c = 64.0f;
  const auto bytes =
      water_uniform_bytes(fill_water_uniforms(kMap, c, kWobble, default_water(), gpu::TextureFormat::Bgra8Unorm));
  const float t = 1.589f / c;
  const float p = 1.0f * 0.05f;
  const float expected[25][4] = {
      {32.0f * c * 0.5f, 20.0f * c * 0.5f, 1.0f / c, 0.5f * c},                      // grid
      {1024.0f / 512.0f, 1.0f, 0.15f, 0.3f},                                          // wobble
      {0.0f, 9864.0f, -23336.0f, 0.0f},                                               // phase
      {1.2f / c, 0.9f / c, 0.7f / c, 0.0f},                                           // absorb
      {0.06f, 0.12f, 0.14f, 1.0f},                                                    // water_color
      {0.15f, 0.55f, 2.0f, 1.0f},                                                     // surface
      {0.0f, 1.0f, 0.0f, 0.0f},                                                       // light
      {1.0f, 1.0f, 1.0f, 64.0f},                                                      // light_color
      {0.3f, 0.85f, 0.1f, 0.0f},                                                      // falloff
      {(0.45f + 0.0f + p) * t, (0.07f + 0.0f + p) * t, (0.02f + 0.0f + p) * t, 1.0f},  // extinction
      {0.00045f * t, 0.00095f * t, 0.0024f * t, 1.0f},                                // backscatter
      {1.0f * 0.019f * t, 0.0f, 0.0f, 0.0f},                                          // particle
      {1.0f, 1.0f, 0.7518797f, 0.0f},                                                 // refraction
      {0.0f, 0.0f, 0.0f, 0.0f},                                                       // ripple
      {0.1f * c, 0.35f, 0.5f, 1.5f},                                                  // wet
      {1.0f, 0.0f, 0.0f, 0.0f},                                                       // fft
      {t / 31.0f, static_cast<float>(double{t} * 1.6214671760463448), 1.6214672f, 0.0f},
      {t / 7.3f, static_cast<float>(double{t} * 6.682786219170834), 6.682786f, 0.0f},
      {t / 1.7f, static_cast<float>(double{t} * 40.357935911082585), 40.357937f, 0.0f},
      {0.7f, t / 12.0f, 0.0f, 0.0f},                                                  // gust
      {0.0f, 0.0f, 0.0f, 0.0f},                                                       // spectrum
      {1.0f, 0.0f, t, 2.0f * std::numbers::pi_v<float> / 6.0f},                       // fetch
      {0.25f, 0.03f / t, 1.2f, 0.0f},                                                 // glint
      {0.0f, 1.0f, 1.0f * c, 0.05f},                                                  // reflection
      {1.5f, 0.25f, 1.0f, 0.03f / t},                                                 // reflection_extra
  };
  for (std::size_t v = 0; v < 25; ++v) {
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(read_float(bytes, v, k), expected[v][k]) << v << "." << k;
  }
}

TEST(WaterUniformBlock, SwitchesClampsAndLight) {
  struct Case {
    const char* name;
    void (*change)(conf::WaterSettings&);
    WaterVec4 WaterUniforms::*field;
    WaterVec4 expected;
  };
  const float t = 1.589f / 2.0f;
  const Case cases[] = {
      {"light unset", [](conf::WaterSettings&) {}, &WaterUniforms::light, {0.0f, 1.0f, 0.0f, 0.0f}},
      {"light zero", [](conf::WaterSettings& s) { s.light_direction = conf::WaterTriple{0.0, 0.0, 0.0}; },
       &WaterUniforms::light, {0.0f, 0.0f, 0.0f, 0.25f}},
      {"light normalised", [](conf::WaterSettings& s) { s.light_direction = conf::WaterTriple{3.0, 0.0, -4.0}; },
       &WaterUniforms::light, {0.6f, 0.0f, -0.8f, 0.25f}},
      {"gust scale zero", [](conf::WaterSettings& s) { s.gust_scale = 0.0; }, &WaterUniforms::gust,
       {0.7f, t / 0.001f, 0.0f, 0.0f}},
      {"gusts without wind ripples", [](conf::WaterSettings& s) { s.wind_ripples = false; }, &WaterUniforms::gust,
       {0.0f, t / 12.0f, 0.0f, 0.0f}},
      {"gusts off", [](conf::WaterSettings& s) { s.gusts = false; }, &WaterUniforms::gust, {0.0f, t / 12.0f, 0.0f, 0.0f}},
      {"longest wavelength zero", [](conf::WaterSettings& s) { s.ripple_max_wavelength = 0.0; }, &WaterUniforms::fetch,
       {1.0f, 0.0f, t, 2.0f * std::numbers::pi_v<float> / 0.001f}},
      {"shelter without wind ripples", [](conf::WaterSettings& s) { s.wind_ripples = false; }, &WaterUniforms::fetch,
       {0.0f, 0.0f, t, 2.0f * std::numbers::pi_v<float> / 6.0f}},
      {"wind ripples off", [](conf::WaterSettings& s) { s.wind_ripples = false; }, &WaterUniforms::fft,
       {0.0f, 0.0f, 0.0f, 0.0f}},
      {"wet sand off", [](conf::WaterSettings& s) { s.wet_sand = false; }, &WaterUniforms::wet,
       {0.1f * 2.0f, 0.0f, 0.0f, 1.5f}},
      {"physical and tint off",
       [](conf::WaterSettings& s) {
         s.physical = false;
         s.scatter_tint = false;
       },
       &WaterUniforms::backscatter, {0.00045f * t, 0.00095f * t, 0.0024f * t, 0.0f}},
      {"refraction off", [](conf::WaterSettings& s) { s.refraction = false; }, &WaterUniforms::refraction,
       {0.0f, 1.0f, 0.7518797f, 0.0f}},
      {"full sheen", [](conf::WaterSettings& s) { s.sheen_tint = 1.0; }, &WaterUniforms::light_color,
       {1.0f, 32768.0f / 65535.0f, 0.0f, 64.0f}},
      {"negative sparkle", [](conf::WaterSettings& s) { s.glint_sparkle = -2.0; }, &WaterUniforms::glint,
       {0.0f, 0.03f / t, 1.2f, 0.0f}},
      {"zero metres per cell", [](conf::WaterSettings& s) { s.meters_per_cell = 0.0; }, &WaterUniforms::glint,
       {0.25f, 0.03f / 0.000001f, 1.2f, 0.0f}},
  };
  for (const auto& c : cases) {
    conf::WaterSettings settings = default_water();
    c.change(settings);
    const WaterUniforms block = fill_water_uniforms(kMap, 2.0f, kWobble, settings, gpu::TextureFormat::Rgba8Unorm);
    const WaterVec4& got = block.*(c.field);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(got[k], c.expected[k]) << c.name << " " << k;
  }
}

TEST(WaterUniformBlock, PhaseStepsWrapToSignedSixteenBits) {
  const std::tuple<std::uint16_t, float, float> cases[] = {
      {0, 0.0f, 0.0f}, {1, 377.0f, 211.0f}, {86, 32422.0f, 18146.0f}, {87, -32737.0f, 18357.0f},
      {200, 9864.0f, -23336.0f}, {65535, -377.0f, -211.0f}};
  for (const auto& [frequency, y, z] : cases) {
    const MediaWobble wobble{{0, 0, -512}, {0, 0, frequency}};
    const auto block = fill_water_uniforms(kMap, 1.0f, wobble, default_water(), gpu::TextureFormat::Rgba8Unorm);
    EXPECT_EQ(block.phase[1], y) << frequency;
    EXPECT_EQ(block.phase[2], z) << frequency;
    EXPECT_EQ(block.wobble[0], -1.0f);
  }
}

TEST(WaterUniformBlock, OnlySrgbSurfacesClearTheEncodeFlag) {
  const std::pair<gpu::TextureFormat, float> cases[] = {
      {gpu::TextureFormat::Rgba8UnormSrgb, 0.0f}, {gpu::TextureFormat::Bgra8UnormSrgb, 0.0f},
      {gpu::TextureFormat::Rgba8Unorm, 1.0f},     {gpu::TextureFormat::Bgra8Unorm, 1.0f},
      {gpu::TextureFormat::Rgb10a2Unorm, 1.0f},   {gpu::TextureFormat::Rgba16Float, 1.0f}};
  for (const auto& [format, flag] : cases) {
    EXPECT_EQ(fill_water_uniforms(kMap, 1.0f, kWobble, default_water(), format).surface[3], flag)
        << gpu::format_name(format);
  }
}

TEST(WaterUniformBlock, LogsTheWobbleInListForm) {
  testing::LogCapture capture;
  conf::WaterSettings settings = default_water();
  settings.sheen_tint = 0.5;
  fill_water_uniforms(kMap, 1.0f, kWobble, settings, gpu::TextureFormat::Rgba8Unorm);
  const auto lines = capture.lines("tamarack_render::water::uniforms");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "tamarack_render::water::uniforms --water enhanced: wobble amplitude [3, -4, 1024] frequency [7, 8, 200], "
            "phase steps [9864.0, -23336.0], light colour [1.0, " +
                fmt::format("{}", 1.0f + 0.5f * (32768.0f / 65535.0f - 1.0f)) + ", 0.5]");
}

}  // namespace
}  // namespace tamarack::render::water
