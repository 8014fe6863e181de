#include "tamarack/common/shortest_digits.hpp"

#include <gtest/gtest.h>

namespace tamarack::common {
namespace {

TEST(ShortestDigits, DigitsAndPointOfDoublesAndFloats) {
  const struct {
    double value;
    bool negative;
    const char* digits;
    int point;
  } doubles[] = {{1.5, false, "15", 1},  {100.0, false, "1", 3},   {0.25, false, "25", 0}, {1e-7, false, "1", -6},
                 {-2.5, true, "25", 1},   {0.0, false, "0", 1},    {-0.0, true, "0", 1},   {1e23, false, "1", 24},
                 {0.1, false, "1", 0}};
  for (const auto& d : doubles) {
    const ShortestDigits got = shortest_digits(d.value);
    EXPECT_EQ(got.negative, d.negative) << d.value;
    EXPECT_EQ(got.digits, d.digits) << d.value;
    EXPECT_EQ(got.point, d.point) << d.value;
  }
  // A float's own shortest digits, not those of the double it widens to.
  const ShortestDigits f = shortest_digits(0.1f);
  EXPECT_EQ(f.digits, "1");
  EXPECT_EQ(f.point, 0);
}

}  // namespace
}  // namespace tamarack::common
