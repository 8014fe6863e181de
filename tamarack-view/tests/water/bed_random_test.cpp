// The bed generator against a plain SplitMix64 + xoshiro256** written here, and its draws.

#include "tamarack/view/water/bed_random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace tamarack::view {
namespace {

struct ReferenceRng {
  std::uint64_t s[4];

  explicit ReferenceRng(std::uint64_t seed) {
    std::uint64_t state = seed;
    for (auto& word : s) {
      state += 0x9E3779B97F4A7C15ull;
      std::uint64_t z = state;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      word = z ^ (z >> 31);
    }
  }
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t next() {
    const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return result;
  }
  std::uint64_t below(std::uint64_t n) {
    __extension__ using Wide = unsigned __int128;
    return static_cast<std::uint64_t>((Wide{next()} * n) >> 64);
  }
};

TEST(BedRandom, EqualsReferenceGenerator) {
  for (const std::uint64_t seed : {0ull, 854ull, 854ull ^ 0x9E3779B97F4A7C15ull, ~0ull}) {
    BedRng rng = seed_bed_rng(seed);
    ReferenceRng reference(seed);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(next_u64(rng), reference.next()) << seed << " draw " << i;
    for (const std::uint64_t n : {1ull, 2ull, 3ull, 300ull, 1ull << 40, ~0ull}) {
      for (int i = 0; i < 50; ++i) ASSERT_EQ(next_below(rng, n), reference.below(n)) << n;
    }
  }
}

TEST(BedRandom, NextBelowOneStillAdvances) {
  BedRng rng = seed_bed_rng(3);
  BedRng twin = rng;
  EXPECT_EQ(next_below(rng, 1), 0u);
  next_u64(twin);
  EXPECT_EQ(rng.s, twin.s);
}

// The state whose next output is `output` (inverting × 9, rotl 7 and × 5 on word 1).
BedRng rng_giving(std::uint64_t output) {
  const auto inverse = [](std::uint64_t a) {
    std::uint64_t x = a;
    for (int i = 0; i < 6; ++i) x *= 2 - a * x;
    return x;
  };
  const std::uint64_t before_nine = output * inverse(9);
  const std::uint64_t before_rot = (before_nine >> 7) | (before_nine << 57);
  BedRng rng;
  rng.s = {1, before_rot * inverse(5), 2, 3};
  return rng;
}

TEST(BedRandom, NextUnitRange) {
  struct Case {
    std::uint64_t output;
    float unit;
  };
  for (const Case& c : {Case{0, 0.5f * 5.9604645e-8f}, Case{~0ull, 1.0f}, Case{0x8000000000000000ull, 0.5f + 0.5f * 5.9604645e-8f},
                        Case{0x0000010000000000ull, 1.5f * 5.9604645e-8f}}) {
    BedRng rng = rng_giving(c.output);
    BedRng probe = rng;
    ASSERT_EQ(next_u64(probe), c.output);
    EXPECT_EQ(next_unit(rng), c.unit) << std::hex << c.output;
  }
}

TEST(BedRandom, SampleIndicesDrawsOncePerPick) {
  std::vector<std::size_t> scratch;
  std::vector<std::size_t> out{9, 9};
  BedRng rng = seed_bed_rng(11);
  ReferenceRng reference(11);
  sample_indices(rng, 10, 4, scratch, out);
  std::vector<std::size_t> expected(10);
  std::iota(expected.begin(), expected.end(), std::size_t{0});
  for (std::size_t i = 0; i < 4; ++i) std::swap(expected[i], expected[i + reference.below(10 - i)]);
  expected.resize(4);
  EXPECT_EQ(out, expected);

  // k ≥ n: a permutation of all n, n draws.
  BedRng full = seed_bed_rng(12);
  ReferenceRng counter(12);
  sample_indices(full, 7, 50, scratch, out);
  for (int i = 0; i < 7; ++i) counter.next();
  EXPECT_EQ(full.s[0], counter.s[0]);
  std::vector<std::size_t> sorted = out;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6}));

  sample_indices(full, 1, 1, scratch, out);
  EXPECT_EQ(out, (std::vector<std::size_t>{0}));
}

}  // namespace
}  // namespace tamarack::view
