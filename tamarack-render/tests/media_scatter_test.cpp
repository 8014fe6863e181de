// The terrain media scatter: wobbling media points computed on the processor and written into
// the grid by dirty-range uploads or by the compute pass, both giving the same bytes.

#include "tamarack/render/mesh.hpp"

#include "gpu_fixture.hpp"
#include "tamarack/math/trig_table.hpp"
#include "tamarack/tag/mesh.hpp"
#include "tamarack/testing/mesh_tag_builder.hpp"

#include <cmath>
#include <cstring>
#include <numbers>

namespace tamarack::render::testing {
namespace {

using tamarack::testing::MeshTagBuilder;

// A 32 × 32-cell map whose square of media cells [first, end)² wobbles.
tag::Mesh wobbling_map(std::size_t first, std::size_t end) {
  MeshTagBuilder b(1, 1);
  for (std::size_t y = 0; y < 32; ++y) {
    for (std::size_t x = 0; x < 32; ++x) {
      const auto h = static_cast<std::int16_t>(((x * 37 + y * 91) % 29) * 40 - 300);
      std::uint16_t flags = 0;
      if (x >= first && x < end && y >= first && y < end) {
        flags = kCellLeftMedia | kCellRightMedia | kCellMediaVertex | kCellWobble;
      }
      b.cell(x, y, {static_cast<std::uint16_t>(h), 0, flags, 0, static_cast<std::uint16_t>(-100), 0xFFFF});
    }
  }
  auto mesh = tag::mesh_decode(b.build());
  EXPECT_TRUE(mesh.has_value());
  return mesh ? *mesh : tag::Mesh{};
}

TerrainMediaOptions wobble_options(MediaWobble wobble) {
  TerrainMediaOptions options;
  options.has_media = 1;
  options.wobble = wobble;
  return options;
}

// The engine's table: trunc(16384 sin(2πi / 1024) + 0.5), the four axis rows exact (the formula
// would round −16383.5 at three quarters of a turn up to −16383).
TEST(MediaScatterSine, EngineTableHoldsRoundedSines) {
  const auto sine = math::trig_tables().sine;
  for (std::size_t i = 0; i < 1024; ++i) {
    if (i % 256 == 0) continue;
    const double want = std::trunc(16384.0 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 1024.0) + 0.5);
    ASSERT_EQ(sine[i], static_cast<std::int16_t>(want)) << i;
  }
  EXPECT_EQ(sine[0], 0);
  EXPECT_EQ(sine[256], 16384);
  EXPECT_EQ(sine[512], 0);
  EXPECT_EQ(sine[768], -16384);
}

class MediaScatterTest : public gpu::testing::GpuTest {
 protected:
  TerrainGrid grid_of(const tag::Mesh& mesh, MediaWobble wobble) {
    return build_terrain_grid(device, mesh, 1.0f, wobble_options(wobble), nullptr);
  }

  void scatter(TerrainGrid& grid, std::uint32_t time) {
    gpu::CommandEncoder encoder = device.create_command_encoder("Media Update Encoder");
    scatter_terrain_media(grid, device, queue, encoder, time, math::trig_tables().sine);
    queue.submit(encoder.finish());
  }

  std::vector<std::uint8_t> contents(const gpu::Buffer& buffer) {
    device.poll(true);
    auto bytes = gpu::read_buffer(device, buffer, 0, buffer.size());
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : std::vector<std::uint8_t>{};
  }

  template <typename T>
  static std::vector<std::uint8_t> bytes_of(const std::vector<T>& values, std::size_t total) {
    std::vector<std::uint8_t> out(std::max(values.size() * sizeof(T), total), 0);
    std::memcpy(out.data(), values.data(), values.size() * sizeof(T));
    return out;
  }
};

TEST_F(MediaScatterTest, APointMovesByItsPhaseAndTheSine) {
  TerrainGrid grid = grid_of(wobbling_map(4, 8), {{512, 0, 0}, {64, 0, 0}});
  grid.media_vertices = {{40, 3, 5, 100}};
  scatter(grid, 0);
  ASSERT_TRUE(grid.media_scatter);
  EXPECT_EQ(grid.media_scatter->points, (std::vector<MediaScatterPoint>{{2186, 1536, 2560, 100}}));
  // e = 2186, e · 64 mod 65536 = 8832, index (8832 + 32) / 64 = 138.
  const std::int32_t d = (std::int32_t{math::trig_tables().sine[138]} * 512) >> 14;
  const std::array<float, 3> want{grid.half_width - static_cast<float>(1536 + d) / 512.0f, 100.0f / 512.0f,
                                  static_cast<float>(2560) / 512.0f - grid.half_height};
  EXPECT_EQ(grid.vertices[40].position, want);
  EXPECT_EQ(grid.dirty_vertex_ranges, (std::vector<IndexRange>{{40, 41}}));
}

TEST_F(MediaScatterTest, TheSameTimeTwiceDoesNothing) {
  TerrainGrid grid = grid_of(wobbling_map(4, 8), {{512, 256, 64}, {3, 5, 7}});
  scatter(grid, 5);
  const std::vector<TerrainVertex> after = grid.vertices;
  grid.vertices[grid.media_vertices[0].vertex].position = {9, 9, 9};
  scatter(grid, 5);
  EXPECT_EQ(grid.vertices[grid.media_vertices[0].vertex].position, (std::array<float, 3>{9, 9, 9}));
  scatter(grid, 6);
  EXPECT_NE(grid.vertices, after);  // moved on, and the stray write replaced
  EXPECT_NE(grid.vertices[grid.media_vertices[0].vertex].position, (std::array<float, 3>{9, 9, 9}));
}

TEST_F(MediaScatterTest, AGridWithoutMediaMakesNothing) {
  TerrainGrid grid = build_terrain_grid(device, wobbling_map(0, 0), 1.0f, TerrainMediaOptions{}, nullptr);
  const std::vector<TerrainVertex> before = grid.vertices;
  scatter(grid, 1);
  scatter(grid, 2);
  EXPECT_FALSE(grid.media_scatter);
  EXPECT_FALSE(grid.media_scatter_pipeline);
  EXPECT_EQ(grid.vertices, before);
}

TEST_F(MediaScatterTest, WithoutWobbleTheMediaHeightIsSetOnce) {
  TerrainGrid grid = grid_of(wobbling_map(4, 8), {});
  const std::uint32_t v = grid.media_vertices[0].vertex;
  grid.vertices[v].position[1] = 7.0f;
  scatter(grid, 1);
  for (const MediaVertex& m : grid.media_vertices) {
    EXPECT_EQ(grid.vertices[m.vertex].position[1], static_cast<float>(m.media_height) / 512.0f);
  }
  EXPECT_EQ(grid.dirty_vertex_ranges, (std::vector<IndexRange>{{v, v + 1}}));
  EXPECT_EQ(contents(grid.vertex_buffer), bytes_of(grid.vertices, grid.vertex_buffer.size()));
  grid.dirty_vertex_ranges.clear();
  grid.vertices[v].position[1] = 7.0f;
  scatter(grid, 2);
  EXPECT_TRUE(grid.dirty_vertex_ranges.empty());
  EXPECT_EQ(grid.vertices[v].position[1], 7.0f);
}

TEST_F(MediaScatterTest, ChangedVerticesCloseRangesAfterGapsOfSeven) {
  TerrainGrid grid = grid_of(wobbling_map(4, 8), {});
  grid.media_vertices = {{30, 3, 3, 900}, {10, 1, 1, 900}, {14, 2, 2, 900}};
  scatter(grid, 1);
  EXPECT_EQ(grid.dirty_vertex_ranges, (std::vector<IndexRange>{{10, 15}, {30, 31}}));
  EXPECT_EQ(contents(grid.vertex_buffer), bytes_of(grid.vertices, grid.vertex_buffer.size()));
}

TEST_F(MediaScatterTest, MidpointsInEitherOrderShareAPair) {
  TerrainGrid grid = grid_of(wobbling_map(4, 8), {});
  grid.media_vertices = {{10, 1, 1, 512}};
  MediaEndpoint a;
  a.column = 1;
  a.row = 1;
  a.media_height = 512;
  MediaEndpoint b;
  b.column = 3;
  b.row = 1;
  b.media_height = 1024;
  MediaEndpoint far;
  far.kind = 1;
  far.point = {1, 2, 3};
  grid.media_midpoints = {{a, b, 40}, {b, a, 41}, {far, a, 42}, {a, far, 0xFFFFFFFFu}};
  scatter(grid, 1);
  const MediaScatterSetup& setup = *grid.media_scatter;
  ASSERT_EQ(setup.points.size(), 2u);
  ASSERT_EQ(setup.pairs.size(), 2u);
  EXPECT_EQ(setup.pairs[1].a.kind, 0u);  // grid points before explicit ones
  EXPECT_EQ(setup.scatters, (std::vector<MediaScatterEntry>{{10, 0}, {40, 2}, {41, 2}, {42, 3}}));
  const auto& p0 = setup.positions[0];
  const auto& p1 = setup.positions[1];
  const std::array<float, 3> mid{0.5f * (p0[0] + p1[0]), 0.5f * (p0[1] + p1[1]), 0.5f * (p0[2] + p1[2])};
  EXPECT_EQ(grid.vertices[40].position, mid);
  EXPECT_EQ(grid.vertices[41].position, mid);
  EXPECT_EQ(grid.vertices[42].position,
            (std::array<float, 3>{0.5f * (1 + p0[0]), 0.5f * (2 + p0[1]), 0.5f * (3 + p0[2])}));
}

TEST_F(MediaScatterTest, TheComputePassRunsFrom256ScattersAndMatchesTheProcessor) {
  const tag::Mesh mesh = wobbling_map(4, 24);
  const MediaWobble wobble{{700, -300, 200}, {3, 5, 7}};
  TerrainGrid on_gpu = grid_of(mesh, wobble);
  TerrainGrid on_cpu = grid_of(mesh, wobble);
  ASSERT_TRUE(on_gpu.gpu_scatter_allowed);
  ASSERT_GE(on_gpu.media_vertices.size(), 256u);
  on_gpu.media_vertices.resize(256);
  on_cpu.media_vertices.resize(256);
  on_cpu.gpu_scatter_allowed = false;

  TerrainGrid short_of = grid_of(mesh, wobble);
  short_of.media_vertices.resize(255);
  scatter(short_of, 1);
  EXPECT_FALSE(short_of.media_scatter->gpu);

  for (const std::uint32_t time : {1u, 300u, 65535u}) {
    SCOPED_TRACE(time);
    scatter(on_gpu, time);
    scatter(on_cpu, time);
    ASSERT_TRUE(on_gpu.media_scatter->gpu);
    EXPECT_FALSE(on_cpu.media_scatter->gpu);
    EXPECT_EQ(on_gpu.vertices, on_cpu.vertices);
    EXPECT_EQ(bytes_of(on_gpu.occluder_records, 0), bytes_of(on_cpu.occluder_records, 0));
    EXPECT_EQ(contents(on_gpu.vertex_buffer), contents(on_cpu.vertex_buffer));
    EXPECT_EQ(contents(on_gpu.vertex_buffer), bytes_of(on_cpu.vertices, on_gpu.vertex_buffer.size()));
    EXPECT_EQ(contents(on_gpu.occluder_buffer), contents(on_cpu.occluder_buffer));
  }
  EXPECT_EQ(on_gpu.media_scatter_pipeline->pipeline.label(), "Terrain Media Scatter Pipeline");
}

}  // namespace
}  // namespace tamarack::render::testing
