#pragma once
// Writes the quilted bed back into the landscape bitmap's own palette: which land colours the bed
// may take, the blend of each bed pixel with its old colour, and the nearest allowed colour.

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tamarack/view/water/bed_mask.hpp"
#include "tamarack/view/water/bed_paint.hpp"

namespace tamarack::view {

struct QuantizerCandidate {
  BedColour colour{};
  std::uint8_t index = 0;
};

// Nearest-colour lookup over a list of palette indices, memoised per rounded colour.
struct ColourQuantizer {
  std::vector<QuantizerCandidate> candidates;
  std::unordered_map<std::uint32_t, std::uint8_t> cache;  // looked up only, never iterated
};

ColourQuantizer make_colour_quantizer(const BedPalette& palette, std::span<const std::uint8_t> colour_list);
// Channels rounded half away from zero and clamped; the first of equally near candidates wins;
// 0 without candidates.
std::uint8_t quantize_colour(ColourQuantizer& quantizer, const BedColour& colour);
BedColour blend_colour(const BedRgb8& old, const BedColour& texture, float weight);

struct BedColourChoice {
  std::vector<std::uint8_t> allowed;  // land colours the bed may take
  std::vector<std::uint8_t> bed;      // colours of full-weight bed pixels
};

// Allowed: counted more than 49 times on the far land (farther than 8 px from the bed region),
// not water paint. Bed: the green window colours when 8 or more, else the window colours, else
// the allowed ones.
BedColourChoice choose_bed_colours(std::span<const std::uint8_t> pixels, std::uint32_t w,
                                   const BedPalette& palette, std::span<const std::uint8_t> far_land,
                                   const ColourFlags& water_union,
                                   std::span<const std::pair<std::size_t, std::size_t>> windows);

// A copy of the pixels with every box pixel of weight above 0 repainted.
std::vector<std::uint8_t> repaint_bed(std::span<const std::uint8_t> pixels, std::size_t width, const BedPalette& palette,
                                      const BedBox& box, std::span<const float> weights,
                                      std::span<const BedColour> texture, const BedColourChoice& choice);

}  // namespace tamarack::view
