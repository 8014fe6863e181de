#include "tamarack/view/water/bed_repaint.hpp"

#include <algorithm>
#include <cmath>

namespace tamarack::view {

ColourQuantizer make_colour_quantizer(const BedPalette& palette, std::span<const std::uint8_t> colour_list) {
  ColourQuantizer quantizer;
  quantizer.candidates.reserve(colour_list.size());
  for (const std::uint8_t c : colour_list) {
    const BedRgb8& rgb = palette[c];
    quantizer.candidates.push_back(
        {{static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2])}, c});
  }
  return quantizer;
}

std::uint8_t quantize_colour(ColourQuantizer& quantizer, const BedColour& colour) {
  std::array<std::uint8_t, 3> rounded{};
  for (std::size_t k = 0; k < 3; ++k) rounded[k] = static_cast<std::uint8_t>(std::clamp(std::round(colour[k]), 0.0f, 255.0f));
  const std::uint32_t key = (std::uint32_t{rounded[0]} << 16) | (std::uint32_t{rounded[1]} << 8) | rounded[2];
  if (const auto found = quantizer.cache.find(key); found != quantizer.cache.end()) return found->second;
  std::uint8_t best = 0;
  float best_distance = 0.0f;
  bool any = false;
  for (const QuantizerCandidate& c : quantizer.candidates) {
    const float dr = 0.9f * (static_cast<float>(rounded[0]) - c.colour[0]);
    const float dg = 1.2f * (static_cast<float>(rounded[1]) - c.colour[1]);
    const float db = 0.9f * (static_cast<float>(rounded[2]) - c.colour[2]);
    const float d = dr * dr + dg * dg + db * db;
    if (!any || d < best_distance) {
      any = true;
      best = c.index;
      best_distance = d;
    }
  }
  quantizer.cache.emplace(key, best);
  return best;
}

BedColour blend_colour(const BedRgb8& old, const BedColour& texture, float weight) {
  BedColour out{};
  for (std::size_t k = 0; k < 3; ++k) out[k] = texture[k] * weight + static_cast<float>(old[k]) * (1.0f - weight);
  return out;
}

BedColourChoice choose_bed_colours(std::span<const std::uint8_t> pixels, std::uint32_t w,
                                   const BedPalette& palette, std::span<const std::uint8_t> far8,
                                   const ColourFlags& water_union,
                                   std::span<const std::pair<std::size_t, std::size_t>> windows) {
  ColourCounts land{};
  for (std::size_t i = 0; i < far8.size(); ++i) {
    if (far8[i] != 0) ++land[pixels[i]];
  }
  BedColourChoice choice;
  for (std::size_t k = 0; k < 256; ++k) {
    if (land[k] > 49 && water_union[k] == 0) choice.allowed.push_back(static_cast<std::uint8_t>(k));
  }
  ColourCounts in_windows{};
  for (const auto& [row, column] : windows) {
    for (std::size_t r = 0; r < 32; ++r) {
      for (std::size_t c = 0; c < 32; ++c) ++in_windows[pixels[(row + r) * w + column + c]];
    }
  }
  std::vector<std::uint8_t> window_colours;
  std::vector<std::uint8_t> green;
  for (const std::uint8_t k : choice.allowed) {
    if (in_windows[k] <= 19) continue;
    window_colours.push_back(k);
    if (int{palette[k][1]} - int{palette[k][2]} > 14) green.push_back(k);
  }
  if (green.size() >= 8) {
    choice.bed = std::move(green);
  } else if (!window_colours.empty()) {
    choice.bed = std::move(window_colours);
  } else {
    choice.bed = choice.allowed;
  }
  return choice;
}

std::vector<std::uint8_t> repaint_bed(std::span<const std::uint8_t> pixels, std::size_t width, const BedPalette& palette,
                                      const BedBox& box, std::span<const float> weights,
                                      std::span<const BedColour> texture, const BedColourChoice& choice) {
  ColourQuantizer bed = make_colour_quantizer(palette, choice.bed);
  ColourQuantizer allowed = make_colour_quantizer(palette, choice.allowed);
  std::vector<std::uint8_t> out(pixels.begin(), pixels.end());
  const std::size_t bw = box.width();
  for (std::size_t row = 0; row < box.height(); ++row) {
    for (std::size_t column = 0; column < bw; ++column) {
      const std::size_t b = row * bw + column;
      const float weight = weights[b];
      if (weight <= 0.0f) continue;
      const std::size_t p = (box.y0 + row) * width + box.x0 + column;
      const BedColour colour = blend_colour(palette[pixels[p]], texture[b], weight);
      out[p] = quantize_colour(weight >= 1.0f ? bed : allowed, colour);
    }
  }
  return out;
}

}  // namespace tamarack::view
