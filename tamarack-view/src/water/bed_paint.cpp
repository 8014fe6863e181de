#include "tamarack/view/water/bed_paint.hpp"

#include <algorithm>
#include <cmath>

#include "tamarack/view/water/bed_raster.hpp"

namespace tamarack::view {

float bed_colour_distance(const BedRgb8& a, const BedRgb8& b) noexcept {
  const float dr = 0.9f * (static_cast<float>(a[0]) - static_cast<float>(b[0]));
  const float dg = 1.2f * (static_cast<float>(a[1]) - static_cast<float>(b[1]));
  const float db = 0.9f * (static_cast<float>(a[2]) - static_cast<float>(b[2]));
  return std::sqrt(dr * dr + dg * dg + db * db);
}

float bed_saturation(const BedRgb8& c) noexcept {
  const float hi = static_cast<float>(std::max({c[0], c[1], c[2]}));
  const float lo = static_cast<float>(std::min({c[0], c[1], c[2]}));
  return (hi - lo) / std::max(hi, 1.0f);
}

std::array<float, 256> colour_fractions(const ColourCounts& all, const ColourCounts& near) {
  std::array<float, 256> fraction{};
  for (std::size_t k = 0; k < 256; ++k) {
    fraction[k] = static_cast<float>(near[k]) / static_cast<float>(std::max<std::uint64_t>(all[k], 1));
  }
  return fraction;
}

std::vector<std::uint8_t> select_water_colours(const ColourCounts& all, const std::array<float, 256>& fraction) {
  std::vector<std::uint8_t> colours;
  for (std::size_t k = 0; k < 256; ++k) {
    if (fraction[k] >= 0.95f && all[k] >= 64) colours.push_back(static_cast<std::uint8_t>(k));
  }
  return colours;
}

ColourFlags similar_colours(const ColourCounts& all, const std::array<float, 256>& fraction,
                            std::span<const std::uint8_t> water_colours, const BedPalette& palette) {
  ColourFlags water{};
  for (const std::uint8_t c : water_colours) water[c] = 1;
  ColourFlags similar{};
  for (std::size_t k = 0; k < 256; ++k) {
    if (water[k] != 0 || all[k] < 64 || !(fraction[k] >= 0.75f)) continue;
    for (const std::uint8_t c : water_colours) {
      if (bed_colour_distance(palette[k], palette[c]) <= 16.0f) {
        similar[k] = 1;
        break;
      }
    }
  }
  return similar;
}

ColourFlags highlight_colours(const ColourCounts& all, const std::array<float, 256>& fraction,
                              const ColourFlags& union_flags, const BedPalette& palette) {
  double weight = 0.0;
  std::array<double, 3> sums{};
  for (std::size_t k = 0; k < 256; ++k) {
    if (union_flags[k] == 0) continue;
    const auto n = static_cast<double>(all[k]);
    weight += n;
    for (std::size_t c = 0; c < 3; ++c) sums[c] += n * static_cast<double>(palette[k][c]);
  }
  weight = std::max(weight, 1.0);
  std::array<float, 3> mean{};
  for (std::size_t c = 0; c < 3; ++c) mean[c] = static_cast<float>(sums[c] / weight);
  const float grey = (mean[0] + mean[1] + mean[2]) / 3.0f;
  const std::array<float, 3> chroma{mean[0] - grey, mean[1] - grey, mean[2] - grey};
  const std::vector<float> luma = palette_luma(palette);
  ColourFlags flags{};
  for (std::size_t k = 0; k < 256; ++k) {
    if (union_flags[k] != 0 || all[k] == 0 || !(fraction[k] >= 0.5f) || !(luma[k] >= 110.0f)) continue;
    const BedRgb8& c = palette[k];
    const float r = static_cast<float>(c[0]);
    const float g = static_cast<float>(c[1]);
    const float b = static_cast<float>(c[2]);
    const float m = (r + g + b) / 3.0f;
    const float dot = (r - m) * chroma[0] + (g - m) * chroma[1] + (b - m) * chroma[2];
    if (dot > 0.0f || bed_saturation(c) < 0.12f) flags[k] = 1;
  }
  return flags;
}

WaterPaint detect_water_paint(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h,
                              const BedPalette& palette, std::span<const std::uint8_t> coverage) {
  WaterPaint paint;
  // One distance transform serves both radii.
  const std::vector<std::uint32_t> to_coverage = city_block_distance(coverage, w, h);
  std::vector<std::uint8_t> near16(to_coverage.size());
  std::vector<std::uint8_t> near6(to_coverage.size());
  for (std::size_t i = 0; i < to_coverage.size(); ++i) {
    near16[i] = to_coverage[i] <= 16 ? 1 : 0;
    near6[i] = to_coverage[i] <= 6 ? 1 : 0;
  }
  ColourCounts near{};
  for (std::size_t i = 0; i < near16.size(); ++i) {
    ++paint.all[pixels[i]];
    if (near16[i] != 0) ++near[pixels[i]];
  }
  const std::array<float, 256> fraction = colour_fractions(paint.all, near);
  const std::vector<std::uint8_t> water = select_water_colours(paint.all, fraction);
  const ColourFlags similar = similar_colours(paint.all, fraction, water, palette);
  ColourFlags water_flags{};
  for (const std::uint8_t c : water) water_flags[c] = 1;
  paint.water_paint.assign(near16.size(), 0);
  for (std::size_t i = 0; i < near16.size(); ++i) {
    const std::uint8_t c = pixels[i];
    paint.water_paint[i] = (water_flags[c] != 0 && near16[i] != 0) || (similar[c] != 0 && near6[i] != 0) ? 1 : 0;
  }
  for (std::size_t k = 0; k < 256; ++k) {
    paint.union_flags[k] = water_flags[k] != 0 || similar[k] != 0 ? 1 : 0;
    if (paint.union_flags[k] != 0) paint.union_colours.push_back(static_cast<std::uint8_t>(k));
  }
  paint.highlights = highlight_colours(paint.all, fraction, paint.union_flags, palette);
  const std::vector<std::uint8_t> near_paint = dilate_mask(paint.water_paint, w, h, 6);
  paint.painted_water.assign(near16.size(), 0);
  for (std::size_t i = 0; i < near16.size(); ++i) {
    paint.painted_water[i] =
        paint.water_paint[i] != 0 || (paint.highlights[pixels[i]] != 0 && near_paint[i] != 0) ? 1 : 0;
  }
  return paint;
}

}  // namespace tamarack::view
