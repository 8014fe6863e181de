// The water renderer's record: every resource with its label, size, format and usage; creation
// with each combination of the ripples, wind waves, shelter and physical switches; the smooth
// floor upsampling, the wobble phase and the sub-band variance.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gpu_fixture.hpp"
#include "log_capture.hpp"
#include "tamarack/render/water/resources.hpp"
#include "water_defaults.hpp"
#include "water_pond.hpp"

namespace tamarack::render::gpu::testing {
namespace {

using water::WaterShading;
using render::testing::default_water;
using render::testing::pond_mesh;

constexpr TextureUsage kBindCopy = TextureUsage::TextureBinding | TextureUsage::CopyDst;
constexpr TextureUsage kLayer = TextureUsage::TextureBinding | TextureUsage::RenderAttachment;

class WaterResources : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    scene = create_terrain_pipelines(device, queue, {TextureFormat::Rgba8Unorm, TextureFormat::Depth32Float});
  }
  WaterShading create(const tag::Mesh& mesh, const conf::WaterSettings& settings,
                      TextureFormat color = TextureFormat::Rgba8Unorm) {
    water::WaterMapInputs map;
    map.media.wobble = {{0, 0, 300}, {0, 0, 21}};
    map.light_color = {65535, 65535, 65535};
    return water::create_water_resources(device, queue, scene, mesh, map, settings, color, nullptr);
  }
  TerrainPipelines scene;
};

struct TextureCase {
  std::string what;
  Texture texture;
  std::string label;
  Extent3d size;
  TextureFormat format;
  TextureUsage usage;
};

TEST_F(WaterResources, EveryTextureAndBufferWithItsLabelSizeFormatAndUsage) {
  const tag::Mesh mesh = pond_mesh(8, 6, 2, 6, 2, 4);
  render::testing::LogCapture capture;
  const WaterShading s = create(mesh, default_water());
  EXPECT_EQ(s.grid_width, 9u);
  EXPECT_EQ(s.grid_height, 7u);
  ASSERT_TRUE(s.fft.has_value());
  ASSERT_TRUE(s.layers.handle.has_value());
  const std::vector<TextureCase> cases{
      {"floor", s.floor_heights, "Water Floor Heights", {9, 7, 1}, TextureFormat::Rgba32Float, kBindCopy},
      {"smooth", s.smooth_floor, "Water Smooth Floor Heights", {33, 25, 1}, TextureFormat::R16Float, kBindCopy},
      {"still", s.ripples_still, "Water Ripples Still", {1, 1, 1}, TextureFormat::Rg16Float, TextureUsage::TextureBinding},
      {"colours", s.map_colours, "Water Map Colours", {8, 6, 1}, TextureFormat::Rgba8Unorm, kBindCopy},
      {"light", s.cell_light, "Water Cell Light", {8, 6, 1}, TextureFormat::Rgba8Unorm, kBindCopy},
      {"waves", s.fft->texture, "Water FFT Waves", {64, 64, 3}, TextureFormat::Rgba16Float, kBindCopy},
      {"fetch", s.fetch, "Water Fetch", {9, 7, 1}, TextureFormat::Rgba8Unorm, kBindCopy},
      {"sub-band", s.sub_band, "Water Sub-Band Variance LUT", {256, 1, 1}, TextureFormat::R16Float, kBindCopy},
      {"reflections", s.layers.targets[0], "Water Layer", {1, 1, 1}, TextureFormat::Rgba8Unorm, kLayer},
      {"submerged", s.layers.targets[1], "Water Layer", {1, 1, 1}, TextureFormat::Rgba8Unorm, kLayer},
      {"height", s.layers.targets[2], "Water Layer", {1, 1, 1}, TextureFormat::Rg16Float, kLayer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.texture.label(), c.label);
    EXPECT_EQ(c.texture.size().width, c.size.width);
    EXPECT_EQ(c.texture.size().height, c.size.height);
    EXPECT_EQ(c.texture.size().depth_or_array_layers, c.size.depth_or_array_layers);
    EXPECT_EQ(c.texture.format(), c.format);
    EXPECT_EQ(c.texture.usage(), c.usage);
  }
  EXPECT_EQ(s.layers.size, (std::array<std::uint32_t, 2>{0, 0}));
  EXPECT_EQ(*s.layers.handle, s.layers.targets[0]);
  EXPECT_EQ(s.uniform_buffer.label(), "Water Uniforms");
  EXPECT_EQ(s.uniform_buffer.size(), 400u);
  EXPECT_EQ(s.uniform_buffer.usage(), BufferUsage::Uniform | BufferUsage::CopyDst);
  EXPECT_EQ(s.clamp_linear.label(), "Water Clamp Linear Sampler");
  EXPECT_EQ(s.wave_sampler.label(), "Water Wave Sampler");
  EXPECT_EQ(s.layout.label(), "Water Bind Group Layout");
  EXPECT_EQ(s.bind_groups[0].label(), "Water Bind Group");
  EXPECT_EQ(s.bind_groups[1].label(), "Water Bind Group");
  EXPECT_NE(s.bind_groups[0], s.bind_groups[1]);
  ASSERT_TRUE(s.ripples.has_value());
  EXPECT_EQ(s.bind_resources->ripple[0], s.ripples->views[0]);
  EXPECT_EQ(s.bind_resources->ripple[1], s.ripples->views[1]);
  EXPECT_EQ(s.bind_resources->reflections, s.layers.views[0]);
  EXPECT_EQ(s.bind_resources->waves, s.waves_view);
  // No geometry until the caller builds it; the clock and caches start cleared.
  EXPECT_FALSE(s.geometry.lowered_terrain.has_value());
  EXPECT_FALSE(s.geometry.full_grid.has_value());
  EXPECT_FALSE(s.clock.has_time);
  EXPECT_FALSE(s.spectrum.valid);
  EXPECT_EQ(s.clock.gust_speed, 0.5);
  EXPECT_EQ(s.clock.gust_patch, 12.0);
  EXPECT_TRUE(s.settings.color_mode_map);
  EXPECT_TRUE(s.settings.physical);
  // The pond's 4 × 2 cells give its 8 water vertices, logged row by row.
  const auto lines = capture.lines("tamarack_render::water");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("--water enhanced: 8 media-height vertices, e.g. [(2, 2), (3, 2), (4, 2), (5, 2), (2, 3)"), std::string::npos)
      << lines[0];
}

TEST_F(WaterResources, UniformBlockIsTheFilledOneWithTheRippleRegion) {
  const tag::Mesh mesh = pond_mesh(8, 6, 2, 6, 2, 4);
  const conf::WaterSettings settings = default_water();
  const WaterShading s = create(mesh, settings);
  water::WaterUniforms expected = water::fill_water_uniforms({8, 6, {65535, 65535, 65535}}, 1.0f,
                                                             MediaWobble{{0, 0, 300}, {0, 0, 21}}, settings,
                                                             TextureFormat::Rgba8Unorm);
  ASSERT_TRUE(s.ripples.has_value());
  expected.ripple = {1.0f, static_cast<float>(s.ripples->region.col0), static_cast<float>(s.ripples->region.row0),
                     static_cast<float>(s.ripples->region.texels_per_cell)};
  EXPECT_EQ(water::water_uniform_bytes(s.uniforms), water::water_uniform_bytes(expected));
}

TEST_F(WaterResources, EachCombinationOfTheSwitches) {
  const tag::Mesh mesh = pond_mesh(6, 5, 2, 4, 1, 3);
  for (int bits = 0; bits < 16; ++bits) {
    conf::WaterSettings settings = default_water();
    settings.ripples = (bits & 1) != 0;
    settings.wind_ripples = (bits & 2) != 0;
    settings.shelter = (bits & 4) != 0;
    settings.physical = (bits & 8) != 0;
    settings.wet_sand = false;
    SCOPED_TRACE(::testing::Message() << "ripples " << settings.ripples << " wind " << settings.wind_ripples
                                      << " shelter " << settings.shelter << " physical " << settings.physical);
    const WaterShading s = create(mesh, settings);
    EXPECT_EQ(s.ripples.has_value(), settings.ripples);
    EXPECT_EQ(s.uniforms.ripple[0], settings.ripples ? 1.0f : 0.0f);
    if (!settings.ripples) {
      EXPECT_EQ(s.bind_resources->ripple[0], s.ripples_still_view);
      EXPECT_EQ(s.bind_resources->ripple[1], s.ripples_still_view);
    }
    EXPECT_EQ(s.fft.has_value(), settings.wind_ripples);
    EXPECT_EQ(s.wind.has_value(), settings.wind_ripples);
    EXPECT_EQ(s.waves_unused.has_value(), !settings.wind_ripples);
    if (s.waves_unused) {
      EXPECT_EQ(s.waves_unused->label(), "Water Waves Unused");
      EXPECT_EQ(s.waves_unused->format(), TextureFormat::Rgba16Float);
      EXPECT_EQ(s.waves_unused->usage(), TextureUsage::TextureBinding);
    }
    const bool shelter = settings.wind_ripples && settings.shelter;
    EXPECT_EQ(s.shelter.has_value(), shelter);
    EXPECT_EQ(s.uniforms.fetch[0], shelter ? 1.0f : 0.0f);
    EXPECT_EQ(s.layers.handle.has_value(), settings.physical);
    EXPECT_FALSE(s.category4.has_value());  // no billboard renderer given
    ASSERT_TRUE(s.pipelines.has_value());
    EXPECT_EQ(s.pipelines->wet_sand.has_value(), settings.physical);
  }
}

TEST_F(WaterResources, EmptyMapStillGetsOneTexelCellTextures) {
  const tag::Mesh mesh = pond_mesh(0, 3, 0, 0, 0, 0);
  const WaterShading s = create(mesh, default_water());
  EXPECT_EQ(s.map_colours.size().width, 1u);
  EXPECT_EQ(s.map_colours.size().height, 3u);
  EXPECT_EQ(s.floor_heights.size().width, 1u);
  EXPECT_EQ(s.smooth_floor.size().width, 1u);
  EXPECT_EQ(s.smooth_floor.size().height, 13u);
  EXPECT_FALSE(s.ripples.has_value());
  EXPECT_FALSE(s.shelter.has_value());
}

TEST_F(WaterResources, WobblePhaseWrapsAndWritesOnlyWhenItMoves) {
  const tag::Mesh mesh = pond_mesh(4, 4, 1, 3, 1, 3);
  WaterShading s = create(mesh, default_water());
  struct Case {
    std::uint32_t tick;
    float phase;
  };
  // frequency 21: 3121 · 21 = 65541 wraps to 5.
  for (const Case& c : {Case{0, 0.0f}, Case{10, 210.0f}, Case{3121, 5.0f}, Case{0xffffffffu, 65515.0f}}) {
    water::update_water_time(s, queue, c.tick);
    EXPECT_EQ(s.uniforms.phase[0], c.phase) << c.tick;
  }
  s.wobble.frequency[2] = 0;
  water::update_water_time(s, queue, 1234);
  EXPECT_EQ(s.uniforms.phase[0], 0.0f);
}

TEST(WaterSmoothFloor, CatmullRomByFourAlongRowsThenColumns) {
  // A 3 × 2 grid: bed heights 0, 4, 8 on both rows.
  std::vector<view::WaterGridVertex> texels(6);
  const float beds[] = {0.0f, 4.0f, 8.0f, 0.0f, 4.0f, 8.0f};
  for (std::size_t i = 0; i < 6; ++i) texels[i].floor = beds[i];
  const auto smooth = water::smooth_floor_heights(3, 2, texels);
  ASSERT_EQ(smooth.size(), 9u * 5u);
  const auto half = [](float v) { return water::fft_half_bits(v); };
  // The ends clamp, so a linear ramp bends next to them: −0.0703125·0 + 0.8671875·0 + 0.2265625·4 −
  // 0.0234375·8 a quarter in, and 0.5625·4 + 0.5625·8 − 0.0625·8 halfway along the last step.
  const float quarter = 0.2265625f * 4.0f - 0.0234375f * 8.0f;
  struct Case {
    std::size_t x, y;
    float value;
  };
  for (const Case& c : {Case{0, 0, 0.0f}, Case{4, 0, 4.0f}, Case{8, 0, 8.0f}, Case{1, 0, quarter}, Case{6, 2, 6.25f},
                        Case{4, 4, 4.0f}}) {
    EXPECT_EQ(smooth[c.y * 9 + c.x], half(c.value)) << c.x << "," << c.y;
  }
  // Short data: zeros of the full size.
  const auto none = water::smooth_floor_heights(3, 2, std::span(texels).first(5));
  EXPECT_EQ(none, std::vector<std::uint16_t>(45, 0));
  EXPECT_TRUE(water::smooth_floor_heights(0, 2, texels).empty());
}

TEST(WaterSubBand, VarianceBeyondTheFinestCascade) {
  // 4·k_hi at or below the finest cascade's limit: nothing beyond it.
  EXPECT_EQ(water::sub_band_variance(1.0f, 29.5f, 1.0f), 0.0f);
  EXPECT_EQ(water::sub_band_variance(1.0f, 118.27172f / 4.0f, 1.0f), 0.0f);
  // The six-step midpoint sum, worked out here.
  const double k_hi = 2.0 * 3.14159265358979 / 0.03;
  const double e = std::log(4.0 * k_hi / 118.27172) / 6.0;
  double sum = 0.0;
  for (int i = 0; i < 6; ++i) {
    const double k = 118.27172 * std::exp((i + 0.5) * e);
    sum += std::exp(-(0.5 / k) * (0.5 / k) - (k / k_hi) * (k / k_hi));
  }
  EXPECT_NEAR(water::sub_band_variance(0.5f, static_cast<float>(k_hi), 0.02f), 0.02 * e * sum, 1e-7);
  // The table rises with the fetch (a longer fetch, a lower peak, more short waves) and takes the
  // developed peak when it is higher.
  const auto table = water::sub_band_variance_table(5.0f, 0.4f, static_cast<float>(k_hi), 0.02f);
  ASSERT_EQ(table.size(), 256u);
  EXPECT_EQ(table[0], 0);
  for (std::size_t i = 1; i < 256; ++i) EXPECT_LE(table[i - 1], table[i]) << i;
  EXPECT_GT(table[255], table[128]);
  const auto nan_peak = water::sub_band_variance_table(5.0f, std::nanf(""), static_cast<float>(k_hi), 0.02f);
  EXPECT_EQ(table, nan_peak);  // a low developed peak never wins here
  const auto high_peak = water::sub_band_variance_table(5.0f, 1.0e6f, static_cast<float>(k_hi), 0.02f);
  EXPECT_EQ(high_peak, std::vector<std::uint16_t>(256, 0));
}

}  // namespace
}  // namespace tamarack::render::gpu::testing
