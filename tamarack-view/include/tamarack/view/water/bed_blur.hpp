#pragma once
// Blurs and noise of the water bed build: running-sum box blurs along one line, three boxes
// standing in for a Gaussian, and a two-octave smooth noise raster drawn from the bed generator.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tamarack/view/water/bed_random.hpp"

namespace tamarack::view {

// R, G, B on the 0 … 255 scale.
using BedColour = std::array<float, 3>;

// A run of `count` elements of a raster, `stride` apart from `start`.
struct RasterLine {
  std::size_t start = 0;
  std::size_t stride = 1;
  std::size_t count = 0;
};

// In-place moving average of radius r ≥ 1, edge elements repeated; scratch holds ≥ count elements.
void box_blur_line(std::span<float> raster, RasterLine line, std::uint32_t r, std::span<float> scratch);
void box_blur_rgb_line(std::span<BedColour> image, RasterLine line, std::uint32_t r, std::span<BedColour> scratch);

// The three box radii approximating a Gaussian of standard deviation sigma; 0 skips a pass.
std::array<std::uint32_t, 3> box_radii(float sigma);

void gaussian_blur_rgb(std::span<BedColour> image, std::size_t w, std::size_t h, float sigma);

// w × h values: two octaves (sigma 3 weight 0.6, sigma 8 weight 0.4) of blurred normal noise,
// each scaled to unit deviation; 4·w·h draws.
std::vector<float> noise_field(std::size_t w, std::size_t h, BedRng& rng);

}  // namespace tamarack::view
