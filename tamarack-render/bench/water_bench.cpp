// Speed of the enhanced water.
//
// Targets:
//  - BM_WaterFrame: one headless 1280 × 720 frame of a 32 × 32-cell map with a pond and every
//    water feature on (wobble, layers, wind, spectrum, waves, shelter, ripples, bed, surface, dry
//    terrain, wet sand, surface depth) with read-back costs at most 6× a bare clear and read-back
//    of the same target in the same run (read the `ratio` counter). On lavapipe the frame costs
//    about 32× (45-60× on a busy machine): the fragment shaders run on the processor, the surface
//    and the bed seen through it (two wave samples, refraction, reflections) taking most of it;
//    with every water shader made flat the frame still costs about 12×, the rasterising of six
//    terrain-sized draws against a clear that is a memory fill. The target is meant for a real
//    device.
//  - BM_ShelterFetchBands: the fetch march over 3000 or more water vertices on two band threads
//    at least 1.6× as fast as on one band (read the `ratio` counter: one band / two bands). The
//    two bands run as the "water-shelter" worker runs them: the first on the worker's band crew,
//    whose thread outlives the request, the second on the calling thread. About 1.5× at 5300
//    vertices and 1.6× at 26,000: the cut gives the bands equal water vertices, but the marches
//    of the downwind band are longer (at 5300 the cut allows 1.64× at most).
//  - BM_WaterFftStep: one wave evaluation (three cascades, a fixed wind) in at most 0.5 ms, 3 % of
//    a core at 60 evaluations a second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "frame_ratio.hpp"
#include "tamarack/render/gpu_buf.hpp"
#include "tamarack/render/mesh.hpp"
#include "tamarack/render/pipeline.hpp"
#include "tamarack/render/water/draw.hpp"
#include "tamarack/render/water/fft.hpp"
#include "tamarack/render/water/frame.hpp"
#include "tamarack/render/water/geometry.hpp"
#include "tamarack/render/water/resources.hpp"
#include "tamarack/render/water/shelter.hpp"

namespace {

using namespace tamarack;
using namespace tamarack::render;

// A side × side map: gentle dry ground around a round pond of the given radius in cells.
tag::Mesh pond_map(std::uint16_t side, double radius) {
  tag::Mesh mesh;
  mesh.cell_width = side;
  mesh.cell_height = side;
  mesh.cells.resize(std::size_t{side} * side);
  const double c = side / 2.0;
  for (std::uint32_t j = 0; j < side; ++j) {
    for (std::uint32_t i = 0; i < side; ++i) {
      tag::MeshCell& cell = mesh.cells[std::size_t{j} * side + i];
      cell.values[5] = 0xffff;
      const double d = std::hypot(i + 0.5 - c, j + 0.5 - c);
      if (d < radius) {
        cell.values[0] = static_cast<std::uint16_t>(-static_cast<int>(300 * (radius - d)));
        cell.values[2] = kCellMediaVertex | kCellWobble | kCellLeftMedia | kCellRightMedia;
        cell.values[4] = 256;
      } else {
        cell.values[0] = static_cast<std::uint16_t>(300 + 100 * std::sin(0.4 * i) * std::cos(0.3 * j));
      }
    }
  }
  return mesh;
}

// The built-in [water] settings: every feature on.
conf::WaterSettings every_feature() {
  conf::WaterSettings s = conf::read_map_water("", "pond").value;
  s.physical = s.ripples = s.wind_ripples = s.gusts = s.shelter = s.wet_sand = true;
  return s;
}

struct WaterFrameSetup {
  static constexpr std::uint32_t kWidth = 1280;
  static constexpr std::uint32_t kHeight = 720;
  gpu::Instance instance;
  gpu::Device device;
  gpu::Queue queue;
  tag::Mesh mesh = pond_map(32, 9.0);
  TerrainPipelines pipelines;
  TerrainGrid grid;
  std::optional<water::WaterShading> water;
  OffscreenTextures target;
  gpu::Buffer staging;
  std::vector<std::uint8_t> pixels;
  std::uint32_t tick = 0;

  WaterFrameSetup() {
    instance = *gpu::Instance::create();
    device = *instance.request_adapter()->request_device({"Bench Device"});
    queue = device.queue();
    const gpu::TextureFormat color = gpu::TextureFormat::Rgba8Unorm;
    pipelines = create_terrain_pipelines(device, queue, {color, gpu::TextureFormat::Depth32Float});
    TerrainMediaOptions media;
    media.has_media = 1;
    media.wobble = {{64, 64, 96}, {3, 5, 7}};
    grid = build_terrain_grid(device, mesh, 1.0f, media, nullptr);
    water::WaterMapInputs map;
    map.media = media;
    map.light_color = {65535, 62000, 56000};
    water = water::create_water_resources(device, queue, pipelines, mesh, map, every_feature(), color, nullptr);
    water::rebuild_water_geometry(*water, device, queue, mesh, grid);
    target = create_offscreen_textures(device, kWidth, kHeight, color, color, gpu::TextureUsage::None,
                                       gpu::TextureUsage::None, "Offscreen");
    staging = create_readback_buffer(device, target, "Staging Buffer");
    SceneUniforms scene = initial_scene_uniforms();
    scene.view_proj = {1.0f / 17 * 720 / 1280, 0, 0, 0, 0, 0, -0.01f, 0, 0, -1.0f / 17, 0, 0, 0, 0, 0.5f, 1};
    scene.camera_pos = {0.0f, 40.0f, 0.0f, 1.0f};
    write_scene_uniforms(pipelines, queue, scene);
  }

  gpu::RenderPassEncoder begin(gpu::CommandEncoder& encoder, const char* label, gpu::LoadOp load) {
    return encoder.begin_render_pass(
        {label,
         {gpu::RenderPassColorAttachment{target.color_view, load, gpu::StoreOp::Store, {0.1, 0.2, 0.3, 1}}},
         gpu::RenderPassDepthStencilAttachment{target.depth_view, load}});
  }

  void frame(bool drawn) {
    gpu::CommandEncoder encoder = device.create_command_encoder("Bench Frame");
    if (!drawn) {
      begin(encoder, "Bench Pass", gpu::LoadOp::Clear).end();
    } else {
      water::WaterShading& w = *water;
      ++tick;
      const double time = tick / 60.0;
      water::update_water_time(w, queue, tick);
      water::ensure_water_layer(w, device, kWidth, kHeight);
      // The wind turns slowly, so the shelter is asked again now and then.
      const double turn = 0.002 * tick;
      const view::GameWind wind{1, static_cast<std::int32_t>(65536 * 6 * std::cos(turn)),
                                static_cast<std::int32_t>(65536 * 6 * std::sin(turn)), 0};
      water::update_water_frame(w, queue, time, wind);
      const water::RippleDisturbance splash{0.0f, 0.5f, 0.0f, 0.1f, 1.0f};
      water::step_ripples(w, queue, encoder, 1.0f / 60.0f, std::span(&splash, 1));
      const water::WaterDrawScene at{pipelines, grid, nullptr};
      {
        gpu::RenderPassEncoder pass = begin(encoder, "Scene Pass", gpu::LoadOp::Clear);
        water::draw_water_bed(w, pass, at);
        pass.end();
      }
      encoder
          .begin_render_pass({"Water Reflection Layer Pass",
                              {gpu::RenderPassColorAttachment{w.layers.views[0], gpu::LoadOp::Clear}},
                              {}})
          .end();
      encoder
          .begin_render_pass({"Water Submerged Layer Pass",
                              {gpu::RenderPassColorAttachment{w.layers.views[1], gpu::LoadOp::Clear},
                               gpu::RenderPassColorAttachment{w.layers.views[2], gpu::LoadOp::Clear}},
                              {}})
          .end();
      {
        gpu::RenderPassEncoder pass = begin(encoder, "Opaque Scene Pass (continued)", gpu::LoadOp::Load);
        water::draw_water_surface(w, pass, at);
        pass.end();
      }
      {
        gpu::RenderPassEncoder pass = begin(encoder, "Opaque Scene Pass (continued)", gpu::LoadOp::Load);
        water::draw_water_dry_terrain(w, pass, at);
        water::draw_water_wet_sand(w, pass, at);
        water::draw_water_surface_depth(w, pass, at);
        pass.end();
      }
    }
    if (!read_back_texture(target, device, queue, std::move(encoder), staging, pixels)) {
      throw std::runtime_error("read-back failed");
    }
  }
};

void BM_WaterFrame(benchmark::State& state) {
  static WaterFrameSetup s;
  s.frame(true);  // shaders compiled and the workers' first answers in before timing
  water::take_water_worker_results(*s.water, s.queue);
  bench::measure_against_clear(state, [&](bool drawn) { s.frame(drawn); });
}
BENCHMARK(BM_WaterFrame)->Unit(benchmark::kMillisecond);

// The march of one request over a round pond filling most of a side × side map (90: about 5000
// water vertices, 200: about 25,000) in one band, and cut into two bands, the first on a band
// crew's thread.
struct FetchSetup {
  water::ShelterField field;
  std::vector<water::FetchDirection> directions;
  water::ShelterFetchGrid grid;
  std::vector<std::uint64_t> two;

  explicit FetchSetup(std::uint16_t side) {
    const tag::Mesh mesh = pond_map(side, side * 0.45);
    const view::WaterGrid floor = view::build_water_grid(mesh, 0);
    field = water::build_shelter_field(floor.vertices, floor.columns, floor.rows, 1.589f);
    const double angle = 0.6;
    std::vector<water::ShelterRaySample> samples;
    for (int k = -2; k <= 2; ++k) {
      const double a = angle + k * 10.0 * std::numbers::pi / 180.0;
      samples.push_back({std::cos(a), -std::sin(a), 1.0f});
    }
    const std::uint64_t stride = field.width + 2 * field.march_limit + 2;
    directions = water::shelter_ray_cells(samples, field.march_limit, stride, 5.0f);
    grid = {field.width, field.march_limit + 1, stride, field.water, field.steps};
    two = water::split_fetch_bands(field.water, field.width, field.height, 2);
  }

  std::size_t water_vertices() const {
    std::size_t n = 0;
    for (auto w : field.water) n += w != 0 ? 1 : 0;
    return n;
  }

  void one_band(std::vector<float>& out) const {
    std::fill(out.begin(), out.end(), 0.0f);
    water::fetch_band_worker(0, out, grid, directions, field.march_limit, field.open_fetch);
  }

  void two_bands(std::vector<float>& out, water::FetchBandCrew& crew) const {
    std::fill(out.begin(), out.end(), 0.0f);
    crew.run(2, [&](std::size_t b) {
      const std::uint64_t first = two[b];
      const std::span<float> rows = std::span(out).subspan(first * field.width, (two[b + 1] - first) * field.width);
      water::fetch_band_worker(first, rows, grid, directions, field.march_limit, field.open_fetch);
    });
  }
};

void BM_ShelterFetchBands(benchmark::State& state) {
  const FetchSetup s(static_cast<std::uint16_t>(state.range(0)));
  std::vector<float> out(s.field.width * s.field.height);
  water::FetchBandCrew crew;
  bench::measure_pair(state, [&] { s.one_band(out); }, [&] { s.two_bands(out, crew); }, "one_band_ms",
                      "two_bands_ms", 1000.0);
  state.counters["water_vertices"] = static_cast<double>(s.water_vertices());
}
BENCHMARK(BM_ShelterFetchBands)->Arg(90)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_WaterFftStep(benchmark::State& state) {
  water::WaterFftState fft = water::create_water_fft_state(0.03f, 6.0f);
  double time = 0.0;
  water::step_water_fft(fft, time, 4.0, 0.8, 0.5);  // the spectrum, once
  for (auto _ : state) {
    time += 1.0 / 60.0;
    auto texels = water::step_water_fft(fft, time, 4.0, 0.8, 0.5);
    benchmark::DoNotOptimize(texels.data());
  }
}
BENCHMARK(BM_WaterFftStep)->Unit(benchmark::kMicrosecond);

}  // namespace
