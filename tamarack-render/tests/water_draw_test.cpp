// One frame of the enhanced water on lavapipe: the frame operations in the callers' order, then the
// water's draws recorded inside the scene passes, without a validation message; dry ground far
// from the water comes out as in the terrain-only frame, and a map without media draws no water.

#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu_fixture.hpp"
#include "tamarack/render/water/draw.hpp"
#include "tamarack/render/water/frame.hpp"
#include "tamarack/render/water/geometry.hpp"
#include "tamarack/render/water/resources.hpp"
#include "water_defaults.hpp"
#include "water_pond.hpp"

namespace tamarack::render::gpu::testing {
namespace {

using render::testing::default_water;
using render::testing::pond_mesh;
using water::WaterShading;

constexpr std::uint32_t kWaterFrameWidth = 72;
constexpr std::uint32_t kWaterFrameHeight = 72;

// Straight down on the 16 × 16 map: x across, z down the screen, height toward the viewer.
SceneUniforms water_top_down() {
  SceneUniforms u = initial_scene_uniforms();
  u.view_proj = {1.0f / 8.5f, 0, 0, 0, 0, 0, -0.1f, 0, 0, 1.0f / 8.5f, 0, 0, 0, 0, 0.5f, 1};
  u.camera_pos = {0, 50, 0, 1};
  return u;
}

class WaterDraw : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    scene = create_terrain_pipelines(device, queue, {TextureFormat::Rgba8Unorm, TextureFormat::Depth32Float});
    write_scene_uniforms(scene, queue, water_top_down());
    color = target(kWaterFrameWidth, kWaterFrameHeight);
    depth = device.create_texture({"Depth", {kWaterFrameWidth, kWaterFrameHeight, 1}, 1, 1, TextureFormat::Depth32Float,
                                   TextureUsage::RenderAttachment});
  }
  RenderPassEncoder begin(CommandEncoder& encoder, const char* label, LoadOp load) {
    return encoder.begin_render_pass(
        {label,
         {RenderPassColorAttachment{color.create_view(), load, StoreOp::Store, {0.1, 0.2, 0.3, 1.0}}},
         RenderPassDepthStencilAttachment{depth.create_view(), load, StoreOp::Store, 1.0f}});
  }
  // The frame's water operations and scene passes, as the frame loop runs them.
  void water_frame(WaterShading& s, const TerrainGrid& grid) {
    water::update_water_time(s, queue, 30);
    water::ensure_water_layer(s, device, kWaterFrameWidth, kWaterFrameHeight);
    const view::GameWind wind{1, 65536 * 6, 65536 * 2, 0};
    water::update_water_frame(s, queue, 2.0, wind);
    water::take_water_worker_results(s, queue);
    water::update_water_frame(s, queue, 2.0, wind);
    CommandEncoder encoder = device.create_command_encoder("Water Frame");
    const water::RippleDisturbance splash{0.0f, 1.5f, 0.0f, 0.2f, 1.0f};
    water::step_ripples(s, queue, encoder, 1.0f / 30.0f, std::span(&splash, 1));
    const water::WaterDrawScene at{scene, grid, nullptr};
    {
      RenderPassEncoder pass = begin(encoder, "Scene Pass", LoadOp::Clear);
      water::draw_water_bed(s, pass, at);
      pass.end();
    }
    if (s.layers.handle) {
      RenderPassEncoder reflections = encoder.begin_render_pass(
          {"Water Reflection Layer Pass", {RenderPassColorAttachment{s.layers.views[0], LoadOp::Clear}}, {}});
      reflections.end();
      RenderPassEncoder submerged = encoder.begin_render_pass(
          {"Water Submerged Layer Pass",
           {RenderPassColorAttachment{s.layers.views[1], LoadOp::Clear},
            RenderPassColorAttachment{s.layers.views[2], LoadOp::Clear}},
           {}});
      submerged.end();
    }
    {
      RenderPassEncoder pass = begin(encoder, "Opaque Scene Pass (continued)", LoadOp::Load);
      water::draw_water_surface(s, pass, at);
      pass.end();
    }
    {
      RenderPassEncoder pass = begin(encoder, "Opaque Scene Pass (continued)", LoadOp::Load);
      water::draw_water_dry_terrain(s, pass, at);
      water::draw_water_wet_sand(s, pass, at);
      water::draw_water_surface_depth(s, pass, at);
      pass.end();
    }
    queue.submit(encoder.finish());
  }
  std::vector<std::uint8_t> terrain_only(const TerrainGrid& grid) {
    CommandEncoder encoder = device.create_command_encoder("Terrain Frame");
    RenderPassEncoder pass = begin(encoder, "Scene Pass", LoadOp::Clear);
    draw_terrain_media(scene, pass, grid, nullptr);
    draw_terrain_dry(scene, pass, grid, nullptr);
    pass.end();
    queue.submit(encoder.finish());
    return pixels(color);
  }
  WaterShading create(const tag::Mesh& mesh, const conf::WaterSettings& settings) {
    water::WaterMapInputs map;
    map.media.wobble = {{0, 0, 64}, {0, 0, 9}};
    map.light_color = {65535, 60000, 50000};
    return water::create_water_resources(device, queue, scene, mesh, map, settings, TextureFormat::Rgba8Unorm,
                                         nullptr);
  }

  TerrainPipelines scene;
  Texture color;
  Texture depth;
};

// Every feature on, then each switched off in turn.
struct SwitchCase {
  const char* name;
  bool conf::WaterSettings::*flag;
};
const SwitchCase kSwitches[] = {{"all on", nullptr},
                                {"ripples", &conf::WaterSettings::ripples},
                                {"wind_ripples", &conf::WaterSettings::wind_ripples},
                                {"shelter", &conf::WaterSettings::shelter},
                                {"physical", &conf::WaterSettings::physical},
                                {"wet_sand", &conf::WaterSettings::wet_sand},
                                {"gusts", &conf::WaterSettings::gusts},
                                {"refraction", &conf::WaterSettings::refraction}};

TEST_F(WaterDraw, EachSwitchRecordsItsFrameAndKeepsTheDryGround) {
  const tag::Mesh mesh = pond_mesh(16, 16, 6, 11, 5, 10);
  const TerrainGrid grid = build_terrain_grid(device, mesh, 1.0f, {}, nullptr);
  const auto plain = terrain_only(grid);
  for (const SwitchCase& c : kSwitches) {
    conf::WaterSettings settings = default_water();
    if (c.flag != nullptr) settings.*c.flag = false;
    SCOPED_TRACE(c.name);
    WaterShading s = create(mesh, settings);
    water::rebuild_water_geometry(s, device, queue, mesh, grid);
    water_frame(s, grid);
    const auto frame = pixels(color);
    // The dry corner far from the pond (top-left of the picture is the map's +x, −z corner).
    for (std::uint32_t y = 2; y < 12; y += 3) {
      for (std::uint32_t x = 2; x < 12; x += 3) {
        const auto a = at(frame, kWaterFrameWidth, x, y);
        const auto b = at(plain, kWaterFrameWidth, x, y);
        for (std::size_t ch = 0; ch < 4; ++ch) EXPECT_NEAR(a[ch], b[ch], 1) << x << "," << y;
      }
    }
    EXPECT_NE(frame, plain);  // the pond is drawn differently
  }
}

TEST_F(WaterDraw, AMapWithoutMediaRecordsNoWater) {
  const tag::Mesh mesh = pond_mesh(4, 4, 0, 0, 0, 0);
  const TerrainGrid grid = build_terrain_grid(device, mesh, 1.0f, {}, nullptr);
  ASSERT_EQ(grid.media_index_count, 0u);
  WaterShading s = create(mesh, default_water());
  water::rebuild_water_geometry(s, device, queue, mesh, grid);
  water_frame(s, grid);
  const auto frame = pixels(color);
  const auto clear = at(frame, kWaterFrameWidth, 0, 0);
  EXPECT_NEAR(clear[0], 26, 1);
  EXPECT_NEAR(clear[1], 51, 1);
  EXPECT_NEAR(clear[2], 77, 1);
  for (std::uint32_t y = 0; y < kWaterFrameHeight; ++y) {
    for (std::uint32_t x = 0; x < kWaterFrameWidth; ++x) ASSERT_EQ(at(frame, kWaterFrameWidth, x, y), clear) << x << "," << y;
  }
}

}  // namespace
}  // namespace tamarack::render::gpu::testing
