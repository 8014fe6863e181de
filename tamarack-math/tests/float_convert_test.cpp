#include "tamarack/math/float_convert.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tamarack::math {
namespace {

TEST(FloatConvert, SaturateTruncatesTowardZeroAndCutsAtTheLimits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    double in;
    std::int32_t out;
  } cases[] = {
      {0.0, 0},          {2.9, 2},
      {-2.9, -2},        {static_cast<double>(nan), 0},
      {2147483520.0, 2147483520},  // the largest f32 below 2^31 still converts
      {2147483648.0, INT32_MAX},   // the next f32 saturates
      {static_cast<double>(inf), INT32_MAX},
      {-2147483648.0, INT32_MIN},  {-2147483648.9, INT32_MIN},
      {-3e9, INT32_MIN},           {static_cast<double>(-inf), INT32_MIN},
      {2147483647.5, INT32_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(saturate_i32(c.in), c.out) << c.in;
  EXPECT_EQ(saturate_i32(std::nextafter(2147483648.0f, 0.0f)), 2147483520);
  // The f32 overload agrees with the widened value.
  for (const double c : {0.0, 2.9, -2.9, 2147483520.0, 2147483648.0, -2147483648.0, -2147483904.0, 1e20, -1e20}) {
    EXPECT_EQ(saturate_i32(static_cast<float>(c)), saturate_i32(static_cast<double>(static_cast<float>(c)))) << c;
  }
  EXPECT_EQ(saturate_i32(nan), 0);
  EXPECT_EQ(saturate_i32(-inf), INT32_MIN);
}

TEST(FloatConvert, RoundsHalfAwayFromZero) {
  EXPECT_EQ(round_saturate_i32(2.5), 3);
  EXPECT_EQ(round_saturate_i32(-2.5), -3);
  EXPECT_EQ(round_saturate_i32(-0.49), 0);
  EXPECT_EQ(round_half_away(0.5f), 1.0f);
  EXPECT_EQ(round_saturate_i32(1e12), INT32_MAX);
}

TEST(FloatConvert, OrderKeyFollowsTheTotalOrderOfFloats) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Ascending total order.
  const std::vector<float> ordered = {-nan, -inf, -1e30f, -1.0f, -1e-40f, -0.0f, 0.0f, 1e-40f, 1.0f, 1e30f, inf, nan};
  for (std::size_t i = 1; i < ordered.size(); ++i) {
    EXPECT_LT(float_order_key(ordered[i - 1]), float_order_key(ordered[i])) << i;
    EXPECT_LT(float_order_key_unsigned(ordered[i - 1]), float_order_key_unsigned(ordered[i])) << i;
  }
  EXPECT_EQ(float_order_key(0.0f), 0);
  EXPECT_EQ(float_order_key(-0.0f), -1);
}

}  // namespace
}  // namespace tamarack::math
