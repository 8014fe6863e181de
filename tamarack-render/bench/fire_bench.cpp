// Speed of the fire passes.
//
// Target:
//  - BM_FireFrame: the fire passes over a full 1280 × 720 frame (384 embers and 128 haze quads
//    spread over the screen, HDR pass, haze, the bloom chain and the composite), followed by a
//    clear and read-back of the target, cost at most 5× that bare clear and read-back in the
//    same run (read the `ratio` counter). On lavapipe the frame costs about 12× (with one ember
//    and no haze nearly as much): the full-screen HDR, bloom and composite passes run on the
//    processor's rasteriser, pixel by pixel; the target is meant for a real device.

#include "tamarack/render/fire.hpp"
#include "tamarack/render/gpu_buf.hpp"
#include "tamarack/render/pipeline.hpp"

#include <benchmark/benchmark.h>

#include "frame_ratio.hpp"

#include <stdexcept>
#include <vector>

namespace {

using namespace tamarack;
using namespace tamarack::render;

struct FireFrameSetup {
  gpu::Instance instance;
  gpu::Device device;
  gpu::Queue queue;
  TerrainPipelines scene;
  FireRenderer fire;
  OffscreenTextures target;
  gpu::Buffer staging;
  std::vector<std::uint8_t> pixels;

  FireFrameSetup() {
    instance = *gpu::Instance::create();
    device = *instance.request_adapter()->request_device({"Bench Device"});
    queue = device.queue();
    scene = create_terrain_pipelines(device, queue, {gpu::TextureFormat::Rgba8UnormSrgb, gpu::TextureFormat::Depth32Float});
    // The camera at the origin looking down −z, near 1 and far 100, at 16:9.
    SceneUniforms u = initial_scene_uniforms();
    const float a = -100.0f / 99.0f;
    u.view_proj = {1.0f / 1.7778f, 0, 0, 0, 0, 1, 0, 0, 0, 0, a, -1, 0, 0, a, 0};
    u.camera_pos = {0, 0, 0, 1};
    write_scene_uniforms(scene, queue, u);
    fire = create_fire_pipelines(device, scene.formats, scene.family->scene_layout);
    target = create_offscreen_textures(device, 1280, 720, gpu::TextureFormat::Rgba8UnormSrgb,
                                       gpu::TextureFormat::Rgba8UnormSrgb, gpu::TextureUsage::None,
                                       gpu::TextureUsage::TextureBinding, "Offscreen");
    staging = create_readback_buffer(device, target, "Staging Buffer");
    create_fire_targets(fire, device, 1280, 720, target.color.format());

    std::vector<EmberInput> embers;
    for (int i = 0; i < 384; ++i) {
      const float x = static_cast<float>(i % 24) / 23.0f * 6.0f - 3.0f;
      const float y = static_cast<float>(i / 24) / 15.0f * 3.0f - 1.5f;
      embers.push_back({{x, y, -3.0f - static_cast<float>(i % 5) * 0.2f, 0.06f},
                        {1.0f, 0.45f, 0.1f, 0.8f},
                        {0.0f, 0.8f, 0.0f, 2.0f}});
    }
    std::vector<DistortInput> haze;
    for (int i = 0; i < 128; ++i) {
      const float x = static_cast<float>(i % 16) / 15.0f * 6.0f - 3.0f;
      const float y = static_cast<float>(i / 16) / 7.0f * 3.0f - 2.0f;
      haze.push_back({{x, y, -4.0f, 0.4f}, {1.2f, 4.0f, static_cast<float>(i), 0.0f}});
    }
    upload_fire_frame(fire, queue, fire_frame_uniforms(1.0f, 1.0f, 100.0f), embers, haze);
  }

  void frame(bool with_fire) {
    gpu::CommandEncoder encoder = device.create_command_encoder("Bench Frame");
    gpu::RenderPassEncoder pass = encoder.begin_render_pass(
        {"Bench Pass",
         {gpu::RenderPassColorAttachment{target.color_view, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0.1, 0.2, 0.3, 1}}},
         gpu::RenderPassDepthStencilAttachment{target.depth_view}});
    pass.end();
    if (with_fire) {
      record_fire_passes(fire, device, encoder, {target.color_view, &target.color, target.depth_view, scene.scene_bind_group},
                         {});
    }
    if (!read_back_texture(target, device, queue, std::move(encoder), staging, pixels)) {
      throw std::runtime_error("read-back failed");
    }
  }
};

void BM_FireFrame(benchmark::State& state) {
  static FireFrameSetup s;
  s.frame(true);  // shaders compiled before timing
  bench::measure_against_clear(state, [&](bool drawn) { s.frame(drawn); });
}
BENCHMARK(BM_FireFrame)->Unit(benchmark::kMillisecond);

}  // namespace
