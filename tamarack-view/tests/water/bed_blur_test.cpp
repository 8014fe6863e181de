// Box blurs, the Gaussian from three boxes, and the noise raster of the water bed.

#include "tamarack/view/water/bed_blur.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tamarack::view {
namespace {

std::vector<float> naive_average(const std::vector<float>& v, std::int64_t r) {
  const auto n = static_cast<std::int64_t>(v.size());
  std::vector<float> out(v.size());
  for (std::int64_t i = 0; i < n; ++i) {
    double sum = 0;
    for (std::int64_t j = i - r; j <= i + r; ++j) sum += v[static_cast<std::size_t>(std::clamp<std::int64_t>(j, 0, n - 1))];
    out[static_cast<std::size_t>(i)] = static_cast<float>(sum / double(2 * r + 1));
  }
  return out;
}

TEST(BedBlur, BoxBlurEqualsNaiveMovingAverage) {
  std::uint64_t state = 42;
  const auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(state >> 40) / 16777216.0f;  // 0 .. 1
  };
  for (const std::size_t count : {1u, 2u, 5u, 40u}) {
    for (const std::uint32_t r : {1u, 2u, 7u, 60u}) {
      SCOPED_TRACE(::testing::Message() << count << " r" << r);
      // A column of a 3-wide raster: every third element.
      std::vector<float> raster(count * 3);
      for (auto& v : raster) v = next();
      std::vector<float> column(count);
      for (std::size_t i = 0; i < count; ++i) column[i] = raster[i * 3 + 1];
      const auto expected = naive_average(column, r);
      std::vector<float> scratch(count);
      const std::vector<float> before = raster;
      box_blur_line(raster, {1, 3, count}, r, scratch);
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_NEAR(raster[i * 3 + 1], expected[i], 1e-4);
        EXPECT_EQ(raster[i * 3], before[i * 3]);
      }
      std::vector<BedColour> image(count);
      for (std::size_t i = 0; i < count; ++i) image[i] = {column[i], 1.0f - column[i], column[i] * 0.5f};
      std::vector<BedColour> colour_scratch(count);
      box_blur_rgb_line(image, {0, 1, count}, r, colour_scratch);
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_NEAR(image[i][0], expected[i], 1e-4);
        EXPECT_NEAR(image[i][1], 1.0f - expected[i], 1e-4);
        EXPECT_NEAR(image[i][2], expected[i] * 0.5f, 1e-4);
      }
    }
  }
}

TEST(BedBlur, BoxRadiiForTheSigmasInUse) {
  struct Case {
    float sigma;
    std::array<std::uint32_t, 3> radii;
  };
  for (const Case& c : {Case{2, {1, 1, 2}}, Case{3, {2, 2, 3}}, Case{8, {7, 7, 8}}, Case{12, {11, 11, 12}},
                        Case{24, {23, 23, 24}}, Case{0.2f, {0, 0, 0}}}) {
    EXPECT_EQ(box_radii(c.sigma), c.radii) << c.sigma;
  }
}

TEST(BedBlur, GaussianKeepsAConstantImageAndSpreadsAnImpulse) {
  std::vector<BedColour> image(30 * 20, BedColour{200.0f, 17.0f, 99.0f});
  gaussian_blur_rgb(image, 30, 20, 3.0f);
  for (const BedColour& c : image) {
    EXPECT_NEAR(c[0], 200.0f, 1e-3);
    EXPECT_NEAR(c[1], 17.0f, 1e-3);
    EXPECT_NEAR(c[2], 99.0f, 1e-3);
  }
  std::vector<BedColour> impulse(41 * 41, BedColour{});
  impulse[20 * 41 + 20] = {1000.0f, 0.0f, 0.0f};
  gaussian_blur_rgb(impulse, 41, 41, 2.0f);
  double total = 0;
  for (const BedColour& c : impulse) total += c[0];
  EXPECT_NEAR(total, 1000.0, 0.1);
  EXPECT_GT(impulse[20 * 41 + 20][0], impulse[20 * 41 + 22][0]);
  EXPECT_FLOAT_EQ(impulse[20 * 41 + 18][0], impulse[20 * 41 + 22][0]);
  EXPECT_FLOAT_EQ(impulse[18 * 41 + 20][0], impulse[20 * 41 + 22][0]);
}

TEST(BedBlur, NoiseIsReproducibleAndDrawsFourPerPixel) {
  BedRng a = seed_bed_rng(854);
  BedRng b = seed_bed_rng(854);
  const auto first = noise_field(40, 30, a);
  const auto second = noise_field(40, 30, b);
  EXPECT_EQ(first, second);
  BedRng counter = seed_bed_rng(854);
  for (int i = 0; i < 4 * 40 * 30; ++i) next_u64(counter);
  EXPECT_EQ(a.s, counter.s);
  BedRng c = seed_bed_rng(854);
  const auto other = noise_field(30, 40, c);
  EXPECT_NE(other, first);
  double sum = 0;
  double squares = 0;
  for (const float v : first) {
    sum += v;
    squares += double(v) * v;
    EXPECT_TRUE(std::isfinite(v));
  }
  const double mean = sum / first.size();
  EXPECT_GT(squares / first.size() - mean * mean, 0.1);
}

}  // namespace
}  // namespace tamarack::view
