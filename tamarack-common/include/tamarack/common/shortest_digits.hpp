#pragma once
// The shortest decimal digits that read back as the same floating-point number, with where the
// decimal point stands, for writers that lay numbers out in their own way.

#include <string>

namespace tamarack::common {

// A finite value as sign × 0.digits × 10^point: `point` digits stand before the decimal point
// (zero or negative when the value is below 1, more than digits.size() for trailing zeros).
// Zero is the digit "0" with point 1.
struct ShortestDigits {
  bool negative = false;
  std::string digits;
  int point = 0;
};

ShortestDigits shortest_digits(double value);
ShortestDigits shortest_digits(float value);

}  // namespace tamarack::common
