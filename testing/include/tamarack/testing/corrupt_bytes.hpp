#pragma once
// Damaged copies of a valid fixture for the never-crash tests of decoders: every truncation and,
// for each byte, a few replacement values that push counts, offsets and flags to their extremes.

#include <cstdint>
#include <span>
#include <vector>

namespace tamarack::testing {

// Calls `visit(bytes)` with each damaged copy. `stride` > 1 mutates only every stride-th byte
// (for larger fixtures); truncations are always all lengths below the full size.
template <typename Visit>
void for_each_corruption(std::span<const std::uint8_t> fixture, Visit&& visit, std::size_t stride = 1) {
  std::vector<std::uint8_t> copy(fixture.begin(), fixture.end());
  for (std::size_t length = 0; length < fixture.size(); ++length) {
    visit(std::span<const std::uint8_t>(copy.data(), length));
  }
  constexpr std::uint8_t kValues[] = {0x00, 0xFF, 0x7F, 0x80, 0x01};
  for (std::size_t at = 0; at < copy.size(); at += stride) {
    const std::uint8_t original = copy[at];
    for (std::uint8_t value : kValues) {
      if (value == original) continue;
      copy[at] = value;
      visit(std::span<const std::uint8_t>(copy));
    }
    copy[at] = static_cast<std::uint8_t>(original ^ 0x5A);
    visit(std::span<const std::uint8_t>(copy));
    copy[at] = original;
  }
}

}  // namespace tamarack::testing
