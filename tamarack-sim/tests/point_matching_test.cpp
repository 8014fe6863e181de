#include "tamarack/sim/point_matching.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tamarack::sim {
namespace {

TEST(PointMatching, OnceTakesTheNearestOverall) {
  const std::vector<PathPoint> points = {{0, 0}, {1000, 0}, {2000, 0}};
  const std::vector<PathPoint> targets = {{2000, 10}, {0, 10}, {1000, 10}, {5, 5}};
  EXPECT_EQ(match_points_once(points, targets), (std::vector<std::uint64_t>{1, 2, 0})) << "only the first three count";
  EXPECT_EQ(match_points_once({}, targets), std::vector<std::uint64_t>{});
}

TEST(PointMatching, OnceAvoidsTheGreedyCrossing) {
  // Greedy would give point 0 the target at 10 and leave point 1 the far one.
  const std::vector<PathPoint> points = {{0, 0}, {20, 0}};
  const std::vector<PathPoint> targets = {{10, 0}, {-1000, 0}};
  EXPECT_EQ(match_points_once(points, targets), (std::vector<std::uint64_t>{1, 0}));
}

TEST(PointMatching, EqualPointsStillGetDistinctTargets) {
  const std::vector<PathPoint> points = {{7, 7}, {7, 7}, {7, 7}};
  const auto matched = match_points_once(points, points);
  ASSERT_TRUE(matched);
  std::vector<std::uint64_t> sorted = *matched;
  std::ranges::sort(sorted);
  EXPECT_EQ(sorted, (std::vector<std::uint64_t>{0, 1, 2}));
}

TEST(PointMatching, PassesShareTheTargetsOut) {
  const std::vector<PathPoint> points = {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}};
  const std::vector<PathPoint> targets = {{0, 100}, {40, 100}};
  const auto matched = match_points_in_passes(points, targets);
  ASSERT_TRUE(matched);
  ASSERT_EQ(matched->size(), 5u);
  const auto first = std::ranges::count(*matched, 0u);
  const auto second = std::ranges::count(*matched, 1u);
  EXPECT_EQ(first + second, 5);
  EXPECT_EQ(std::max(first, second), 3);
  EXPECT_EQ((*matched)[0], 0u);
  EXPECT_EQ((*matched)[4], 1u);
}

TEST(PointMatching, PassesWithoutTargetsLeaveEveryPointUnmatched) {
  const std::vector<PathPoint> points = {{0, 0}, {1, 1}};
  EXPECT_EQ(match_points_in_passes(points, {}), (std::vector<std::uint64_t>{kUnmatched, kUnmatched}));
}

}  // namespace
}  // namespace tamarack::sim
