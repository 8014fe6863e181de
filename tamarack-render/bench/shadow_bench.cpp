// Speed of the point-light shadow atlas.
//
// Target:
//  - BM_ShadowAtlasFrame: the atlas pass for six lights over a 128 × 128-cell map and 200 models,
//    followed by a clear and read-back of a 1280 × 720 target, costs at most 4× that bare clear
//    and read-back in the same run (read the `ratio` counter). The models come with their bounds,
//    as in the scene, so each face draws only the boxes it sees. On lavapipe the pass costs about
//    3.3× (11× on a busy machine). Without the bounds every box is drawn on every face (4800
//    draws) and a busy machine's frame costs 55-90×, far more than the terrain alone (6×) and the
//    boxes alone (17×) together: the driver's time goes to copying and allocating, not drawing.

#include "tamarack/render/gpu_buf.hpp"
#include "tamarack/render/mesh.hpp"
#include "tamarack/render/model.hpp"
#include "tamarack/render/point_shadow.hpp"
#include "tamarack/tag/mesh.hpp"
#include "tamarack/testing/mesh_tag_builder.hpp"

#include <benchmark/benchmark.h>

#include "frame_ratio.hpp"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using namespace tamarack;
using namespace tamarack::render;

// Hills in ridges, dry throughout.
tag::Mesh ridged_map() {
  testing::MeshTagBuilder b(4, 4);
  for (std::size_t y = 0; y < 128; ++y) {
    for (std::size_t x = 0; x < 128; ++x) {
      const auto h = static_cast<std::int16_t>(600.0 * std::sin(0.11 * double(x + y)) + 200.0 * std::cos(0.3 * double(y)));
      b.cell(x, y, {static_cast<std::uint16_t>(h), 0, 0, 0, 0, 0xFFFF});
    }
  }
  return *tag::mesh_decode(b.build());
}

template <typename T>
gpu::Buffer buffer_of(gpu::Device& device, const std::vector<T>& values, gpu::BufferUsage usage, std::string label) {
  std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return device.create_buffer_init({std::move(label), 0, usage}, bytes);
}

struct ShadowFrameSetup {
  gpu::Instance instance;
  gpu::Device device;
  gpu::Queue queue;
  PointLightShadowAtlas atlas;
  TerrainGrid grid;
  GpuModel model;
  std::vector<gpu::BindGroup> groups;
  std::vector<ModelDraw> draws;
  std::vector<ModelBounds> bounds;
  PointShadowFrame shadow_frame;
  OffscreenTextures target;
  gpu::Buffer staging;
  std::vector<std::uint8_t> pixels;

  ShadowFrameSetup() {
    instance = *gpu::Instance::create();
    device = *instance.request_adapter()->request_device({"Bench Device"});
    queue = device.queue();
    atlas = create_allocated_point_shadow_atlas(device);
    grid = build_terrain_grid(device, mesh(), 1.0f, TerrainMediaOptions{}, nullptr);

    // A box of 12 triangles, half a unit across, drawn 200 times over the map.
    std::vector<float> vertices;
    for (int i = 0; i < 8; ++i) {
      vertices.insert(vertices.end(), {(i & 1) ? 0.25f : -0.25f, (i & 2) ? 0.5f : 0.0f, (i & 4) ? 0.25f : -0.25f,
                                       0, 1, 0, 0, 0, 1});
    }
    const std::vector<std::uint32_t> indices{0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                             2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    model.vertex_buffer = buffer_of(device, vertices, gpu::BufferUsage::Vertex, "Box Vertex Buffer");
    model.index_buffer = buffer_of(device, indices, gpu::BufferUsage::Index, "Box Index Buffer");
    model.index_count = static_cast<std::uint32_t>(indices.size());
    const PointShadowPipelines* pipelines = atlas.pipelines->get();
    if (pipelines == nullptr) throw std::runtime_error("shadow pipelines missing");
    const gpu::BindGroupLayout layout = pipelines->model_uniform_layout;
    for (int i = 0; i < 200; ++i) {
      ModelUniforms u;
      const float x = static_cast<float>(i % 20) * 3.0f - 30.0f;
      const float z = static_cast<float>(i / 20) * 3.0f - 15.0f;
      u.model_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 1.0f, z, 1};
      // The box's bounding sphere, as the scene hands the pass with its model draws.
      bounds.push_back({{x, 1.25f, z}, 0.4331f});
      u.tint = {1, 1, 1, 1};
      const gpu::Buffer buffer = buffer_of(device, std::vector<ModelUniforms>{u}, gpu::BufferUsage::Uniform, "Box Uniforms");
      groups.push_back(device.create_bind_group({"Box Uniform Group", layout, {{0, gpu::BufferBinding{buffer}}}}));
    }
    for (const gpu::BindGroup& g : groups) draws.push_back({&g, &model});

    std::vector<PointLight> lights;
    for (int i = 0; i < 6; ++i) {
      lights.push_back({{static_cast<float>(i) * 8.0f - 20.0f, 2.0f, static_cast<float>(i % 2) * 6.0f - 3.0f, 9.0f},
                        {1.0f, 0.9f, 0.7f, 1.5f}});
    }
    shadow_frame = select_shadow_lights(lights, lights.size(), {0, 0, 0}, 6, mesh_shadow_ground_height(mesh()));
    target = create_offscreen_textures(device, 1280, 720, gpu::TextureFormat::Rgba8UnormSrgb,
                                       gpu::TextureFormat::Rgba8UnormSrgb, gpu::TextureUsage::None,
                                       gpu::TextureUsage::None, "Offscreen");
    staging = create_readback_buffer(device, target, "Staging Buffer");
  }

  static const tag::Mesh& mesh() {
    static const tag::Mesh m = ridged_map();
    return m;
  }

  void frame(bool shadows) {
    gpu::CommandEncoder encoder = device.create_command_encoder("Bench Frame");
    if (shadows) render_point_shadow_atlas(atlas, &device, queue, encoder, shadow_frame, {&grid, draws, std::span<const ModelBounds>(bounds)});
    gpu::RenderPassEncoder pass = encoder.begin_render_pass(
        {"Bench Pass",
         {gpu::RenderPassColorAttachment{target.color_view, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0.1, 0.2, 0.3, 1}}},
         gpu::RenderPassDepthStencilAttachment{target.depth_view}});
    pass.end();
    if (!read_back_texture(target, device, queue, std::move(encoder), staging, pixels)) {
      throw std::runtime_error("read-back failed");
    }
  }
};

void BM_ShadowAtlasFrame(benchmark::State& state) {
  static ShadowFrameSetup s;
  s.frame(true);  // shaders compiled before timing
  bench::measure_against_clear(state, [&](bool drawn) { s.frame(drawn); });
}
BENCHMARK(BM_ShadowAtlasFrame)->Unit(benchmark::kMillisecond);

}  // namespace
