#include "tamarack/tag/font.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/math/wrapping.hpp"

namespace tamarack::tag {

using common::BeCursor;
using common::Bytes;
using common::CommonError;

namespace {

constexpr std::size_t kFontHeaderBytes = 64;
constexpr std::uint64_t kGlyphHeaderBytes = 16;
constexpr std::uint32_t kNoStyle = 0xFFFFFFFF;
constexpr std::uint16_t kSpace = 32;
constexpr std::int16_t kSpaceAdvance = 4;

std::unexpected<CommonError> font_error(std::string message) {
  return std::unexpected(CommonError::tag_parse(std::move(message)));
}

}  // namespace

common::CommonResult<FontFace> font_decode(Bytes bytes) {
  if (bytes.size() < kFontHeaderBytes) return font_error("font: shorter than its definition");
  BeCursor header(bytes);
  FontFace face;
  face.header_0 = header.u32();
  face.ascent = header.i16();
  face.descent = header.i16();
  face.leading = header.i16();
  header.skip(2);
  const std::int32_t glyph_count = header.i32();
  const std::uint32_t data_offset = header.u32();
  const std::uint32_t data_size = header.u32();
  for (auto& ref : face.style_refs) {
    const std::uint32_t value = header.u32();
    if (value != kNoStyle) ref = common::TagId::from_be(value);
  }
  const auto area = common::sub_bytes(bytes, data_offset, data_size);
  if (!area) return font_error("font: glyph data past the tag");

  // Every glyph takes at least a record header, so the area bounds the count.
  const std::uint64_t count = static_cast<std::uint64_t>(std::max(glyph_count, 0));
  face.glyphs.reserve(static_cast<std::size_t>(std::min(count, area->size() / kGlyphHeaderBytes)));
  std::uint64_t position = 0;
  bool has_byte_code = false;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!common::range_fits(area->size(), position, kGlyphHeaderBytes)) {
      return font_error(fmt::format("font: glyph {} header past the data", i));
    }
    BeCursor record(*area, position);
    Glyph glyph;
    glyph.code = record.u16();
    glyph.advance = record.i16();
    glyph.width = record.i16();
    glyph.height = record.i16();
    glyph.origin_x = record.i16();
    glyph.origin_y = record.i16();
    if (glyph.width < 0 || glyph.height < 0) {
      return font_error(fmt::format("font: glyph {} has negative dimensions {}x{}", i, glyph.width, glyph.height));
    }
    const std::uint64_t pixel_count = std::uint64_t(glyph.width) * std::uint64_t(glyph.height);
    const auto pixels = common::sub_bytes(*area, position + kGlyphHeaderBytes, pixel_count);
    if (!pixels) return font_error("font: glyph pixels past the data");
    glyph.pixels.assign(pixels->begin(), pixels->end());
    has_byte_code = has_byte_code || glyph.code < 256;
    face.glyph_index.try_emplace(glyph.code, static_cast<std::uint32_t>(face.glyphs.size()));
    face.glyphs.push_back(std::move(glyph));
    // Records start at even positions in the area.
    position += kGlyphHeaderBytes + pixel_count + (pixel_count & 1);
  }

  // Texts are Mac Roman bytes; a byte font without a space still needs one to lay out words.
  if (has_byte_code && !face.glyph_index.contains(kSpace)) {
    Glyph space;
    space.code = kSpace;
    space.advance = kSpaceAdvance;
    face.glyph_index.emplace(kSpace, static_cast<std::uint32_t>(face.glyphs.size()));
    face.glyphs.push_back(std::move(space));
  }
  return face;
}

const Glyph* font_find_glyph(const Font& font, std::uint16_t style, std::uint16_t code) noexcept {
  if (style < font.styles.size() && font.styles[style]) return font.styles[style]->find(code);
  return font.base.find(code);
}

void font_shift_faces(Font& font, std::int16_t delta) noexcept {
  font.base.leading = math::wrap_add_i16(font.base.leading, delta);
  for (auto& face : font.styles) {
    if (face) face->leading = math::wrap_add_i16(face->leading, delta);
  }
}

}  // namespace tamarack::tag
