#pragma once
// Font tag bytes for tests: the 64-byte header, then the glyph records from offset 64, each
// padded to an even length.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tamarack/testing/byte_builder.hpp"

namespace tamarack::testing {

struct GlyphSpec {
  std::uint16_t code = 0;
  std::int16_t advance = 0;
  std::int16_t width = 0;
  std::int16_t height = 0;
  std::int16_t origin_x = 0;
  std::int16_t origin_y = 0;
  // width x height coverage bytes; empty means full ink (0) everywhere.
  std::vector<std::uint8_t> pixels;
};

struct FontTagSpec {
  std::int16_t ascent = 8;
  std::int16_t descent = 2;
  std::int16_t leading = 0;
  std::vector<GlyphSpec> glyphs;
  std::array<std::uint32_t, 4> style_refs{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  std::uint32_t header_0 = 0;
  // Defaults to the number of glyphs.
  std::optional<std::int32_t> glyph_count;
};

// A glyph `width` wide and `height` tall whose pixels are all `coverage`, its top row
// `height` above the baseline.
inline GlyphSpec solid_glyph(std::uint16_t code, std::int16_t advance, std::int16_t width, std::int16_t height,
                             std::uint8_t coverage = 0) {
  return GlyphSpec{code, advance, width, height, 0, height,
                   std::vector<std::uint8_t>(static_cast<std::size_t>(width * height), coverage)};
}

inline std::vector<std::uint8_t> font_tag(const FontTagSpec& font_spec) {
  ByteBuilder area;
  for (const auto& g : font_spec.glyphs) {
    area.u16(g.code).i16(g.advance).i16(g.width).i16(g.height).i16(g.origin_x).i16(g.origin_y).zeros(4);
    if (g.pixels.empty()) {
      area.zeros(static_cast<std::size_t>(g.width * g.height));
    } else {
      area.raw(g.pixels);
    }
    area.align(2);
  }
  ByteBuilder tag;
  tag.u32(font_spec.header_0).i16(font_spec.ascent).i16(font_spec.descent).i16(font_spec.leading).zeros(2);
  tag.i32(font_spec.glyph_count.value_or(static_cast<std::int32_t>(font_spec.glyphs.size())));
  tag.u32(64).u32(static_cast<std::uint32_t>(area.size()));
  for (auto ref : font_spec.style_refs) tag.u32(ref);
  tag.pad_to(64).raw(area.bytes());
  return std::move(tag).bytes();
}

}  // namespace tamarack::testing
