#include "tamarack/sim/terrain_height.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tamarack::sim {
namespace {

// A 4 x 4 vertex grid (stride 4) with its heights in two lists, and the same grid as mesh cells.
struct Grid {
  static constexpr std::int32_t kSize = 4;
  std::vector<HeightPair> heights = std::vector<HeightPair>(kSize * kSize);
  std::vector<std::uint16_t> flags = std::vector<std::uint16_t>(kSize * kSize);

  void set(int column, int row, std::int16_t lower, std::int16_t upper = 0, std::uint16_t flag = 0) {
    heights[column + row * kSize] = {lower, upper};
    flags[column + row * kSize] = flag;
  }
  std::int32_t at(std::int32_t x, std::int32_t y, HeightKind kind = HeightKind::Ground) const {
    return interpolate_surface_height(kSize, kSize, x, y, kind, kSize, heights, flags);
  }
  std::vector<TerrainMeshCell> mesh_cells() const {
    std::vector<TerrainMeshCell> cells;
    for (std::size_t i = 0; i < heights.size(); ++i) cells.push_back({heights[i].lower, heights[i].upper, flags[i]});
    return cells;
  }
};

// Heights of the plane 10 per column and 100 per row.
Grid plane() {
  Grid g;
  for (int r = 0; r < Grid::kSize; ++r) {
    for (int c = 0; c < Grid::kSize; ++c) g.set(c, r, static_cast<std::int16_t>(10 * c + 100 * r));
  }
  return g;
}

TEST(TerrainHeight, VerticesAndPlanePoints) {
  const Grid g = plane();
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(g.at(512 * c, 512 * r), 10 * c + 100 * r) << c << ", " << r;
  }
  struct Case {
    std::int32_t x, y, expected;
  };
  const Case cases[] = {
      {256, 256, 55},      {100, 400, 80},      {400, 100, 27},  // even cell, both triangles
      {768, 256, 65},      {600, 50, 21},       {1000, 500, 117},  // odd cell, both triangles
      // Outside the grid the cell is clamped but the offsets still come from the coordinate.
      {-5000, 256, 52},    {256, -1, 104},      {9999, 9999, 330},
  };
  for (const auto& c : cases) EXPECT_EQ(g.at(c.x, c.y), c.expected) << c.x << ", " << c.y;
}

TEST(TerrainHeight, DiagonalsIgnoreTheOtherCorners) {
  Grid g;
  // Even cell (0, 0): diagonal from (0, 0) to (1, 1).
  g.set(0, 0, 0);
  g.set(1, 1, 512);
  g.set(1, 0, 3000);
  g.set(0, 1, -3000);
  // Odd cell (1, 0): diagonal from (2, 0) to (1, 1).
  g.set(2, 0, 1024);
  g.set(2, 1, 7000);
  for (const std::int32_t f : {1, 128, 300, 511}) {
    EXPECT_EQ(g.at(f, f), f) << f;
    EXPECT_EQ(g.at(512 + 512 - f, f), 1024 + ((512 - 1024) * f >> 9)) << f;
  }
}

TEST(TerrainHeight, VoidVertexAtThePointsCell) {
  Grid g = plane();
  g.set(1, 1, 110, 0, kVoidVertexFlag);
  EXPECT_EQ(g.at(512 + 300, 512 + 10), kVoidHeight);
  // The void vertex is only a corner of the neighbouring cell's triangle: heights interpolate.
  EXPECT_EQ(g.at(500, 500), 107);
  EXPECT_EQ(g.at(500, 500), plane().at(500, 500));
}

TEST(TerrainHeight, KindsChooseTheWord) {
  Grid g;
  g.set(0, 0, 10, 90, 0x0800);
  g.set(1, 0, 10, 90, 0x1000);
  g.set(2, 0, 10, 90, 0);
  struct Case {
    std::int32_t x;
    HeightKind kind;
    std::int32_t expected;
  };
  const Case cases[] = {
      {0, HeightKind::Surface, 90},    {512, HeightKind::Surface, 90}, {1024, HeightKind::Surface, 10},
      {0, HeightKind::Ground, 10},     {512, HeightKind::Ground, 10},  {1024, HeightKind::Upper, 90},
  };
  for (const auto& c : cases) EXPECT_EQ(g.at(c.x, 0, c.kind), c.expected) << c.x;
}

TEST(TerrainHeight, EmptyGridsAndShortLists) {
  const Grid g = plane();
  EXPECT_EQ(interpolate_surface_height(0, 4, 600, 600, HeightKind::Ground, 4, g.heights, g.flags), 0);
  EXPECT_EQ(interpolate_surface_height(4, 0, 600, 600, HeightKind::Ground, 4, g.heights, g.flags), 0);
  // Vertices past the lists read height 0 and no flags.
  EXPECT_EQ(interpolate_surface_height(4, 4, 512, 512, HeightKind::Ground, 4, {}, {}), 0);
  // Vertex (1, 1) is past the two heights given: 10 + ((0 - 10) * 256 + (0 - 10) * 100) >> 9.
  EXPECT_EQ(interpolate_surface_height(4, 4, 256, 100, HeightKind::Ground, 4, std::span(g.heights).first(2), {}), 3);
}

TEST(TerrainHeight, MeshCellsGiveTheSameHeights) {
  Grid g = plane();
  g.set(2, 2, 300, 900, 0x1800);
  g.set(3, 1, 0, 0, kVoidVertexFlag);
  const auto cells = g.mesh_cells();
  for (std::int32_t y = -700; y < 2600; y += 97) {
    for (std::int32_t x = -700; x < 2600; x += 89) {
      for (const auto kind : {HeightKind::Surface, HeightKind::Ground, HeightKind::Upper}) {
        EXPECT_EQ(interpolate_mesh_height(4, 4, x, y, kind, 4, cells), g.at(x, y, kind)) << x << ", " << y;
      }
    }
  }
}

HeightGrid two_by_two() {
  HeightGrid grid;
  grid.width = 2;
  grid.height = 2;
  grid.entries = {{100 * 128, 0, 0}, {200 * 128, 0, 0}, {300 * 128, 0, 0}, {400 * 128, 900 * 128, 0x1000}};
  return grid;
}

TEST(HeightGridAt, CentredOnTheOriginWithXRunningBackwards) {
  const HeightGrid grid = two_by_two();
  // (width × 32768, -height × 32768) is vertex (0, 0); the origin is vertex (1, 1).
  EXPECT_EQ(height_grid_at(grid, 65536, -65536, HeightKind::Ground), 100 * 128);
  EXPECT_EQ(height_grid_at(grid, 0, -65536, HeightKind::Ground), 200 * 128);
  EXPECT_EQ(height_grid_at(grid, 65536, 0, HeightKind::Ground), 300 * 128);
  EXPECT_EQ(height_grid_at(grid, 0, 0, HeightKind::Ground), 400 * 128);
  EXPECT_EQ(height_grid_at(grid, 0, 0, HeightKind::Surface), 900 * 128);
  // Half a cell along x from vertex (0, 0): halfway between 100 and 200.
  EXPECT_EQ(height_grid_at(grid, 32768, -65536, HeightKind::Ground), 150 * 128);
  // A scale of 2.0 halves the grid coordinates.
  HeightGrid doubled = grid;
  doubled.scale = 0x20000;
  EXPECT_EQ(height_grid_at(doubled, -65536, 65536, HeightKind::Ground), 400 * 128);
}

TEST(HeightGridAt, VoidAndEmptyGrids) {
  HeightGrid grid = two_by_two();
  grid.entries[0].flags = kVoidVertexFlag;
  EXPECT_EQ(height_grid_at(grid, 60000, -60000, HeightKind::Ground), static_cast<std::int32_t>(0xFFF80000));
  EXPECT_EQ(height_grid_at(HeightGrid{}, 0, 0, HeightKind::Ground), 0);
}

TEST(HeightGridAtDeathTest, ZeroScaleIsABrokenInvariant) {
  HeightGrid grid = two_by_two();
  grid.scale = 0;
  EXPECT_DEATH(height_grid_at(grid, 0, 0, HeightKind::Ground), "height grid with a zero scale");
}

TEST(BuildHeightGrid, ScalesTheMeshCells) {
  const std::vector<std::array<std::uint16_t, 6>> cells = {{0xFFFF, 1, 0x4000, 2, 7, 3}, {5, 0, 0x1800, 0, 0x8000, 0}};
  const HeightGrid grid = build_height_grid({3, 1, cells});
  EXPECT_EQ(grid.width, 3u);
  EXPECT_EQ(grid.height, 1u);
  EXPECT_EQ(grid.scale, 0x10000);
  EXPECT_EQ(grid.entries, (std::vector<HeightGridEntry>{{-128, 7 * 128, 0x4000}, {640, -32768 * 128, 0x1800}, {0, 0, 0}}));
}

TEST(TrigTable, IsTheOneTableWithAxisRows) {
  EXPECT_EQ(&trig_table(), &math::trig_tables());
  const auto& t = trig_table();
  EXPECT_EQ(t.sine[trig_index(0x4000)], 16384);
  EXPECT_EQ(t.cosine[trig_index(0x8000)], -16384);
  EXPECT_EQ(t.tangent[trig_index(0x4000)], INT32_MIN);
  struct Case {
    std::uint16_t angle;
    std::size_t index;
  };
  const Case cases[] = {{0, 0}, {0x1F, 0}, {0x20, 1}, {0x3FDF, 255}, {0x3FE0, 256}, {0xFFDF, 1023}, {0xFFE0, 0}};
  for (const auto& c : cases) EXPECT_EQ(trig_index(c.angle), c.index) << c.angle;
}

TEST(HemisphereDirections, RingsFromThePole) {
  const auto& d = hemisphere_directions();
  EXPECT_EQ(d[0], (HemisphereDirection{0, 0, 16384}));
  EXPECT_EQ(d[1], (HemisphereDirection{1706, 0, 16295}));
  EXPECT_EQ(d[2], (HemisphereDirection{1066, 1331, 16295}));
  EXPECT_EQ(d[3], (HemisphereDirection{-384, 1662, 16295}));
  EXPECT_EQ(d[253], (HemisphereDirection{-1301, -13215, 9598}));
  EXPECT_EQ(d[255], (HemisphereDirection{2109, -13110, 9598}));
  // Rings of 1, 7, 13, 19, 25, 30, 36, 41 and 45 points, then the first 39 of 49.
  const int ring_starts[] = {0, 1, 8, 21, 40, 65, 95, 131, 172, 217};
  for (std::size_t r = 1; r < std::size(ring_starts); ++r) {
    EXPECT_NE(d[ring_starts[r]].z, d[ring_starts[r] - 1].z) << r;
    EXPECT_EQ(d[ring_starts[r]].y, 0) << r;
  }
  for (const auto& v : d) {
    const double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    EXPECT_NEAR(length, 16384.0, 164.0);
  }
}

}  // namespace
}  // namespace tamarack::sim
