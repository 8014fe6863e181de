#pragma once
// Where the water bed goes: the painted water closed and tied to the engine's coverage, kept away
// from large stretches of unpainted open water; and the test that skips maps whose painted water
// already carries texture.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tamarack/view/water/bed_mask.hpp"

namespace tamarack::view {

// The 4-connected components of the mask with at least 150 pixels.
std::vector<std::uint8_t> open_water_mask(std::span<const std::uint8_t> unpainted, std::uint32_t w, std::uint32_t h);

struct BedRegion {
  std::vector<std::uint8_t> rim;         // beside open water and not water paint
  std::vector<std::uint8_t> bed_region;
  std::size_t region_px = 0;
};

BedRegion find_bed_region(std::span<const std::uint8_t> coverage, std::span<const std::uint8_t> water_paint,
                          std::span<const std::uint8_t> painted_water, std::uint32_t w, std::uint32_t h);

// Mean luma step between neighbours inside the painted water over that of the far land (the
// pixels farther than 8 px from the bed region), in f64; 0 without water pairs.
double real_bed_ratio(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h, const BedPalette& palette,
                      std::span<const std::uint8_t> painted_water, std::span<const std::uint8_t> far_land);

}  // namespace tamarack::view
