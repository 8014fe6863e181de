#include "tamarack/tag/font.hpp"

#include <gtest/gtest.h>

#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"
#include "tamarack/testing/font_tag_builder.hpp"
#include "result_text.hpp"

namespace tamarack::tag {
namespace {

using common::TagId;
using testing::ByteBuilder;
using testing::font_tag;
using testing::FontTagSpec;
using testing::GlyphSpec;
using testing::solid_glyph;

FontFace font_ok(const std::vector<std::uint8_t>& bytes) {
  auto face = font_decode(bytes);
  EXPECT_TRUE(face) << face.error().to_string();
  return face ? std::move(*face) : FontFace{};
}

TEST(FontDecode, HeaderGlyphsAndStyleReferences) {
  FontTagSpec font_spec;
  font_spec.header_0 = 0xCAFEF00D;
  font_spec.ascent = 11;
  font_spec.descent = -3;
  font_spec.leading = 2;
  font_spec.style_refs = {0x61626364, 0xFFFFFFFF, 0, 0xFFFFFFFF};
  font_spec.glyphs = {GlyphSpec{'A', 7, 2, 1, -1, 9, {0x00, 0xF0}}, GlyphSpec{' ', 3, 0, 0, 0, 0, {}}};
  const FontFace face = font_ok(font_tag(font_spec));
  EXPECT_EQ(face.header_0, 0xCAFEF00Du);
  EXPECT_EQ(face.ascent, 11);
  EXPECT_EQ(face.descent, -3);
  EXPECT_EQ(face.leading, 2);
  EXPECT_EQ(face.style_refs[0], TagId("abcd"));
  EXPECT_EQ(face.style_refs[1], std::nullopt);
  EXPECT_EQ(face.style_refs[2], TagId::from_be(0));
  ASSERT_EQ(face.glyphs.size(), 2u);
  const Glyph* a = face.find('A');
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(*a, (Glyph{{0x00, 0xF0}, 'A', 7, 2, 1, -1, 9}));
  EXPECT_EQ(face.find(' ')->advance, 3);
  EXPECT_EQ(face.find('B'), nullptr);
}

TEST(FontDecode, OddPixelCountsAreFollowedByAPadByte) {
  // Hand-laid so that the layout does not come from the test builder.
  for (const auto& [width, pad] : {std::pair{3, 1}, std::pair{2, 0}}) {
    SCOPED_TRACE(width);
    ByteBuilder area;
    area.u16('x').i16(1).i16(static_cast<std::int16_t>(width)).i16(3).i16(0).i16(0).zeros(4);
    area.fill(0x11, static_cast<std::size_t>(width * 3)).fill(0xEE, static_cast<std::size_t>(pad));
    area.u16('y').i16(5).i16(1).i16(1).i16(0).i16(0).zeros(4).u8(0x22);
    ByteBuilder tag;
    tag.zeros(12).i32(2).u32(64).u32(static_cast<std::uint32_t>(area.size())).fill(0xFF, 16).pad_to(64).raw(area.bytes());
    const FontFace face = font_ok(std::move(tag).bytes());
    ASSERT_NE(face.find('y'), nullptr);
    EXPECT_EQ(face.find('y')->advance, 5);
    EXPECT_EQ(face.find('y')->pixels, std::vector<std::uint8_t>{0x22});
  }
}

TEST(FontDecode, FirstGlyphOfACodeWins) {
  FontTagSpec font_spec;
  font_spec.glyphs = {solid_glyph('A', 5, 1, 1), solid_glyph('A', 9, 1, 1)};
  const FontFace face = font_ok(font_tag(font_spec));
  EXPECT_EQ(face.glyphs.size(), 3u);  // the two, plus the added space
  EXPECT_EQ(face.find('A')->advance, 5);
}

TEST(FontDecode, SpaceGlyphIsAddedOnlyToByteFontsWithoutOne) {
  struct Case {
    std::vector<std::uint16_t> codes;
    bool space_added;
  };
  const Case cases[] = {{{'a'}, true}, {{0x100, 0x2022}, false}, {{'a', ' '}, false}, {{0x100, 0xFF}, true}, {{}, false}};
  for (const auto& c : cases) {
    FontTagSpec font_spec;
    for (auto code : c.codes) font_spec.glyphs.push_back(solid_glyph(code, 6, 1, 1));
    const FontFace face = font_ok(font_tag(font_spec));
    EXPECT_EQ(face.glyphs.size(), c.codes.size() + (c.space_added ? 1 : 0));
    if (c.space_added) {
      EXPECT_EQ(face.glyphs.back(), (Glyph{{}, ' ', 4, 0, 0, 0, 0}));
    }
  }
}

TEST(FontDecode, ZeroOrNegativeCountMeansNoGlyphs) {
  FontTagSpec font_spec;
  font_spec.glyphs = {solid_glyph('a', 1, 1, 1)};
  for (std::int32_t count : {0, -1, INT32_MIN}) {
    font_spec.glyph_count = count;
    EXPECT_TRUE(font_ok(font_tag(font_spec)).glyphs.empty());
  }
  // The smallest tag: a header and an empty area.
  const auto minimal = ByteBuilder().zeros(12).i32(0).u32(64).u32(0).pad_to(64).bytes();
  EXPECT_TRUE(font_ok(minimal).glyphs.empty());
}

TEST(FontDecode, ErrorTexts) {
  FontTagSpec two;
  two.glyphs = {solid_glyph('a', 1, 2, 2), solid_glyph('b', 1, 1, 1)};
  const auto good = font_tag(two);
  const auto with = [&](std::size_t at, std::uint32_t value) {
    auto bytes = good;
    ByteBuilder patch;
    patch.raw(bytes).set_u32(at, value);
    return std::move(patch).bytes();
  };
  const auto negative_width = [&] {
    auto bytes = good;
    bytes[64 + 16 + 4 + 4] = 0xFF;  // second glyph's width: 0xFF01
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string message;
  };
  const Case cases[] = {
      {"63 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 63), "font: shorter than its definition"},
      {"area past the end", with(20, static_cast<std::uint32_t>(good.size() - 63)), "font: glyph data past the tag"},
      {"offset and size overflow", with(16, 0xFFFFFFFF), "font: glyph data past the tag"},
      {"count above the records", with(12, 3), "font: glyph 2 header past the data"},
      {"negative width", negative_width(), "font: glyph 1 has negative dimensions -255x1"},
      {"pixels past the area", with(20, static_cast<std::uint32_t>(good.size() - 66)), "font: glyph pixels past the data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(result_text(font_decode(c.bytes)), tag_parse_text(c.message));
  }
}

TEST(FontDecode, DamagedTagsGiveATagParseErrorOrAFace) {
  FontTagSpec font_spec;
  font_spec.glyphs = {solid_glyph('a', 3, 3, 3), solid_glyph('b', 2, 2, 1), solid_glyph(' ', 2, 0, 0)};
  testing::for_each_corruption(font_tag(font_spec), [](std::span<const std::uint8_t> bytes) {
    auto face = font_decode(bytes);
    if (!face) {
      EXPECT_EQ(face.error().kind(), common::CommonError::Kind::TagParse);
      return;
    }
    for (const auto& g : face->glyphs) EXPECT_EQ(g.pixels.size(), std::size_t(g.width) * std::size_t(g.height));
  });
}

Font font_with_styles() {
  Font font;
  FontTagSpec base;
  base.glyphs = {solid_glyph('a', 1, 1, 1), solid_glyph('b', 2, 1, 1)};
  font.base = font_ok(font_tag(base));
  FontTagSpec bold;
  bold.glyphs = {solid_glyph('a', 10, 1, 1)};
  font.styles[1] = font_ok(font_tag(bold));
  return font;
}

TEST(FontFindGlyph, StyleFacesNeverFallBack) {
  const Font font = font_with_styles();
  struct Case {
    std::uint16_t style;
    std::uint16_t code;
    std::int16_t advance;  // 0: not found
  };
  const Case cases[] = {
      {kBaseStyle, 'a', 1}, {kBaseStyle, 'b', 2}, {1, 'a', 10}, {1, 'b', 0},
      {0, 'b', 2},  // slot 0 is empty: the base face
      {4, 'a', 1},  {3, 'z', 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.style << " " << c.code);
    const Glyph* glyph = font_find_glyph(font, c.style, c.code);
    EXPECT_EQ(glyph ? glyph->advance : 0, c.advance);
  }
}

TEST(FontShiftFaces, AddsToEveryFaceWrapping) {
  Font font = font_with_styles();
  font_shift_faces(font, -2);
  EXPECT_EQ(font.base.leading, -2);
  EXPECT_EQ(font.styles[1]->leading, -2);
  EXPECT_FALSE(font.styles[0]);
  font.base.leading = INT16_MIN;
  font_shift_faces(font, -1);
  EXPECT_EQ(font.base.leading, INT16_MAX);
}

}  // namespace
}  // namespace tamarack::tag
