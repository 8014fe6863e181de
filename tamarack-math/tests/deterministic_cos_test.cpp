#include "tamarack/math/deterministic_cos.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tamarack::math {
namespace {

__extension__ typedef __float128 Quad;

// An independent reference in 113-bit precision: reduction by π/2 (given to 160 bits as three
// doubles, exact steps in quad precision) and Taylor series of 24 terms.
Quad quad_cos(double x) {
  constexpr double p0 = 0x1.921fb54442d18p+0;
  constexpr double p1 = 0x1.1a62633145c07p-54;
  constexpr double p2 = -0x1.f1976b7ed8fbcp-110;
  int k = 0;
  if (x > 0.7853981633974483) k = 1;
  if (x > 2.356194490192345) k = 2;
  const Quad r = ((Quad(x) - Quad(k) * Quad(p0)) - Quad(k) * Quad(p1)) - Quad(k) * Quad(p2);
  const Quad r2 = r * r;
  Quad c = 1;
  Quad s = 1;
  for (int n = 24; n >= 1; --n) {
    c = 1 - r2 * c / Quad((2 * n - 1) * (2 * n));
    s = 1 - r2 * s / Quad((2 * n) * (2 * n + 1));
  }
  s = s * r;
  if (k == 0) return c;
  if (k == 1) return -s;
  return -c;
}

// The reference rounded to double; false when it lies too near a rounding boundary to decide.
bool rounded_reference(double x, double& out) {
  const Quad ref = quad_cos(x);
  out = static_cast<double>(ref);
  const double next = std::nextafter(out, ref > Quad(out) ? 2.0 : -2.0);
  const Quad midpoint = (Quad(out) + Quad(next)) / 2;
  const Quad gap = ref > midpoint ? ref - midpoint : midpoint - ref;
  const Quad scale = ref < 0 ? -ref : ref;
  return gap > scale * Quad(0x1p-100);
}

void expect_correctly_rounded(double x) {
  double expected = 0.0;
  if (!rounded_reference(x, expected)) {
    ADD_FAILURE() << "undecidable reference at " << std::hexfloat << x;
    return;
  }
  EXPECT_EQ(std::bit_cast<std::uint64_t>(deterministic_cos(x)), std::bit_cast<std::uint64_t>(expected))
      << std::hexfloat << x << " gave " << deterministic_cos(x) << ", expected " << expected;
}

TEST(DeterministicCos, MatchesGoldenBitsComputedAtHighPrecision) {
  struct Case {
    double x;
    double cos;
  };
  // Rounded from 300-bit evaluations.
  const Case cases[] = {
      {0x0.0p+0, 0x1.0p+0},
      {0x1.56e1fc2f8f359p-997, 0x1.0p+0},
      {0x1.0p-30, 0x1.0p+0},
      {0x1.0p-1, 0x1.c1528065b7d50p-1},
      {0x1.0p+0, 0x1.14a280fb5068cp-1},
      {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54},
      {0x1.921fb54442d19p+0, -0x1.72cece675d1fdp-53},
      {0x1.921fb54442d17p+0, 0x1.469898cc51702p-52},
      {0x1.0p+1, -0x1.aa22657537205p-2},
      {0x1.8p+1, -0x1.fae04be85e5d2p-1},
      {0x1.921fb54442d18p+1, -0x1.0p+0},
      {0x1.921fb6p+0, -0x1.777a5cf72ceccp-25},  // π/2 in single precision
      {0x1.921fb6p+1, -0x1.fffffffffffdep-1},   // π in single precision
      {0x1.0c152382d7365p+0, 0x1.0000000000001p-1},
      {0x1.5bf0a8b145769p+1, -0x1.d2cec9a554007p-1},
      {0x1.e848p+19, 0x1.df9df9906d32cp-1},
      {0x1.81cd6c8b43958p+13, 0x1.6b94c3bbe24b8p-1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(deterministic_cos(c.x)), std::bit_cast<std::uint64_t>(c.cos))
        << std::hexfloat << c.x;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(deterministic_cos(-c.x)), std::bit_cast<std::uint64_t>(c.cos))
        << "cos is even at " << std::hexfloat << c.x;
  }
}

TEST(DeterministicCos, IsCorrectlyRoundedAcrossZeroToPi) {
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 60000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const double x = static_cast<double>(state >> 11) * 0x1p-53 * 0x1.921fb54442d18p+1;
    expect_correctly_rounded(x);
  }
}

TEST(DeterministicCos, IsCorrectlyRoundedWhereItIsHardest) {
  // Around the zero at π/2 (where cancellation is worst), near π and near 0, ulp by ulp.
  const double centres[] = {0x1.921fb54442d18p+0, 0x1.921fb54442d18p+1, 0x1.0p-26, 0x1.921fb6p+0};
  for (const double centre : centres) {
    double up = centre;
    double down = centre;
    for (int i = 0; i < 2000; ++i) {
      expect_correctly_rounded(up);
      if (down > 0.0) expect_correctly_rounded(down);
      up = std::nextafter(up, 4.0);
      down = std::nextafter(down, 0.0);
    }
  }
}

TEST(DeterministicCos, IsCorrectlyRoundedForTheWeatherEasingAngles) {
  // (d - t) × π / d in single precision, as a change's easing computes its angle.
  constexpr float pi = 3.14159265358979f;
  for (int d = 1; d <= 256; ++d) {
    for (int t = 0; t <= d; ++t) {
      const float s = static_cast<float>(d - t) * pi / static_cast<float>(d);
      expect_correctly_rounded(static_cast<double>(s));
    }
  }
}

TEST(DeterministicCos, NonFiniteInputsGiveNaNAndLargeOnesStayBounded) {
  EXPECT_TRUE(std::isnan(deterministic_cos(std::nan(""))));
  EXPECT_TRUE(std::isnan(deterministic_cos(INFINITY)));
  EXPECT_TRUE(std::isnan(deterministic_cos(-INFINITY)));
  for (const double x : {0x1.0p+31, 1e100, 1.7e308, -3e200}) {
    const double c = deterministic_cos(x);
    EXPECT_TRUE(c >= -1.0 && c <= 1.0) << x;
  }
}

}  // namespace
}  // namespace tamarack::math
