#pragma once
// Image quilting of the water bed: 32 × 32 ground patches laid in tiles overlapping by 8 pixels,
// each chosen to continue its painted neighbours and match the guide's local colour, and joined
// along minimum-error cuts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tamarack/view/water/bed_exemplar.hpp"

namespace tamarack::view {

// 0, 24, 48, … while ≤ n − 32, then n − 32 unless it is already last (n ≥ 32).
std::vector<std::size_t> tile_positions(std::size_t n);

// Four mean colours per patch: top-left, top-right, bottom-left, bottom-right 16 × 16 quadrants.
std::vector<BedColour> patch_quadrant_means(std::span<const BedRgb8> patches);

// What a candidate patch is scored against: the tile's filled pixels with their canvas colours,
// and the guide's quadrant means.
struct QuiltTile {
  std::vector<std::uint16_t> filled_offsets;  // r · 32 + c, row-major
  std::array<BedColour, kExemplarPixels> canvas{};
  std::array<BedColour, 4> guide_means{};
};

float candidate_cost(std::span<const BedRgb8> patch, std::span<const BedColour, 4> patch_means, const QuiltTile& tile);

// For 32 rows × 8 columns of errors, 1 at and right of each row's cut column.
std::array<std::uint8_t, 256> min_error_cut(const std::array<float, 256>& grid);

// The w × h canvas; pixels no tile wrote stay black. Draws min(M, 300) + 1 numbers per painted tile.
std::vector<BedColour> quilt_bed_texture(std::span<const BedRgb8> patches, std::span<const std::uint8_t> need_mask,
                                         std::size_t w, std::size_t h, BedRng& rng, std::span<const BedColour> guide);

}  // namespace tamarack::view
