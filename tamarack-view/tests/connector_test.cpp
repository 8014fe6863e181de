// Ragdoll connector spheres and segments, and pose matrices.

#include "tamarack/view/connector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tamarack::view {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

TEST(Connector, SpheresClampTheirRadiusToTheRagdollSize) {
  const std::vector<Vec3> positions{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  const std::vector<float> radii{0.0f, 10.0f, 0.1f};
  const std::vector<std::uint64_t> bodies{0, 1, 2, 3, 2};
  const auto spheres = connector_spheres(bodies, positions, radii, 2.0f);
  ASSERT_EQ(spheres.size(), 4u);  // index 3 is past both lists
  EXPECT_EQ(spheres[0], (ConnectorSphere{1, 2, 3, 0.18f * 2.0f}));
  EXPECT_EQ(spheres[1], (ConnectorSphere{4, 5, 6, 0.26f * 2.0f}));
  EXPECT_FLOAT_EQ(spheres[2].radius, 0.36f);  // 1.45 · 0.1 raised to 0.18 · 2
  EXPECT_EQ(spheres[3], spheres[2]);
  EXPECT_FLOAT_EQ(connector_spheres(bodies, positions, radii, 0.5f)[2].radius, 0.13f);  // cut to 0.26 · 0.5
  EXPECT_FLOAT_EQ(connector_spheres(bodies, positions, radii, 1.0f)[2].radius, 0.18f);
  const auto unclamped = connector_spheres(bodies, positions, radii, kNan);
  EXPECT_EQ(unclamped[1].radius, 14.5f);
  EXPECT_TRUE(connector_spheres({}, positions, radii, 1.0f).empty());
  const std::vector<float> short_radii{0.1f};
  EXPECT_EQ(connector_spheres(bodies, positions, short_radii, 1.0f).size(), 1u);
}

TEST(Connector, SegmentsJoinValidDistinctNeighbours) {
  const std::vector<ChainPoint> chain{
      {1, {0, 0, 0}}, {1, {1, 0, 0}}, {1, {1, 0, 0}}, {0, {2, 0, 0}}, {1, {3, 0, 0}}, {1, {kNan, 0, 0}}, {1, {kNan, 0, 0}},
  };
  EXPECT_EQ(connector_segments(chain),
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 1}, {4, 5}, {5, 6}}));
  EXPECT_TRUE(connector_segments({}).empty());
  EXPECT_TRUE(connector_segments(std::span(chain).first(1)).empty());
}

TEST(Connector, PoseMatrices) {
  const float h = 0.70710678f;
  const std::vector<BodyPose> poses{{{0, 0, 0, 0}, {1, 2, 3}}, {{0, 0, 2 * h, 2 * h}, {0, 0, 0}}};
  const auto m = pose_matrices(poses);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], (Mat4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}));  // a pure translation
  const Mat4 quarter{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // a quarter turn about z
  for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(m[1][i], quarter[i], 1e-6f) << i;
}

}  // namespace
}  // namespace tamarack::view
