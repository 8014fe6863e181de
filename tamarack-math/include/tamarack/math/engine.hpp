#pragma once
// The engines' integer direction and length routines, shared by the simulation and the client so
// that facings and distances computed for drawing agree bit for bit with the simulation's.

#include <cmath>
#include <cstdint>

#include "tamarack/math/trig_table.hpp"

namespace tamarack::math {

// Angles are binary: 0x10000 is a full turn, 0x4000 a quarter turn, 0 along +x, growing toward +y.

// Direction of (dx, dy) as the simulation computes it: a signed value that is 0x10000 for
// directions just below a full turn and -0x4000 straight down the negative y axis.
std::int32_t sim_arctan2(std::int32_t dx, std::int32_t dy) noexcept;

// The same direction as a 16-bit angle (the low 16 bits of sim_arctan2).
std::uint16_t math_arctan2(std::int32_t dx, std::int32_t dy) noexcept;

// Integer square root (floor) of a 64-bit value. Inline: distance scans call it per pair. The
// double root lands within one of the exact floor (IEEE square roots are correctly rounded); the
// steps below make it exact, so the result never depends on that rounding.
inline std::uint64_t isqrt_u64(std::uint64_t value) noexcept {
  constexpr std::uint64_t kLargest = 0xFFFFFFFF;
  auto root = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(value)));
  if (root > kLargest) root = kLargest;
  while (root * root > value) --root;
  while (root < kLargest && (root + 1) * (root + 1) <= value) ++root;
  return root;
}

// Length of (dx, dy) rounded to nearest, saturating at 0x7FFF; components outside
// -32767..32766 give 0x7FFF at once.
inline std::int32_t hypot_saturating(std::int32_t dx, std::int32_t dy) noexcept {
  constexpr std::int32_t kMax = 0x7FFF;
  if (dx < -32767 || dx > 32766 || dy < -32767 || dy > 32766) return kMax;
  const std::uint64_t s = static_cast<std::uint64_t>(std::int64_t{dx} * dx + std::int64_t{dy} * dy);
  std::uint64_t root = isqrt_u64(s);
  // Nearest integer: exact halves cannot occur for integer squares.
  if (s - root * root > root) root += 1;
  return root < static_cast<std::uint64_t>(kMax) ? static_cast<std::int32_t>(root) : kMax;
}

// The client's name for the same length routine.
inline std::int32_t isqrt_distance(std::int32_t dx, std::int32_t dy) noexcept {
  return hypot_saturating(dx, dy);
}

// The integer square root rounded to the nearest integer (exact halves cannot occur).
inline std::uint32_t rounded_root(std::uint64_t s) noexcept {
  const std::uint64_t r = isqrt_u64(s);
  return static_cast<std::uint32_t>(s - r * r > r ? r + 1 : r);
}

}  // namespace tamarack::math
