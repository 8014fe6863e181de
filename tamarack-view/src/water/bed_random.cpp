#include "tamarack/view/water/bed_random.hpp"

#include <algorithm>
#include <bit>
#include <numeric>
#include <utility>

namespace tamarack::view {
namespace {

constexpr std::uint64_t kGoldenGamma = 0x9E3779B97F4A7C15;

std::uint64_t bed_splitmix_mix(std::uint64_t z) noexcept {
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9;
  z ^= z >> 27;
  z *= 0x94D049BB133111EB;
  z ^= z >> 31;
  return z;
}

// High 64 bits of a 64 × 64 product, from four 32-bit partial products.
std::uint64_t bed_multiply_high(std::uint64_t a, std::uint64_t b) noexcept {
  const std::uint64_t a_lo = a & 0xFFFFFFFF;
  const std::uint64_t a_hi = a >> 32;
  const std::uint64_t b_lo = b & 0xFFFFFFFF;
  const std::uint64_t b_hi = b >> 32;
  const std::uint64_t lo_lo = a_lo * b_lo;
  const std::uint64_t hi_lo = a_hi * b_lo;
  const std::uint64_t lo_hi = a_lo * b_hi;
  const std::uint64_t hi_hi = a_hi * b_hi;
  const std::uint64_t cross = (lo_lo >> 32) + (hi_lo & 0xFFFFFFFF) + lo_hi;
  return hi_hi + (hi_lo >> 32) + (cross >> 32);
}

}  // namespace

BedRng seed_bed_rng(std::uint64_t seed) noexcept {
  BedRng rng;
  for (std::uint64_t i = 0; i < 4; ++i) rng.s[i] = bed_splitmix_mix(seed + (i + 1) * kGoldenGamma);
  return rng;
}

std::uint64_t next_u64(BedRng& rng) noexcept {
  auto& s = rng.s;
  const std::uint64_t result = std::rotl(s[1] * 5, 7) * 9;
  const std::uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = std::rotl(s[3], 45);
  return result;
}

std::uint64_t next_below(BedRng& rng, std::uint64_t n) noexcept { return bed_multiply_high(next_u64(rng), n); }

float next_unit(BedRng& rng) noexcept {
  const auto top = static_cast<float>(next_u64(rng) >> 40);
  return (top + 0.5f) * 5.9604645e-8f;
}

void sample_indices(BedRng& rng, std::size_t n, std::size_t k, std::vector<std::size_t>& scratch,
                    std::vector<std::size_t>& out) {
  scratch.resize(n);
  std::iota(scratch.begin(), scratch.end(), std::size_t{0});
  out.clear();
  const std::size_t picks = std::min(k, n);
  for (std::size_t i = 0; i < picks; ++i) {
    const std::size_t j = i + static_cast<std::size_t>(next_below(rng, n - i));
    std::swap(scratch[i], scratch[j]);
  }
  out.assign(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(picks));
}

}  // namespace tamarack::view
