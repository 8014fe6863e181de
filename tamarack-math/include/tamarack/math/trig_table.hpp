#pragma once
// The engines' sine, cosine and tangent table, 1024 steps a turn. The engine tabulated
// trunc(sin(t) × 16384 + 0.5) in double precision; a C library's sin may differ in its last bit
// from another's, so the table is computed here at compile time with our own series instead.
// Every entry lies at least 1e-6 away from a rounding boundary (checked while it is built), far
// more than any library's error, so the result is the same whichever sin the engine used and on
// every platform: a network game cannot desynchronise over it.

#include <array>
#include <cstdint>
#include <limits>
#include <numbers>

namespace tamarack::math {

// One entry per 1/1024 of a turn: sine and cosine in 1.14 fixed point and the tangent
// (S * 16384) / C; the quarter-turn tangents hold INT32_MIN for "infinite".
struct TrigTables {
  std::array<std::int16_t, 1024> sine;
  std::array<std::int16_t, 1024> cosine;
  std::array<std::int32_t, 1024> tangent;
};

namespace detail {

// Taylor series of sine and cosine, for |x| <= pi/4 (fourteen terms reach below 1e-30).
consteval double series_sine(double x) noexcept {
  double term = x;
  double sum = x;
  for (int n = 1; n < 14; ++n) {
    term = -term * x * x / static_cast<double>((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

consteval double series_cosine(double x) noexcept {
  double term = 1.0;
  double sum = 1.0;
  for (int n = 1; n < 14; ++n) {
    term = -term * x * x / static_cast<double>((2 * n - 1) * (2 * n));
    sum += term;
  }
  return sum;
}

// trunc(v + 0.5) as the engine rounded. Evaluated only at compile time: the throw stops the
// build when v + 0.5 lies within 1e-6 of an integer, where the last bit of a library's sin could
// have decided the result.
consteval std::int16_t engine_round(double v) {
  const double shifted = v + 0.5;
  const auto truncated = static_cast<std::int32_t>(shifted);
  const double below = shifted - static_cast<double>(truncated);
  const double distance = below < 0 ? -below : below;
  const double other = 1.0 - distance;
  if (distance < 1e-6 || other < 1e-6) throw "trigonometry entry too close to a rounding boundary";
  return static_cast<std::int16_t>(truncated);
}

}  // namespace detail

// The table as the engine builds it: the four axis rows exact, every other row rounded as
// trunc(x × 16384 + 0.5) of the sine and cosine of k × 2π / 1024, the tangent S × 16384 / C.
consteval TrigTables build_trig_tables() {
  TrigTables t{};
  for (int k = 0; k < 1024; ++k) {
    const int quarter = k / 256;
    const int step = k % 256;
    if (step == 0) {
      constexpr std::int16_t kSine[4] = {0, 16384, 0, -16384};
      constexpr std::int16_t kCosine[4] = {16384, 0, -16384, 0};
      t.sine[k] = kSine[quarter];
      t.cosine[k] = kCosine[quarter];
      continue;
    }
    // sin and cos of step × π / 512 through the nearer octant.
    double s = 0;
    double c = 0;
    if (step <= 128) {
      const double x = static_cast<double>(step) * std::numbers::pi / 512.0;
      s = detail::series_sine(x);
      c = detail::series_cosine(x);
    } else {
      const double x = static_cast<double>(256 - step) * std::numbers::pi / 512.0;
      s = detail::series_cosine(x);
      c = detail::series_sine(x);
    }
    const double sines[4] = {s, c, -s, -c};
    const double cosines[4] = {c, -s, -c, s};
    t.sine[k] = detail::engine_round(sines[quarter] * 16384.0);
    t.cosine[k] = detail::engine_round(cosines[quarter] * 16384.0);
  }
  for (int k = 0; k < 1024; ++k) {
    const std::int32_t c = t.cosine[k];
    t.tangent[k] = c == 0 ? std::numeric_limits<std::int32_t>::min() : (std::int32_t{t.sine[k]} * 16384) / c;
  }
  return t;
}

// The one table of the process (built at compile time), read-only.
const TrigTables& trig_tables() noexcept;

}  // namespace tamarack::math
