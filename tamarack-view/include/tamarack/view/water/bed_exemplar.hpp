#pragma once
// The water bed's ground patches: up to 3000 windows of 32 × 32 pixels of pale, weakly coloured
// dry ground (preferably beside strongly coloured areas), the flatter half of those found.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "tamarack/view/water/bed_mask.hpp"
#include "tamarack/view/water/bed_random.hpp"

namespace tamarack::view {

inline constexpr std::size_t kExemplarSide = 32;
inline constexpr std::size_t kExemplarPixels = kExemplarSide * kExemplarSide;

struct ExemplarLibrary {
  std::vector<BedRgb8> patches;                             // 1024 per patch, row by row
  std::vector<std::pair<std::size_t, std::size_t>> positions;  // (row, column) of each window
  std::uint8_t tier = 0;                                    // 1, 2 or 3; 0 when empty
};

// Standard deviation of the 16 block-mean lumas of the 8 × 8 blocks of the window at (x, y).
float block_deviation(std::span<const BedColour> colours, std::size_t w, std::size_t x, std::size_t y);

// Draws from rng only when more than 3000 windows remain after the median filter.
ExemplarLibrary select_exemplars(std::span<const BedColour> colours, std::uint32_t w, std::uint32_t h,
                                 std::span<const std::uint8_t> exclusion, BedRng& rng);

}  // namespace tamarack::view
