// Interface frames at 1280 × 720, each with its read-back, against a bare clear and read-back of
// the same target in the same run (the counter "ratio" of each benchmark).
//
// Targets:
//  - BM_OverlayLanczos: 200 overlay quads drawn into an 800 × 600 layer, stretched with
//    Lanczos-2: at most 4× the bare frame.
//  - BM_UnchangedNearest: an unchanged overlay list (no overlay pass, no upload), stretched with
//    the nearest filter: at most 2× the bare frame.

#include "tamarack/render/gpu_buf.hpp"
#include "tamarack/render/interface_scale.hpp"
#include "tamarack/render/overlay.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace tamarack::render;

constexpr std::uint32_t kWidth = 1280, kHeight = 720, kLayerWidth = 800, kLayerHeight = 600;

struct Setup {
  gpu::Instance instance;
  gpu::Device device;
  gpu::Queue queue;
  OffscreenTextures target;
  gpu::Buffer staging;
  std::vector<std::uint8_t> out;
  OverlayRenderer overlay;
  InterfaceScale scale;
  std::shared_ptr<OverlayImage> image;
  std::vector<OverlayInstance> list;
  double bare_seconds = 0.0;

  Setup()
      : instance(*gpu::Instance::create()),
        device(*instance.request_adapter()->request_device({"Bench Device"})),
        queue(device.queue()),
        target(create_offscreen_textures(device, kWidth, kHeight, gpu::TextureFormat::Rgba8Unorm,
                                         gpu::TextureFormat::Rgba8Unorm, gpu::TextureUsage::None, gpu::TextureUsage::None,
                                         "Offscreen")),
        staging(create_readback_buffer(device, target, "Staging Buffer")),
        overlay(create_overlay_pipeline(device, gpu::TextureFormat::Rgba8Unorm)),
        scale(create_interface_scale_pipelines(device, gpu::TextureFormat::Rgba8Unorm)) {
    std::vector<std::uint8_t> rgba(64 * 64 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37);
    image = create_overlay_image(overlay, device, queue, 64, 64, rgba, true);
    for (int i = 0; i < 200; ++i) {
      list.push_back({image.get(), {0, 0, 64, 64}, {(i * 53) % 760, (i * 31) % 560, 40, 40},
                      OverlayLayer::keyed(static_cast<std::int16_t>(i % 7)), {255, 255, 255, 255}});
    }
    // The bare frame: the median of a few clears with their read-back.
    std::vector<double> times;
    for (int i = 0; i < 15; ++i) {
      const auto start = std::chrono::steady_clock::now();
      bare_frame();
      times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    bare_seconds = times[times.size() / 2];
  }

  void clear(gpu::CommandEncoder& e) {
    e.begin_render_pass({"Clear", {gpu::RenderPassColorAttachment{target.color_view, gpu::LoadOp::Clear,
                                                                  gpu::StoreOp::Store, {0, 0, 0, 1}}}, {}})
        .end();
  }

  void read_back(gpu::CommandEncoder e) { (void)read_back_texture(target, device, queue, std::move(e), staging, out); }

  void bare_frame() {
    gpu::CommandEncoder e = device.create_command_encoder("Bare");
    clear(e);
    read_back(std::move(e));
  }

  // The interface draw of a frame: redraw and remember the layer unless the list is unchanged.
  void interface_frame(InterfaceFilter filter) {
    gpu::CommandEncoder e = device.create_command_encoder("Frame");
    clear(e);
    auto rects = interface_layer_unchanged(scale, kLayerWidth, kLayerHeight, list);
    if (!rects) {
      const gpu::TextureView layer = ensure_interface_logical_layer(scale, device, kLayerWidth, kLayerHeight);
      render_overlay_clear(overlay, device, queue, e, layer, kLayerWidth, kLayerHeight, list);
      remember_interface_layer(scale, list);
      rects = interface_layer_unchanged(scale, kLayerWidth, kLayerHeight, list);
    }
    scale_interface_to_output(scale, queue, e, target.color_view, kWidth, kHeight, filter, *rects);
    read_back(std::move(e));
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void report(benchmark::State& state, double seconds) {
  const double frame = seconds / static_cast<double>(state.iterations());
  state.counters["ratio"] = frame / setup().bare_seconds;
}

void BM_BareClearReadback(benchmark::State& state) {
  Setup& s = setup();
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    s.bare_frame();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  report(state, seconds);
}
BENCHMARK(BM_BareClearReadback)->Unit(benchmark::kMillisecond);

void BM_OverlayLanczos(benchmark::State& state) {
  Setup& s = setup();
  double seconds = 0.0;
  std::uint8_t frame = 0;
  for (auto _ : state) {
    for (auto& instance : s.list) instance.tint[1] = frame;  // a new list every frame
    ++frame;
    const auto start = std::chrono::steady_clock::now();
    s.interface_frame(InterfaceFilter::Lanczos2);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  report(state, seconds);
}
BENCHMARK(BM_OverlayLanczos)->Unit(benchmark::kMillisecond);

void BM_UnchangedNearest(benchmark::State& state) {
  Setup& s = setup();
  s.interface_frame(InterfaceFilter::Nearest);  // draws and remembers the layer once
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    s.interface_frame(InterfaceFilter::Nearest);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  report(state, seconds);
}
BENCHMARK(BM_UnchangedNearest)->Unit(benchmark::kMillisecond);

}  // namespace
