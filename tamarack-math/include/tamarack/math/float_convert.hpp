#pragma once
// Float-to-integer rules shared by the view math, the sprite code and the simulations.
//
// A plain cast of an out-of-range or NaN float to an integer is undefined behaviour in C++; the
// engines instead truncate toward zero and saturate, with NaN giving 0. Rounding is half away
// from zero. Depth keys are ordered by the total order of floats, so that -0, +0, infinities
// and NaNs sort the same way on every machine.

#include <bit>
#include <cmath>
#include <cstdint>

namespace tamarack::math {

// Truncates toward zero; NaN gives 0, values at or above 2^31 give 2147483647 and values at or
// below -2^31 - 1 give -2147483648. A float widens to double exactly, so for f32 inputs the
// upper cut is every value above 2147483520.0 (the largest f32 below 2^31).
constexpr std::int32_t saturate_i32(double value) noexcept {
  if (value != value) return 0;
  if (value >= 2147483648.0) return INT32_MAX;
  if (value <= -2147483649.0) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

// The same rule for f32, without widening (a hot path of the view math).
constexpr std::int32_t saturate_i32(float value) noexcept {
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value >= -2147483648.0f) return static_cast<std::int32_t>(value);
  return value != value ? 0 : INT32_MIN;
}

// Truncates toward zero; NaN and values of magnitude 2^31 or more give 0 (the engines' rule for
// products that only scale a value).
constexpr std::int32_t trunc_i32_or_zero(float value) noexcept {
  if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0;
  return static_cast<std::int32_t>(value);
}

// Rounds half away from zero (std::round's rule).
inline double round_half_away(double value) noexcept { return std::round(value); }
inline float round_half_away(float value) noexcept { return std::round(value); }

// round_half_away, then saturate_i32.
inline std::int32_t round_saturate_i32(double value) noexcept { return saturate_i32(std::round(value)); }

// The bit pattern of a float mapped to a signed integer whose order is the total order of
// floats: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN. Sorting by it is stable across
// machines whatever the keys hold.
constexpr std::int32_t float_order_key(float value) noexcept {
  const auto bits = std::bit_cast<std::int32_t>(value);
  const auto flip = static_cast<std::uint32_t>(bits >> 31) >> 1;  // 0x7FFFFFFF for negatives
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits) ^ flip);
}

// The same order as an unsigned key (ascending unsigned = ascending total order).
constexpr std::uint32_t float_order_key_unsigned(float value) noexcept {
  return static_cast<std::uint32_t>(float_order_key(value)) ^ 0x80000000u;
}

}  // namespace tamarack::math
