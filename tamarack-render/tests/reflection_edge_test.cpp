// The reflection edge mask over a synthetic shoreline, read back through the consumers' fade rule
// (a probe shader that includes it) and compared with the rule written in C++.

#include "tamarack/render/reflection_edge.hpp"

#include "gpu_fixture.hpp"

#include <cmath>
#include <cstring>

#include "edge_probe_frag.h"
#include "fullscreen_vert.h"

namespace tamarack::render::testing {
namespace {

constexpr std::array<std::array<float, 2>, 32> kDisc{{
    {0.1250f, 0.0000f},   {-0.1596f, 0.1462f}, {0.0244f, -0.2784f},  {0.2012f, 0.2625f},  {-0.3693f, -0.0653f},
    {0.3498f, -0.2225f},  {-0.1170f, 0.4352f}, {-0.2231f, -0.4296f}, {0.4841f, 0.1768f},  {-0.5036f, 0.2079f},
    {0.2428f, -0.5188f},  {0.1794f, 0.5720f},  {-0.5408f, -0.3134f}, {0.6344f, -0.1395f}, {-0.3871f, 0.5507f},
    {-0.0894f, -0.6902f}, {0.5491f, 0.4628f},  {-0.7389f, 0.0306f},  {0.5390f, -0.5363f}, {-0.0361f, 0.7798f},
    {-0.5128f, -0.6145f}, {0.8124f, 0.1093f},  {-0.6883f, 0.4789f},  {0.1881f, -0.8361f}, {0.4350f, 0.7592f},
    {-0.8504f, -0.2713f}, {0.8261f, -0.3817f}, {-0.3579f, 0.8552f},  {-0.3194f, -0.8880f}, {0.8499f, 0.4467f},
    {-0.9440f, 0.2488f},  {0.5366f, -0.8345f},
}};

struct Probe {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<float> mask;
  std::vector<float> fade;

  float mask_at(std::int64_t x, std::int64_t y) const {
    x = std::clamp<std::int64_t>(x, 0, width - 1);
    y = std::clamp<std::int64_t>(y, 0, height - 1);
    return mask[static_cast<std::size_t>(y * width + x)];
  }

  // The fade rule in C++ over the read-back mask: bilinear, clamped to the edge.
  float expected_fade(std::uint32_t px, std::uint32_t py) const {
    const float radius = 24.0f * std::max(static_cast<float>(height) / 1080.0f, 1.0f);
    float dry = 0.0f;
    for (const auto& d : kDisc) {
      const float sx = static_cast<float>(px) + 0.5f + d[0] * radius - 0.5f;
      const float sy = static_cast<float>(py) + 0.5f + d[1] * radius - 0.5f;
      const auto x0 = static_cast<std::int64_t>(std::floor(sx));
      const auto y0 = static_cast<std::int64_t>(std::floor(sy));
      const float fx = sx - std::floor(sx);
      const float fy = sy - std::floor(sy);
      const float top = mask_at(x0, y0) * (1 - fx) + mask_at(x0 + 1, y0) * fx;
      const float bottom = mask_at(x0, y0 + 1) * (1 - fx) + mask_at(x0 + 1, y0 + 1) * fx;
      dry += top * (1 - fy) + bottom * fy;
    }
    const float t = std::clamp(1.0f - dry / 16.0f, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
  }
};

class ReflectionEdgeTest : public gpu::testing::GpuTest {
 protected:
  static constexpr SceneTargetFormats kFormats{gpu::TextureFormat::Rgba8UnormSrgb, gpu::TextureFormat::Depth32Float};

  void SetUp() override {
    GpuTest::SetUp();
    terrain = create_terrain_pipelines(device, queue, kFormats);
  }

  // Looking down on the x-z plane: world (x, z) in [0, w] × [0, h] fills the target, z down the
  // screen, depth 0.5 everywhere.
  void look_down(std::uint32_t w, std::uint32_t h) {
    SceneUniforms s = initial_scene_uniforms();
    s.view_proj = {2.0f / static_cast<float>(w), 0, 0, 0, 0, 0, 0, 0, 0, -2.0f / static_cast<float>(h), 0, 0, -1, 1, 0.5f, 1};
    write_scene_uniforms(terrain, queue, s);
  }

  // Two quads: the media triangles over x < split, the dry ones beyond (or, with `rows`, over
  // z < split and beyond).
  TerrainGrid shore(std::uint32_t w, std::uint32_t h, float split, bool rows, bool dry = true) {
    const auto point = [&](float a, float b) {
      return rows ? TerrainVertex{{b, 0, a}, {0, 0}, 0} : TerrainVertex{{a, 0, b}, {0, 0}, 0};
    };
    const float far = static_cast<float>(rows ? h : w);
    const float across = static_cast<float>(rows ? w : h);
    std::vector<TerrainVertex> vertices{point(0, 0), point(split, 0), point(split, across), point(0, across),
                                        point(far, 0), point(far, across)};
    std::vector<std::uint32_t> indices{0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2};
    std::vector<std::uint32_t> dry_indices{1, 4, 5, 1, 5, 2};
    if (!dry) {
      indices.resize(6);
      dry_indices.clear();
    }
    TerrainGrid grid = terrain_grid_from_parts(device, "Shore", vertices, indices, dry_indices);
    grid.media_index_count = 6;
    return grid;
  }

  gpu::TextureView depth(std::uint32_t w, std::uint32_t h, std::optional<float> clear_to = {}) {
    gpu::Texture t = device.create_texture({"Scene Depth", {w, h, 1}, 1, 1, gpu::TextureFormat::Depth32Float,
                                            gpu::TextureUsage::RenderAttachment});
    gpu::TextureView view = t.create_view();
    if (clear_to) {
      gpu::CommandEncoder e = device.create_command_encoder("Depth Clear");
      e.begin_render_pass({"Depth Clear", {}, gpu::RenderPassDepthStencilAttachment{view, gpu::LoadOp::Clear, gpu::StoreOp::Store, *clear_to}})
          .end();
      queue.submit(e.finish());
    }
    return view;
  }

  Probe probe(const ReflectionEdge& edge) {
    Probe p{edge.width, edge.height, {}, {}};
    gpu::Texture target = device.create_texture({"Probe Target", {edge.width, edge.height, 1}, 1, 1,
                                                 gpu::TextureFormat::Rgba32Float,
                                                 gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    const gpu::ShaderModule module = device.create_shader_module({"Edge Probe", {fullscreen_vert, edge_probe_frag}, {}});
    gpu::RenderPipelineDescriptor d;
    d.label = "Edge Probe Pipeline";
    d.layout = device.create_pipeline_layout({"Edge Probe Layout", {edge.layout}});
    d.vertex = {module, "vs_fullscreen", {}, {}};
    d.fragment = gpu::FragmentState{module, "fs_edge_probe", {}, {gpu::ColorTargetState{gpu::TextureFormat::Rgba32Float}}};
    const gpu::RenderPipeline pipeline = device.create_render_pipeline(d);
    gpu::CommandEncoder encoder = device.create_command_encoder("Probe");
    gpu::RenderPassEncoder pass = encoder.begin_render_pass(
        {"Probe Pass", {gpu::RenderPassColorAttachment{target.create_view(), gpu::LoadOp::Clear, gpu::StoreOp::Store, {}}}, {}});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, edge.bind_group);
    pass.draw(3);
    pass.end();
    queue.submit(encoder.finish());
    const auto bytes = read_texture(device, {target}, target.size());
    EXPECT_TRUE(bytes.has_value());
    if (!bytes) return p;
    const std::size_t n = std::size_t{edge.width} * edge.height;
    for (std::size_t i = 0; i < n; ++i) {
      float v[4];
      std::memcpy(v, bytes->data() + 16 * i, 16);
      p.mask.push_back(v[0]);
      p.fade.push_back(v[1]);
    }
    return p;
  }

  void draw(const ReflectionEdge& edge, const TerrainGrid& grid, const gpu::TextureView& depth_view, bool cleared) {
    gpu::CommandEncoder encoder = device.create_command_encoder("Edge Frame");
    if (cleared) {
      draw_reflection_edge_mask_cleared(edge, encoder, terrain.scene_bind_group, grid, &depth_view);
    } else {
      draw_reflection_edge_mask(edge, encoder, terrain.scene_bind_group, grid, &depth_view);
    }
    queue.submit(encoder.finish());
  }

  TerrainPipelines terrain;
};

TEST_F(ReflectionEdgeTest, ShorelineMaskAndItsFade) {
  constexpr std::uint32_t w = 96, h = 40;
  ReflectionEdge edge = create_reflection_edge_pipeline(device, kFormats, w, h);
  look_down(w, h);
  const TerrainGrid grid = shore(w, h, 48.0f, false);
  draw(edge, grid, depth(w, h), true);
  const Probe p = probe(edge);
  ASSERT_EQ(p.mask.size(), std::size_t{w} * h);
  int checked = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = std::size_t{y} * w + x;
      ASSERT_EQ(p.mask[i], x < 48 ? 0.0f : 1.0f) << x << "," << y;
      ASSERT_NEAR(p.fade[i], p.expected_fade(x, y), 0.02f) << x << "," << y;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 96 * 40);
  // Open water far from land keeps its strength; the shore and the land take none.
  EXPECT_EQ(p.fade[20 * w + 10], 1.0f);
  EXPECT_EQ(p.fade[20 * w + 48], 0.0f);
  EXPECT_EQ(p.fade[20 * w + 80], 0.0f);
  EXPECT_GT(p.fade[20 * w + 36], 0.0f);
  EXPECT_LT(p.fade[20 * w + 36], 1.0f);
}

TEST_F(ReflectionEdgeTest, WithoutDryTrianglesTheMaskIsEmpty) {
  constexpr std::uint32_t w = 32, h = 16;
  ReflectionEdge edge = create_reflection_edge_pipeline(device, kFormats, w, h);
  look_down(w, h);
  const TerrainGrid grid = shore(w, h, 16.0f, false, false);
  ASSERT_EQ(grid.media_index_count, grid.index_count);
  draw(edge, grid, depth(w, h), true);
  const Probe p = probe(edge);
  for (std::size_t i = 0; i < p.mask.size(); ++i) {
    ASSERT_EQ(p.mask[i], 0.0f);
    ASSERT_EQ(p.fade[i], 1.0f);
  }
}

TEST_F(ReflectionEdgeTest, LoadedDepthHidesTheLandAndClearedDepthShowsIt) {
  constexpr std::uint32_t w = 32, h = 16;
  ReflectionEdge edge = create_reflection_edge_pipeline(device, kFormats, w, h);
  look_down(w, h);
  const TerrainGrid grid = shore(w, h, 16.0f, false);
  const gpu::TextureView near_depth = depth(w, h, 0.2f);  // something nearer than the terrain everywhere
  draw(edge, grid, near_depth, false);
  for (float m : probe(edge).mask) ASSERT_EQ(m, 0.0f);
  draw(edge, grid, near_depth, true);
  const Probe p = probe(edge);
  EXPECT_EQ(p.mask[8 * w + 4], 0.0f);
  EXPECT_EQ(p.mask[8 * w + 28], 1.0f);
}

TEST_F(ReflectionEdgeTest, TheFadeRadiusGrowsAbove1080Lines) {
  // Land from 36 pixels below the probed row: out of reach of 24 pixels, within reach of 48.
  for (const std::uint32_t h : {720u, 2160u}) {
    constexpr std::uint32_t w = 8;
    ReflectionEdge edge = create_reflection_edge_pipeline(device, kFormats, w, h);
    look_down(w, h);
    const float split = static_cast<float>(h / 2);
    const TerrainGrid grid = shore(w, h, split, true);
    draw(edge, grid, depth(w, h), true);
    const Probe p = probe(edge);
    const std::uint32_t row = h / 2 - 36;
    ASSERT_EQ(p.mask[std::size_t{h / 2} * w + 4], 1.0f);
    ASSERT_EQ(p.mask[std::size_t{h / 2 - 1} * w + 4], 0.0f);
    const float fade = p.fade[std::size_t{row} * w + 4];
    if (h == 720) {
      EXPECT_EQ(fade, 1.0f);
    } else {
      EXPECT_LT(fade, 1.0f);
      EXPECT_NEAR(fade, p.expected_fade(4, row), 0.02f);
    }
  }
}

TEST_F(ReflectionEdgeTest, ResizingAndSharing) {
  ReflectionEdge edge = create_reflection_edge_pipeline(device, kFormats, 0, 0);
  EXPECT_EQ(edge.width, 1u);
  EXPECT_EQ(edge.height, 1u);
  EXPECT_EQ(edge.mask.size().width, 1u);
  const std::uint64_t first = edge.bind_group.id();
  EXPECT_FALSE(resize_reflection_edge_mask(edge, device, 1, 0).has_value());
  EXPECT_EQ(edge.bind_group.id(), first);
  const auto resized = resize_reflection_edge_mask(edge, device, 40, 30);
  ASSERT_TRUE(resized.has_value());
  EXPECT_EQ(resized->id(), edge.bind_group.id());
  EXPECT_NE(edge.bind_group.id(), first);
  EXPECT_EQ(edge.mask.size().width, 40u);
  EXPECT_EQ(edge.mask.size().height, 30u);
  EXPECT_EQ(edge.mask.format(), gpu::TextureFormat::R8Unorm);
  EXPECT_EQ(edge.mask.label(), "Reflection Edge Mask");
  EXPECT_EQ(edge.bind_group.label(), "Reflection Edge Bind Group");

  const ReflectionEdge shared = share_reflection_edge(edge, device, 8, 0);
  EXPECT_EQ(shared.pipeline.id(), edge.pipeline.id());
  EXPECT_EQ(shared.layout.id(), edge.layout.id());
  EXPECT_EQ(shared.sampler.id(), edge.sampler.id());
  EXPECT_NE(shared.mask.id(), edge.mask.id());
  EXPECT_EQ(shared.height, 1u);
  EXPECT_EQ(edge.pipeline.label(), "Reflection Edge Pipeline");
}

TEST_F(ReflectionEdgeTest, TargetsWithoutDepthDrawWithoutDepthState) {
  constexpr std::uint32_t w = 16, h = 8;
  ReflectionEdge edge = create_reflection_edge_pipeline(device, {gpu::TextureFormat::Rgba8Unorm, std::nullopt}, w, h);
  look_down(w, h);
  const TerrainGrid grid = shore(w, h, 8.0f, false);
  gpu::CommandEncoder encoder = device.create_command_encoder("Edge Frame");
  draw_reflection_edge_mask(edge, encoder, terrain.scene_bind_group, grid, nullptr);
  queue.submit(encoder.finish());
  const Probe p = probe(edge);
  EXPECT_EQ(p.mask[4 * w + 2], 0.0f);
  EXPECT_EQ(p.mask[4 * w + 12], 1.0f);
}

}  // namespace
}  // namespace tamarack::render::testing
