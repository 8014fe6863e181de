#include "tamarack/client/minimap_animation.hpp"
#include "tamarack/client/model_projection.hpp"

#include <gtest/gtest.h>

namespace tamarack::client {
namespace {

ModelPointContext context_for(std::array<float, 16> matrix, std::array<float, 3> point) {
  return {[point](std::uint32_t) { return point; }, matrix, 800.0F, 600.0F};
}

constexpr std::array<float, 16> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(ModelProjection, Table) {
  // A w row of (0, 0, 1, 0) makes w the point's z; the translation column moves x by 0.5.
  constexpr std::array<float, 16> perspective{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0.5F, 0, 0, 0};
  const struct {
    std::array<float, 16> matrix;
    std::array<float, 3> point;
    ProjectedPoint pixels;
  } cases[] = {
      {identity, {0, 0, 0}, {400, 300}},
      {identity, {1, 1, 7}, {800, 0}},  // w is exactly 1: not divided
      {identity, {-1, -1, 0}, {0, 600}},
      {perspective, {0.5F, 0.5F, 2}, {600, 225}},       // (1, 0.5) / 2
      {perspective, {0.5F, 0.5F, 5e-7F}, {800, 150}},   // w within 1e-6 of 0: not divided
      {perspective, {0.5F, 0.5F, -2}, {200, 375}},      // (1, 0.5) / -2
      {perspective, {0.5F, -0.5F, 1.0000001F}, {800, 450}},  // w within 1e-6 of 1
  };
  for (const auto& c : cases) {
    const ProjectedPoint got = project_model_point(context_for(c.matrix, c.point), 3);
    EXPECT_FLOAT_EQ(got.x, c.pixels.x) << c.point[2];
    EXPECT_FLOAT_EQ(got.y, c.pixels.y) << c.point[2];
  }
}

TEST(ModelProjection, PassesThePointIndexOn) {
  std::uint32_t asked = 0;
  const ModelPointContext context{[&](std::uint32_t index) {
                                    asked = index;
                                    return std::array<float, 3>{};
                                  },
                                  identity, 2, 2};
  (void)project_model_point(context, 42);
  EXPECT_EQ(asked, 42U);
}

TEST(MinimapAnimation, StepTable) {
  const struct {
    bool running;
    std::int16_t steps;
    std::uint32_t start, now;
    float fraction;  // -1: left alone
  } cases[] = {
      {true, 10, 100, 100, 0.5F / 10.5F},  // never 0 at the start tick
      {true, 10, 100, 105, 5.5F / 10.5F},
      {true, 10, 100, 120, 20.5F / 10.5F},
      {true, 0, 100, 100, 1.0F},
      {true, 10, 100, 99, -1},
      {true, -1, 100, 200, -1},
      {false, 10, 100, 105, -1},
  };
  for (const auto& c : cases) {
    MinimapAnimation minimap{c.running, c.steps, c.start, -1.0F};
    minimap_animation_step(minimap, c.now);
    EXPECT_FLOAT_EQ(minimap.animated_fraction, c.fraction) << c.steps << " " << c.now;
  }
}

}  // namespace
}  // namespace tamarack::client
