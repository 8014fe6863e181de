// The water's geometry: the hash that decides a plain grid's partition, which triangles touch the
// water, the three runs of the full grid and the detail-near list, the ranges each draw takes, and
// the rebuild on lavapipe (in place when nothing that decides it changed).

#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "tamarack/render/water/geometry.hpp"
#include "tamarack/render/water/resources.hpp"
#include "water_defaults.hpp"
#include "water_pond.hpp"

namespace tamarack::render::gpu::testing {
namespace {

using render::testing::default_water;
using render::testing::pond_mesh;
using water::WaterShading;

TEST(WaterGeometryHash, FnvOverSizeMediaWordAndTheDecidingCellBits) {
  tag::Mesh mesh;
  mesh.cell_width = 1;
  mesh.cell_height = 1;
  mesh.cells.resize(1);
  mesh.cells[0].values[2] = 0x1f00 | 0x00ff;  // only 0x1900 counts
  mesh.cells[0].values[5] = 0x0002;
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint64_t v : {std::uint64_t{1}, std::uint64_t{1}, std::uint64_t{0x10000000}, std::uint64_t{0x21900}}) {
    h = (h ^ v) * 0x100000001b3ull;
  }
  EXPECT_EQ(water::water_geometry_hash(mesh, 0x10000000), h);
  tag::Mesh other = mesh;
  other.cells[0].values[2] = 0x1900;  // bits outside 0x1900 do not matter
  EXPECT_EQ(water::water_geometry_hash(other, 0x10000000), h);
  other.cells[0].values[0] = 999;  // nor the heights
  EXPECT_EQ(water::water_geometry_hash(other, 0x10000000), h);
  other.cells[0].values[2] = 0x0900;
  EXPECT_NE(water::water_geometry_hash(other, 0x10000000), h);
  EXPECT_NE(water::water_geometry_hash(mesh, 0), h);
}

// A 3 × 3-vertex floor wet only at its bottom-right vertex; vertices on the grid points and halfway.
struct TouchFixture {
  std::vector<view::WaterGridVertex> floor = std::vector<view::WaterGridVertex>(9);
  std::vector<TerrainVertex> vertices;
  TouchFixture() {
    floor[8].wet = 1.0f;
    const auto at = [](float u, float v) { return TerrainVertex{{}, {u, v}, 0}; };
    vertices = {at(0.0f, 0.0f), at(0.5f, 0.0f), at(0.0f, 0.5f), at(0.5f, 0.5f), at(0.75f, 0.75f), at(1.0f, 1.0f),
                at(0.74f, 0.5f), at(0.8f, 0.5f)};
  }
};

TEST(WaterTriangleTouch, FloorTexelsAroundEachVertexsHalfStep) {
  const TouchFixture f;
  struct Case {
    std::array<std::uint32_t, 3> triangle;
    bool touches;
  };
  const Case cases[] = {
      {{0, 1, 2}, false},
      {{0, 1, 3}, false},
      {{0, 1, 4}, true},    // (1.5, 1.5): its four texels include (2, 2)
      {{0, 1, 5}, true},
      {{0, 1, 6}, false},   // 0.74 · 2 = 1.48 rounds to the half step 1.5 along x only: (1..2, 1)
      {{0, 1, 99}, false},  // a vertex past the list is skipped
      {{99, 5, 98}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(water::triangle_touches_water(c.triangle, f.vertices, 3, 3, f.floor), c.touches)
        << c.triangle[0] << " " << c.triangle[1] << " " << c.triangle[2];
  }
  EXPECT_FALSE(water::triangle_touches_water({5, 5, 5}, f.vertices, 0, 3, f.floor));
}

TEST(WaterTrianglePartition, MediaThenNearThenFarInOrder) {
  const TouchFixture f;
  const std::vector<GridTriangle> triangles{
      {{0, 1, 2}, false}, {{0, 1, 5}, false}, {{2, 3, 0}, true}, {{1, 2, 3}, false}, {{5, 4, 3}, false},
      {{3, 4, 5}, true}};
  const auto p = water::partition_water_triangles(triangles, f.vertices, 3, 3, f.floor);
  EXPECT_EQ(p.indices, (std::vector<std::uint32_t>{2, 3, 0, 3, 4, 5, 0, 1, 5, 5, 4, 3, 0, 1, 2, 1, 2, 3}));
  EXPECT_EQ(p.media_end, 6u);
  EXPECT_EQ(p.near_end, 12u);

  // The detail-near list: the media count as it is, then the touching triangles of the rest.
  const std::vector<std::uint32_t> indices{2, 3, 0, 0, 1, 2, 0, 1, 5, 1, 2, 3, 5, 4, 3, 7, 7, 7};
  const auto near = water::detail_near_water_indices(indices, 15, 3, f.vertices, 3, 3, f.floor);
  EXPECT_EQ(near.indices, (std::vector<std::uint32_t>{2, 3, 0, 0, 1, 5, 5, 4, 3}));
  EXPECT_EQ(near.media_end, 3u);
  // Counts past the array are cut to it.
  const auto cut = water::detail_near_water_indices(std::span(indices).first(4), 99, 99, f.vertices, 3, 3, f.floor);
  EXPECT_EQ(cut.indices, (std::vector<std::uint32_t>{2, 3, 0, 0}));
  EXPECT_EQ(cut.media_end, 4u);
}

TEST(WaterDrawRanges, FullGridThenDetailNearThenTheTerrainsOwn) {
  TerrainGrid grid;
  grid.media_index_count = 30;
  grid.index_count = 90;
  water::WaterGeometry g;
  struct Expect {
    const Buffer* buffer;
    std::uint32_t first, end;
  };
  const auto check = [](const water::WaterIndexRange& r, const Expect& e) {
    EXPECT_EQ(r.buffer, e.buffer);
    EXPECT_EQ(r.first, e.first);
    EXPECT_EQ(r.end, e.end);
  };
  auto r = water::water_draw_ranges(g, grid);
  check(r.bed_media, {&grid.index_buffer, 0, 30});
  check(r.bed_dry, {&grid.index_buffer, 30, 90});
  check(r.dry_terrain, {&grid.index_buffer, 30, 90});
  check(r.near_water, {&grid.index_buffer, 0, 90});

  g.detail_near = Buffer{};
  g.near_media_count = 30;
  g.near_total = 51;
  r = water::water_draw_ranges(g, grid);
  check(r.bed_media, {&grid.index_buffer, 0, 30});
  check(r.bed_dry, {&*g.detail_near, 30, 51});
  check(r.dry_terrain, {&grid.index_buffer, 30, 90});
  check(r.near_water, {&*g.detail_near, 0, 51});

  g.full_grid = Buffer{};
  g.media_end = 12;
  g.near_end = 27;
  g.full_total = 60;
  r = water::water_draw_ranges(g, grid);
  check(r.bed_media, {&*g.full_grid, 0, 12});
  check(r.bed_dry, {&*g.full_grid, 12, 27});
  check(r.dry_terrain, {&*g.full_grid, 12, 60});
  check(r.near_water, {&*g.full_grid, 0, 27});
}

class WaterGeometryBuild : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    scene = create_terrain_pipelines(device, queue, {TextureFormat::Rgba8Unorm, TextureFormat::Depth32Float});
  }
  TerrainPipelines scene;
};

TEST_F(WaterGeometryBuild, PlainGridPartitionedOnceAndRewrittenInPlace) {
  tag::Mesh mesh = pond_mesh(16, 12, 6, 10, 5, 7);
  const TerrainGrid grid = build_terrain_grid(device, mesh, 1.0f, {}, nullptr);
  ASSERT_GT(grid.media_index_count, 0u);
  WaterShading s = water::create_water_resources(device, queue, scene, mesh, {}, default_water(),
                                                 TextureFormat::Rgba8Unorm, nullptr);
  water::rebuild_water_geometry(s, device, queue, mesh, grid);
  const water::WaterGeometry& g = s.geometry;
  ASSERT_TRUE(g.full_grid && g.lowered_terrain);
  EXPECT_FALSE(g.detail_near.has_value());
  EXPECT_TRUE(g.full_grid_valid);
  EXPECT_EQ(g.hash, water::water_geometry_hash(mesh, 0));
  const auto triangles = build_grid_triangles(mesh, nullptr);
  EXPECT_EQ(g.media_end, grid.media_index_count);
  EXPECT_GT(g.near_end, g.media_end);
  EXPECT_LT(g.near_end, g.full_total);
  EXPECT_EQ(g.full_total, 3 * triangles.size());
  EXPECT_EQ(g.full_grid->label(), "Water Full Grid Indices");
  EXPECT_EQ(g.full_grid->size(), 4u * g.full_total);
  EXPECT_EQ(g.full_grid->usage(), BufferUsage::Index | BufferUsage::CopyDst);
  EXPECT_EQ(g.lowered_terrain->label(), "Water Lowered Terrain");
  EXPECT_EQ(g.lowered_bytes, 24u * grid.vertices.size());
  EXPECT_EQ(g.lowered_terrain->usage(), BufferUsage::Vertex | BufferUsage::CopyDst);

  // Nothing that decides the partition changed: the same buffers, written again.
  const Buffer full = *g.full_grid;
  const Buffer lowered = *g.lowered_terrain;
  mesh.cells[0].values[0] = 700;
  water::rebuild_water_geometry(s, device, queue, mesh, grid);
  EXPECT_EQ(*g.full_grid, full);
  EXPECT_EQ(*g.lowered_terrain, lowered);

  // A cell turned to water: partitioned again, into the same (large enough) index buffer.
  mesh.cells[0].values[2] = render::testing::kPondFlags;
  water::rebuild_water_geometry(s, device, queue, mesh, grid);
  EXPECT_NE(g.hash, water::water_geometry_hash(pond_mesh(16, 12, 6, 10, 5, 7), 0));
  EXPECT_EQ(*g.full_grid, full);

  // The first game's path without triangles drops the full grid.
  water::build_water_full_grid(s, device, queue, mesh, grid.vertices, std::nullopt);
  EXPECT_FALSE(g.full_grid.has_value());
  EXPECT_FALSE(g.full_grid_valid);
  EXPECT_EQ(*g.lowered_terrain, lowered);  // same size: rewritten in place

  // An empty vertex list gets a 4-byte buffer.
  water::upload_water_lowered_terrain(s, device, queue, {});
  EXPECT_EQ(g.lowered_terrain->size(), 4u);
  EXPECT_EQ(g.lowered_bytes, 0u);
}

}  // namespace
}  // namespace tamarack::render::gpu::testing
