#pragma once
// Finds the water painted into the landscape bitmap: the colours used for water (found from
// where the engine's water lies), colours close to them, and the light foam and glint strokes on
// that water.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tamarack/view/water/bed_mask.hpp"

namespace tamarack::view {

using ColourCounts = std::array<std::uint64_t, 256>;
using ColourFlags = std::array<std::uint8_t, 256>;

// sqrt((0.9 ΔR)² + (1.2 ΔG)² + (0.9 ΔB)²) in f32.
float bed_colour_distance(const BedRgb8& a, const BedRgb8& b) noexcept;
// (max − min) / max(max, 1) over the channels.
float bed_saturation(const BedRgb8& c) noexcept;

// near / max(all, 1), both as f32.
std::array<float, 256> colour_fractions(const ColourCounts& all, const ColourCounts& near);
// Colours with at least 64 pixels of which at least 95 % lie near the engine's water.
std::vector<std::uint8_t> select_water_colours(const ColourCounts& all, const std::array<float, 256>& fraction);
// Non-water colours with at least 64 pixels, fraction ≥ 0.75, within distance 16 of a water colour.
ColourFlags similar_colours(const ColourCounts& all, const std::array<float, 256>& fraction,
                            std::span<const std::uint8_t> water_colours, const BedPalette& palette);
// Light colours mostly near the water that lean to its mean hue or are nearly grey.
ColourFlags highlight_colours(const ColourCounts& all, const std::array<float, 256>& fraction,
                              const ColourFlags& union_flags, const BedPalette& palette);

struct WaterPaint {
  ColourCounts all{};
  ColourFlags union_flags{};                 // water or similar colours
  std::vector<std::uint8_t> union_colours;   // ascending; its length is the report's water_indices
  ColourFlags highlights{};
  std::vector<std::uint8_t> water_paint;     // mask without the highlights
  std::vector<std::uint8_t> painted_water;   // mask with the highlights near the paint
};

// `coverage` is the engine's water mask over the w × h bitmap.
WaterPaint detect_water_paint(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h,
                              const BedPalette& palette, std::span<const std::uint8_t> coverage);

}  // namespace tamarack::view
