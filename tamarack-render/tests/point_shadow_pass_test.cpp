// The point-light shadow atlas pass: culling of terrain tiles and models per light and face,
// merged index ranges, and the whole pass on the GPU read back from the atlas.

#include "tamarack/render/point_shadow.hpp"

#include "tamarack/render/model.hpp"
#include "tamarack/render/pipeline.hpp"

#include "gpu_fixture.hpp"

#include <cmath>
#include <limits>

#include "depth_fetch_frag.h"
#include "fullscreen_vert.h"

namespace tamarack::render::testing {
namespace {

using gpu::testing::GpuTest;

ShadowedLight pass_light(std::array<float, 3> origin, float far) { return {0, 0, origin, kShadowNearPlane, far, far}; }

ShadowTile tile_over(float min_x, float max_x, float min_z, float max_z, std::uint32_t first = 0,
                     std::uint32_t count = 6) {
  return {first, count, min_x, max_x, min_z, max_z};
}

TEST(PointShadowCulling, TerrainTilesPerFace) {
  const ShadowedLight light = pass_light({10, 1, 10}, 4);
  ShadowedLight no_far = light;
  no_far.far = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    const ShadowedLight* light;
    std::uint32_t face;
    ShadowTile tile;
    bool drawn;
  } cases[] = {
      {"+X in front", &light, 0, tile_over(10.2f, 12, 9, 11), true},
      {"+X wholly behind the near plane", &light, 0, tile_over(9, 10.4f, 9, 11), false},
      {"+X beyond the far plane", &light, 0, tile_over(14.1f, 15, 9, 11), false},
      {"+X beside the frustum", &light, 0, tile_over(10.5f, 11, 11.1f, 12), false},
      {"+X reach clamped to far: outside", &light, 0, tile_over(10.5f, 30, 14.2f, 15), false},
      {"+X reach clamped to far: inside", &light, 0, tile_over(10.5f, 30, 14.1f, 15), true},
      {"+X far not a number", &no_far, 0, tile_over(10.5f, 30, 20, 21), true},
      {"-X in front", &light, 1, tile_over(8, 9.5f, 9, 11), true},
      {"-X wholly behind the near plane", &light, 1, tile_over(9.6f, 12, 9, 11), false},
      {"+Z in front", &light, 2, tile_over(9, 11, 10.5f, 12), true},
      {"-Z wholly behind the near plane", &light, 3, tile_over(9, 11, 10.5f, 12), false},
      {"-Z in front", &light, 3, tile_over(9, 11, 7, 9), true},
      {"-Z beside the frustum", &light, 3, tile_over(13.2f, 14, 7, 8), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(point_shadow_tile_in_face(*c.light, c.face, c.tile), c.drawn) << c.name;
  }
}

TEST(PointShadowCulling, ModelSpheresPerFace) {
  const ShadowedLight light = pass_light({0, 0, 0}, 4);
  const struct {
    const char* name;
    std::uint32_t face;
    ModelBounds bounds;
    bool drawn;
  } cases[] = {
      {"in front", 0, {{2, 0, 0}, 0.5f}, true},
      {"behind", 1, {{2, 0, 0}, 0.5f}, false},
      {"beside", 2, {{2, 0, 0}, 0.5f}, false},
      {"nearer than the near plane", 0, {{0.2f, 0, 0}, 0.1f}, false},
      {"beyond far", 0, {{4.6f, 0, 0}, 0.5f}, false},
      {"reaching back inside far", 0, {{4.6f, 0, 0}, 0.7f}, true},
      {"outside the side plane", 0, {{2, 0, 2.2f}, 0}, false},
      {"inside the side plane", 0, {{2, 0, 2}, 0}, true},
      {"above the top plane", 0, {{2, 3.6f, 0}, 0}, false},
      {"below the top plane", 0, {{2, 3.4f, 0}, 0}, true},
      {"a negative radius counts as 0", 0, {{2, 3.6f, 0}, -5}, false},
      {"-Z in front", 3, {{0.5f, 0, -2}, 0}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(point_shadow_model_in_face(light, c.face, c.bounds), c.drawn) << c.name;

  EXPECT_TRUE(point_shadow_model_reaches_light(light, {{5, 0, 0}, 1}));
  EXPECT_FALSE(point_shadow_model_reaches_light(light, {{5.1f, 0, 0}, 1}));
  EXPECT_FALSE(point_shadow_model_reaches_light(light, {{4.1f, 0, 0}, -1}));
}

TEST(PointShadowRanges, ContiguousTilesMerge) {
  const ShadowedLight light = pass_light({0, 1, 0}, 8);
  const ShadowTile in_front = tile_over(1, 2, -0.5f, 0.5f);
  const ShadowTile behind = tile_over(-3, -2, -0.5f, 0.5f);
  const auto at = [](ShadowTile t, std::uint32_t first, std::uint32_t count) {
    t.first_index = first;
    t.index_count = count;
    return t;
  };
  const std::vector<ShadowTile> tiles{at(in_front, 0, 6),   at(in_front, 6, 6),  at(behind, 12, 6), at(in_front, 18, 6),
                                      at(in_front, 24, 0), at(in_front, 24, 6), at(in_front, 36, 3)};
  std::vector<IndexRange> ranges{{99, 100}};
  point_shadow_terrain_face_ranges(light, 0, tiles, ranges);
  EXPECT_EQ(ranges, (std::vector<IndexRange>{{0, 12}, {18, 30}, {36, 39}}));
  point_shadow_terrain_face_ranges(light, 1, tiles, ranges);
  EXPECT_EQ(ranges, (std::vector<IndexRange>{{12, 18}}));
  point_shadow_terrain_face_ranges(light, 2, tiles, ranges);
  EXPECT_TRUE(ranges.empty());
}

TEST(PointShadowRanges, OpaqueSubmeshesMerge) {
  GpuModel model;
  model.index_count = 42;
  std::vector<IndexRange> ranges;
  point_shadow_model_ranges(model, ranges);
  EXPECT_EQ(ranges, (std::vector<IndexRange>{{0, 42}}));

  const auto submesh = [](std::uint32_t first, std::uint32_t count, bool translucent = false, bool bit3 = false) {
    ModelSubmesh s;
    s.first_index = first;
    s.index_count = count;
    s.translucent = translucent;
    s.flag_bit3 = bit3;
    return s;
  };
  model.submeshes = {submesh(0, 6),  submesh(6, 6),        submesh(12, 6, true), submesh(18, 6),
                     submesh(24, 6, false, true), submesh(30, 0), submesh(30, 6), submesh(3, 3)};
  point_shadow_model_ranges(model, ranges);
  EXPECT_EQ(ranges, (std::vector<IndexRange>{{0, 12}, {18, 24}, {30, 36}, {3, 6}}));
}

// ---- the whole pass ----

class PointShadowPassTest : public GpuTest {
 protected:
  static constexpr std::uint32_t kTile = kShadowFaceSize;

  // A wall facing the light at forward 3 of `face`, filling the face, as (position, 3 spare
  // floats) vertices relative to `base`.
  static std::vector<float> wall(const std::array<float, 3>& light, std::uint32_t face, std::size_t spare,
                                 const std::array<float, 3>& base = {0, 0, 0}) {
    std::vector<float> out;
    for (const auto& [lateral, up] : {std::pair{-9.0f, -9.0f}, {9.0f, -9.0f}, {9.0f, 9.0f}, {-9.0f, -9.0f}, {9.0f, 9.0f}, {-9.0f, 9.0f}}) {
      std::array<float, 3> w{light[0], light[1] + up, light[2]};
      switch (face) {
        case 0: w[0] += 3; w[2] += lateral; break;
        case 1: w[0] -= 3; w[2] -= lateral; break;
        case 2: w[2] += 3; w[0] -= lateral; break;
        default: w[2] -= 3; w[0] += lateral; break;
      }
      out.insert(out.end(), {w[0] - base[0], w[1] - base[1], w[2] - base[2]});
      for (std::size_t i = 0; i < spare; ++i) out.push_back(0.0f);
    }
    return out;
  }

  std::vector<float> atlas_depths(const PointLightShadowAtlas& atlas) {
    const gpu::Texture copy = target(kShadowAtlasWidth, kShadowAtlasHeight, gpu::TextureFormat::R32Float, "Atlas Copy");
    const gpu::BindGroupLayout layout = device.create_bind_group_layout(
        {"Depth Fetch Layout",
         {gpu::BindGroupLayoutEntry::sampled_texture(0, gpu::ShaderStage::Fragment, gpu::TextureSampleType::Depth),
          gpu::BindGroupLayoutEntry::sampler_entry(1, gpu::ShaderStage::Fragment, gpu::SamplerBindingType::NonFiltering)}});
    const gpu::BindGroup group = device.create_bind_group(
        {"Depth Fetch Group", layout, {{0, point_shadow_atlas_view(atlas)}, {1, device.create_sampler({"Point"})}}});
    gpu::RenderPipelineDescriptor d;
    d.label = "Depth Fetch Pipeline";
    d.layout = device.create_pipeline_layout({"Depth Fetch Pipeline Layout", {layout}});
    const gpu::ShaderModule module = device.create_shader_module({"Depth Fetch", {fullscreen_vert, depth_fetch_frag}, {}});
    d.vertex = {module, "vs_fullscreen", {}, {}};
    d.fragment = gpu::FragmentState{module, "fs_depth_fetch", {}, {gpu::ColorTargetState{gpu::TextureFormat::R32Float}}};
    const gpu::RenderPipeline pipeline = device.create_render_pipeline(d);
    gpu::CommandEncoder encoder = device.create_command_encoder("Depth Fetch");
    gpu::RenderPassEncoder pass = encoder.begin_render_pass(
        {"Depth Fetch Pass", {gpu::RenderPassColorAttachment{copy.create_view(), gpu::LoadOp::Clear, gpu::StoreOp::Store, {}}}, {}});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.draw(3);
    pass.end();
    queue.submit(encoder.finish());
    const auto bytes = pixels(copy);
    std::vector<float> out(kShadowAtlasWidth * kShadowAtlasHeight);
    if (bytes.size() == out.size() * sizeof(float)) std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
  }

  static float tile_centre(const std::vector<float>& depths, std::uint32_t face, std::uint32_t slot) {
    return depths[static_cast<std::size_t>(slot * kTile + kTile / 2) * kShadowAtlasWidth + face * kTile + kTile / 2];
  }
};

TEST_F(PointShadowPassTest, TerrainThenModelsFillTheirFaces) {
  PointLightShadowAtlas atlas = create_point_shadow_atlas();
  const std::vector<PointLight> lights{{{0, 1, 0, 6}, {1, 1, 1, 1}}};
  const PointShadowFrame frame = select_shadow_lights(lights, 1, {0, 0, 0}, 6, {});
  ASSERT_EQ(frame.shadow_count, 1u);
  const auto& o = frame.lights[0].origin;

  // Terrain: walls on +X and −X, one tile each; the −Z tile lies behind every face it could
  // belong to but −X, so it adds nothing.
  std::vector<float> vertices = wall(o, 0, 3);
  const std::vector<float> minus_x = wall(o, 1, 3);
  vertices.insert(vertices.end(), minus_x.begin(), minus_x.end());
  std::vector<std::uint32_t> indices(12);
  for (std::uint32_t i = 0; i < 12; ++i) indices[i] = i;
  TerrainGrid terrain;
  terrain.vertex_buffer = buffer_with(vertices, gpu::BufferUsage::Vertex, "Terrain Vertices");
  terrain.index_buffer = buffer_with(indices, gpu::BufferUsage::Index, "Terrain Indices");
  terrain.index_count = 12;
  terrain.shadow_tiles = {tile_over(3, 3, -9, 9, 0, 6), tile_over(-3, -3, -9, 9, 6, 6)};

  // A model on +Z, its group-2 layout made apart from the shadow pipelines, as the model
  // renderer's is.
  const gpu::BindGroupLayout model_layout = device.create_bind_group_layout(
      {"Model Uniform Bind Group Layout",
       {gpu::BindGroupLayoutEntry::uniform(0, gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment)}});
  const std::array<float, 3> base{o[0], o[1], o[2] + 3};
  ModelUniforms u;
  u.model_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, base[0], base[1], base[2], 1};
  u.tint = {1, 1, 1, 1};
  const gpu::Buffer uniforms = buffer_with(std::vector<ModelUniforms>{u}, gpu::BufferUsage::Uniform, "Model Uniforms");
  const gpu::BindGroup group = device.create_bind_group({"Model Uniform Group", model_layout, {{0, gpu::BufferBinding{uniforms}}}});
  GpuModel model;
  model.vertex_buffer = buffer_with(wall(o, 2, 6, base), gpu::BufferUsage::Vertex, "Model Vertices");
  std::vector<std::uint32_t> model_indices(6);
  for (std::uint32_t i = 0; i < 6; ++i) model_indices[i] = i;
  model.index_buffer = buffer_with(model_indices, gpu::BufferUsage::Index, "Model Indices");
  model.index_count = 6;
  const std::vector<ModelDraw> draws{{&group, &model}};
  const float want = frame.lights[0].far / (frame.lights[0].far - kShadowNearPlane) * (1.0f - kShadowNearPlane / 3.0f);

  const struct {
    const char* name;
    std::vector<ModelBounds> bounds;
    bool bounds_given;
    bool model_drawn;
  } cases[] = {
      {"no bounds", {}, false, true},
      {"bounds reaching the light", {{{base[0], base[1], base[2]}, 1}}, true, true},
      {"bounds out of reach", {{{base[0], base[1], base[2] + 20}, 1}}, true, false},
      {"a bounds list of another length", {{{0, 0, 50}, 1}, {{0, 0, 50}, 1}}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PointShadowCasters casters{&terrain, draws, std::nullopt};
    if (c.bounds_given) casters.model_bounds = std::span<const ModelBounds>(c.bounds);
    gpu::CommandEncoder encoder = device.create_command_encoder("Shadow Atlas");
    render_point_shadow_atlas(atlas, &device, queue, encoder, frame, casters);
    queue.submit(encoder.finish());
    ASSERT_TRUE(atlas.allocated());
    const std::vector<float> depths = atlas_depths(atlas);
    EXPECT_NEAR(tile_centre(depths, 0, 0), want, 1e-5f);
    EXPECT_NEAR(tile_centre(depths, 1, 0), want, 1e-5f);
    EXPECT_NEAR(tile_centre(depths, 2, 0), c.model_drawn ? want : 1.0f, 1e-5f);
    EXPECT_EQ(tile_centre(depths, 3, 0), 1.0f);
    EXPECT_EQ(tile_centre(depths, 0, 1), 1.0f);
  }
}

TEST_F(PointShadowPassTest, AFrameWithoutLightsWritesTheDefaultsAndNoPass) {
  PointLightShadowAtlas atlas = create_allocated_point_shadow_atlas(device);
  const std::vector<PointLight> lights{{{0, 1, 0, 6}, {1, 1, 1, 1}}};
  ASSERT_TRUE(write_point_shadow_uniforms(atlas, queue, select_shadow_lights(lights, 1, {0, 0, 0}, 6, {}).uniforms));
  gpu::CommandEncoder encoder = device.create_command_encoder("Shadow Atlas");
  render_point_shadow_atlas(atlas, &device, queue, encoder, PointShadowFrame{}, {});
  queue.submit(encoder.finish());
  EXPECT_FALSE(write_default_point_shadow_uniforms(atlas, queue));  // already written
}

TEST_F(PointShadowPassTest, WithoutADeviceTheAtlasMustBeAllocated) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the device has threads running
  PointLightShadowAtlas atlas = create_point_shadow_atlas();
  const std::vector<PointLight> lights{{{0, 1, 0, 6}, {1, 1, 1, 1}}};
  const PointShadowFrame frame = select_shadow_lights(lights, 1, {0, 0, 0}, 6, {});
  gpu::CommandEncoder encoder = device.create_command_encoder("Shadow Atlas");
  EXPECT_DEATH(render_point_shadow_atlas(atlas, nullptr, queue, encoder, frame, {}),
               "PointLightShadowAtlas must be allocated before use");
}

}  // namespace
}  // namespace tamarack::render::testing
