// Speed of the terrain.
//
// Targets:
//  - BM_BuildGridGeometry: the geometry of a 512 × 512-cell mesh at 20 million triangles a
//    second or more on one core (read items_per_second).
//  - BM_TerrainFrame: one headless frame of a 128 × 128-cell map (media and dry terrain,
//    occluders) at 1280 × 720 with read-back costs at most 4× a bare clear and read-back of the
//    same target in the same run (read the `ratio` counter). On lavapipe it costs about 11×
//    (25-40× on a busy machine), most of it the terrain's fragment shading on the processor; with
//    a flat fragment shader the same draws cost about 5×. The target is meant for a real device.
//  - BM_RippleHeightChange: a single-cell height change on a 256 × 256-cell grid costs at most
//    1 % of a full build of that grid in the same run (read the `ratio` counter).
//  - BM_RippleDirtyBlocks: new words for 1 % of the blocks of that grid, retriangulated and
//    uploaded, against the same full build (no goal of its own; the work follows the blocks).
//  - BM_DetailRippleHeightChange: the same single-cell change on the detail grid of that map
//    (the base game's terrain), against a full detail build: at most 1 % as well.

#include "tamarack/render/detail.hpp"
#include "tamarack/render/gpu_buf.hpp"
#include "tamarack/render/mesh.hpp"
#include "tamarack/render/mesh_ripple.hpp"
#include "tamarack/render/pipeline.hpp"
#include "tamarack/math/trig_table.hpp"
#include "tamarack/tag/mesh.hpp"
#include "tamarack/testing/mesh_tag_builder.hpp"

#include <benchmark/benchmark.h>

#include "frame_ratio.hpp"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using namespace tamarack;
using namespace tamarack::render;

// Rolling ground with ponds: both media and dry triangles.
tag::Mesh map_of(std::uint16_t submeshes) {
  testing::MeshTagBuilder b(submeshes, submeshes);
  const std::size_t side = std::size_t{submeshes} * 32;
  for (std::size_t y = 0; y < side; ++y) {
    for (std::size_t x = 0; x < side; ++x) {
      const auto h = static_cast<std::int16_t>(400.0 * std::sin(0.07 * double(x)) * std::cos(0.05 * double(y)));
      const bool pond = (x / 16 + y / 16) % 5 == 0;
      const std::uint16_t flags = pond ? kCellLeftMedia | kCellRightMedia | kCellMediaVertex | kCellWobble : 0;
      b.cell(x, y, {static_cast<std::uint16_t>(h), 0, flags, 0, static_cast<std::uint16_t>(-50), 0xFFFF});
    }
  }
  return *tag::mesh_decode(b.build());
}

void BM_BuildGridGeometry(benchmark::State& state) {
  static const tag::Mesh mesh = map_of(16);
  std::size_t triangles = 0;
  for (auto _ : state) {
    TerrainGridGeometry g = build_grid_geometry(mesh, 1.0f, 0, nullptr);
    triangles = g.indices.size() / 3;
    benchmark::DoNotOptimize(g.indices.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * triangles));
}
BENCHMARK(BM_BuildGridGeometry)->Unit(benchmark::kMillisecond);

struct FrameSetup {
  gpu::Instance instance;
  gpu::Device device;
  gpu::Queue queue;
  TerrainPipelines pipelines;
  TerrainGrid grid;
  OffscreenTextures target;
  gpu::Buffer staging;
  std::vector<std::uint8_t> pixels;

  FrameSetup() {
    instance = *gpu::Instance::create();
    device = *instance.request_adapter()->request_device({"Bench Device"});
    queue = device.queue();
    pipelines = create_terrain_pipelines(device, queue, {gpu::TextureFormat::Rgba8UnormSrgb, gpu::TextureFormat::Depth32Float});
    TerrainMediaOptions media;
    media.has_media = 1;
    media.wobble = {{256, 256, 128}, {3, 5, 7}};
    grid = build_terrain_grid(device, map_of(4), 1.0f, media, nullptr);
    target = create_offscreen_textures(device, 1280, 720, gpu::TextureFormat::Rgba8UnormSrgb,
                                       gpu::TextureFormat::Rgba8UnormSrgb, gpu::TextureUsage::None,
                                       gpu::TextureUsage::None, "Offscreen");
    staging = create_readback_buffer(device, target, "Staging Buffer");
    // The whole map from above, scaled to the wide target.
    SceneUniforms scene = scene_uniforms_with_map_lights(
        initial_scene_uniforms(), {0.8f, 0.8f, 0.8f}, true,
        std::vector<PointLight>{{{0.0f, 2.0f, 0.0f, 30.0f}, {1.0f, 0.9f, 0.7f, 1.5f}}});
    scene.view_proj = {1.0f / 64 * 720 / 1280, 0, 0, 0, 0, 0, -0.01f, 0, 0, -1.0f / 64, 0, 0, 0, 0, 0.5f, 1};
    scene.camera_pos = {0.0f, 40.0f, 0.0f, 1.0f};
    write_scene_uniforms(pipelines, queue, scene);
  }

  void frame(bool terrain) {
    gpu::CommandEncoder encoder = device.create_command_encoder("Bench Frame");
    gpu::RenderPassEncoder pass = encoder.begin_render_pass(
        {"Bench Pass",
         {gpu::RenderPassColorAttachment{target.color_view, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0.1, 0.2, 0.3, 1}}},
         gpu::RenderPassDepthStencilAttachment{target.depth_view}});
    if (terrain) {
      draw_terrain_media(pipelines, pass, grid, nullptr);
      draw_terrain_dry(pipelines, pass, grid, nullptr);
      draw_occluders(pipelines, pass, grid);
    }
    pass.end();
    if (!read_back_texture(target, device, queue, std::move(encoder), staging, pixels)) {
      throw std::runtime_error("read-back failed");
    }
  }
};

void BM_TerrainFrame(benchmark::State& state) {
  static FrameSetup s;
  s.frame(true);  // shaders compiled before timing
  bench::measure_against_clear(state, [&](bool drawn) { s.frame(drawn); });
}
BENCHMARK(BM_TerrainFrame)->Unit(benchmark::kMillisecond);

// Three details over the map, changing every few cells.
PackedDetailMap detail_of(std::uint32_t side) {
  DetailMap map;
  map.width = side;
  map.height = side;
  map.definitions = {{"none", -1, 0, 0, 0.0f, 0.0f},
                     {"grass", 1, 0, 0, 0.25f, 0.25f},
                     {"sand", 2, 0, 1, 0.5f, 0.5f},
                     {"rock", 3, 0, 2, 1.0f, 1.0f}};
  for (std::uint32_t i = 0; i < side * side; ++i) {
    map.vertex_layer.push_back(static_cast<std::uint8_t>((i / 3 + i / side / 5) % 4));
    map.triangle_layer.push_back(0);
    map.triangle_layer.push_back(0);
  }
  return *pack_detail_map(map);
}

// A 256 × 256-cell map with its block words (and detail map, for a detail grid), and the full
// build the ripple updates are weighed against.
struct RippleSetup {
  gpu::Instance instance;
  gpu::Device device;
  gpu::Queue queue;
  tag::Mesh mesh = map_of(8);
  TerrainMediaOptions media;
  std::vector<std::uint16_t> base;
  BlockFlagGrid words;
  std::optional<PackedDetailMap> detail;
  TerrainGrid grid;

  explicit RippleSetup(bool with_detail = false) {
    if (with_detail) detail = detail_of(256);
    instance = *gpu::Instance::create();
    device = *instance.request_adapter()->request_device({"Bench Device"});
    queue = device.queue();
    media.has_media = 1;
    media.wobble = {{256, 256, 128}, {3, 5, 7}};
    const MeshCellCopy copy{mesh.cells, 256, 256, 0};
    for (std::uint32_t b = 0; b < 128 * 128; ++b) base.push_back(cell_block_flags(copy, nullptr, b % 128, b / 128));
    words = {base, 128, 128};
    grid = full_build();
  }

  TerrainGrid full_build() {
    return build_detail_terrain_grid(device, mesh, 1.0f, media, &words, detail ? &*detail : nullptr);
  }

  // A full build, finished on the GPU too.
  void timed_full_build() {
    TerrainGrid fresh = full_build();
    device.poll(true);
    benchmark::DoNotOptimize(fresh.index_count);
  }
};

void ripple_height_change(benchmark::State& state, RippleSetup& s) {
  const auto sine = math::trig_tables().sine;
  const std::uint64_t cell = 100 * 256 + 77;
  const auto ground = static_cast<std::int16_t>(s.mesh.cells[cell].first_height());
  std::int16_t lift = 0;
  bench::measure_pair(
      state,
      [&] {
        lift = static_cast<std::int16_t>(lift == 0 ? 512 : 0);
        const std::vector<CellHeightChange> change{{cell, static_cast<std::int16_t>(ground + lift), 0}};
        benchmark::DoNotOptimize(apply_height_changes(s.grid, s.queue, change, sine));
        s.device.poll(true);
      },
      [&] { s.timed_full_build(); },
      "change_ms", "build_ms", 1000.0);
}

void BM_RippleHeightChange(benchmark::State& state) {
  static RippleSetup s;
  ripple_height_change(state, s);
}
BENCHMARK(BM_RippleHeightChange)->Unit(benchmark::kMillisecond);

void BM_DetailRippleHeightChange(benchmark::State& state) {
  static RippleSetup s(true);
  ripple_height_change(state, s);
}
BENCHMARK(BM_DetailRippleHeightChange)->Unit(benchmark::kMillisecond);

void BM_RippleDirtyBlocks(benchmark::State& state) {
  static RippleSetup s;
  const auto sine = math::trig_tables().sine;
  bool coarse = false;
  bench::measure_pair(
      state,
      [&] {
        // Every hundredth block turns coarse, then back to its own word.
        coarse = !coarse;
        for (std::uint32_t b = 0; b < s.base.size(); b += 100) {
          s.words.values[b] = coarse ? static_cast<std::uint16_t>(s.base[b] & 0xFF00) : s.base[b];
        }
        const auto upload = apply_block_words(s.grid, s.device, s.queue, &s.words, sine);
        if (!upload) throw std::runtime_error("the blocks outgrew their reserves");
        s.device.poll(true);
      },
      [&] { s.timed_full_build(); },
      "blocks_ms", "build_ms", 1000.0);
}
BENCHMARK(BM_RippleDirtyBlocks)->Unit(benchmark::kMillisecond);

}  // namespace
