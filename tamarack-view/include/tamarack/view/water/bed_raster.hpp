#pragma once
// Raster operations of the water bed build: the city-block distance transform, the interior
// mask, the water depth field sampled from the map's cells, the summed-area table with its window
// count, and the interpolated median. Rasters are row-major, w × h elements; shorter inputs are a
// caller error.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tamarack/tag/mesh.hpp"

namespace tamarack::view {

// A distance value meaning the mask had no set pixel at all.
inline constexpr std::uint32_t kCityBlockUnset = 0x7FFFFFFF;

// Steps to the nearest set pixel through 4-neighbours (|dx| + |dy|).
std::vector<std::uint32_t> city_block_distance(std::span<const std::uint8_t> mask, std::uint32_t w, std::uint32_t h);

// One byte per pixel index in [start, end): set when the pixel lies more than t steps from every
// image edge and its distance is above t.
std::vector<std::uint8_t> interior_mask(std::span<const std::uint32_t> distance, std::uint32_t w, std::uint32_t h,
                                        std::uint32_t t, std::size_t start, std::size_t end);

// Water depth (in units of 322.2 world units) under each pixel of the bitmap rectangle at
// (x0, y0), interpolated between cell centres' corners; 8 bitmap pixels per cell.
std::vector<float> water_depth_field(const tag::Mesh& mesh, std::size_t x0, std::size_t y0, std::size_t width,
                                     std::size_t height);

struct SummedAreaTable {
  std::vector<std::uint32_t> sums;  // (width + 1) × (height + 1), stride width + 1
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

SummedAreaTable summed_area_table(std::span<const std::uint8_t> mask, std::uint32_t w, std::uint32_t h);

// Set pixels with x0 ≤ x < x1 and y0 ≤ y < y1, the bounds clamped to the table first.
std::uint32_t window_count(const SummedAreaTable& table, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                           std::int64_t y1);

// The middle value (mean of the two middle ones for an even count) in the total order of floats;
// 0 for an empty list.
float interpolated_median(std::span<const float> values);

}  // namespace tamarack::view
