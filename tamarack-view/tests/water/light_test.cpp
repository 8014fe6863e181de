// The water light fitted to baked shading, and its 4 x 4 solver.

#include "tamarack/view/water/light.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "water_mesh_support.hpp"

namespace tamarack::view {
namespace {

using testing::TestNoise;
using testing::water_test_at;
using testing::water_test_cell;
using testing::water_test_mesh;
using Matrix = std::array<std::array<double, 4>, 4>;

TEST(Solve4x4, CasesWithAndWithoutSolution) {
  struct Case {
    const char* name;
    Matrix m;
    std::array<double, 4> x;  // the solution the right-hand side is made from
    bool solvable;
  };
  const std::array<Case, 5> cases{{
      {"identity", {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, {1, 2, 3, 4}, true},
      {"zero first pivot", {{{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 4}}}, {2, 1, 1.5, 1}, true},
      {"dense", {{{4, -2, 1, 3}, {1, 5, -1, 2}, {2, 1, 6, -3}, {-1, 2, 1, 7}}}, {1, -2, 3, 0.5}, true},
      {"equal rows", {{{1, 2, 3, 4}, {1, 2, 3, 4}, {0, 1, 0, 0}, {0, 0, 1, 1}}}, {1, 1, 1, 1}, false},
      {"tiny pivot", {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1e-13}}}, {1, 1, 1, 1}, false},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<double, 4> rhs{};
    for (std::size_t r = 0; r < 4; ++r) {
      for (std::size_t k = 0; k < 4; ++k) rhs[r] += c.m[r][k] * c.x[k];
    }
    const auto x = solve_4x4(c.m, rhs);
    ASSERT_EQ(x.has_value(), c.solvable);
    if (!x) continue;
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR((*x)[k], c.x[k], 1e-12);
  }
}

// A hilly map and a picture of `scale` pixels per cell whose shading is baked from `light`
// with the fit's own cell normals; edge cells carry noise the fit must never read.
struct BakedMap {
  tag::Mesh mesh;
  std::vector<std::uint8_t> picture;
  std::uint32_t width;
  std::uint32_t height;
};

BakedMap bake(std::uint16_t cells, std::uint32_t scale, std::array<double, 3> light, double ambient, double gain) {
  BakedMap map{water_test_mesh(cells, cells), {}, cells * scale, cells * scale};
  TestNoise noise{99};
  for (auto& cell : map.mesh.cells) cell = water_test_cell(static_cast<std::int16_t>(noise.next() % 601) - 300);
  map.picture.assign(std::size_t{map.width} * map.height, 0);
  const double len = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
  for (std::uint32_t r = 0; r < cells; ++r) {
    for (std::uint32_t i = 0; i < cells; ++i) {
      std::uint8_t value = static_cast<std::uint8_t>(noise.next());
      if (i + 1 < cells && r + 1 < cells) {
        const auto h = [&](std::uint32_t c, std::uint32_t rr) { return water_test_at(map.mesh, c, rr).first_height() / 512.0; };
        const double g_r = (h(i, r + 1) + h(i + 1, r + 1) - h(i, r) - h(i + 1, r)) / 2;
        const double g_c = (h(i + 1, r) + h(i + 1, r + 1) - h(i, r) - h(i, r + 1)) / 2;
        const double n = std::sqrt(g_r * g_r + g_c * g_c + 1);
        const double dot = (g_c * light[0] + light[1] - g_r * light[2]) / n / len;
        if (i > 0 && r > 0) value = static_cast<std::uint8_t>(std::lround(ambient + gain * dot));
      }
      for (std::uint32_t y = r * scale; y < (r + 1) * scale; ++y) {
        for (std::uint32_t x = i * scale; x < (i + 1) * scale; ++x) map.picture[y * map.width + x] = value;
      }
    }
  }
  return map;
}

TEST(WaterLight, RecoversTheBakedDirection) {
  for (const std::uint32_t scale : {1u, 2u, 8u}) {
    SCOPED_TRACE(scale);
    const std::array<double, 3> light{0.3, 0.8, -0.5};
    const BakedMap map = bake(24, scale, light, 40.0, 170.0);
    const auto fit = fit_water_light(map.mesh, map.picture, map.width, map.height);
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(fit->samples, 22u * 22u);
    const double len = std::sqrt(0.3 * 0.3 + 0.8 * 0.8 + 0.5 * 0.5);
    double cosine = 0.0;
    for (std::size_t a = 0; a < 3; ++a) cosine += fit->direction[a] * light[a] / len;
    EXPECT_GT(cosine, std::cos(1.0 * std::numbers::pi / 180.0));
    EXPECT_GT(fit->r_squared, 0.99f);
    EXPECT_GT(fit->spread, 5.0f);
  }
}

TEST(WaterLight, FlatMapGivesZeroDirectionAndUniformShadingZeroSpread) {
  const tag::Mesh mesh = water_test_mesh(8, 8, water_test_cell(700));
  const std::vector<std::uint8_t> picture(64 * 64, 90);
  const auto fit = fit_water_light(mesh, picture, 64, 64);
  ASSERT_TRUE(fit.has_value());
  EXPECT_EQ(fit->samples, 36u);
  EXPECT_EQ(fit->direction, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(fit->r_squared, 0.0f);
  EXPECT_EQ(fit->spread, 0.0f);
}

TEST(WaterLight, CasesWithoutAFit) {
  const std::vector<std::uint8_t> picture(64 * 64, 90);
  // 6 x 6 cells give 16 samples, enough; 5 x 5 give 9.
  EXPECT_TRUE(fit_water_light(water_test_mesh(6, 6), picture, 6, 6).has_value());
  EXPECT_FALSE(fit_water_light(water_test_mesh(5, 5), picture, 64, 64).has_value());
  EXPECT_FALSE(fit_water_light(water_test_mesh(2, 40), picture, 64, 64).has_value());
  // A 17 x 3 map has 15 interior cells: one too few.
  EXPECT_FALSE(fit_water_light(water_test_mesh(17, 3), picture, 17, 3).has_value());
  EXPECT_TRUE(fit_water_light(water_test_mesh(18, 3), picture, 18, 3).has_value());
  // A picture smaller than the map, or shorter than its stated size.
  EXPECT_FALSE(fit_water_light(water_test_mesh(8, 8), picture, 7, 64).has_value());
  EXPECT_FALSE(fit_water_light(water_test_mesh(8, 8), std::span(picture).first(100), 10, 11).has_value());
  // Every cell marked as not dry land.
  for (const std::uint16_t flag : {std::uint16_t{0x0800}, std::uint16_t{0x1000}}) {
    EXPECT_FALSE(fit_water_light(water_test_mesh(8, 8, water_test_cell(0, flag)), picture, 64, 64).has_value());
  }
}

}  // namespace
}  // namespace tamarack::view
