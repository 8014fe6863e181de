#include "tamarack/sim/projectile_flight.hpp"

#include <gtest/gtest.h>

#include "tamarack/sim/monster_collision.hpp"

namespace tamarack::sim {
namespace {

TEST(ProjectileFlightMargin, KeepsProjectilesInsideTheMargin) {
  struct Case {
    std::int32_t moved;
    std::int16_t velocity;
    std::int32_t cells;
    MarginMove expected;
  };
  const Case cases[] = {
      {900, -92, 10, {992, 92, true}},
      {4200, 73, 10, {4127, -73, true}},
      {4126, 5, 10, {4126, 5, false}},
      {992, -1, 10, {992, -1, false}},
      // Too small a map for both tests: the point ends at the far bound, negated once.
      {500, -10, 3, {3 * 512 - 993, 10, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keep_inside_margin(c.moved, c.velocity, c.cells), c.expected) << c.moved << " on " << c.cells;
  }
}

TEST(ProjectileFlightMedia, OddSpansAreMedia) {
  MediaGrid coverage;
  coverage.width = 64;
  coverage.height = 4;
  coverage.rows = {{}, {10, 20, 30, 40}, {5}};
  struct Case {
    std::int32_t x;
    std::int32_t y;
    std::uint32_t span;
  };
  const Case cases[] = {
      {15 * 64, 0, 0},       // empty row
      {5 * 64, 64, 0},       // left of the first boundary
      {10 * 64, 64, 0},      // on the first boundary
      {11 * 64, 64, 1},      // inside the first span
      {20 * 64, 64, 1},      // on its closing boundary
      {21 * 64, 64, 2},      //
      {35 * 64, 64, 3},      //
      {50 * 64, 64, 4},      // past every boundary
      {9 * 64, 128, 1},      // one boundary: the rest of the row
      {9 * 64, 3 * 64, 0},   // a row past the list
      {9 * 64, 4 * 64, 0},   // past the coverage
      {-64, 64, 0},          // negative
      {64 * 64, 64, 0},      // past the width
  };
  for (const Case& c : cases) EXPECT_EQ(media_edges_at(coverage, c.x, c.y), c.span) << c.x << ", " << c.y;
}

TEST(ProjectileFlightTerrain, TriangleTypeByTheCheckerboard) {
  const std::uint16_t word = 0x0705;
  EXPECT_EQ(triangle_terrain_type(word, 10, 100), 7);          // bits agree, fx < fy: upper
  EXPECT_EQ(triangle_terrain_type(word, 100, 10), 5);
  EXPECT_EQ(triangle_terrain_type(word, 512 + 10, 10), 7);     // bits differ, fy < 512 - fx
  EXPECT_EQ(triangle_terrain_type(word, 512 + 500, 100), 5);
}

TEST(ProjectileFlightResponse, ElasticityAndSteepSurfaces) {
  const HemisphereDirection up{0, 0, 0x4000};
  // Elasticity 0 stops the motion along and across the surface.
  EXPECT_EQ(respond_to_surface({40, -30, -100}, up, 0, kContactGround), (FlightVector{0, 0, 0}));
  // 256 reflects without loss.
  EXPECT_EQ(respond_to_surface({40, -30, -100}, up, 256, kContactGround), (FlightVector{40, -30, 100}));
  // |nz| 0x400 raises elasticity 64 to 128.
  const HemisphereDirection steep{0, 0x3000, 0x400};
  const FlightVector v{0, -64, 0};
  const std::int32_t dot = (0x3000 * -64) >> 14;
  const std::int32_t along = -64 - ((0x3000 * dot) >> 13);
  EXPECT_EQ(respond_to_surface(v, steep, 64, kContactGround)[1], static_cast<std::int16_t>((along * 128) >> 8));
  // Not when a shape was struck.
  EXPECT_EQ(respond_to_surface(v, steep, 64, kContactShape)[1], static_cast<std::int16_t>((along * 64) >> 8));
}

TEST(ProjectileFlightResponse, RestAtAManhattanSpeedOfFour) {
  EXPECT_TRUE(slow_enough_to_rest({1, -2, 1}));
  EXPECT_TRUE(slow_enough_to_rest({0, 0, -4}));
  EXPECT_FALSE(slow_enough_to_rest({2, -2, 1}));
}

TEST(ProjectileFlightHoming, TurnsAtMostTheLimit) {
  EXPECT_EQ(homing_heading(0, 0x8000, 80), 0xFFB0);  // straight behind: d = -32768
  EXPECT_EQ(homing_heading(0x1000, 0x1040, 80), 0x1040);
  EXPECT_EQ(homing_heading(0x1000, 0x2000, 80), 0x1050);
  EXPECT_EQ(homing_heading(0x0010, 0xFF00, 80), 0xFFC0);
}

TEST(ProjectileFlightTrail, RateStepsTowardItsTarget) {
  EXPECT_EQ(stepped_trail_rate(100, 30, 50), 70);
  EXPECT_EQ(stepped_trail_rate(60, 30, 50), 50);
  EXPECT_EQ(stepped_trail_rate(10, 30, 50), 40);
  EXPECT_EQ(stepped_trail_rate(45, 30, 50), 50);
  EXPECT_EQ(stepped_trail_rate(50, 30, 50), 50);
}

TEST(ProjectileFlightStains, OnlyWithinReachOfTheLastStain) {
  EXPECT_TRUE(stain_in_reach(40, 40, 0, 0));      // 56.6
  EXPECT_TRUE(stain_in_reach(63, 0, 0, 0));
  EXPECT_FALSE(stain_in_reach(64, 0, 0, 0));
  EXPECT_FALSE(stain_in_reach(5000, 7000, 0, 0));
  EXPECT_TRUE(stain_in_reach(5000, 7000, 4990, 7010));
}

}  // namespace
}  // namespace tamarack::sim
