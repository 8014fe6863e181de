// The water's frame update: the wave spectrum and its edge cases, the gust drift, what a frame
// changes in the block with and without wind ripples, the workers asked and waited for, and the
// layer targets following the frame's size.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gpu_fixture.hpp"
#include "log_capture.hpp"
#include "tamarack/render/water/frame.hpp"
#include "tamarack/render/water/resources.hpp"
#include "water_defaults.hpp"
#include "water_pond.hpp"

namespace tamarack::render::gpu::testing {
namespace {

using render::testing::default_water;
using render::testing::pond_mesh;
using water::WaterShading;

TEST(WaterWaveSpectrum, CalmEmptyRangeAndTheMidpointIntegral) {
  const double k_lo = 2.0 * std::numbers::pi / 6.0;
  const double k_hi = 2.0 * std::numbers::pi / 0.03;
  // Calm: the developed peak is so high that every term vanishes.
  const auto calm = water::water_wave_spectrum(0.0, k_lo, k_hi);
  EXPECT_EQ(calm.developed_peak, 9810000.0f);
  EXPECT_EQ(calm.amplitude, 0.0f);
  // A longest wavelength so short that 0.05·k_lo reaches 4·k_hi: no range, no waves.
  EXPECT_EQ(water::water_wave_spectrum(3.0, 2.0 * std::numbers::pi / 0.0001, 10.0).amplitude, 0.0f);
  // 3 m/s: Cox and Munk's slope over the 48-step midpoint sum in ln k.
  const double u = 3.0;
  const double k_dev = 9.81 / 9.0;
  const double x0 = 0.05 * k_lo;
  const double m = std::log(4.0 * k_hi / x0);
  double s = 0.0;
  for (int i = 0; i < 48; ++i) {
    const double k = x0 * std::exp((i + 0.5) * m / 48.0);
    s += std::exp(-std::pow(k_dev / k, 2.0)) * std::exp(-std::pow(k_lo / k, 4.0)) * std::exp(-std::pow(k / k_hi, 2.0)) *
         (m / 48.0);
  }
  const auto windy = water::water_wave_spectrum(u, k_lo, k_hi);
  EXPECT_FLOAT_EQ(windy.developed_peak, static_cast<float>(k_dev));
  EXPECT_FLOAT_EQ(windy.amplitude, static_cast<float>((0.00512 * u + 0.003) / s));
}

TEST(WaterGustDrift, FirstFrameStillThenClampedStepsWrappedIntoTheTile) {
  water::WaterClock clock;
  clock.gust_speed = 0.5;
  clock.gust_patch = 2.0;
  struct Step {
    double time, wind, angle;
    std::array<double, 2> drift;
  };
  // Each step moves −(U · 0.5 · dt / 2) · (cos θ, sin θ), modulo 4096.
  const Step steps[] = {
      {10.0, 4.0, 0.0, {0.0, 0.0}},                       // first frame: dt 0
      {10.25, 4.0, 0.0, {4096.0 - 0.25, 0.0}},            // 4 · 0.5 · 0.25 / 2 against +x
      {9.0, 4.0, 0.0, {4096.0 - 0.25, 0.0}},              // backwards: dt 0
      {30.0, 4.0, std::numbers::pi / 2, {4096.0 - 0.25, 4096.0 - 0.5}},  // a jump counts 0.5 s
      {30.5, 8.0, -std::numbers::pi / 2, {4096.0 - 0.25, 0.5}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.time);
    water::advance_gust_drift(clock, step.time, step.wind, step.angle);
    EXPECT_NEAR(clock.drift[0], step.drift[0], 1e-9);
    EXPECT_NEAR(clock.drift[1], step.drift[1], 1e-9);
    EXPECT_GE(clock.drift[0], 0.0);
    EXPECT_LT(clock.drift[0], 4096.0);
  }
  EXPECT_EQ(clock.previous, 30.5);
}

class WaterFrame : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    scene = create_terrain_pipelines(device, queue, {TextureFormat::Rgba8Unorm, TextureFormat::Depth32Float});
  }
  WaterShading create(const conf::WaterSettings& settings) {
    water::WaterMapInputs map;
    map.media.wobble = {{0, 0, 100}, {0, 0, 5}};
    return water::create_water_resources(device, queue, scene, pond_mesh(8, 6, 2, 6, 2, 4), map, settings,
                                         TextureFormat::Rgba8Unorm, nullptr);
  }
  TerrainPipelines scene;
};

TEST_F(WaterFrame, WithoutWindRipplesNothingChanges) {
  conf::WaterSettings settings = default_water();
  settings.wind_ripples = false;
  WaterShading s = create(settings);
  const auto before = water::water_uniform_bytes(s.uniforms);
  water::update_water_frame(s, queue, 12.0, {1, 65536 * 8, 0, 0});
  EXPECT_EQ(water::water_uniform_bytes(s.uniforms), before);
  EXPECT_FALSE(s.clock.has_time);
  EXPECT_FALSE(s.spectrum.valid);
}

TEST_F(WaterFrame, WindSpectrumGlintDriftAndTheWorkersAsked) {
  WaterShading s = create(default_water());
  ASSERT_TRUE(s.fft && s.shelter && s.wind);
  const view::GameWind wind{1, 65536 * 10, 0, 0};
  view::WindRippleState probe = *s.wind;
  const view::WindRipples expected = view::update_wind_ripples(probe, wind);

  render::testing::LogCapture capture;
  water::update_water_frame(s, queue, 3605.5, wind);
  const double k_hi = 2.0 * std::numbers::pi / 0.03;
  const auto spectrum = water::water_wave_spectrum(expected.speed, s.uniforms.fetch[3], k_hi);
  EXPECT_EQ(s.uniforms.spectrum,
            (water::WaterVec4{spectrum.developed_peak, spectrum.amplitude, 118.27172f, static_cast<float>(k_hi)}));
  EXPECT_EQ(s.uniforms.fetch[1], static_cast<float>(expected.speed));
  EXPECT_EQ(s.uniforms.fft[1],
            water::sub_band_variance(spectrum.developed_peak, static_cast<float>(k_hi), spectrum.amplitude));
  EXPECT_GT(s.uniforms.fft[1], 0.0f);
  EXPECT_FLOAT_EQ(s.uniforms.glint[3], 5.5f);
  EXPECT_TRUE(s.spectrum.valid);
  EXPECT_EQ(s.uniforms.gust[2], 0.0f);  // the first frame does not move the gusts
  EXPECT_TRUE(s.fft->pending || !s.fft->worker);
  EXPECT_TRUE(s.shelter->requested);
  EXPECT_EQ(s.shelter->request_counter, 1u);
  const auto lines = capture.lines("tamarack_render::water");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("--water enhanced wind ripples: game wind Some([655360, 0, 0])"), std::string::npos);
  EXPECT_FALSE(s.wind->pending_message.has_value());

  // The headless first frame waits for both answers.
  water::take_water_worker_results(s, queue);
  EXPECT_FALSE(s.fft->pending);
  EXPECT_EQ(s.shelter->uploaded, 1u);

  // A later frame drifts the gusts downwind; the same wind asks the shelter nothing new.
  water::update_water_frame(s, queue, 3605.75, wind);
  water::WaterClock clock;
  clock.gust_speed = 0.5;
  clock.gust_patch = 12.0;
  water::advance_gust_drift(clock, 3605.5, expected.speed, expected.angle);
  water::advance_gust_drift(clock, 3605.75, expected.speed, expected.angle);
  EXPECT_EQ(s.uniforms.gust[2], static_cast<float>(clock.drift[0]));
  EXPECT_EQ(s.uniforms.gust[3], static_cast<float>(clock.drift[1]));
  EXPECT_NE(s.uniforms.gust[2], 0.0f);
  EXPECT_EQ(s.shelter->request_counter, 1u);
  EXPECT_TRUE(capture.lines("tamarack_render::water").size() == 1u);  // an unchanged wind is not logged again
}

TEST_F(WaterFrame, CalmWaterHasNoWavesAndGlintKeepsTheTimesSign) {
  conf::WaterSettings settings = default_water();
  settings.ripple_calm = 0.0;
  settings.shelter = false;
  WaterShading s = create(settings);
  water::update_water_frame(s, queue, -7200.25, {0, 0, 0, 0});
  EXPECT_EQ(s.uniforms.spectrum[0], 9810000.0f);
  EXPECT_EQ(s.uniforms.spectrum[1], 0.0f);
  EXPECT_EQ(s.uniforms.fetch[1], 0.0f);
  EXPECT_EQ(s.uniforms.fft[1], 0.0f);
  EXPECT_FLOAT_EQ(s.uniforms.glint[3], -0.25f);
}

TEST_F(WaterFrame, LayersFollowTheFrameOnlyWithPhysical) {
  WaterShading s = create(default_water());
  ASSERT_TRUE(s.layers.handle.has_value());
  const BindGroup first = s.bind_groups[0];
  water::ensure_water_layer(s, device, 1, 1);  // the creation size: nothing to do
  EXPECT_EQ(s.bind_groups[0], first);
  EXPECT_EQ(s.layers.size, (std::array<std::uint32_t, 2>{0, 0}));
  water::ensure_water_layer(s, device, 320, 180);
  EXPECT_EQ(s.layers.size, (std::array<std::uint32_t, 2>{320, 180}));
  for (const Texture& t : s.layers.targets) {
    EXPECT_EQ(t.size().width, 320u);
    EXPECT_EQ(t.size().height, 180u);
    EXPECT_EQ(t.label(), "Water Layer");
  }
  EXPECT_EQ(s.layers.targets[2].format(), TextureFormat::Rg16Float);
  EXPECT_EQ(*s.layers.handle, s.layers.targets[0]);
  EXPECT_EQ(s.bind_resources->submerged_height, s.layers.views[2]);
  EXPECT_NE(s.bind_groups[0], first);
  const BindGroup second = s.bind_groups[1];
  water::ensure_water_layer(s, device, 320, 180);
  EXPECT_EQ(s.bind_groups[1], second);
  water::ensure_water_layer(s, device, 0, 0);
  EXPECT_EQ(s.layers.size, (std::array<std::uint32_t, 2>{1, 1}));

  conf::WaterSettings flat = default_water();
  flat.physical = false;
  WaterShading plain = create(flat);
  const Texture kept = plain.layers.targets[0];
  water::ensure_water_layer(plain, device, 320, 180);
  EXPECT_EQ(plain.layers.targets[0], kept);
  EXPECT_EQ(plain.layers.size, (std::array<std::uint32_t, 2>{0, 0}));
}

}  // namespace
}  // namespace tamarack::render::gpu::testing
