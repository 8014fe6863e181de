#include "tamarack/math/engine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tamarack::math {
namespace {

constexpr std::int32_t kInf = std::numeric_limits<std::int32_t>::min();

TEST(TrigTables, TangentRows) {
  struct Row {
    int k;
    std::int32_t t;
  };
  const Row rows[] = {
      {0, 0},          {1, 101},        {2, 201},        {3, 302},        {64, 6786},
      {128, 16384},    {192, 39554},    {255, 2657776},  {256, kInf},     {257, -2684354},
      {384, -16385},   {511, -101},     {512, 0},        {513, 100},      {640, 16384},
      {767, 2684190},  {768, kInf},     {769, -2657614}, {896, -16382},   {1023, -100},
  };
  const auto& tables = trig_tables();
  for (const auto& row : rows) {
    EXPECT_EQ(tables.tangent[row.k], row.t) << "k = " << row.k;
  }
}

TEST(TrigTables, SineAndCosineRows) {
  struct Row {
    int k;
    std::int16_t s, c;
  };
  const Row rows[] = {
      {0, 0, 16384},        {1, 101, 16384},      {64, 6270, 15137},   {128, 11585, 11585},
      {192, 15137, 6270},   {255, 16384, 101},    {256, 16384, 0},     {257, 16384, -100},
      {384, 11585, -11584}, {511, 101, -16383},   {512, 0, -16384},    {513, -100, -16383},
      {768, -16384, 0},     {1023, -100, 16384},
  };
  const auto& tables = trig_tables();
  for (const auto& row : rows) {
    EXPECT_EQ(tables.sine[row.k], row.s) << "k = " << row.k;
    EXPECT_EQ(tables.cosine[row.k], row.c) << "k = " << row.k;
  }
}

TEST(TrigTables, EachQuarterRisesStrictlyAndStaysNearTheTrueTangent) {
  const auto& t = trig_tables().tangent;
  for (int quarter = 0; quarter < 4; ++quarter) {
    for (int i = 2; i < 256; ++i) {
      const int k = quarter * 256 + i;
      EXPECT_LT(t[k - 1], t[k]) << "k = " << k;
    }
  }
  for (int k = 1; k < 1024; ++k) {
    if (k % 256 == 0) continue;
    const double exact = 16384.0 * std::tan(2.0 * 3.14159265358979323846 * k / 1024.0);
    EXPECT_NEAR(t[k], exact, std::abs(exact) * 0.006 + 1.0) << "k = " << k;
  }
}

struct AngleCase {
  std::int32_t dx, dy, expected;
};

TEST(SimArctan2, Examples) {
  const AngleCase cases[] = {
      {0, 0, 0x4000},        {0, -1, -0x4000},     {0, -5, -0x4000},    {5, 0, 0},
      {-5, 0, 0x8000},       {1, 0, 0},            {-100, 0, 0x8000},   {100, 100, 0x2000},
      {-100, 100, 0x6000},   {-100, -100, 0xA000}, {100000, 1, 0},      {-100000, 1, 0x8000},
      {1000, 1, 0},          {16384, 1, 0},        {100, -1, 65408},    {200, -1, 65536},
      {3, 2, 0x1800},        {5, 3, 0x1600},       {-1, 100, 0x4080},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sim_arctan2(c.dx, c.dy), c.expected) << "(" << c.dx << ", " << c.dy << ")";
  }
}

TEST(SimArctan2, NearestEntryWithTiesGoingUp) {
  // dy * 16384 / dx = q: q = 50 lies nearer T[0] = 0, q = 51 is not nearer T[0] than T[1] = 101.
  EXPECT_EQ(sim_arctan2(16384, 50), 0);
  EXPECT_EQ(sim_arctan2(16384, 51), 64);
  // A quotient above T[255] in the first quarter reaches the quarter turn.
  EXPECT_EQ(sim_arctan2(1, 200), 0x4000);
}

TEST(SimArctan2, QuotientOverflowDoesNotTrap) {
  // dy << 14 wraps to INT_MIN and is divided by -1: the guarded division keeps INT_MIN.
  const std::int32_t up = sim_arctan2(-1, 131072);
  const std::int32_t down = sim_arctan2(-1, -131072);
  EXPECT_EQ(up, 0x4000);
  EXPECT_EQ(down, 0xC000);
}

TEST(MathArctan2, IsTheLowSixteenBits) {
  const AngleCase cases[] = {
      {0, 0, 0x4000}, {0, -5, 0xC000}, {5, 0, 0},          {-5, 0, 0x8000},
      {200, -1, 0},   {100, -1, 65408}, {-100, -100, 0xA000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(math_arctan2(c.dx, c.dy), c.expected) << "(" << c.dx << ", " << c.dy << ")";
  }
}

TEST(HypotSaturating, Examples) {
  struct Case {
    std::int32_t a, b, expected;
  };
  const Case cases[] = {
      {3, 4, 5},          {1, 1, 1},          {1, 2, 2},          {2, 3, 4},
      {0, 0, 0},          {32767, 0, 32767},  {-32767, 0, 32767}, {23170, 23170, 32767},
      {32766, 32766, 0x7FFF}, {0, -32768, 0x7FFF}, {-3, -4, 5},   {10, 0, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hypot_saturating(c.a, c.b), c.expected) << "(" << c.a << ", " << c.b << ")";
    EXPECT_EQ(isqrt_distance(c.a, c.b), c.expected);
  }
}

TEST(HypotSaturating, RoundsToNearestAcrossARange) {
  for (std::int32_t a = -300; a <= 300; a += 7) {
    for (std::int32_t b = -300; b <= 300; b += 11) {
      const double exact = std::sqrt(double(a) * a + double(b) * b);
      EXPECT_EQ(hypot_saturating(a, b), static_cast<std::int32_t>(std::lround(exact)));
    }
  }
}

__extension__ typedef unsigned __int128 U128;

TEST(IsqrtU64, FloorOfSquareRoot) {
  const std::uint64_t values[] = {0, 1, 2, 3, 4, 15, 16, 17, 2147352578ull, 0xFFFFFFFFFFFFFFFFull};
  for (auto v : values) {
    const std::uint64_t r = isqrt_u64(v);
    EXPECT_LE(static_cast<U128>(r) * r, v);
    EXPECT_GT(static_cast<U128>(r + 1) * (r + 1), v);
  }
}

TEST(IsqrtU64, ExactBesideEveryPerfectSquareBeyondDoublePrecision) {
  // Past 2^53 the double root of k*k - 1 rounds up to k: the floor must still come out k - 1.
  for (std::uint64_t k : {3ull, 94906265ull, 94906266ull, 0x10000000ull, 0xB504F333ull, 0xFFFFFFFEull, 0xFFFFFFFFull}) {
    const std::uint64_t square = k * k;
    EXPECT_EQ(isqrt_u64(square), k) << k;
    EXPECT_EQ(isqrt_u64(square - 1), k - 1) << k;
    if (k < 0xFFFFFFFFull) {
      EXPECT_EQ(isqrt_u64(square + 1), k) << k;
    }
  }
  EXPECT_EQ(isqrt_u64(0xFFFFFFFFFFFFFFFFull), 0xFFFFFFFFull);
}

}  // namespace
}  // namespace tamarack::math
