#pragma once
// Two's-complement wrapping arithmetic for deterministic code.
//
// Signed overflow is undefined behaviour in C++, and the simulations rely on 32-bit wrap-around
// exactly as the games computed it; every such operation goes through these helpers, which work
// on unsigned types and convert back (the conversion is defined modulo 2^N since C++20).

#include <cstdint>
#include <limits>

namespace tamarack::math {

constexpr std::int32_t wrap_add_i32(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrap_sub_i32(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrap_mul_i32(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrap_neg_i32(std::int32_t a) noexcept {
  return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
}

// Left shift in 32-bit wrapping arithmetic (a negative value shifts as its bit pattern).
constexpr std::int32_t wrap_shl_i32(std::int32_t a, unsigned shift) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << (shift & 31u));
}

// Arithmetic (sign-propagating) right shift; defined for negative values since C++20.
constexpr std::int32_t asr_i32(std::int32_t a, unsigned shift) noexcept {
  return a >> (shift & 31u);
}

// a0·b0 + a1·b1 + a2·b2 in 32-bit wrapping arithmetic, summed in that order: the integer view
// math's basis products.
constexpr std::int32_t wrap_dot3_i32(std::int32_t a0, std::int32_t a1, std::int32_t a2, std::int32_t b0,
                                     std::int32_t b1, std::int32_t b2) noexcept {
  return wrap_add_i32(wrap_add_i32(wrap_mul_i32(a0, b0), wrap_mul_i32(a1, b1)), wrap_mul_i32(a2, b2));
}

constexpr std::int16_t wrap_add_i16(std::int16_t a, std::int16_t b) noexcept {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(a) + static_cast<std::uint16_t>(b));
}

constexpr std::int16_t wrap_sub_i16(std::int16_t a, std::int16_t b) noexcept {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(a) - static_cast<std::uint16_t>(b));
}

constexpr std::int16_t wrap_mul_i16(std::int16_t a, std::int16_t b) noexcept {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(a) * static_cast<std::uint16_t>(b));
}

constexpr std::int64_t wrap_add_i64(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

constexpr std::int64_t wrap_sub_i64(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

constexpr std::int64_t wrap_mul_i64(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// Division truncated toward zero. Division by zero gives 0 (callers that must treat it otherwise
// test for it first); INT_MIN / -1 wraps to INT_MIN instead of trapping.
constexpr std::int32_t trunc_div_i32(std::int32_t a, std::int32_t b) noexcept {
  if (b == 0) return 0;
  if (b == -1) return wrap_neg_i32(a);
  return a / b;
}

// Remainder matching trunc_div_i32: INT_MIN % -1 is 0, x % 0 is 0.
constexpr std::int32_t trunc_rem_i32(std::int32_t a, std::int32_t b) noexcept {
  if (b == 0 || b == -1) return 0;
  return a % b;
}

constexpr std::int64_t trunc_div_i64(std::int64_t a, std::int64_t b) noexcept {
  if (b == 0) return 0;
  if (b == -1) return static_cast<std::int64_t>(0u - static_cast<std::uint64_t>(a));
  return a / b;
}

}  // namespace tamarack::math
