#pragma once
// Bitmap font tags (`font`): metrics and 8-bit coverage glyphs, and the `Font` the text code
// draws with (a base face plus up to four style faces).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "tamarack/common/error.hpp"
#include "tamarack/common/fourcc.hpp"

namespace tamarack::tag {

struct Glyph {
  // width x height coverage bytes, row by row from the top: 0 full ink, 255 none.
  std::vector<std::uint8_t> pixels;
  std::uint16_t code = 0;
  std::int16_t advance = 0;
  std::int16_t width = 0;
  std::int16_t height = 0;
  // The bitmap's left edge is at pen x - origin_x, its top row at baseline - origin_y.
  std::int16_t origin_x = 0;
  std::int16_t origin_y = 0;

  friend bool operator==(const Glyph&, const Glyph&) = default;
};

// `header_0` is named by its offset: nothing gives it a meaning.
struct FontFace {
  std::vector<Glyph> glyphs;
  // The first glyph of each code; later glyphs with the same code stay unreachable.
  std::unordered_map<std::uint16_t, std::uint32_t> glyph_index;
  // Font tag ids of style slots 0 to 3.
  std::array<std::optional<common::TagId>, 4> style_refs{};
  std::uint32_t header_0 = 0;
  std::int16_t ascent = 0;
  std::int16_t descent = 0;
  std::int16_t leading = 0;

  const Glyph* find(std::uint16_t code) const noexcept {
    auto it = glyph_index.find(code);
    return it == glyph_index.end() ? nullptr : &glyphs[it->second];
  }

  friend bool operator==(const FontFace&, const FontFace&) = default;
};

// `|i` selects slot 0 and `|b` slot 1; slots 2 and 3 only by a style a caller passes.
struct Font {
  FontFace base;
  std::array<std::optional<FontFace>, 4> styles{};
};

// A style index naming no slot (0xFFFF, or anything above 3): the base face.
inline constexpr std::uint16_t kBaseStyle = 0xFFFF;

common::CommonResult<FontFace> font_decode(std::span<const std::uint8_t> bytes);

// The glyph of `code` in style slot `style` when that slot holds a face, else in the base face.
// A style face without the glyph does not fall back to the base face.
const Glyph* font_find_glyph(const Font& font, std::uint16_t style, std::uint16_t code) noexcept;

// Adds `delta` (wrapping) to the leading of every face.
void font_shift_faces(Font& font, std::int16_t delta) noexcept;

}  // namespace tamarack::tag
