#pragma once
// Mask and colour operations of the water bed build over the landscape bitmap (or over the bed's
// working box): palette colours and lumas, the engine's water coverage, dilation, inversion,
// Euclidean distance, the working box and crops. Masks are one byte (0 or 1) per pixel.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tamarack/tag/landscape.hpp"
#include "tamarack/view/water/bed_blur.hpp"

namespace tamarack::view {

using BedRgb8 = std::array<std::uint8_t, 3>;
using BedPalette = std::array<BedRgb8, 256>;

// The engine's water coverage in bitmap pixels: per pixel row, ascending x positions at each of
// which the coverage toggles.
struct WaterSpans {
  std::vector<std::vector<std::int16_t>> rows;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Pixels x0 ≤ x < x1, y0 ≤ y < y1 of the bitmap.
struct BedBox {
  std::size_t x0 = 0;
  std::size_t y0 = 0;
  std::size_t x1 = 0;
  std::size_t y1 = 0;

  std::size_t width() const noexcept { return x1 - x0; }
  std::size_t height() const noexcept { return y1 - y0; }
  friend bool operator==(const BedBox&, const BedBox&) = default;
};

// High bytes of the palette's entries; black at and past the palette count.
BedPalette palette_rgb8(const tag::LandscapeCollection& bitmap);
std::vector<BedColour> pixel_colours(std::span<const std::uint8_t> pixels, const BedPalette& palette);
// (0.3 R + 0.59 G) + 0.11 B in f32.
std::vector<float> palette_luma(std::span<const BedRgb8> colours);
std::vector<float> colour_luma(std::span<const BedColour> colours);

std::vector<std::uint8_t> coverage_mask(const WaterSpans& spans, std::size_t width, std::size_t pixel_count);
// Pixels within city-block distance r of a set pixel.
std::vector<std::uint8_t> dilate_mask(std::span<const std::uint8_t> mask, std::uint32_t w, std::uint32_t h,
                                      std::uint32_t r);
std::vector<std::uint8_t> invert_mask(std::span<const std::uint8_t> mask);
// Distance to the nearest set pixel, capped at 10000.
std::vector<float> euclidean_distance(std::span<const std::uint8_t> mask, std::uint32_t w, std::uint32_t h);
// The set pixels' bounds grown by 48 on every side, at least 32 wide and high where the bitmap
// allows, clipped to it.
BedBox mask_bounding_box(std::span<const std::uint8_t> mask, std::size_t w, std::size_t h);
std::vector<std::uint8_t> crop_mask(std::span<const std::uint8_t> mask, const BedBox& box, std::size_t bitmap_width);

std::size_t count_set(std::span<const std::uint8_t> mask) noexcept;

}  // namespace tamarack::view
