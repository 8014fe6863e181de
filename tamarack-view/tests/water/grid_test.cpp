// The water grid, shore bytes and the two distance transforms.

#include "tamarack/view/water/grid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "water_mesh_support.hpp"

namespace tamarack::view {
namespace {

using testing::TestNoise;
using testing::water_test_at;
using testing::water_test_cell;
using testing::water_test_mesh;

constexpr std::uint16_t kWater = 0x0100;

const WaterGridVertex& vertex(const WaterGrid& grid, std::uint32_t i, std::uint32_t j) {
  return grid.vertices.at(std::size_t{j} * grid.columns + i);
}

TEST(WaterGrid, DryMapHasNoWaterAndZeroShoreBytes) {
  tag::Mesh mesh = water_test_mesh(4, 3, water_test_cell(1024));
  water_test_at(mesh, 1, 1) = water_test_cell(-512);
  const WaterGrid grid = build_water_grid(mesh, 0);
  ASSERT_EQ(grid.columns, 5u);
  ASSERT_EQ(grid.rows, 4u);
  ASSERT_EQ(grid.vertices.size(), 20u);
  for (const WaterGridVertex& v : grid.vertices) {
    EXPECT_EQ(v.wet, 0.0f);
    EXPECT_EQ(v.coverage, 0.0f);
    EXPECT_EQ(v.water, v.floor);
  }
  EXPECT_EQ(vertex(grid, 1, 1).floor, -1.0f);
  EXPECT_EQ(vertex(grid, 0, 0).floor, 2.0f);
  const auto bytes = build_shore_distance_map(grid.vertices, grid.vertices.size(), grid.columns, grid.rows, mesh);
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(20, 0));
}

TEST(WaterGrid, EmptyMapGivesEmptyGrid) {
  const WaterGrid grid = build_water_grid(water_test_mesh(0, 5), 0);
  EXPECT_EQ(grid.columns, 0u);
  EXPECT_EQ(grid.rows, 0u);
  EXPECT_TRUE(grid.vertices.empty());
}

TEST(WaterGrid, CoverageFallsWithDistanceFromASingleWaterCell) {
  tag::Mesh mesh = water_test_mesh(7, 7, water_test_cell(100));
  water_test_at(mesh, 3, 3) = water_test_cell(0, kWater, 1536);
  const WaterGrid grid = build_water_grid(mesh, 0);
  struct Case {
    std::uint32_t i, j;
    float wet, coverage;
  };
  const float diagonal = (1.0f - 0.5f * std::sqrt(2.0f)) * 0.9f;
  for (const Case& c : {Case{3, 3, 1.0f, 1.0f}, Case{4, 3, 1.0f, 0.45f}, Case{3, 2, 1.0f, 0.45f},
                        Case{4, 4, 1.0f, diagonal}, Case{5, 3, 1.0f, 0.0f}, Case{5, 5, 1.0f, 0.0f},
                        Case{6, 3, 0.0f, 0.0f}, Case{0, 0, 0.0f, 0.0f}}) {
    SCOPED_TRACE(::testing::Message() << c.i << "," << c.j);
    const WaterGridVertex& v = vertex(grid, c.i, c.j);
    EXPECT_EQ(v.wet, c.wet);
    EXPECT_FLOAT_EQ(v.coverage, c.coverage);
    EXPECT_EQ(v.water, c.wet != 0.0f ? 3.0f : v.floor);
  }
  EXPECT_NEAR(vertex(grid, 4, 4).coverage, 0.264f, 0.001f);
}

TEST(WaterGrid, NearVertexTakesHighestWaterAndLastRowRepeats) {
  tag::Mesh mesh = water_test_mesh(4, 4, water_test_cell(0));
  water_test_at(mesh, 0, 0) = water_test_cell(0, kWater, 512);
  water_test_at(mesh, 2, 0) = water_test_cell(0, kWater, 2048);
  water_test_at(mesh, 3, 3) = water_test_cell(-1024, kWater, 256);
  const WaterGrid grid = build_water_grid(mesh, 0);
  EXPECT_EQ(vertex(grid, 1, 0).water, 4.0f);
  EXPECT_FLOAT_EQ(vertex(grid, 1, 0).coverage, 0.45f);
  // Vertices past the last cell read the last cell.
  EXPECT_EQ(vertex(grid, 4, 4), vertex(grid, 3, 3));
  EXPECT_EQ(vertex(grid, 4, 4), (WaterGridVertex{-2.0f, 0.5f, 1.0f, 1.0f}));
  EXPECT_EQ(vertex(grid, 4, 3), vertex(grid, 3, 3));
}

TEST(WaterGrid, OptionBit28SkipsWaterCellsWithMedia) {
  tag::Mesh mesh = water_test_mesh(3, 3, water_test_cell(0));
  water_test_at(mesh, 1, 1) = water_test_cell(0, kWater, 512, 2);
  EXPECT_EQ(vertex(build_water_grid(mesh, 0), 1, 1).wet, 1.0f);
  EXPECT_EQ(vertex(build_water_grid(mesh, kWaterGridSkipMediaCells), 1, 1).wet, 0.0f);
  EXPECT_EQ(vertex(build_water_grid(mesh, kWaterGridSkipMediaCells), 0, 0).wet, 0.0f);
}

TEST(WaterGrid, ShoreBytesAcrossAStraightShore) {
  // Columns 0..9 water, 10..19 land: the shore lies between vertex columns 10 and 11.
  tag::Mesh mesh = water_test_mesh(20, 2, water_test_cell(0));
  for (std::uint32_t j = 0; j < 2; ++j) {
    for (std::uint32_t i = 0; i < 10; ++i) water_test_at(mesh, i, j) = water_test_cell(0, kWater, 512);
  }
  const WaterGrid grid = build_water_grid(mesh, 0);
  const auto bytes = build_shore_distance_map(grid.vertices, grid.vertices.size(), grid.columns, grid.rows, mesh);
  // Vertices 0..11 are wet (10 and 11 lie within the 5 x 5 reach of the last water column).
  struct Case {
    std::uint32_t column;
    std::uint8_t byte;
  };
  for (const Case& c : {Case{11, 143}, Case{12, 112}, Case{13, 96}, Case{10, 159}, Case{0, 255}, Case{20, 0}}) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(bytes.at(c.column), c.byte);
  }
}

TEST(WaterGrid, MediaCellsMakeTheirFourVerticesWet) {
  tag::Mesh mesh = water_test_mesh(5, 5, water_test_cell(0));
  water_test_at(mesh, 2, 2) = water_test_cell(0, 0, 0, 0);
  const WaterGrid grid = build_water_grid(mesh, 0);
  const auto bytes = build_shore_distance_map(grid.vertices, grid.vertices.size(), grid.columns, grid.rows, mesh);
  for (const std::size_t k : {2u * 6 + 2, 2u * 6 + 3, 3u * 6 + 2, 3u * 6 + 3}) EXPECT_EQ(bytes[k], 143) << k;
  EXPECT_EQ(bytes[2 * 6 + 1], 112);
  EXPECT_EQ(bytes[1 * 6 + 1], 106);  // a diagonal step: s = -4/3
}

// The 3-4 chamfer distance between two points is 4 per diagonal and 3 per straight step.
std::vector<std::uint32_t> brute_chamfer(const std::vector<std::uint8_t>& mask, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint32_t> out(mask.size(), 0x3FFFFFFF);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (std::uint32_t sy = 0; sy < h; ++sy) {
        for (std::uint32_t sx = 0; sx < w; ++sx) {
          if (mask[sy * w + sx] == 0) continue;
          const std::uint32_t dx = static_cast<std::uint32_t>(std::abs(static_cast<int>(x) - static_cast<int>(sx)));
          const std::uint32_t dy = static_cast<std::uint32_t>(std::abs(static_cast<int>(y) - static_cast<int>(sy)));
          const std::uint32_t d = 4 * std::min(dx, dy) + 3 * (std::max(dx, dy) - std::min(dx, dy));
          out[y * w + x] = std::min(out[y * w + x], d);
        }
      }
    }
  }
  return out;
}

std::vector<double> brute_squared(const std::vector<std::uint8_t>& mask, std::uint32_t w, std::uint32_t h) {
  std::vector<double> out(mask.size(), 1e20);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (std::uint32_t sy = 0; sy < h; ++sy) {
        for (std::uint32_t sx = 0; sx < w; ++sx) {
          if (mask[sy * w + sx] == 0) continue;
          const double dx = double(x) - double(sx);
          const double dy = double(y) - double(sy);
          out[y * w + x] = std::min(out[y * w + x], dx * dx + dy * dy);
        }
      }
    }
  }
  return out;
}

TEST(WaterFetchTexels, CoverageCodesFromTheChamferDistanceToTheOtherKind) {
  // A 10 × 1 dry map whose first cell has a media index: its four vertices are covered.
  tag::Mesh mesh = water_test_mesh(10, 1, water_test_cell(0));
  water_test_at(mesh, 0, 0) = water_test_cell(0, 0, 0, 3);
  const WaterGrid grid = build_water_grid(mesh, 0);
  const auto texels = initial_fetch_texels(grid.vertices, grid.columns, grid.rows, mesh);
  ASSERT_EQ(texels.size(), 11u * 2 * 4);
  struct Case {
    std::uint32_t i, j;
    std::uint8_t code;
  };
  for (const Case& c : {Case{0, 0, 159}, Case{1, 1, 143}, Case{2, 0, 112}, Case{5, 1, 64}, Case{9, 0, 0},
                        Case{10, 1, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.i << "," << c.j);
    const std::size_t at = (std::size_t{c.j} * 11 + c.i) * 4;
    EXPECT_EQ(texels[at], 255);
    EXPECT_EQ(texels[at + 1], c.code);
    EXPECT_EQ(texels[at + 2], 0);
    EXPECT_EQ(texels[at + 3], 255);
  }
  // Wet vertices count as covered; with no uncovered vertex the code saturates.
  const tag::Mesh wet = water_test_mesh(2, 2, water_test_cell(0, kWater, 512));
  const WaterGrid pond = build_water_grid(wet, 0);
  const auto all = initial_fetch_texels(pond.vertices, pond.columns, pond.rows, wet);
  for (std::size_t v = 0; v < 9; ++v) EXPECT_EQ(all[v * 4 + 1], 255);
}

TEST(DistanceTransform, ChamferStepsFromOneSeed) {
  std::vector<std::uint8_t> mask(25, 0);
  mask[2 * 5 + 2] = 1;
  const ChamferGrid d = chamfer_distance(mask, 5, 5);
  EXPECT_EQ(d[2 * 5 + 3], 3u);
  EXPECT_EQ(d[3 * 5 + 3], 4u);
  EXPECT_EQ(d[4 * 5 + 3], 7u);
  EXPECT_EQ(d[0], 8u);
  EXPECT_EQ(chamfer_distance(std::vector<std::uint8_t>(6, 0), 3, 2), ChamferGrid(6, 0x3FFFFFFF));
}

TEST(DistanceTransform, BothTransformsEqualBruteForceOnRandomMasks) {
  TestNoise noise{0x1234567};
  for (int round = 0; round < 40; ++round) {
    const auto w = static_cast<std::uint32_t>(1 + noise.next() % 13);
    const auto h = static_cast<std::uint32_t>(1 + noise.next() % 11);
    const std::uint64_t density = 2 + noise.next() % 12;
    std::vector<std::uint8_t> mask(std::size_t{w} * h);
    for (auto& m : mask) m = noise.next() % density == 0 ? 1 : 0;
    SCOPED_TRACE(::testing::Message() << "round " << round << " " << w << "x" << h);
    EXPECT_EQ(chamfer_distance(mask, w, h), brute_chamfer(mask, w, h));
    EXPECT_EQ(squared_distance_transform(mask, w, h), brute_squared(mask, w, h));
  }
}

TEST(DistanceTransform, SquaredFromCornerSeedAndWithoutSeeds) {
  std::vector<std::uint8_t> mask(6 * 4, 0);
  mask[0] = 7;  // any non-zero byte is a seed
  const SquaredDistanceGrid d = squared_distance_transform(mask, 6, 4);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 6; ++x) EXPECT_EQ(d[y * 6 + x], double(x * x + y * y));
  }
  const std::vector<std::uint8_t> none(12, 0);
  for (const double v : squared_distance_transform(none, 4, 3)) EXPECT_NEAR(v, 1e20, 1e6);
  EXPECT_EQ(squared_distance_transform_f32(none, 4, 3), std::vector<float>(12, 1e12f));
  const auto f32 = squared_distance_transform_f32(mask, 6, 4);
  EXPECT_EQ(f32[3 * 6 + 5], 34.0f);
  EXPECT_TRUE(squared_distance_transform(none, 0, 3).empty());
  EXPECT_TRUE(squared_distance_transform(none, 3, 0).empty());
}

TEST(DistanceTransformDeathTest, ShortMaskStops) {
  const std::vector<std::uint8_t> mask(5, 0);
  EXPECT_DEATH(chamfer_distance(mask, 3, 2), "mask shorter");
  EXPECT_DEATH(squared_distance_transform(mask, 3, 2), "mask shorter");
}

}  // namespace
}  // namespace tamarack::view
