// Raster operations of the water bed: city-block distance, interior mask, depth field,
// summed-area windows and the median.

#include "tamarack/view/water/bed_raster.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "water_mesh_support.hpp"

namespace tamarack::view {
namespace {

using testing::TestNoise;
using testing::water_test_at;
using testing::water_test_cell;
using testing::water_test_mesh;

std::vector<std::uint8_t> random_mask(TestNoise& noise, std::uint32_t w, std::uint32_t h, std::uint64_t density) {
  std::vector<std::uint8_t> mask(std::size_t{w} * h);
  for (auto& m : mask) m = noise.next() % density == 0 ? 1 : 0;
  return mask;
}

TEST(BedRaster, CityBlockEqualsBruteForce) {
  TestNoise noise{77};
  for (int round = 0; round < 40; ++round) {
    const auto w = static_cast<std::uint32_t>(1 + noise.next() % 12);
    const auto h = static_cast<std::uint32_t>(1 + noise.next() % 12);
    const auto mask = random_mask(noise, w, h, 3 + noise.next() % 30);
    std::vector<std::uint32_t> expected(mask.size(), kCityBlockUnset);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        for (std::uint32_t k = 0; k < mask.size(); ++k) {
          if (mask[k] == 0) continue;
          const auto d = static_cast<std::uint32_t>(std::abs(int(k % w) - int(x)) + std::abs(int(k / w) - int(y)));
          expected[y * w + x] = std::min(expected[y * w + x], d);
        }
      }
    }
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    EXPECT_EQ(city_block_distance(mask, w, h), expected);
  }
  EXPECT_TRUE(city_block_distance({}, 0, 4).empty());
}

TEST(BedRaster, InteriorMaskCases) {
  // A 5 x 4 raster whose distances are all 3, but for one pixel at 1.
  std::vector<std::uint32_t> distance(20, 3);
  distance[1 * 5 + 2] = 1;
  struct Case {
    std::uint32_t t;
    std::vector<std::uint8_t> expected;
  };
  const std::vector<Case> cases{
      {0, std::vector<std::uint8_t>(20, 1)},
      {1, {0, 0, 0, 0, 0, /**/ 0, 1, 0, 1, 0, /**/ 0, 1, 1, 1, 0, /**/ 0, 0, 0, 0, 0}},
      {2, std::vector<std::uint8_t>(20, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(interior_mask(distance, 5, 4, c.t, 0, 20), c.expected);
  }
  EXPECT_EQ(interior_mask(distance, 5, 4, 1, 6, 9), (std::vector<std::uint8_t>{1, 0, 1}));
  distance[0] = 0;
  EXPECT_EQ(interior_mask(distance, 5, 4, 0, 0, 2), (std::vector<std::uint8_t>{0, 1}));
}

TEST(BedRaster, DepthFieldInterpolatesCellDepths) {
  tag::Mesh mesh = water_test_mesh(2, 2, water_test_cell(0));
  water_test_at(mesh, 0, 0) = water_test_cell(100, 0x0800, 744);       // 644 above ground
  water_test_at(mesh, 1, 0) = water_test_cell(0, 0x1000, 322);         // 322 above
  water_test_at(mesh, 0, 1) = water_test_cell(0, 0x0100, 900);         // no media bits
  water_test_at(mesh, 1, 1) = water_test_cell(500, 0x1800, 100);       // media below ground
  const float d00 = 644.0f / 322.2f;
  const float d10 = 322.0f / 322.2f;
  const auto field = water_depth_field(mesh, 0, 0, 16, 16);
  ASSERT_EQ(field.size(), 256u);
  struct Case {
    std::size_t x, y;
    float depth;
  };
  for (const Case& c : {Case{0, 0, d00}, Case{4, 0, 0.5f * d00 + 0.5f * d10}, Case{8, 0, d10}, Case{15, 0, d10},
                        Case{0, 4, 0.5f * d00}, Case{0, 8, 0.0f}, Case{12, 12, 0.0f}, Case{2, 0, 0.75f * d00 + 0.25f * d10}}) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    EXPECT_FLOAT_EQ(field[c.y * 16 + c.x], c.depth);
  }
  // The rectangle's offset moves the sampling; a short cell list reads as dry.
  EXPECT_FLOAT_EQ(water_depth_field(mesh, 4, 0, 1, 1).at(0), 0.5f * d00 + 0.5f * d10);
  mesh.cells.resize(1);
  EXPECT_FLOAT_EQ(water_depth_field(mesh, 8, 0, 1, 1).at(0), 0.0f);
}

TEST(BedRaster, WindowCountsEqualBruteForceAlsoOutsideTheTable) {
  TestNoise noise{5};
  const std::uint32_t w = 17;
  const std::uint32_t h = 9;
  const auto mask = random_mask(noise, w, h, 2);
  const SummedAreaTable table = summed_area_table(mask, w, h);
  ASSERT_EQ(table.sums.size(), 18u * 10u);
  for (int round = 0; round < 300; ++round) {
    const std::int64_t x0 = static_cast<std::int64_t>(noise.next() % 30) - 6;
    const std::int64_t y0 = static_cast<std::int64_t>(noise.next() % 20) - 6;
    const std::int64_t x1 = x0 + static_cast<std::int64_t>(noise.next() % 25);
    const std::int64_t y1 = y0 + static_cast<std::int64_t>(noise.next() % 15);
    std::uint32_t expected = 0;
    for (std::int64_t y = std::max<std::int64_t>(y0, 0); y < std::min<std::int64_t>(y1, h); ++y) {
      for (std::int64_t x = std::max<std::int64_t>(x0, 0); x < std::min<std::int64_t>(x1, w); ++x) expected += mask[y * w + x];
    }
    EXPECT_EQ(window_count(table, x0, y0, x1, y1), expected) << x0 << "," << y0 << " " << x1 << "," << y1;
  }
}

TEST(BedRaster, InterpolatedMedianCases) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> values;
    float median;
  };
  for (const Case& c : std::vector<Case>{{{}, 0.0f},
                                         {{7.5f}, 7.5f},
                                         {{1, 2, 3, 4}, 2.5f},
                                         {{3, 1, 2}, 2.0f},
                                         {{nan, 1, 2}, 2.0f},
                                         {{-nan, 1, 2}, 1.0f},
                                         {{5, -1, 5, 5}, 5.0f}}) {
    EXPECT_EQ(interpolated_median(c.values), c.median) << ::testing::PrintToString(c.values);
  }
}

}  // namespace
}  // namespace tamarack::view
