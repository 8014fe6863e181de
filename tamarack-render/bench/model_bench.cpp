// Speed of the model draws.
//
// Targets:
//  - BM_ModelFrame: 200 instances of a 500-triangle model at 1280 × 720 through the cached opaque
//    bundle, with read-back, cost at most 4× a bare clear and read-back of the same target in the
//    same run (read the `ratio` counter). On lavapipe the frame is bound by the software
//    rasteriser's single-threaded vertex and triangle set-up (a constant-colour fragment stage
//    takes as long), so the ratio there is far above the target; it is meant for a real device.
//  - BM_ModelFrameRecording: recording a frame that replays the cached bundle takes at most half
//    the processor time of one that records the bundle afresh (read `ratio`, replay / record).

#include "tamarack/render/gpu_buf.hpp"
#include "tamarack/render/model.hpp"
#include "tamarack/render/pipeline.hpp"
#include "tamarack/tag/geometry.hpp"
#include "tamarack/view/camera.hpp"

#include <benchmark/benchmark.h>

#include "frame_ratio.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

using namespace tamarack;
using namespace tamarack::render;

// A closed ball of 500 triangles (10 rings of 25 quads; the pole quads fold into triangles),
// about half a cell across, with one texture.
tag::Geometry ball_model() {
  constexpr int kRings = 10;
  constexpr int kSlices = 25;
  constexpr double kRadius = 128.0;  // a quarter of a cell
  constexpr double kPi = 3.14159265358979323846;
  tag::Geometry g;
  for (int r = 0; r <= kRings; ++r) {
    const double theta = kPi * r / kRings;
    for (int s = 0; s < kSlices; ++s) {
      const double phi = 2.0 * kPi * s / kSlices;
      g.vertices.push_back({static_cast<std::int16_t>(std::lround(kRadius * std::sin(theta) * std::cos(phi))),
                            static_cast<std::int16_t>(std::lround(kRadius * std::sin(theta) * std::sin(phi))),
                            static_cast<std::int16_t>(std::lround(kRadius * std::cos(theta)))});
    }
  }
  const auto at = [&](int r, int s) { return static_cast<std::uint16_t>(r * kSlices + s % kSlices); };
  for (int r = 0; r < kRings; ++r) {
    for (int s = 0; s < kSlices; ++s) {
      const std::array<std::uint16_t, 4> q{at(r, s), at(r, s + 1), at(r + 1, s + 1), at(r + 1, s)};
      for (const std::array<std::uint16_t, 3> t : {std::array<std::uint16_t, 3>{q[0], q[1], q[2]},
                                                   std::array<std::uint16_t, 3>{q[0], q[2], q[3]}}) {
        tag::GeometryPolygon p;
        const auto& v = g.vertices[t[0]];
        const double length = std::max(1.0, std::hypot(static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2])));
        for (std::size_t k = 0; k < 3; ++k) p.normal[k] = static_cast<std::int16_t>(std::lround(16384.0 * v[k] / length));
        for (std::size_t k = 0; k < 3; ++k) p.corners[k] = {static_cast<std::uint16_t>(k * 30000), 0, t[k], 0};
        p.value_26 = 0x8000;
        g.polygons.push_back(p);
      }
    }
  }
  return g;
}

struct ModelFrameSetup {
  static constexpr SceneTargetFormats kFormats{gpu::TextureFormat::Rgba8UnormSrgb, gpu::TextureFormat::Depth32Float};
  gpu::Instance instance;
  gpu::Device device;
  gpu::Queue queue;
  TerrainPipelines terrain;
  ModelPipelines pipelines;
  GpuModel model;
  std::vector<ModelUniformBinding> bindings;
  std::vector<ModelDraw> draws;
  OffscreenTextures target;
  gpu::Buffer staging;
  std::vector<std::uint8_t> pixels;

  ModelFrameSetup() {
    instance = *gpu::Instance::create();
    device = *instance.request_adapter()->request_device({"Bench Device"});
    queue = device.queue();
    terrain = create_terrain_pipelines(device, queue, kFormats);
    pipelines = create_model_pipelines_for_target(device, queue, kFormats);
    model = upload_model(device, "Ball", ball_model(), {});
    // A 20 × 10 field of balls in front of a perspective camera.
    for (int i = 0; i < 200; ++i) {
      std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      m[12] = static_cast<float>(i % 20) * 1.0f - 9.5f;
      m[14] = -static_cast<float>(i / 20) * 1.0f - 2.5f;
      bindings.push_back(create_model_instance_uniforms(pipelines, device, m, {0.9f, 0.8f, 0.7f, 1.0f}));
    }
    for (const ModelUniformBinding& b : bindings) draws.push_back({&b.bind_group, &model});
    target = create_offscreen_textures(device, 1280, 720, kFormats.color, kFormats.color, gpu::TextureUsage::None,
                                       gpu::TextureUsage::None, "Offscreen");
    staging = create_readback_buffer(device, target, "Staging Buffer");
    view::OrbitCamera camera = view::orbit_camera_from_target({0, 0, -7}, 14.0f, 0.0f, 0.6f);
    SceneUniforms scene = scene_uniforms_with_map_lights(
        initial_scene_uniforms(), {0.8f, 0.8f, 0.8f}, false,
        std::vector<PointLight>{{{0.0f, 3.0f, -5.0f, 30.0f}, {1.0f, 0.9f, 0.7f, 1.5f}}});
    const view::Mat4 vp = view::camera_view_projection(camera, 1280.0f / 720.0f);
    std::copy(vp.begin(), vp.end(), scene.view_proj.begin());
    write_scene_uniforms(terrain, queue, scene);
  }

  gpu::CommandEncoder record(bool models) {
    gpu::CommandEncoder encoder = device.create_command_encoder("Bench Frame");
    gpu::RenderPassEncoder pass = encoder.begin_render_pass(
        {"Bench Pass",
         {gpu::RenderPassColorAttachment{target.color_view, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0.1, 0.2, 0.3, 1}}},
         gpu::RenderPassDepthStencilAttachment{target.depth_view}});
    if (models) draw_opaque_models(pipelines, &device, pass, terrain.scene_bind_group, draws);
    pass.end();
    return encoder;
  }

  void frame(bool models) {
    if (!read_back_texture(target, device, queue, record(models), staging, pixels)) {
      throw std::runtime_error("read-back failed");
    }
  }
};

ModelFrameSetup& model_setup() {
  static ModelFrameSetup s;
  return s;
}

void BM_ModelFrame(benchmark::State& state) {
  ModelFrameSetup& s = model_setup();
  s.frame(true);  // shaders compiled and the bundle recorded before timing
  bench::measure_against_clear(state, [&](bool drawn) { s.frame(drawn); });
  state.counters["recordings"] = static_cast<double>(s.pipelines.opaque_bundle->recordings);
}
BENCHMARK(BM_ModelFrame)->Unit(benchmark::kMillisecond);

void BM_ModelFrameRecording(benchmark::State& state) {
  ModelFrameSetup& s = model_setup();
  s.frame(true);
  bench::measure_pair(
      state,
      [&] {
        gpu::CommandBuffer replayed = s.record(true).finish();
        benchmark::DoNotOptimize(replayed);
      },
      [&] {
        s.pipelines.opaque_bundle->bundle.reset();  // as after a change of the list
        gpu::CommandBuffer recorded = s.record(true).finish();
        benchmark::DoNotOptimize(recorded);
      },
      "replay_us", "record_us", 1e6);
}
BENCHMARK(BM_ModelFrameRecording)->Unit(benchmark::kMicrosecond);

}  // namespace
