// Model buffers, surface textures and the draws: the cached opaque bundle (replayed, re-recorded
// once per change, equal to direct recording), run merging, sorted translucent blending and
// ranges, reflections with and without the edge mask, and the reflected triangles' layout as a
// shader reads it.

#include "model_fixture.hpp"

#include "blit_readback.hpp"
#include "module_warnings.hpp"
#include "tamarack/render/image_resize.hpp"
#include "tamarack/render/reflection_edge.hpp"
#include "tamarack/tag/collection.hpp"

#include <cmath>
#include <limits>

namespace tamarack::render::testing {
namespace {

// Looking straight down from y = 10: x right, z down the screen, everything in [−4, 4].
view::Mat4 top_view() { return view::look_at({0, 10, 0}, {0, 0, 0}, {0, 0, -1}); }
view::Mat4 top_view_proj() { return view::multiply(orthographic(4.0f, 1.0f, 20.0f), top_view()); }

class ModelDrawTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    pipelines = create_model_pipelines_for_target(device, queue, kFormats);
    SceneUniforms s = initial_scene_uniforms();
    s.view_proj = to_array(top_view_proj());
    s.camera_pos = {0, 10, 0, 1};
    use_scene(s);
  }

  // A flat triangle at height y with one solid texel as its texture.
  GpuModel flat(std::array<float, 4> xz, float y, std::array<std::uint8_t, 4> texel, std::uint16_t translucency = 0) {
    GpuModel m = upload_model(
        device, "Flat",
        triangle_geometry({view::Vec3{xz[0], y, xz[1]}, {xz[2], y, xz[1]}, {xz[0], y, xz[3]}}, 0x8000, translucency), {});
    m.default_texture = solid(texel);
    return m;
  }

  SharedSurfaceTexture solid(std::array<std::uint8_t, 4> texel) {
    return std::make_shared<const SurfaceTexture>(
        upload_model_surface_texture(pipelines, device, queue, RgbaImage{1, 1, {texel.begin(), texel.end()}}));
  }

  RenderedFrame opaque_frame(std::span<const ModelDraw> draws, bool with_device) {
    return render(16, 16, kFormats.color, [&](gpu::RenderPassEncoder& pass) {
      draw_opaque_models(pipelines, with_device ? &device : nullptr, pass, terrain.scene_bind_group, draws);
    });
  }

  ModelPipelines pipelines;
};

TEST_F(ModelDrawTest, BuffersBoundsIdsAndClones) {
  std::vector<ModelVertex> vertices(4);
  vertices[0].position = {-1, 0, 0};
  vertices[1].position = {3, 2, 0};
  vertices[2].position = {1, -2, 4};
  vertices[3].position = {std::numeric_limits<float>::quiet_NaN(), 0, 0};  // left out of the box
  const std::vector<std::uint32_t> indices{0, 1, 2};
  const GpuModel a = build_model_buffers(device, "Box", vertices, indices, {});
  EXPECT_EQ(a.bounds.center, (std::array<float, 3>{1, 0, 2}));
  EXPECT_FLOAT_EQ(a.bounds.radius, std::sqrt(12.0f));  // (3, 2, 0) is the farthest
  EXPECT_EQ(a.vertex_buffer.label(), "Box Vertex Buffer");
  EXPECT_EQ(a.index_buffer.label(), "Box Index Buffer");
  EXPECT_EQ(a.vertex_buffer.size(), 4u * 36u);
  EXPECT_EQ(a.index_count, 3u);
  EXPECT_GE(a.id, 1u);

  const GpuModel empty = build_model_buffers(device, "Empty", {}, {}, {});
  EXPECT_GT(empty.id, a.id);
  EXPECT_EQ(empty.bounds, ModelBounds{});
  EXPECT_EQ(empty.vertex_buffer.size(), 0u);
  EXPECT_EQ(empty.index_count, 0u);
  EXPECT_TRUE(empty.submeshes.empty());

  GpuModel textured = upload_model(device, "Cube", cube_geometry(), {});
  textured.default_texture = solid({1, 2, 3, 255});
  GpuModel clone = clone_gpu_model(textured);
  EXPECT_GT(clone.id, empty.id);
  EXPECT_EQ(clone.vertex_buffer.id(), textured.vertex_buffer.id());
  EXPECT_EQ(clone.default_texture, textured.default_texture);
  EXPECT_NE(clone.surfaces.get(), textured.surfaces.get());
  EXPECT_EQ(*clone.surfaces, *textured.surfaces);
  clone.submeshes[0].index_count = 0;
  EXPECT_NE(textured.submeshes[0].index_count, 0u);

  EXPECT_FALSE(clone.depth_keys.has_value());
  write_model_depth_keys(clone, queue, std::vector<float>{1, 2, 3});  // no buffer: nothing
  ensure_model_depth_keys(clone, device);
  EXPECT_EQ(clone.depth_keys->size(), 36u * 4u);
  EXPECT_EQ(clone.depth_keys->label(), "Model Depth Keys");
  GpuModel none = build_model_buffers(device, "None", {}, {}, {});
  ensure_model_depth_keys(none, device);
  EXPECT_EQ(none.depth_keys->size(), 4u);
}

TEST_F(ModelDrawTest, SurfaceTexturesCarryTheirMipChains) {
  RgbaImage picture{5, 3, std::vector<std::uint8_t>(5 * 3 * 4, 200)};
  const SurfaceTexture t = upload_model_surface_texture(pipelines, device, queue, picture);
  EXPECT_EQ(t.texture.mip_level_count(), 3u);  // 5×3, 2×1, 1×1
  EXPECT_EQ(t.texture.label(), "Model Surface Texture");
  EXPECT_EQ(t.texture.format(), gpu::TextureFormat::Rgba8Unorm);
  EXPECT_EQ(t.bind_group.label(), "Model Surface Texture Bind Group");
  const SurfaceTexture empty = upload_model_surface_texture(pipelines, device, queue, RgbaImage{0, 7, {}}, "Nothing");
  EXPECT_EQ(empty.texture.mip_level_count(), 1u);
  EXPECT_EQ(empty.texture.size().width, 1u);
  EXPECT_EQ(empty.texture.size().height, 7u);
  EXPECT_EQ(empty.texture.label(), "Nothing");
}

TEST_F(ModelDrawTest, SurfaceTexturesLargerThanTheDeviceAllowsAreShrunk) {
  gpu::Limits limits = device.limits();
  limits.max_texture_dimension_2d = 8;
  auto lowered = gpu::testing::GpuEnvironment::get().adapter.request_device({"Lowered Device", limits});
  ASSERT_TRUE(lowered.has_value());
  gpu::Device small = *lowered;
  gpu::Queue small_queue = small.queue();
  const ModelPipelines small_pipelines = create_model_pipelines_for_target(small, small_queue, kFormats);
  ModuleWarnings warnings("tamarack_render::model");

  struct Case {
    std::uint32_t width, height, want_width, want_height;
  };
  // 9 x 1: 1 x 8 / 9 is 0, raised to 1.
  for (const Case& c : {Case{20, 10, 8, 4}, Case{9, 1, 8, 1}, Case{3, 30, 1, 8}, Case{8, 8, 8, 8}}) {
    RgbaImage picture{c.width, c.height, {}};
    for (std::uint32_t i = 0; i < c.width * c.height; ++i) {
      picture.rgba.insert(picture.rgba.end(), {static_cast<std::uint8_t>(i * 13), static_cast<std::uint8_t>(i * 7),
                                               static_cast<std::uint8_t>(255 - i), 255});
    }
    const SurfaceTexture t = upload_model_surface_texture(small_pipelines, small, small_queue, picture, "Big");
    ASSERT_EQ(t.texture.size().width, c.want_width);
    ASSERT_EQ(t.texture.size().height, c.want_height);
    EXPECT_EQ(blit_read(small, t.texture.create_view(), c.want_width, c.want_height),
              resize_rgba_image(picture, c.want_width, c.want_height).rgba);
    const std::vector<std::string> want =
        c.width <= 8 && c.height <= 8
            ? std::vector<std::string>{}
            : std::vector<std::string>{fmt::format(
                  "Clamping model surface texture 'Big' from {}x{} to {}x{} to fit max_texture_dimension_2d=8", c.width,
                  c.height, c.want_width, c.want_height)};
    EXPECT_EQ(warnings.take(), want);
  }
  small.poll(true);
}

TEST_F(ModelDrawTest, TheOpaqueBundleIsReplayedUntilTheListChanges) {
  const GpuModel red = flat({-4, -4, 4, 4}, 0, {255, 0, 0, 255});
  const GpuModel green = flat({4, -4, -4, 4}, 1, {0, 255, 0, 255});
  const ModelUniformBinding a = create_model_instance_uniforms(pipelines, device, to_array(view::identity_matrix()), {1, 1, 1, 1});
  const ModelUniformBinding b = create_model_instance_uniforms(pipelines, device, to_array(view::identity_matrix()), {1, 1, 1, 1});
  std::vector<ModelDraw> draws{{&a.bind_group, &red}, {&b.bind_group, &green}};
  const ModelBundleCache& cache = *pipelines.opaque_bundle;

  const RenderedFrame first = opaque_frame(draws, true);
  EXPECT_EQ(cache.recordings, 1u);
  const RenderedFrame again = opaque_frame(draws, true);
  EXPECT_EQ(cache.recordings, 1u);
  EXPECT_EQ(again.rgba, first.rgba);
  EXPECT_EQ(opaque_frame(draws, false).rgba, first.rgba);  // recorded straight into the pass
  EXPECT_EQ(cache.recordings, 1u);

  std::swap(draws[0], draws[1]);
  opaque_frame(draws, true);
  EXPECT_EQ(cache.recordings, 2u);
  opaque_frame(draws, true);
  EXPECT_EQ(cache.recordings, 2u);

  const ModelUniformBinding c = create_model_instance_uniforms(pipelines, device, to_array(view::identity_matrix()), {1, 1, 1, 1});
  draws[0].uniforms = &c.bind_group;  // a new binding, as for a moved instance
  opaque_frame(draws, true);
  EXPECT_EQ(cache.recordings, 3u);

  GpuModel replaced = clone_gpu_model(red);  // the same buffers under a new id
  draws[1].model = &replaced;
  opaque_frame(draws, true);
  EXPECT_EQ(cache.recordings, 4u);

  // Another scene bind group.
  TerrainPipelines other = clone_terrain_pipelines(terrain, device, queue, kFormats);
  render(16, 16, kFormats.color, [&](gpu::RenderPassEncoder& pass) {
    draw_opaque_models(pipelines, &device, pass, other.scene_bind_group, draws);
  });
  EXPECT_EQ(cache.recordings, 5u);
  // The depth-only list has a cache of its own.
  render(16, 16, kFormats.color, [&](gpu::RenderPassEncoder& pass) {
    draw_depth_only_models(pipelines, &device, pass, terrain.scene_bind_group, draws);
  });
  EXPECT_EQ(pipelines.depth_only_bundle->recordings, 1u);
  EXPECT_EQ(cache.recordings, 5u);
}

TEST_F(ModelDrawTest, TextureFrameChangesReRecordTheBundle) {
  GpuModel model = flat({-4, -4, 4, 4}, 0, {255, 255, 255, 255});
  const SharedSurfaceTexture first = solid({200, 0, 0, 255});
  const SharedSurfaceTexture second = solid({0, 0, 200, 255});
  model.submeshes[0].slot = 1;
  model.submeshes[0].surface_texture = first;
  model.animated_surfaces = std::make_shared<const std::vector<AnimatedSurface>>(
      std::vector<AnimatedSurface>{{{{1, first}, {2, second}}, 0, 0, 10}});
  const ModelDraw draw{nullptr, &model};
  const RenderedFrame red = opaque_frame(std::span(&draw, 1), true);
  EXPECT_TRUE(near(red.at(2, 2), {200, 0, 0, 255}, 1));
  EXPECT_FALSE(update_model_texture_frames(model, 5, 0));  // still frame 0
  opaque_frame(std::span(&draw, 1), true);
  EXPECT_EQ(pipelines.opaque_bundle->recordings, 1u);
  EXPECT_TRUE(update_model_texture_frames(model, 15, 0));
  const RenderedFrame blue = opaque_frame(std::span(&draw, 1), true);
  EXPECT_EQ(pipelines.opaque_bundle->recordings, 2u);
  EXPECT_TRUE(near(blue.at(2, 2), {0, 0, 200, 255}, 1));
}

TEST_F(ModelDrawTest, ConsecutiveSubmeshesWithOneTextureAreOneDraw) {
  std::vector<ModelVertex> vertices(12);
  std::vector<std::uint32_t> indices(12);
  for (std::uint32_t i = 0; i < 12; ++i) indices[i] = i;
  const SharedSurfaceTexture shared = solid({9, 9, 9, 255});
  const auto submesh = [&](std::uint32_t first, std::uint32_t count, bool translucent = false,
                           SharedSurfaceTexture texture = nullptr) {
    ModelSubmesh s;
    s.first_index = first;
    s.index_count = count;
    s.translucent = translucent;
    s.surface_texture = texture ? texture : shared;
    return s;
  };
  // Run textures per draw follow the uniforms and model ids in the fingerprint.
  const auto runs_of = [&](const GpuModel& model) {
    const ModelDraw draw{nullptr, &model};
    opaque_frame(std::span(&draw, 1), true);
    return pipelines.opaque_bundle->fingerprint.size() - 4;
  };
  const GpuModel joined = build_model_buffers(device, "Joined", vertices, indices, {submesh(0, 6), submesh(6, 6)});
  EXPECT_EQ(runs_of(joined), 1u);
  const GpuModel gap = build_model_buffers(device, "Gap", vertices, indices, {submesh(0, 6), submesh(9, 3)});
  EXPECT_EQ(runs_of(gap), 2u);
  const GpuModel other = build_model_buffers(device, "Other", vertices, indices,
                                             {submesh(0, 6), submesh(6, 6, false, solid({1, 1, 1, 255}))});
  EXPECT_EQ(runs_of(other), 2u);
  const GpuModel glass = build_model_buffers(device, "Glass", vertices, indices, {submesh(0, 6, true), submesh(6, 6, true)});
  EXPECT_EQ(runs_of(glass), 0u);  // buffers bound, nothing drawn
  const GpuModel bare = build_model_buffers(device, "Bare", vertices, indices, {});
  EXPECT_EQ(runs_of(bare), 1u);  // the whole list with the default texture
}

TEST_F(ModelDrawTest, TranslucentTrianglesBlendBackToFront) {
  // Blue underneath, red above, both at alpha 0.5, overlapping in the middle.
  const GpuModel blue = flat({-4, -4, 3, 3}, 0, {0, 0, 255, 255}, 0x0100);
  const GpuModel red = flat({-3, -3, 4, 4}, 1, {255, 0, 0, 255}, 0x0100);
  ASSERT_EQ(blue.translucent_triangles.size(), 1u);
  const ModelUniformBinding half = create_model_instance_uniforms(pipelines, device, to_array(view::identity_matrix()),
                                                                  {1, 1, 1, 0.5f});
  for (const bool red_first : {true, false}) {
    std::vector<ModelDraw> draws{{&half.bind_group, red_first ? &red : &blue}, {&half.bind_group, red_first ? &blue : &red}};
    std::vector<view::TranslucentInstance> instances;
    for (const ModelDraw& d : draws) instances.push_back({d.model->translucent_triangles, {}, view::identity_matrix()});
    SortedTriangles sorted = create_translucent_model_index_buffer(device);
    apply_translucent_order(sorted, device, queue, view::order_translucent_triangles(instances, top_view(), nullptr));
    ASSERT_EQ(sorted.indices.count(), 6u);
    EXPECT_EQ(sorted.runs.front().instance, red_first ? 1u : 0u);  // blue, the farther, first
    SortedDrawState state;
    const RenderedFrame frame = render(16, 16, pipelines.family->blend_format, [&](gpu::RenderPassEncoder& pass) {
      draw_translucent_range(pipelines, pass, terrain.scene_bind_group, sorted, draws, 5, 5, state);  // nothing
      EXPECT_FALSE(state.scene_bound);
      draw_translucent_range(pipelines, pass, terrain.scene_bind_group, sorted, draws, 0, 1, state);
      draw_translucent_range(pipelines, pass, terrain.scene_bind_group, sorted, draws, 1, 10, state);
    });
    EXPECT_TRUE(state.scene_bound && state.index_bound);
    // (0, 0, 1)·½ over black, then (1, 0, 0)·½ over that.
    // Pixel centres lie at x, z = (p + 0.5)/2 − 4: blue covers x + z ≤ −1, red x, z ≥ −3 and x + z ≤ 1.
    EXPECT_TRUE(near(frame.at(4, 4), {128, 0, 64, 255}, 1)) << red_first;
    EXPECT_TRUE(near(frame.at(0, 8), {0, 0, 128, 255}, 1)) << red_first;  // blue alone
    EXPECT_TRUE(near(frame.at(8, 8), {128, 0, 0, 255}, 1)) << red_first;  // red alone
  }
}

TEST_F(ModelDrawTest, WritingNoIndicesLeavesAnEmptyList) {
  SortedTriangles sorted = create_translucent_model_index_buffer(device);
  EXPECT_EQ(sorted.indices.label(), "Translucent Model Index Buffer");
  EXPECT_EQ(sorted.indices.capacity(), 1024u);
  apply_translucent_order(sorted, device, queue, view::SurfaceOrder{});
  EXPECT_EQ(sorted.indices.count(), 0u);
  const RenderedFrame frame = render(8, 8, pipelines.family->blend_format, [&](gpu::RenderPassEncoder& pass) {
    draw_category2_models(pipelines, pass, terrain.scene_bind_group, sorted, {});
  });
  EXPECT_TRUE(near(frame.at(4, 4), {0, 0, 0, 255}, 0));
}

TEST_F(ModelDrawTest, ReflectionsIgnoreDepthAndFadeAtTheShore) {
  const GpuModel model = flat({-4, -4, 4, 4}, 0, {255, 255, 255, 255});
  std::vector<ReflectionTriangle> triangles(2);
  for (std::size_t t = 0; t < 2; ++t) {
    std::copy_n(model.vertices.begin(), 3, triangles[t].vertices.begin());
    triangles[t].value = 70 + static_cast<std::uint32_t>(t);
  }
  triangles[1].submesh = 5;  // past the model's submeshes: the model's default texture
  ReflectionTriangles reflections = create_model_reflection_vertex_buffer(device);
  build_reflection_vertices(reflections, device, queue, triangles);
  EXPECT_EQ(reflections.values, (std::vector<std::uint32_t>{70, 71}));
  EXPECT_EQ(reflections.runs, (std::vector<TranslucentRun>{{0, 0, 0, 3}, {0, 5, 3, 6}}));
  triangles[1].submesh = 0;
  build_reflection_vertices(reflections, device, queue, triangles);
  EXPECT_EQ(reflections.runs, (std::vector<TranslucentRun>{{0, 0, 0, 6}}));
  EXPECT_EQ(reflections.vertices.count(), 6u);

  const ModelDraw draw{nullptr, &model};
  const auto frame = [&](const gpu::BindGroup* edge) {
    // Everything in front already: the reflection still draws.
    return render(
        16, 16, pipelines.family->blend_format,
        [&](gpu::RenderPassEncoder& pass) {
          draw_reflection_range(pipelines, pass, terrain.scene_bind_group, reflections, std::span(&draw, 1), 0, 1, edge);
        },
        {0, 0, 0, 1}, 0.0f);
  };
  EXPECT_TRUE(near(frame(nullptr).at(2, 2), {255, 255, 255, 255}, 1));

  // Soft: an all-dry mask takes every reflected fragment away, an empty one none.
  ReflectionEdge edge = create_reflection_edge_pipeline(device, kFormats, 16, 16);
  const auto mask = [&](bool dry) {
    std::vector<TerrainVertex> v{{{-9, 0, -9}, {}, 0}, {{9, 0, -9}, {}, 0}, {{9, 0, 9}, {}, 0}, {{-9, 0, 9}, {}, 0}};
    TerrainGrid grid = terrain_grid_from_parts(device, "Land", v, {0, 1, 2, 0, 2, 3}, {0, 1, 2, 0, 2, 3});
    grid.media_index_count = dry ? 0 : 6;
    gpu::Texture depth = device.create_texture({"Depth", {16, 16, 1}, 1, 1, gpu::TextureFormat::Depth32Float,
                                                gpu::TextureUsage::RenderAttachment});
    const gpu::TextureView view = depth.create_view();
    gpu::CommandEncoder encoder = device.create_command_encoder("Mask");
    draw_reflection_edge_mask_cleared(edge, encoder, terrain.scene_bind_group, grid, &view);
    queue.submit(encoder.finish());
  };
  mask(true);
  EXPECT_TRUE(near(frame(&edge.bind_group).at(2, 2), {0, 0, 0, 255}, 1));
  mask(false);
  EXPECT_TRUE(near(frame(&edge.bind_group).at(2, 2), {255, 255, 255, 255}, 1));
  // A range past the list draws nothing.
  EXPECT_TRUE(near(render(16, 16, pipelines.family->blend_format, [&](gpu::RenderPassEncoder& pass) {
                     draw_reflection_range(pipelines, pass, terrain.scene_bind_group, reflections, std::span(&draw, 1), 2, 9,
                                           nullptr);
                   }).at(2, 2),
                   {0, 0, 0, 255}, 0));
}

TEST_F(ModelDrawTest, ReflectedTrianglesReadTheSameInAShader) {
  std::vector<view::ReflectedTriangle> records(3);
  for (std::size_t i = 0; i < records.size(); ++i) {
    view::ReflectedTriangle& r = records[i];
    r.instance = 0x1122334455667788ull + i;
    r.material = 7 + static_cast<std::uint32_t>(i);
    for (std::size_t k = 0; k < 3; ++k) {
      const float f = static_cast<float>(10 * i + k);
      r.corners[k] = {{f, f + 0.25f, -f}, {0, f * 0.5f, 0}, {f / 8, 1 - f / 8}, 0.75f};
    }
    r.distance = 3.5f * static_cast<float>(i);
    r.surface = 40 + static_cast<std::uint32_t>(i);
  }
  static const char* kShader = R"(#version 450
layout(local_size_x = 1) in;
struct Corner { float x; float y; float z; uint zero_a; float water; uint zero_b; float u; float v; float alpha; };
struct Reflected { uint instance_lo; uint instance_hi; uint material; Corner corners[3]; float distance; uint surface; };
layout(std430, set = 0, binding = 0) readonly buffer In { Reflected items[]; } src;
layout(std430, set = 0, binding = 1) buffer Out { uint words[]; } dst;
void main() {
  uint i = gl_GlobalInvocationID.x;
  Reflected r = src.items[i];
  uint o = i * 32u;
  dst.words[o] = r.instance_lo;
  dst.words[o + 1u] = r.instance_hi;
  dst.words[o + 2u] = r.material;
  for (uint k = 0u; k < 3u; ++k) {
    uint b = o + 3u + 9u * k;
    Corner c = r.corners[k];
    dst.words[b] = floatBitsToUint(c.x);
    dst.words[b + 1u] = floatBitsToUint(c.y);
    dst.words[b + 2u] = floatBitsToUint(c.z);
    dst.words[b + 3u] = c.zero_a;
    dst.words[b + 4u] = floatBitsToUint(c.water);
    dst.words[b + 5u] = c.zero_b;
    dst.words[b + 6u] = floatBitsToUint(c.u);
    dst.words[b + 7u] = floatBitsToUint(c.v);
    dst.words[b + 8u] = floatBitsToUint(c.alpha);
  }
  dst.words[o + 30u] = floatBitsToUint(r.distance);
  dst.words[o + 31u] = r.surface;
})";
  const std::uint64_t size = records.size() * sizeof(view::ReflectedTriangle);
  const gpu::Buffer in = device.create_buffer_init(
      {"Reflected In", 0, gpu::BufferUsage::Storage},
      {reinterpret_cast<const std::uint8_t*>(records.data()), static_cast<std::size_t>(size)});
  const gpu::Buffer out = device.create_buffer({"Reflected Out", size, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
  const gpu::BindGroupLayout layout = device.create_bind_group_layout(
      {"Reflected Layout",
       {gpu::BindGroupLayoutEntry::storage(0, gpu::ShaderStage::Compute, true),
        gpu::BindGroupLayoutEntry::storage(1, gpu::ShaderStage::Compute, false)}});
  const gpu::ShaderModule module =
      device.create_shader_module({"Reflected Probe", {}, {{gpu::ShaderStage::Compute, "cs_main", kShader}}});
  const gpu::ComputePipeline pipeline = device.create_compute_pipeline(
      {"Reflected Probe", device.create_pipeline_layout({"Reflected Probe Layout", {layout}}), module, "cs_main", {}});
  const gpu::BindGroup group = device.create_bind_group(
      {"Reflected Group", layout, {{0, gpu::BufferBinding{in}}, {1, gpu::BufferBinding{out}}}});
  gpu::CommandEncoder encoder = device.create_command_encoder("Reflected");
  gpu::ComputePassEncoder pass = encoder.begin_compute_pass("Reflected Pass");
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  pass.dispatch_workgroups(static_cast<std::uint32_t>(records.size()));
  pass.end();
  queue.submit(encoder.finish());
  const auto words = gpu::read_buffer(device, out, 0, size);
  ASSERT_TRUE(words.has_value());
  ASSERT_EQ(words->size(), size);
  EXPECT_EQ(std::memcmp(words->data(), records.data(), size), 0);
}

TEST_F(ModelDrawTest, TexturedModelsResolveSlotsThroughTheCacheAndAnimate) {
  tag::CollectionTag set;
  set.palette.assign(256, tag::rgba_pack(0, 0, 0, 255));
  set.palette[1] = tag::rgba_pack(250, 10, 10, 255);
  set.palette[2] = tag::rgba_pack(10, 250, 10, 255);
  for (std::uint8_t index : {1, 2, 1}) {
    tag::CollectionBitmap b;
    b.width = 2;
    b.height = 2;
    b.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>(4, index));
    set.bitmaps.push_back(b);
  }
  set.bitmap_count = 3;
  set.sequences.resize(2);
  set.sequences[0].views = 1;
  set.sequences[0].frames = 1;
  set.sequences[0].slot_bitmaps = {0};
  set.sequences[1].views = 1;
  set.sequences[1].frames = 2;  // two different frames: animated
  set.sequences[1].slot_bitmaps = {0, 1};
  set.sequences[1].ticks_per_frame = 4;

  // Three triangles over each other, texture 1 on top.
  tag::Geometry g;
  g.surfaces = {{"still", 0, 0}, {"blinking", 1, 0}, {"missing", 9, 0}};
  for (std::uint16_t t = 0; t < 3; ++t) {
    const float y = t == 1 ? 1.0f : -static_cast<float>(t);
    for (const view::Vec3 p : {view::Vec3{-4, y, -4}, view::Vec3{4, y, -4}, view::Vec3{-4, y, 4}}) g.vertices.push_back(model_point(p));
    const auto first = static_cast<std::uint16_t>(3 * t);
    g.polygons.push_back(model_polygon(first, first + 1, first + 2, {0, 1, 0}, t));
  }

  SurfaceTextureCache cache;
  const ModelOverrides overrides{3, nullptr};
  GpuModel model = build_textured_model(device, queue, pipelines, "Sign", g, &set, &overrides, cache);
  ASSERT_EQ(model.submeshes.size(), 3u);
  EXPECT_EQ(model.submeshes[0].texture_index, 0);
  ASSERT_TRUE(model.submeshes[0].surface_texture);
  EXPECT_EQ(model.submeshes[0].surface_texture->texture.label(), "Sign Material Bitmap #0");
  EXPECT_EQ(model.submeshes[1].surface_texture, model.submeshes[0].surface_texture);  // frame 0 is bitmap 0 too
  EXPECT_EQ(model.submeshes[2].slot, 9u);
  EXPECT_FALSE(model.submeshes[2].surface_texture);  // past the bitmaps
  EXPECT_EQ(cache.size(), 2u);                        // bitmaps 0 and 1 (the animation's frames)
  EXPECT_EQ(model.surface_words, (std::vector<std::uint32_t>{(3u << 22) | (0u << 8), (3u << 22) | (0u << 8),
                                                             (3u << 22) | (9u << 8)}));
  ASSERT_TRUE(model.animated_surfaces);
  ASSERT_EQ(model.animated_surfaces->size(), 1u);
  EXPECT_EQ(model.animated_surfaces->at(0).submesh, 1u);
  EXPECT_EQ(model.animated_surfaces->at(0).period, 4u);

  // A second model of the same set reuses the cached textures.
  const GpuModel again = build_textured_model(device, queue, pipelines, "Other", g, &set, nullptr, cache);
  EXPECT_EQ(again.submeshes[0].surface_texture, model.submeshes[0].surface_texture);
  EXPECT_EQ(cache.size(), 2u);

  // Time 4 with texture index 1: (4 + 1) / 4 = 1, the green frame.
  EXPECT_TRUE(update_model_texture_frames(model, 4, 0));
  EXPECT_EQ(model.submeshes[1].slot, 1u);
  EXPECT_EQ(model.surface_words[1], (3u << 22) | (1u << 8));
  const ModelDraw draw{nullptr, &model};
  const RenderedFrame frame = opaque_frame(std::span(&draw, 1), true);
  EXPECT_GT(frame.at(2, 2)[1], 200);
}

}  // namespace
}  // namespace tamarack::render::testing
