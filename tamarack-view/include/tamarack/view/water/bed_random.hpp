#pragma once
// The water bed's random generator: xoshiro256** seeded by SplitMix64, with the draws the bed
// build makes from it. The order of draws is part of the build's result.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamarack::view {

struct BedRng {
  std::array<std::uint64_t, 4> s{};
};

// Word i of the state is the SplitMix64 mix of seed + (i + 1) × 0x9E3779B97F4A7C15.
BedRng seed_bed_rng(std::uint64_t seed) noexcept;

std::uint64_t next_u64(BedRng& rng) noexcept;

// A value in 0 … n − 1 (n ≥ 1): the high word of next_u64 × n, without rejection.
std::uint64_t next_below(BedRng& rng, std::uint64_t n) noexcept;

// The top 24 bits plus one half, times 2^-24, in f32: never 0, and exactly 1 for the top value.
float next_unit(BedRng& rng) noexcept;

// min(k, n) distinct indices of 0 … n − 1 in pick order, one draw per pick; `scratch` is reused.
void sample_indices(BedRng& rng, std::size_t n, std::size_t k, std::vector<std::size_t>& scratch,
                    std::vector<std::size_t>& out);

}  // namespace tamarack::view
