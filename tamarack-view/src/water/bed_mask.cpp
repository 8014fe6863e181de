#include "tamarack/view/water/bed_mask.hpp"

#include <algorithm>
#include <cmath>

#include "tamarack/view/water/bed_raster.hpp"
#include "tamarack/view/water/grid.hpp"

namespace tamarack::view {

BedPalette palette_rgb8(const tag::LandscapeCollection& bitmap) {
  BedPalette palette{};
  const std::size_t count = std::min<std::size_t>(bitmap.colours.size(), 256);
  for (std::size_t k = 0; k < count; ++k) {
    for (std::size_t c = 0; c < 3; ++c) palette[k][c] = static_cast<std::uint8_t>(bitmap.colours[k][c] >> 8);
  }
  return palette;
}

std::vector<BedColour> pixel_colours(std::span<const std::uint8_t> pixels, const BedPalette& palette) {
  // Filled as it grows: the bitmap's colours are large enough for a zeroing pass to show.
  std::vector<BedColour> out;
  out.reserve(pixels.size());
  for (const std::uint8_t index : pixels) {
    const BedRgb8& c = palette[index];
    out.push_back({static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])});
  }
  return out;
}

std::vector<float> palette_luma(std::span<const BedRgb8> colours) {
  std::vector<float> out(colours.size());
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const BedRgb8& c = colours[i];
    out[i] = (0.3f * static_cast<float>(c[0]) + 0.59f * static_cast<float>(c[1])) + 0.11f * static_cast<float>(c[2]);
  }
  return out;
}

std::vector<float> colour_luma(std::span<const BedColour> colours) {
  std::vector<float> out(colours.size());
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const BedColour& c = colours[i];
    out[i] = (0.3f * c[0] + 0.59f * c[1]) + 0.11f * c[2];
  }
  return out;
}

std::vector<std::uint8_t> coverage_mask(const WaterSpans& spans, std::size_t width, std::size_t pixel_count) {
  std::vector<std::uint8_t> mask(pixel_count, 0);
  if (width == 0 || spans.width <= 0 || spans.height <= 0) return mask;
  const std::size_t rows = std::min({static_cast<std::size_t>(spans.height), spans.rows.size(),
                                     (pixel_count + width - 1) / width});
  const std::size_t columns = std::min(static_cast<std::size_t>(spans.width), width);
  for (std::size_t y = 0; y < rows; ++y) {
    const auto& row = spans.rows[y];
    std::size_t below = 0;  // leading entries less than x
    for (std::size_t x = 0; x < columns; ++x) {
      const std::size_t i = y * width + x;
      if (i >= pixel_count) break;
      while (below < row.size() && static_cast<std::int64_t>(row[below]) < static_cast<std::int64_t>(x)) ++below;
      mask[i] = below % 2 == 1 ? 1 : 0;
    }
  }
  return mask;
}

std::vector<std::uint8_t> dilate_mask(std::span<const std::uint8_t> mask, std::uint32_t w, std::uint32_t h,
                                      std::uint32_t r) {
  const std::vector<std::uint32_t> distance = city_block_distance(mask, w, h);
  std::vector<std::uint8_t> out;
  out.reserve(distance.size());
  for (const std::uint32_t d : distance) out.push_back(d != kCityBlockUnset && d <= r ? 1 : 0);
  return out;
}

std::vector<std::uint8_t> invert_mask(std::span<const std::uint8_t> mask) {
  std::vector<std::uint8_t> out;
  out.reserve(mask.size());
  for (const std::uint8_t m : mask) out.push_back(static_cast<std::uint8_t>(1 - m));
  return out;
}

std::vector<float> euclidean_distance(std::span<const std::uint8_t> mask, std::uint32_t w, std::uint32_t h) {
  const SquaredDistanceGrid squared = squared_distance_transform(mask, w, h);
  std::vector<float> out(squared.size());
  for (std::size_t k = 0; k < squared.size(); ++k) out[k] = static_cast<float>(std::min(std::sqrt(squared[k]), 10000.0));
  return out;
}

BedBox mask_bounding_box(std::span<const std::uint8_t> mask, std::size_t w, std::size_t h) {
  std::size_t xmin = w;
  std::size_t ymin = h;
  std::size_t xmax = 0;
  std::size_t ymax = 0;
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      if (mask[y * w + x] == 0) continue;
      xmin = std::min(xmin, x);
      ymin = std::min(ymin, y);
      xmax = std::max(xmax, x + 1);
      ymax = std::max(ymax, y + 1);
    }
  }
  const auto grow = [](std::size_t low, std::size_t high, std::size_t size, std::size_t& start, std::size_t& end) {
    start = low >= 48 ? low - 48 : 0;
    const auto reach = static_cast<std::int64_t>(std::min(high + 48, size)) - static_cast<std::int64_t>(start);
    end = reach < 32 ? start + 32 : high + 48;
    end = std::min(end, size);
  };
  BedBox box;
  grow(xmin, xmax, w, box.x0, box.x1);
  grow(ymin, ymax, h, box.y0, box.y1);
  return box;
}

std::vector<std::uint8_t> crop_mask(std::span<const std::uint8_t> mask, const BedBox& box, std::size_t bitmap_width) {
  const std::size_t bw = box.width();
  std::vector<std::uint8_t> out(bw * box.height());
  for (std::size_t row = 0; row < box.height(); ++row) {
    const std::size_t from = (box.y0 + row) * bitmap_width + box.x0;
    std::copy_n(mask.begin() + static_cast<std::ptrdiff_t>(from), bw, out.begin() + static_cast<std::ptrdiff_t>(row * bw));
  }
  return out;
}

std::size_t count_set(std::span<const std::uint8_t> mask) noexcept {
  return static_cast<std::size_t>(std::count_if(mask.begin(), mask.end(), [](std::uint8_t m) { return m != 0; }));
}

}  // namespace tamarack::view
