// The point-light shadow atlas pass: culling of terrain tiles and models per light and face,
// merged index ranges, sprite runs and their bind groups, and the whole pass on the GPU read
// back from the atlas.

#include "tamarack/render/point_shadow.hpp"

#include "tamarack/render/model.hpp"
#include "tamarack/render/pipeline.hpp"
#include "tamarack/render/sprite_atlas.hpp"
#include "tamarack/view/billboard.hpp"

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

view::BillboardInstance caster(std::uint32_t flags, float alpha = 1.0f) {
  view::BillboardInstance b;
  b.flags = flags;
  b.tint = {1, 1, 1, alpha};
  return b;
}

constexpr std::uint32_t shard_bits(std::uint32_t shard) { return shard << 22; }

TEST(PointShadowBillboardRuns, RunsOfOneShardAndAtlas) {
  using Run = PointShadowBillboardRun;
  const std::uint32_t secondary = 0x80000000u;
  const std::vector<view::BillboardInstance> mixed{caster(0), caster(0x40), caster(0, 0.69f), caster(0)};
  const std::vector<view::BillboardInstance> none{caster(0x4), caster(0x1000), caster(0, 0.5f)};
  const std::vector<view::BillboardInstance> gap{caster(shard_bits(2)), caster(shard_bits(2)), caster(0x40),
                                                 caster(shard_bits(2))};
  const std::vector<view::BillboardInstance> keys{caster(shard_bits(1)), caster(shard_bits(1) | secondary),
                                                  caster(shard_bits(1) | secondary), caster(shard_bits(3)),
                                                  caster(shard_bits(300))};
  const struct {
    const char* name;
    const std::vector<view::BillboardInstance>* instances;
    std::uint32_t first, end;
    std::size_t shards;
    bool has_secondary;
    std::vector<Run> runs;
  } cases[] = {
      {"one shard: the whole range, ineligible instances included", &mixed, 0, 4, 1, false, {{false, 0, 0, 4}}},
      {"one shard: the range cut to the list", &mixed, 1, 99, 1, false, {{false, 0, 1, 4}}},
      {"one shard: no caster, no run", &none, 0, 3, 1, false, {}},
      {"an empty range", &mixed, 3, 2, 1, false, {}},
      {"several shards: a caster missing breaks the run", &gap, 0, 4, 4, false, {{false, 2, 0, 2}, {false, 2, 3, 4}}},
      {"several shards: casters only", &mixed, 0, 4, 2, false, {{false, 0, 0, 1}, {false, 0, 3, 4}}},
      {"a secondary atlas splits by atlas and key", &keys, 0, 5, 4, true,
       {{false, 1, 0, 1}, {true, 1, 1, 3}, {false, 3, 3, 4}, {false, 300, 4, 5}}},
      {"without a secondary atlas its flag is ignored", &keys, 0, 5, 4, false,
       {{false, 1, 0, 3}, {false, 3, 3, 4}, {false, 300, 4, 5}}},
      {"a secondary atlas with one main shard still splits", &keys, 1, 3, 1, true, {{true, 1, 1, 3}}},
  };
  std::vector<Run> runs{{true, 9, 9, 9}};
  for (const auto& c : cases) {
    point_shadow_billboard_runs(*c.instances, c.first, c.end, c.shards, c.has_secondary, secondary, runs);
    EXPECT_EQ(runs, c.runs) << c.name;
  }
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

  // An atlas of 2 × 2 white shards, one a given alpha, each bound with a layout of its own.
  SpriteAtlas atlas_of(const std::vector<std::uint8_t>& alphas) {
    const gpu::BindGroupLayout layout = create_billboard_texture_layout(device);
    const gpu::Sampler sampler = device.create_sampler(atlas_sampler_descriptor());
    std::vector<AtlasShard> shards;
    for (std::size_t i = 0; i < alphas.size(); ++i) {
      const gpu::Texture texture = create_shard_texture(device, i, 2, 2, 1);
      std::vector<std::uint8_t> texels(16, 255);
      for (std::size_t t = 0; t < 4; ++t) texels[t * 4 + 3] = alphas[i];
      queue.write_texture({texture}, texels, {0, 8, 2}, {2, 2, 1});
      shards.push_back(bind_atlas_shard(device, layout, sampler, texture, 2, 2, 1));
    }
    return assemble_sprite_atlas(sampler, std::move(shards));
  }

  // A sprite 4 × 4 units, anchored at its middle, 3 units from the light along `face`'s axis.
  static view::BillboardInstance sprite_at(const std::array<float, 3>& light, std::uint32_t face,
                                           std::uint32_t flags = 0, float alpha = 1.0f) {
    view::BillboardInstance b = caster(flags, alpha);
    b.position = {light[0], light[1] - 1.0f, light[2]};
    switch (face) {
      case 0: b.position.x += 3; break;
      case 1: b.position.x -= 3; break;
      case 2: b.position.z += 3; break;
      default: b.position.z -= 3; break;
    }
    b.size = {4, 4};
    b.uv_max = {1, 1};
    b.anchor = {0.5f, 0.5f};
    return b;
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

TEST_F(PointShadowPassTest, SpritesCastThroughTheirAtlasShards) {
  PointLightShadowAtlas atlas = create_point_shadow_atlas();
  const std::vector<PointLight> lights{{{0, 1, 0, 6}, {1, 1, 1, 1}}};
  const PointShadowFrame frame = select_shadow_lights(lights, 1, {0, 0, 0}, 6, {});
  ASSERT_EQ(frame.shadow_count, 1u);
  const auto& o = frame.lights[0].origin;
  const float want = frame.lights[0].far / (frame.lights[0].far - kShadowNearPlane) * (1.0f - kShadowNearPlane / 3.0f);

  const SpriteAtlas one_opaque = atlas_of({255});
  const SpriteAtlas clear_then_opaque = atlas_of({0, 255});
  const SpriteAtlas opaque_then_clear = atlas_of({255, 0});
  const SpriteAtlas one_clear = atlas_of({0});
  const SpriteAtlas eighth_opaque = atlas_of({0, 0, 0, 0, 0, 0, 0, 255});
  const auto cache = create_multi_shard_bind_group_cache(device);
  const std::uint32_t second = 0x80000000u;

  const struct {
    const char* name;
    std::vector<view::BillboardInstance> sprites;
    const SpriteAtlas* main;
    const SpriteAtlas* secondary;
    bool with_device;
    std::array<bool, 4> shadowed;  // per face
  } cases[] = {
      {"one shard: a caster on +X, a fire sprite on -X culled in the range's one draw",
       {sprite_at(o, 0), sprite_at(o, 1, 0x40)}, &one_opaque, nullptr, true, {true, false, false, false}},
      {"a faint sprite casts nothing", {sprite_at(o, 2, 0, 0.69f), sprite_at(o, 3, 0, 0.7f)}, &one_opaque, nullptr, true,
       {false, false, false, true}},
      {"a transparent texel is cut out", {sprite_at(o, 0)}, &one_clear, nullptr, true, {false, false, false, false}},
      {"multi-shard batches pick each sprite's shard",
       {sprite_at(o, 0, shard_bits(1)), sprite_at(o, 1, shard_bits(0)), sprite_at(o, 2, shard_bits(7))},
       &clear_then_opaque, nullptr, true, {true, false, false, false}},
      {"the eighth key of a batch samples the last texture",
       {sprite_at(o, 1, shard_bits(0)), sprite_at(o, 1, shard_bits(1)), sprite_at(o, 2, shard_bits(2)),
        sprite_at(o, 0, shard_bits(7)), sprite_at(o, 2, shard_bits(3)), sprite_at(o, 3, shard_bits(4)),
        sprite_at(o, 3, shard_bits(5)), sprite_at(o, 3, shard_bits(6))},
       &eighth_opaque, nullptr, true, {true, false, false, false}},
      {"single-shard runs without a device pick each run's shard",
       {sprite_at(o, 0, shard_bits(1)), sprite_at(o, 1, shard_bits(0)), sprite_at(o, 2, shard_bits(7))},
       &clear_then_opaque, nullptr, false, {true, false, false, false}},
      {"the secondary atlas serves sprites flagged for it",
       {sprite_at(o, 0, second), sprite_at(o, 3, 0)}, &one_clear, &one_opaque, true, {true, false, false, false}},
      {"a shard past the secondary atlas falls back to its first",
       {sprite_at(o, 1, second | shard_bits(4)), sprite_at(o, 2, shard_bits(1))}, &clear_then_opaque, &opaque_then_clear,
       false, {false, true, true, false}},
      {"a shard past the secondary atlas binds its first in a multi-shard batch",
       {sprite_at(o, 1, second | shard_bits(4)), sprite_at(o, 2, shard_bits(1))}, &clear_then_opaque, &opaque_then_clear,
       true, {false, true, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const gpu::Buffer instances = buffer_with(c.sprites, gpu::BufferUsage::Vertex, "Billboard Instance Buffer");
    PointShadowCasters casters;
    casters.billboards = {&instances,  c.sprites, 0, static_cast<std::uint32_t>(c.sprites.size()),
                          c.main,      c.secondary, second, cache.get()};
    if (!c.with_device) ensure_point_shadow_atlas(atlas, device);
    gpu::CommandEncoder encoder = device.create_command_encoder("Shadow Atlas");
    render_point_shadow_atlas(atlas, c.with_device ? &device : nullptr, queue, encoder, frame, casters);
    queue.submit(encoder.finish());
    const std::vector<float> depths = atlas_depths(atlas);
    for (std::uint32_t face = 0; face < 4; ++face) {
      EXPECT_NEAR(tile_centre(depths, face, 0), c.shadowed[face] ? want : 1.0f, 1e-5f) << "face " << face;
    }
  }
}

TEST_F(PointShadowPassTest, RunsBindTheirShardOrTheDefaultGroup) {
  const SpriteAtlas main = atlas_of({255, 255});
  const SpriteAtlas secondary = atlas_of({255});
  const struct {
    const char* name;
    PointShadowBillboardRun run;
    bool with_secondary;
    const gpu::BindGroup* want;
  } cases[] = {
      {"a main shard", {false, 1, 0, 1}, true, &main.shards[1].bind_group},
      {"past the main shards", {false, 2, 0, 1}, true, &main.default_bind_group},
      {"a secondary shard", {true, 0, 0, 1}, true, &secondary.shards[0].bind_group},
      {"past the secondary shards", {true, 1, 0, 1}, true, &secondary.default_bind_group},
      {"a secondary run without a secondary atlas", {true, 1, 0, 1}, false, &main.shards[1].bind_group},
  };
  for (const auto& c : cases) {
    const gpu::BindGroup& got = point_shadow_billboard_bind_group(c.run, main, c.with_secondary ? &secondary : nullptr);
    EXPECT_EQ(got.id(), c.want->id()) << c.name;
  }
  EXPECT_EQ(main.default_bind_group.id(), main.shards[0].bind_group.id());
}

TEST_F(PointShadowPassTest, CachedRunDrawsBindOnlyANewGroup) {
  PointLightShadowAtlas atlas = create_allocated_point_shadow_atlas(device);
  const PointShadowPipelines& pipelines = *atlas.pipelines->get();
  const SpriteAtlas sprites = atlas_of({255, 255});
  const std::vector<view::BillboardInstance> list(3, caster(0x4));  // culled in the vertex stage
  const gpu::Buffer instances = buffer_with(list, gpu::BufferUsage::Vertex, "Billboard Instance Buffer");
  gpu::CommandEncoder encoder = device.create_command_encoder("Runs");
  gpu::RenderPassEncoder pass = begin_point_shadow_pass(atlas, encoder);
  pass.set_pipeline(pipelines.billboard_single);
  pass.set_vertex_buffer(0, instances);
  const std::uint32_t offset = point_shadow_face_offset(atlas, 0, 0);
  pass.set_bind_group(0, point_shadow_face_bind_group(atlas), std::span(&offset, 1));
  InstanceRunState state;
  EXPECT_TRUE(draw_instance_run_cached(state, pass, sprites.shards[0].bind_group, 0, 1));
  EXPECT_FALSE(draw_instance_run_cached(state, pass, sprites.shards[0].bind_group, 1, 2));
  EXPECT_FALSE(draw_instance_run_cached(state, pass, sprites.shards[1].bind_group, 2, 2));  // empty: nothing
  EXPECT_TRUE(draw_instance_run_cached(state, pass, sprites.shards[1].bind_group, 2, 3));
  draw_instance_run(pass, sprites.shards[0].bind_group, 0, 3);
  draw_instance_run(pass, sprites.shards[0].bind_group, 3, 3);
  pass.end();
  queue.submit(encoder.finish());
}

}  // namespace
}  // namespace tamarack::render::testing
