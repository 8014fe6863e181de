#include "tamarack/sim/curve_sampling.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tamarack::sim {
namespace {

struct SegmentCase {
  const char* name;
  WorldPoint from;
  WorldPoint to;
  std::vector<WorldPoint> points;
};

TEST(SampleSegment, PointsEvery128UnitsFromTheStart) {
  const std::vector<SegmentCase> cases = {
      {"127 units: none", {0, 0, 0}, {127, 0, 0}, {}},
      {"zero length: none", {5, 5, 5}, {5, 5, 5}, {}},
      {"128 units: the start", {0, 0, 0}, {128, 0, 0}, {{0, 0, 0}}},
      {"rounded up to 128", {0, 0, 0}, {127, 12, 0}, {{0, 0, 0}}},
      {"300 units: two", {0, 0, 0}, {300, 0, 0}, {{0, 0, 0}, {150, 0, 0}}},
      {"256 along x", {0, 0, 0}, {256, 0, 0}, {{0, 0, 0}, {128, 0, 0}}},
      {"backwards", {256, 10, -4}, {0, 10, -4}, {{256, 10, -4}, {128, 10, -4}}},
      {"negative steps shift down", {0, 0, 0}, {-400, 0, 0}, {{0, 0, 0}, {-134, 0, 0}, {-267, 0, 0}}},
      {"diagonal in three axes", {100, 200, 300}, {356, 456, 556},
       {{100, 200, 300}, {185, 285, 385}, {270, 370, 470}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sample_segment(c.from, c.to), c.points) << c.name;
  }
}

TEST(SampleSegment, FarApartAxesGive255PointsWithAWrappedStep) {
  // 40000 × 65536 wraps negative in 32 bits, so the samples run the other way: the result the
  // engine has always produced for such segments.
  const auto points = sample_segment({0, 0, 0}, {40000, 0, 0});
  ASSERT_EQ(points.size(), 255u);
  EXPECT_EQ(points[0], (WorldPoint{0, 0, 0}));
  EXPECT_EQ(points[1], (WorldPoint{-101, 0, 0}));
  EXPECT_EQ(sample_segment({0, 0, 0}, {0, 0, -32768}).size(), 255u);
  EXPECT_EQ(sample_segment({0, 0, 0}, {0, 32766, 0}).size(), 255u);  // 32766 / 128 rounds down too
}

struct BezierCase {
  const char* name;
  std::int16_t t;
  std::int32_t p0, p1, p2, p3;
  std::int32_t expected;
};

TEST(CubicBezierPoint, HornerFormWithShiftsAfterEachProduct) {
  const std::vector<BezierCase> cases = {
      {"start", 0, 17, -3, 99, 1000, 17},
      {"end of a constant curve", 256, 42, 42, 42, 42, 42},
      {"end reaches p3", 256, 0, 0, 0, 256, 256},
      {"ease in and out at half", 128, 0, 0, 256, 256, 128},
      {"small positive rounds down", 128, 0, 0, 0, 1, 0},
      {"small negative shifts to -1", 128, 0, 0, 0, -1, -1},
      {"the product wraps to zero", 256, 0, 0, 0, 1 << 24, 0},
      {"the product wraps negative", 256, 0, 0, 0, 1 << 23, -(1 << 23)},
      {"negative t", -256, 0, 0, 0, 256, -256},
  };
  for (const auto& c : cases) {
    const WorldPoint p = cubic_bezier_point(c.t, {c.p0, c.p0, 0}, {c.p1, c.p1, 0}, {c.p2, c.p2, 0},
                                            {c.p3, c.p3, 0});
    EXPECT_EQ(p, (WorldPoint{c.expected, c.expected, 0})) << c.name;
  }
  EXPECT_EQ(cubic_bezier_point(256, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}), (WorldPoint{10, 11, 12}));
}

}  // namespace
}  // namespace tamarack::sim
