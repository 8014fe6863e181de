// The scene prelude every scene shader includes, evaluated on the GPU over grids of inputs and
// compared with its formulas in C++: the block layouts, fog, the output functions and the
// point-light shadow receiver lookup.

#include "tamarack/render/pipeline.hpp"

#include "gpu_fixture.hpp"
#include "scene_reference.hpp"

#include <cstring>

#include "fullscreen_vert.h"
#include "position_vert.h"
#include "scene_probe_frag.h"

namespace tamarack::render::testing {
namespace {

constexpr std::uint32_t kSide = 16;

struct ProbeBlock {
  std::array<std::uint32_t, 4> mode{};
  std::array<std::uint32_t, 4> lights{};
  V4 origin{};
  V4 step_x{};
  V4 step_y{};
  V4 extra{};
};

template <typename T>
std::vector<std::uint8_t> bytes_of(const T& value) {
  std::vector<std::uint8_t> out(sizeof(T));
  std::memcpy(out.data(), &value, sizeof(T));
  return out;
}

V4 input_at(const ProbeBlock& p, std::uint32_t x, std::uint32_t y) {
  V4 q{};
  for (int k = 0; k < 4; ++k) q[k] = p.origin[k] + p.step_x[k] * static_cast<float>(x) + p.step_y[k] * static_cast<float>(y);
  return q;
}

class ScenePreludeTest : public gpu::testing::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    pipelines = create_terrain_pipelines(device, queue, {gpu::TextureFormat::Rgba8Unorm, std::nullopt});
    probe_layout = device.create_bind_group_layout(
        {"Probe Layout", {gpu::BindGroupLayoutEntry::uniform(0, gpu::ShaderStage::Fragment)}});
    probe_buffer = device.create_buffer({"Probe Block", sizeof(ProbeBlock), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    probe_group = device.create_bind_group({"Probe Group", probe_layout, {{0, gpu::BufferBinding{probe_buffer}}}});
    module = device.create_shader_module({"Scene Probe", {fullscreen_vert, scene_probe_frag}, {}});
    target = device.create_texture({"Probe Target", {kSide, kSide, 1}, 1, 1, gpu::TextureFormat::Rgba32Float,
                                    gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  }

  gpu::RenderPipeline probe_pipeline(bool encode) {
    gpu::RenderPipelineDescriptor d;
    d.label = "Scene Probe Pipeline";
    d.layout = device.create_pipeline_layout({"Scene Probe Layout", {pipelines.family->scene_layout, probe_layout}});
    d.vertex = {module, "vs_fullscreen", {}, {}};
    std::vector<gpu::ConstantEntry> constants;
    if (encode) constants.push_back({"SCENE_ENCODE_SRGB", 1.0});
    d.fragment = gpu::FragmentState{module, "fs_scene_probe", constants, {gpu::ColorTargetState{gpu::TextureFormat::Rgba32Float}}};
    return device.create_render_pipeline(d);
  }

  // Every pixel's four values.
  std::vector<V4> run(const ProbeBlock& block, bool encode = false) {
    queue.write_buffer(probe_buffer, 0, bytes_of(block));
    const gpu::RenderPipeline pipeline = probe_pipeline(encode);
    gpu::CommandEncoder encoder = device.create_command_encoder("Probe");
    gpu::RenderPassEncoder pass = encoder.begin_render_pass(
        {"Probe Pass", {gpu::RenderPassColorAttachment{target.create_view(), gpu::LoadOp::Clear, gpu::StoreOp::Store, {}}}, {}});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, pipelines.scene_bind_group);
    pass.set_bind_group(1, probe_group);
    pass.draw(3);
    pass.end();
    queue.submit(encoder.finish());
    const auto bytes = pixels(target);
    std::vector<V4> out(kSide * kSide);
    if (bytes.size() == out.size() * sizeof(V4)) std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
  }

  // An allocated atlas: a block with two shadowed lights and a depth texture whose tiles each
  // hold one depth.
  PointLightShadowAtlas make_atlas(const PointLightShadowUniforms& block) {
    PointLightShadowAtlas atlas = create_allocated_point_shadow_atlas(device);
    write_point_shadow_uniforms(atlas, queue, block);
    const gpu::Texture depth = point_shadow_resources(atlas).texture;
    // Two triangles per tile at the tile's depth, in normalised device coordinates.
    std::vector<float> vertices;
    for (std::uint32_t s = 0; s < 6; ++s) {
      for (std::uint32_t f = 0; f < 4; ++f) {
        const float x0 = static_cast<float>(f) / 4.0f * 2.0f - 1.0f, x1 = x0 + 0.5f;
        const float y0 = 1.0f - static_cast<float>(s) / 6.0f * 2.0f, y1 = y0 - 2.0f / 6.0f;
        const float z = tile_depth(f, s);
        for (const auto& [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}}) {
          vertices.insert(vertices.end(), {x, y, z});
        }
      }
    }
    const gpu::Buffer quads = buffer_with(vertices, gpu::BufferUsage::Vertex, "Tile Quads");
    const gpu::ShaderModule position = device.create_shader_module({"Tile Depth", {position_vert}, {}});
    gpu::RenderPipelineDescriptor d;
    d.label = "Tile Depth Pipeline";
    d.layout = device.create_pipeline_layout({"Tile Depth Layout", {}});
    d.vertex = {position, "vs_position", {}, {{12, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32x3, 0, 0}}}}};
    d.depth_stencil = gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, true, gpu::CompareFunction::Always, {}};
    const gpu::RenderPipeline fill = device.create_render_pipeline(d);
    gpu::CommandEncoder encoder = device.create_command_encoder("Tile Depth");
    gpu::RenderPassEncoder pass = encoder.begin_render_pass(
        {"Tile Depth Pass", {}, gpu::RenderPassDepthStencilAttachment{depth.create_view(), gpu::LoadOp::Clear, gpu::StoreOp::Store, 1.0f}});
    pass.set_pipeline(fill);
    pass.set_vertex_buffer(0, quads);
    pass.draw(static_cast<std::uint32_t>(vertices.size() / 3));
    pass.end();
    queue.submit(encoder.finish());
    return atlas;
  }

  static float tile_depth(std::uint32_t face, std::uint32_t slot) {
    return 0.15f + 0.2f * static_cast<float>(face) + 0.05f * static_cast<float>(slot);
  }

  TerrainPipelines pipelines;
  gpu::BindGroupLayout probe_layout;
  gpu::Buffer probe_buffer;
  gpu::BindGroup probe_group;
  gpu::ShaderModule module;
  gpu::Texture target;
};

PointLightShadowUniforms shadow_block() {
  PointLightShadowUniforms u = default_point_light_shadow_uniforms();
  u.atlas_info[0] = 2;
  u.lights[0] = {{1.0f, 2.0f, -1.0f, kShadowNearPlane}, {6.0f, kShadowDepthBias, 0.6f, 0.0f}};
  u.lights[1] = {{-2.0f, 1.5f, 3.0f, kShadowNearPlane}, {9.0f, kShadowDepthBias, 1.0f, 0.0f}};
  u.light_slots[0][0] = 1;   // scene light 0 -> slot 1
  u.light_slots[1][1] = 0;   // scene light 5 -> slot 0
  u.light_slots[1][2] = 4;   // scene light 6 -> a slot past the used ones
  return u;
}

TEST_F(ScenePreludeTest, BlockOffsetsMatchTheShaderLayout) {
  SceneUniforms s{};
  float next = 1.0f;
  for (auto* v : {&s.camera_pos, &s.render_params, &s.fog, &s.fog_height, &s.fog_motion, &s.fog_shape, &s.ambient_tint}) {
    for (float& c : *v) c = next++;
  }
  for (float& c : s.view_proj) c = next++;
  for (PointLight& l : s.lights) {
    for (float& c : l.pos) c = next++;
    for (float& c : l.color) c = next++;
  }
  s.light_params = {3, 1, 7, 9};
  EXPECT_TRUE(write_scene_uniforms(pipelines, queue, s));
  PointLightShadowUniforms shadow = shadow_block();
  for (std::size_t i = 0; i < 16; ++i) shadow.light_slots[i] = {std::uint32_t(i), std::uint32_t(i + 100), 7, 8};
  create_scene_uniform_bind_group(pipelines, device, make_atlas(shadow));

  ProbeBlock probe;
  probe.mode = {5, 0, 0, 0};
  const auto out = run(probe);
  std::vector<V4> want;
  for (int c = 0; c < 4; ++c) want.push_back({s.view_proj[4 * c], s.view_proj[4 * c + 1], s.view_proj[4 * c + 2], s.view_proj[4 * c + 3]});
  for (const V4& v : {s.camera_pos, s.render_params, s.fog, s.fog_height, s.fog_motion, s.fog_shape, s.ambient_tint}) want.push_back(v);
  want.push_back({3, 1, 7, 9});
  for (const PointLight& l : s.lights) {
    want.push_back(l.pos);
    want.push_back(l.color);
  }
  const auto as_floats = [](const std::array<std::uint32_t, 4>& u) {
    return V4{float(u[0]), float(u[1]), float(u[2]), float(u[3])};
  };
  want.push_back(as_floats(shadow.atlas_info));
  want.push_back(shadow.proj);
  for (const PointShadowLight& l : shadow.lights) {
    want.push_back(l.origin_near);
    want.push_back(l.far_bias_strength);
  }
  for (const auto& slots : shadow.light_slots) want.push_back(as_floats(slots));
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(out[i], want[i]) << "field " << i;
}

TEST_F(ScenePreludeTest, FogMatchesItsFormulas) {
  struct Case {
    const char* name;
    V4 fog, fog_height, fog_motion, fog_shape;
    V4 origin, step_x, step_y;
  };
  const Case cases[] = {
      {"depth fog", {0.3f, 0.4f, 0.5f, 1.7f}, {}, {}, {}, {-3, 0, -3, 0}, {0.4f, 0, 0, 0.05f}, {0, 0.2f, 0.4f, 0}},
      {"height fog", {0.3f, 0.4f, 0.5f, 0.0f}, {0.35f, 0.5f, 0.8f, 0.0f}, {}, {}, {-6, -1, -6, 0}, {0.8f, 0.05f, 0, 0}, {0, 0.3f, 0.8f, 0}},
      {"horizontal rays", {0.3f, 0.4f, 0.5f, 0.0f}, {0.5f, 0.0f, 0.01f, 0.0f}, {}, {}, {-6, 30.0f, -6, 0}, {0.8f, 0.0001f, 0, 0}, {0, 0, 0.8f, 0}},
      {"patches", {0.6f, 0.6f, 0.7f, 0.2f}, {0.4f, 0.2f, 0.5f, 2.5f}, {3.0f, 0.8f, 0.4f, -0.25f}, {0.3f, 2.5f, 0, 0},
       {-5, 0, -5, 0}, {0.61f, 0.02f, 0.03f, 0}, {0.05f, 0.01f, 0.59f, 0}},
  };
  for (const Case& c : cases) {
    SceneUniforms s = scene_uniforms_with_fog(initial_scene_uniforms(), c.fog, c.fog_height, c.fog_motion, c.fog_shape);
    s.camera_pos = {0.5f, 30.0f, 12.0f, 1.0f};
    write_scene_uniforms(pipelines, queue, s);
    ProbeBlock probe;
    probe.mode = {0, 0, 0, 0};
    probe.origin = c.origin;
    probe.step_x = c.step_x;
    probe.step_y = c.step_y;
    probe.extra = {0.2f, 0.8f, 0, 0};
    const auto out = run(probe);
    for (std::uint32_t y = 0; y < kSide; ++y) {
      for (std::uint32_t x = 0; x < kSide; ++x) {
        const V4 q = input_at(probe, x, y);
        const V3 world{q[0], q[1], q[2]};
        const float z = 0.2f + q[3];
        const V4& got = out[y * kSide + x];
        EXPECT_NEAR(got[0], height_fog_factor(s, z, 0.8f, world), 1e-5) << c.name << " at " << x << "," << y;
        EXPECT_NEAR(got[1], fog_patch(s, world), 1e-5) << c.name << " at " << x << "," << y;
        EXPECT_NEAR(got[2], fog_value_noise({q[0], q[2]}), 1e-5) << c.name << " at " << x << "," << y;
        EXPECT_NEAR(got[3], apply_scene_fog(s, {0.25f, 0.5f, 0.75f}, z, 0.8f, world)[1], 1e-5) << c.name;
      }
    }
  }
}

TEST_F(ScenePreludeTest, NoFogLeavesColoursAlone) {
  ProbeBlock probe;
  probe.mode = {0, 0, 0, 0};
  probe.origin = {-4, 0, -4, 0};
  probe.step_x = {0.5f, 0, 0, 0};
  probe.step_y = {0, 0, 0.5f, 0};
  probe.extra = {0.5f, 1.0f, 0, 0};
  for (const V4& v : run(probe)) EXPECT_EQ(v[3], 0.5f);
}

TEST_F(ScenePreludeTest, OutputFunctions) {
  ProbeBlock probe;
  probe.mode = {2, 0, 0, 0};
  probe.origin = {-0.05f, 0.0f, 0.002f, 0.25f};
  probe.step_x = {0.0625f, 0.0002f, 0.0001f, 0.0f};
  probe.step_y = {0.0078f, 0.066f, 0.00005f, 0.01f};
  for (bool encode : {false, true}) {
    const auto out = run(probe, encode);
    for (std::uint32_t y = 0; y < kSide; ++y) {
      for (std::uint32_t x = 0; x < kSide; ++x) {
        const V4 q = input_at(probe, x, y);
        const V4& got = out[y * kSide + x];
        for (int k = 0; k < 3; ++k) {
          EXPECT_NEAR(got[k], encode ? encode_srgb(q[k]) : q[k], 1e-5) << encode << " at " << x << "," << y;
        }
        EXPECT_NEAR(got[3], q[3], 1e-6);
      }
    }
  }

  probe.mode = {3, 0, 0, 0};
  probe.origin = {0.0f, 0.03f, 0.04f, 0.0f};
  probe.step_x = {0.0625f, 0.00063f, 0.0f, 0.0f};
  probe.step_y = {0.0f, 0.06f, 0.00005f, 0.0f};
  const auto linear = run(probe);
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      const V4 q = input_at(probe, x, y);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(linear[y * kSide + x][k], srgb_to_linear(q[k]), 1e-5) << x << "," << y;
      EXPECT_NEAR(linear[y * kSide + x][3], fog_hash({q[0], q[1]}), 1e-5) << x << "," << y;
    }
  }

  SceneUniforms s = initial_scene_uniforms();
  s.camera_pos = {1.0f, 10.0f, -2.0f, 1.0f};
  write_scene_uniforms(pipelines, queue, s);
  probe.mode = {4, 0, 0, 0};
  probe.origin = {-4.0f, -2.0f, 3.0f, 0.0f};
  probe.step_x = {0.5f, 0.9f, 0.0f, 0.0f};
  probe.step_y = {0.0f, 0.05f, -0.5f, 0.0f};
  probe.extra = {0, 0, 1.5f, 0};
  const auto points = run(probe);
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      const V4 q = input_at(probe, x, y);
      const V3 want = fog_point_on_surface(s, {q[0], q[1], q[2]}, 1.5f);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(points[y * kSide + x][k], want[k], 1e-5) << x << "," << y;
    }
  }
}

TEST_F(ScenePreludeTest, ShadowReceiverLookupFollowsItsSteps) {
  const PointLightShadowUniforms block = shadow_block();
  create_scene_uniform_bind_group(pipelines, device, make_atlas(block));
  const AtlasDepth depth = [](V2 uv) {
    const auto face = static_cast<std::uint32_t>(uv[0] * kShadowAtlasWidth) / kShadowFaceSize;
    const auto slot = static_cast<std::uint32_t>(uv[1] * kShadowAtlasHeight) / kShadowFaceSize;
    return tile_depth(face, slot);
  };
  struct Case {
    V4 origin, step_x, step_y;
    float offset;
  };
  // Receivers around both lights: every face, inside and outside the near and far planes, and
  // the faded band at the top and bottom of the faces.
  const Case cases[] = {
      {{-8.0f, 1.5f, -6.0f, 0}, {1.05f, 0.0f, 0.13f, 0}, {0.11f, 0.02f, 1.01f, 0}, 0.05f},
      {{-5.0f, -6.0f, -3.0f, 0}, {0.63f, 0.3f, 0.05f, 0}, {0.07f, 0.55f, 0.61f, 0}, 0.0f},
      {{0.2f, 0.0f, -1.5f, 0}, {0.09f, 0.31f, 0.02f, 0}, {0.02f, 0.17f, 0.11f, 0}, 0.05f},
  };
  // A sweep along +x of scene light 0 (slot 1, face 0) across the forward distance at which the
  // compare depth passes the tile's depth, finely enough that the depth bias shows.
  const PointShadowLight& swept = block.lights[1];
  const float near = swept.origin_near[3], far = swept.far_bias_strength[0], bias = swept.far_bias_strength[1];
  float low = near + 0.001f, high = far - 0.001f;
  for (int i = 0; i < 60; ++i) {
    const float f = (low + high) / 2.0f;
    const float compare = far / (far - near) * (1.0f - near / f) - (bias * near / f + 0.0004f);
    (compare < tile_depth(0, 1) ? low : high) = f;
  }
  const float step = 0.012f / 256.0f;
  const V4 start{swept.origin_near[0] + low - 0.006f, swept.origin_near[1], swept.origin_near[2], 0};
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({start, {step, 0, 0, 0}, {16 * step, 0, 0, 0}, 0.0f});

  int lit_count = 0, partial_count = 0, checked = 0;
  for (const Case& c : all) {
    ProbeBlock probe;
    probe.mode = {1, 0, 0, 0};
    probe.lights = {0, 5, 6, 70};
    probe.origin = c.origin;
    probe.step_x = c.step_x;
    probe.step_y = c.step_y;
    probe.extra = {0, 0, 0, c.offset};
    const auto out = run(probe);
    for (std::uint32_t y = 0; y < kSide; ++y) {
      for (std::uint32_t x = 0; x < kSide; ++x) {
        const V4 q = input_at(probe, x, y);
        for (int l = 0; l < 4; ++l) {
          bool near_edge = false;
          const float want = point_light_shadow_visibility(block, depth, {q[0], q[1], q[2]}, probe.lights[l],
                                                           {0.0f, c.offset, 0.0f}, &near_edge);
          if (near_edge) continue;
          ++checked;
          const float got = out[y * kSide + x][l];
          EXPECT_NEAR(got, want, 1e-5) << "light " << probe.lights[l] << " at " << q[0] << "," << q[1] << "," << q[2];
          if (want == 1.0f) ++lit_count;
          if (want > 0.0f && want < 1.0f) ++partial_count;
        }
      }
    }
  }
  // The grid reaches lit, shadowed and faded receivers alike.
  EXPECT_GT(checked, 3000);
  EXPECT_GT(partial_count, 100);
  EXPECT_LT(lit_count, checked);
}

TEST_F(ScenePreludeTest, WithTheDefaultBlockEveryReceiverIsLit) {
  ProbeBlock probe;
  probe.mode = {1, 0, 0, 0};
  probe.lights = {0, 1, 15, 63};
  probe.origin = {-3.0f, -1.0f, -3.0f, 0};
  probe.step_x = {0.4f, 0.0f, 0.0f, 0};
  probe.step_y = {0.0f, 0.1f, 0.4f, 0};
  for (const V4& v : run(probe)) EXPECT_EQ(v, (V4{1.0f, 1.0f, 1.0f, 1.0f}));
}

}  // namespace
}  // namespace tamarack::render::testing
