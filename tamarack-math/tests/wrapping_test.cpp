#include "tamarack/math/wrapping.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tamarack::math {
namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

TEST(Wrapping, AddSubMulWrapAround) {
  EXPECT_EQ(wrap_add_i32(kMax, 1), kMin);
  EXPECT_EQ(wrap_sub_i32(kMin, 1), kMax);
  EXPECT_EQ(wrap_mul_i32(65536, 65536), 0);
  EXPECT_EQ(wrap_mul_i32(1664525, 1013904223), static_cast<std::int32_t>(1664525u * 1013904223u));
  EXPECT_EQ(wrap_neg_i32(kMin), kMin);
  EXPECT_EQ(wrap_shl_i32(-1, 31), kMin);
  EXPECT_EQ(wrap_shl_i32(131072, 14), kMin);
  EXPECT_EQ(wrap_add_i16(32767, 1), -32768);
  EXPECT_EQ(wrap_mul_i16(256, 256), 0);
  EXPECT_EQ(wrap_dot3_i32(32767, 32767, 32767, 32767, 32767, 32767), -1073938429);  // 3 × 32767² wraps
  EXPECT_EQ(wrap_sub_i64(std::numeric_limits<std::int64_t>::min(), 1), std::numeric_limits<std::int64_t>::max());
}

TEST(Wrapping, ArithmeticShiftKeepsTheSign) {
  EXPECT_EQ(asr_i32(-1, 5), -1);
  EXPECT_EQ(asr_i32(-16, 2), -4);
  EXPECT_EQ(asr_i32(-17, 2), -5);  // rounds toward minus infinity, unlike division
  EXPECT_EQ(asr_i32(kMin, 31), -1);
}

TEST(Wrapping, TruncatingDivisionGuardsTheTrappingCases) {
  EXPECT_EQ(trunc_div_i32(7, 2), 3);
  EXPECT_EQ(trunc_div_i32(-7, 2), -3);
  EXPECT_EQ(trunc_div_i32(kMin, -1), kMin);
  EXPECT_EQ(trunc_div_i32(5, 0), 0);
  EXPECT_EQ(trunc_rem_i32(-7, 2), -1);
  EXPECT_EQ(trunc_rem_i32(kMin, -1), 0);
  EXPECT_EQ(trunc_div_i64(std::numeric_limits<std::int64_t>::min(), -1),
            std::numeric_limits<std::int64_t>::min());
}

static_assert(wrap_add_i32(kMax, 1) == kMin, "usable in constant expressions");

}  // namespace
}  // namespace tamarack::math
