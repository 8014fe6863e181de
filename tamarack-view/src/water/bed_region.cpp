#include "tamarack/view/water/bed_region.hpp"

#include <algorithm>
#include <cmath>

#include "tamarack/view/water/bed_raster.hpp"

namespace tamarack::view {

std::vector<std::uint8_t> open_water_mask(std::span<const std::uint8_t> unpainted, std::uint32_t w, std::uint32_t h) {
  const std::size_t n = std::size_t{w} * h;
  std::vector<std::uint8_t> open(n, 0);
  std::vector<std::int32_t> label(n, -1);
  std::vector<std::size_t> stack;
  std::vector<std::size_t> component;
  for (std::size_t start = 0; start < n; ++start) {
    if (unpainted[start] == 0 || label[start] != -1) continue;
    label[start] = static_cast<std::int32_t>(start);
    stack.assign(1, start);
    component.clear();
    while (!stack.empty()) {
      const std::size_t p = stack.back();
      stack.pop_back();
      component.push_back(p);
      const std::size_t x = p % w;
      const std::size_t y = p / w;
      const auto visit = [&](std::size_t q) {
        if (unpainted[q] != 0 && label[q] == -1) {
          label[q] = static_cast<std::int32_t>(start);
          stack.push_back(q);
        }
      };
      if (x > 0) visit(p - 1);
      if (x + 1 < w) visit(p + 1);
      if (y > 0) visit(p - w);
      if (y + 1 < h) visit(p + w);
    }
    if (component.size() >= 150) {
      for (const std::size_t p : component) open[p] = 1;
    }
  }
  return open;
}

BedRegion find_bed_region(std::span<const std::uint8_t> coverage, std::span<const std::uint8_t> water_paint,
                          std::span<const std::uint8_t> painted_water, std::uint32_t w, std::uint32_t h) {
  const std::size_t n = std::size_t{w} * h;
  std::vector<std::uint8_t> unpainted(n);
  for (std::size_t i = 0; i < n; ++i) unpainted[i] = coverage[i] != 0 && painted_water[i] == 0 ? 1 : 0;
  const std::vector<std::uint8_t> open = open_water_mask(unpainted, w, h);
  const std::vector<std::uint8_t> near_open = dilate_mask(open, w, h, 2);
  BedRegion region;
  region.rim.resize(n);
  for (std::size_t i = 0; i < n; ++i) region.rim[i] = near_open[i] != 0 && water_paint[i] == 0 ? 1 : 0;
  // Closing of the painted water with radius 2, less the border strip.
  const std::vector<std::uint8_t> far = invert_mask(dilate_mask(painted_water, w, h, 2));
  const std::vector<std::uint8_t> interior = interior_mask(city_block_distance(far, w, h), w, h, 2, 0, n);
  const std::vector<std::uint8_t> near4 = dilate_mask(painted_water, w, h, 4);
  region.bed_region.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const bool inside = interior[i] != 0 || (coverage[i] != 0 && near4[i] != 0);
    region.bed_region[i] = inside && region.rim[i] == 0 ? 1 : 0;
  }
  region.region_px = count_set(region.bed_region);
  return region;
}

double real_bed_ratio(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h, const BedPalette& palette,
                      std::span<const std::uint8_t> painted_water, std::span<const std::uint8_t> far8) {
  const std::vector<float> luma = palette_luma(palette);
  double water_sum = 0.0;
  double land_sum = 0.0;
  std::uint64_t water_pairs = 0;
  std::uint64_t land_pairs = 0;
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 1; x < w; ++x) {
      const std::size_t right = y * w + x;
      const std::size_t left = right - 1;
      const float step = std::fabs(luma[pixels[left]] - luma[pixels[right]]);
      if (painted_water[left] != 0 && painted_water[right] != 0) {
        water_sum += step;
        ++water_pairs;
      } else if (far8[left] != 0 && far8[right] != 0) {
        land_sum += step;
        ++land_pairs;
      }
    }
  }
  const double water_mean = water_sum / static_cast<double>(std::max<std::uint64_t>(water_pairs, 1));
  const double land_mean = land_sum / static_cast<double>(std::max<std::uint64_t>(land_pairs, 1));
  return water_mean / std::max(land_mean, 0.000001);
}

}  // namespace tamarack::view
