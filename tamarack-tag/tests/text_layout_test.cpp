#include "tamarack/tag/text_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tamarack/testing/corrupt_bytes.hpp"
#include "tamarack/testing/font_tag_builder.hpp"

namespace tamarack::tag {
namespace {

using testing::font_tag;
using testing::FontTagSpec;
using testing::GlyphSpec;
using testing::solid_glyph;

std::span<const std::uint8_t> layout_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

FontFace decode_face(const FontTagSpec& font_spec) {
  auto face = font_decode(font_tag(font_spec));
  EXPECT_TRUE(face) << face.error().to_string();
  return face ? std::move(*face) : FontFace{};
}

// Ascent 4, descent 1, leading 1: line height 5, left inset 1, line step 6. Every printable
// character is a 2 x 2 block of full ink with advance 3 standing on the baseline, except '.'
// (1 x 1, advance 1) and '~' (1 x 1 of coverage 0x80, advance 2); the space is the added one
// (advance 4, no pixels). Style slot 1 holds a face with only a wider 'X' (4 x 2, advance 5).
Font layout_font() {
  FontTagSpec font_spec;
  font_spec.ascent = 4;
  font_spec.descent = 1;
  font_spec.leading = 1;
  for (std::uint16_t c = 33; c < 127; ++c) {
    if (c == '.') {
      font_spec.glyphs.push_back(solid_glyph('.', 1, 1, 1));
    } else if (c == '~') {
      font_spec.glyphs.push_back(GlyphSpec{'~', 2, 1, 1, 0, 1, {0x80}});
    } else {
      font_spec.glyphs.push_back(solid_glyph(c, 3, 2, 2));
    }
  }
  Font font;
  font.base = decode_face(font_spec);
  FontTagSpec bold;
  bold.glyphs = {solid_glyph('X', 5, 4, 2)};
  font.styles[1] = decode_face(bold);
  return font;
}

FontSpec spec_of(std::string_view lines) { return font_spec_parse(layout_bytes(lines)); }

const FontSpec kNoRules;
const FontSpec kSpaceBreaks = spec_of("0\r..\r ,\r \r\r)");
constexpr TextColour kWhite{0xFFFF, 0xFFFF, 0xFFFF};
constexpr std::uint32_t kLayoutGround = 0xFF808080;

std::vector<std::string> layout_picture(const ArgbCanvas& canvas) {
  std::vector<std::string> rows;
  for (int y = 0; y < canvas.height; ++y) {
    std::string row;
    for (int x = 0; x < canvas.width; ++x) {
      const std::uint32_t p = canvas.pixels[std::size_t(y * canvas.width + x)];
      row += p == kLayoutGround ? '.' : p == 0xFFFFFFFF ? 'W' : p == 0xFF000000 ? 'B' : p == 0xFFFF0000 ? 'R' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

// ---- Text rules --------------------------------------------------------------------------------

TEST(FontSpecParse, NumberAndLines) {
  struct Case {
    std::string_view line0;
    std::uint16_t number;
  };
  const Case cases[] = {{"3", 3},   {"12 f", 5}, {"-3", 0},  {"1-2", 0}, {"+4x", 4},
                        {"+-4", 0}, {"", 0},     {"x3", 0},  {"99999999999999999999", 0},
                        {"9223372036854775807", 5}, {"2\xFF", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line0));
    EXPECT_EQ(font_spec_parse(layout_bytes(std::string(c.line0) + "\r...")).number, c.number);
  }
  const FontSpec font_spec = spec_of("2\r...\r ,\r -\rfour\r)\rextra");
  EXPECT_EQ(font_spec.suffix, std::vector<std::uint8_t>({'.', '.', '.'}));
  EXPECT_EQ(font_spec.trim_set, std::vector<std::uint8_t>({' ', ','}));
  EXPECT_EQ(font_spec.break_after_set, std::vector<std::uint8_t>({' ', '-'}));
  EXPECT_EQ(font_spec.line_4, std::vector<std::uint8_t>({'f', 'o', 'u', 'r'}));
  EXPECT_EQ(font_spec.no_break_before_set, std::vector<std::uint8_t>({')'}));
  EXPECT_EQ(font_spec_parse({}), FontSpec{});
  EXPECT_EQ(spec_of("1\r\r\r x"), (FontSpec{{}, {}, {' ', 'x'}, {}, {}, 1}));
}

// ---- Markup scanner ----------------------------------------------------------------------------

struct Read {
  std::uint16_t character;
  std::uint8_t char_class;
  std::uint16_t colour = kCallerColour;
  std::uint16_t style = kBaseStyle;
};

std::vector<Read> scan(std::string_view text, const FontSpec& font_spec) {
  TextCursor cursor = text_cursor_new(layout_bytes(text), kBaseStyle);
  std::vector<Read> reads;
  do {
    text_cursor_next(cursor, font_spec);
    reads.push_back({cursor.character, cursor.char_class, cursor.colour, cursor.style});
  } while (cursor.char_class != kClassEnd);
  return reads;
}

bool operator==(const Read& a, const Read& b) {
  return a.character == b.character && a.char_class == b.char_class && a.colour == b.colour && a.style == b.style;
}

void PrintTo(const Read& r, std::ostream* out) {
  *out << "{" << r.character << " class " << int(r.char_class) << " colour " << r.colour << " style " << r.style << "}";
}

TEST(TextCursorNext, MarkupCodes) {
  struct Case {
    std::string_view text;
    std::vector<Read> reads;
  };
  const Case cases[] = {
      {"a|", {{'a', 3}, {'|', 3}, {0, 0}}},
      {"|\rb", {{'|', 3}, {'\r', 1}, {'b', 3}, {0, 0}}},
      {std::string_view("|\0", 2), {{'|', 3}, {0, 0}}},
      {"||", {{'|', 3}, {0, 0}}},
      {"|Za|0b", {{'a', 3, 35}, {'b', 3, 0}, {0, 0, 0}}},
      {"|za", {{'a', 3}, {0, 0}}},
      {"|bA|iB|pC", {{'A', 3, kCallerColour, 1}, {'B', 3, kCallerColour, 0}, {'C', 3}, {0, 0}}},
      {"|xA|CB", {{'A', 3, kHiddenColour}, {'B', 3, 12}, {0, 0, 12}}},
      {"a|0", {{'a', 3}, {0, 0, 0}}},
      {std::string_view("a\0b", 3), {{'a', 3}, {0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(scan(c.text, kNoRules), c.reads);
  }
}

TEST(TextCursorNext, LinksUnderlineAndPosition) {
  const std::string_view text = "x|lyz|u|pw";
  TextCursor cursor = text_cursor_new(layout_bytes(text), 3);
  text_cursor_next(cursor, kNoRules);
  EXPECT_EQ(cursor.link_start, -1);
  text_cursor_next(cursor, kNoRules);
  EXPECT_EQ(cursor.character, 'y');
  EXPECT_EQ(cursor.link_start, 3);
  EXPECT_EQ(cursor.colour, 5);
  EXPECT_EQ(cursor.style, 3);
  text_cursor_next(cursor, kNoRules);
  EXPECT_FALSE(cursor.underline);
  text_cursor_next(cursor, kNoRules);
  EXPECT_EQ(cursor.character, 'w');
  EXPECT_EQ(cursor.link_start, -1);
  EXPECT_EQ(cursor.colour, kCallerColour);
  EXPECT_EQ(cursor.style, kBaseStyle);
  EXPECT_EQ(cursor.position, text.size());
  text_cursor_next(cursor, kNoRules);
  text_cursor_next(cursor, kNoRules);
  EXPECT_EQ(cursor.char_class, kClassEnd);
  EXPECT_EQ(cursor.position, text.size() + 2);

  cursor = text_cursor_new(layout_bytes("|ua"), kBaseStyle);
  text_cursor_next(cursor, kNoRules);
  EXPECT_TRUE(cursor.underline);
}

TEST(TextCursorNext, BreakClasses) {
  const FontSpec bar_code_rule = spec_of("0\r\r\r \r\r|1");
  struct Case {
    std::string_view text;
    const FontSpec* font_spec;
    std::vector<std::uint8_t> classes;
  };
  const Case cases[] = {
      {"a b", &kSpaceBreaks, {3, 2, 3, 0}},
      {"a )", &kSpaceBreaks, {3, 3, 3, 0}},  // ')' may not begin a line
      {"a b", &kNoRules, {3, 3, 3, 0}},
      {"a |1b", &kSpaceBreaks, {3, 2, 3, 0}},
      {"a |1b", &bar_code_rule, {3, 3, 3, 0}},  // the pair is one character of the set
      {"a ||", &bar_code_rule, {3, 2, 3, 0}},
      {"a ", &kSpaceBreaks, {3, 2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    std::vector<std::uint8_t> classes;
    for (const auto& r : scan(c.text, *c.font_spec)) classes.push_back(r.char_class);
    EXPECT_EQ(classes, c.classes);
  }
}

// ---- Measuring ---------------------------------------------------------------------------------

TEST(FontTextWidth, FirstLineWithStyles) {
  const Font font = layout_font();
  EXPECT_EQ(font_text_width(font, kBaseStyle, layout_bytes("X|bX|pX"), kNoRules), 11);
  EXPECT_EQ(font_text_width(font, kBaseStyle, layout_bytes("|ba"), kNoRules), 0);  // no fallback to the base face
  EXPECT_EQ(font_text_width(font, 1, layout_bytes("X"), kNoRules), 5);
  EXPECT_EQ(font_text_width(font, kBaseStyle, layout_bytes("a b\rccc"), kNoRules), 10);
  EXPECT_EQ(font_text_width(font, kBaseStyle, layout_bytes("|xab"), kNoRules), 6);  // hidden glyphs keep their room
  EXPECT_EQ(font_text_width(font, kBaseStyle, layout_bytes("\x01\x02"), kNoRules), 0);
  EXPECT_EQ(font_text_width(font, kBaseStyle, layout_bytes(std::string(11000, 'a')), kNoRules), std::int16_t(33000 - 65536));
}

TEST(FontMeasureTextBox, LinesWithAndWithoutWrapping) {
  const Font font = layout_font();
  struct Case {
    std::string_view text;
    std::int32_t max_width;
    std::uint32_t flags;
    TextLineMeasure expected;
  };
  const Case cases[] = {
      // Glyphs that do not fit add nothing; reading goes on to the end.
      {"aaaa", 10, 0, {5, 9, kBaseStyle, true}},
      {"aaaa", 10, kTextWrap, {4, 9, kBaseStyle, false}},  // no break point: ends after the glyph
      {"ab\rcd", 100, 0, {3, 6, kBaseStyle, false}},
      {"aa bb", 11, kTextWrap, {3, 10, kBaseStyle, false}},
      {"aa |bX", 11, kTextWrap, {3, 10, kBaseStyle, false}},  // the style code stays with the next line
      {"a|bX\rq", 100, 0, {5, 8, 1, false}},
      {"aa bb", 100, kTextWrap, {6, 16, kBaseStyle, true}},
      {"", 5, kTextWrap, {1, 0, kBaseStyle, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.text << " " << c.max_width << " " << c.flags);
    const TextLineMeasure m = font_measure_text_box(font, kBaseStyle, layout_bytes(c.text), c.max_width, c.flags, kSpaceBreaks);
    EXPECT_EQ(m.end, c.expected.end);
    EXPECT_EQ(m.width, c.expected.width);
    EXPECT_EQ(m.style, c.expected.style);
    EXPECT_EQ(m.text_ended, c.expected.text_ended);
  }
}

TEST(FontMeasureTextBox, WithoutRulesLinesBreakAfterTheOverflowingGlyph) {
  const Font font = layout_font();
  const TextLineMeasure m = font_measure_text_box(font, kBaseStyle, layout_bytes("aa bb"), 11, kTextWrap, kNoRules);
  EXPECT_EQ(m.end, 4u);
  EXPECT_EQ(m.width, 10);
}

TEST(FontTextHeightWrapped, LinesTimesStep) {
  const Font font = layout_font();
  struct Case {
    std::string_view text;
    std::int32_t height;
  };
  const Case cases[] = {{"", 5}, {"a\r", 11}, {"a\r\r", 17}, {"aa bb", 11}, {"aaaaaa", 11}, {"aaaaaaaaa", 17}, {"aa", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(font_text_height_wrapped(font, kBaseStyle, layout_bytes(c.text), 12, kSpaceBreaks), c.height);
  }
}

// ---- Drawing -----------------------------------------------------------------------------------

TEST(CanvasPutGlyphPixel, CoverageAndFade) {
  struct Case {
    std::uint8_t coverage;
    std::uint32_t level;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {0, 0, 0xF7FFFFFF},  // the colour word as it is
      {255, 0, 0xFF000000}, {0x80, 0, 0xFF707070}, {0x10, 0, 0xFFE8E8E8},
      {0, 8, 0xFF606060},   {0x80, 8, 0xFF303030}, {255, 8, 0xFF000000}, {0, 15, 0xFF000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.coverage) << " " << c.level);
    ArgbCanvas canvas = argb_canvas_new(2, 1, 0xFF000000);
    canvas_put_glyph_pixel(canvas, 1, 0, c.coverage, 0xF7FFFFFF, c.level);
    EXPECT_EQ(canvas.pixels[1], c.expected) << std::hex << canvas.pixels[1];
    EXPECT_EQ(canvas.pixels[0], 0xFF000000u);
  }
  ArgbCanvas canvas = argb_canvas_new(1, 1, 0xFF000000);
  canvas_put_glyph_pixel(canvas, 1, 0, 0, 0xFFFFFFFF, 0);
  canvas_put_glyph_pixel(canvas, 0, -1, 0, 0xFFFFFFFF, 0);
  EXPECT_EQ(canvas.pixels[0], 0xFF000000u);
}

struct DrawCase {
  const char* name;
  std::string_view text;
  std::uint32_t flags;
  std::vector<std::string> rows;
  TextExtent extent;
};

void check_draws(const Rect& box, const std::vector<DrawCase>& cases, std::int32_t width, std::int32_t height) {
  const Font font = layout_font();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArgbCanvas canvas = argb_canvas_new(width, height, kLayoutGround);
    const TextExtent extent =
        font_draw_text(canvas, box, TextClip::none(), font, kBaseStyle, layout_bytes(c.text), kWhite, c.flags, 0, kSpaceBreaks);
    EXPECT_EQ(layout_picture(canvas), c.rows);
    EXPECT_EQ(extent.x, c.extent.x);
    EXPECT_EQ(extent.y, c.extent.y);
  }
}

TEST(FontDrawTextBox, Alignment) {
  const std::string blank = "............";
  check_draws(Rect{0, 0, 8, 12},
              {
                  {"left", "XX", 0, {blank, blank, ".WW.WW......", ".WW.WW......", blank, blank, blank, blank}, {6, 0}},
                  {"centre", "XX", 0x01, {blank, blank, "...WW.WW....", "...WW.WW....", blank, blank, blank, blank}, {8, 0}},
                  {"right", "XX", 0x04, {blank, blank, ".....WW.WW..", ".....WW.WW..", blank, blank, blank, blank}, {10, 0}},
                  {"centre and right: left", "XX", 0x05, {blank, blank, ".WW.WW......", ".WW.WW......", blank, blank, blank, blank}, {6, 0}},
                  {"middle", "XX", 0x02, {blank, blank, blank, ".WW.WW......", ".WW.WW......", blank, blank, blank}, {6, 0}},
                  {"from the bottom", "XX", 0x08, {blank, blank, blank, blank, blank, ".WW.WW......", ".WW.WW......", blank}, {6, 0}},
              },
              12, 8);
}

TEST(FontDrawTextBox, CentringALineWiderThanTheBoxShiftsArithmetically) {
  // A negative x offset leaves room for 7 pixels in a 4-wide box; (4 - 7) >> 1 is -2.
  const Font font = layout_font();
  ArgbCanvas canvas = argb_canvas_new(4, 4, kLayoutGround);
  const TextExtent extent = font_draw_text_box(canvas, -10, 0, Rect{0, 0, 4, 4}, TextClip::none(), font, kBaseStyle,
                                               layout_bytes("XX."), kWhite, kTextCentre | kTextNoTruncation, 0, kSpaceBreaks);
  EXPECT_EQ(layout_picture(canvas), (std::vector<std::string>{"....", "....", ".WW.", ".WW."}));
  EXPECT_EQ(extent.x, 4);
}

TEST(FontDrawTextBox, LinesOffsetsAndHiding) {
  const Font font = layout_font();
  const std::string blank = "......";
  ArgbCanvas canvas = argb_canvas_new(6, 12, kLayoutGround);
  TextExtent extent = font_draw_text_box(canvas, 2, 1, Rect{0, 0, 12, 6}, TextClip::none(), font, kBaseStyle,
                                         layout_bytes("X\rX"), kWhite, 0, 0, kSpaceBreaks);
  // The x offset moves line 0 only; the y offset every line.
  EXPECT_EQ(layout_picture(canvas), (std::vector<std::string>{blank, blank, blank, "...WW.", "...WW.", blank, blank, blank, blank,
                                                       ".WW...", ".WW...", blank}));
  EXPECT_EQ(extent, (TextExtent{3, 7}));

  canvas = argb_canvas_new(6, 12, kLayoutGround);
  extent = font_draw_text(canvas, Rect{0, 0, 12, 6}, TextClip::none(), font, kBaseStyle, layout_bytes("X\rX"), kWhite,
                          kTextFromBottom, 0, kSpaceBreaks);
  EXPECT_EQ(layout_picture(canvas), (std::vector<std::string>{blank, blank, blank, ".WW...", ".WW...", blank, blank, blank, blank,
                                                       ".WW...", ".WW...", blank}));
  EXPECT_EQ(extent, (TextExtent{3, -6}));

  for (std::uint32_t flags : {0u, kTextHideBelowBox}) {
    canvas = argb_canvas_new(6, 12, kLayoutGround);
    extent = font_draw_text(canvas, Rect{0, 0, 9, 6}, TextClip::none(), font, kBaseStyle, layout_bytes("X\rX"), kWhite, flags,
                            0, kSpaceBreaks);
    EXPECT_EQ(layout_picture(canvas)[8], flags ? blank : ".WW...");
    EXPECT_EQ(extent, (TextExtent{flags ? 0 : 3, 6}));
  }
}

TEST(FontDrawTextBox, ShadowAndItsClips) {
  const Font font = layout_font();
  struct Case {
    TextClip clip;
    std::vector<std::string> rows;
  };
  const std::vector<std::string> whole{"......", "......", ".WW...", ".WWB..", "..BB..", "......"};
  const Case cases[] = {
      {TextClip::none(), whole},
      {TextClip::same_as_box(), whole},  // the shadow's clip moves with it
      {TextClip::given(Rect{0, 0, 4, 4}), {"......", "......", ".WW...", ".WWB..", "......", "......"}},
  };
  for (const auto& c : cases) {
    ArgbCanvas canvas = argb_canvas_new(6, 6, kLayoutGround);
    font_draw_text(canvas, Rect{0, 0, 4, 4}, c.clip, font, kBaseStyle, layout_bytes("X"), kWhite, kTextShadow, 0, kSpaceBreaks);
    EXPECT_EQ(layout_picture(canvas), c.rows);
  }
}

TEST(FontDrawTextBox, ColourCodesHiddenTextAndFade) {
  const Font font = layout_font();
  struct Case {
    std::string_view text;
    std::uint32_t flags;
    std::string row;
  };
  const Case cases[] = {
      {"|CX|pX", kTextColourCodes, ".RR.WW"},
      {"|CX|pX", 0, ".WW.WW"},
      {"|xX|pX", 0, "....WW"},  // hidden even without colour codes, and still taking room
      {"|xX|pX", kTextShadow, "....WWB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    ArgbCanvas canvas = argb_canvas_new(std::int32_t(c.row.size()), 4, kLayoutGround);
    font_draw_text(canvas, Rect{0, 0, 4, 12}, TextClip::none(), font, kBaseStyle, layout_bytes(c.text), kWhite,
                   c.flags | kTextNoTruncation, 0, kSpaceBreaks);
    EXPECT_EQ(layout_picture(canvas)[3], c.row);
  }
  ArgbCanvas canvas = argb_canvas_new(4, 4, kLayoutGround);
  font_draw_text(canvas, Rect{0, 0, 4, 4}, TextClip::none(), font, kBaseStyle, layout_bytes("|lX"), kWhite,
                 kTextColourCodes | kTextNoTruncation,
                 0x0800, kSpaceBreaks);
  EXPECT_EQ(canvas.pixels[2 * 4 + 1], 0xF784AAFFu);  // link colour with the fade's alpha
  canvas = argb_canvas_new(4, 4, 0xFF000000);
  font_draw_text(canvas, Rect{0, 0, 4, 4}, TextClip::none(), font, kBaseStyle, layout_bytes("X"), TextColour{0xFF00, 0x80FF, 0x0100},
                 0, 0x8000, kSpaceBreaks);
  EXPECT_EQ(canvas.pixels[2 * 4 + 1], 0xFF603000u);  // level 8: blend15(black, FF8001, 9)
}

TEST(FontDrawTextBox, Truncation) {
  const Font font = layout_font();
  const FontSpec rules = spec_of("0\r..\r ,\r \r\r");
  struct Case {
    const char* name;
    std::string text;
    std::int32_t box_right;
    std::uint32_t flags;
    std::int32_t width;
  };
  const Case cases[] = {
      {"fits", "Hello, world", 40, 0, 37},
      {"shortened, trimmed, suffixed", "Hello, world", 21, 0, 17},  // Hello..
      {"one character dropped", "Hello, world", 38, 0, 36},         // Hello, worl..
      {"trailing spaces go without a suffix", "ab   ", 8, 0, 6},
      {"nothing fits: drawn as given", "Hello, world", 3, 0, 37},
      {"too long with the suffix", std::string(254, 'a'), 21, 0, 762},
      {"no truncation", "Hello, world", 21, kTextNoTruncation, 37},
      {"text after a zero byte is dropped", std::string("ab\0cd", 5), 40, 0, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArgbCanvas canvas = argb_canvas_new(40, 8, kLayoutGround);
    const std::string before = c.text;
    const TextExtent extent = font_draw_text(canvas, Rect{0, 0, 8, c.box_right}, TextClip::none(), font, kBaseStyle,
                                             layout_bytes(c.text), kWhite, c.flags, 0, rules);
    EXPECT_EQ(extent.x, c.width);
    EXPECT_EQ(c.text, before);
  }
  // A text that ends in CR keeps it after the suffix: its empty second line is still laid out.
  ArgbCanvas lines = argb_canvas_new(21, 16, kLayoutGround);
  EXPECT_EQ(font_draw_text(lines, Rect{0, 0, 16, 21}, TextClip::none(), font, kBaseStyle, layout_bytes("Hello, world\r"), kWhite,
                           0, 0, rules),
            (TextExtent{0, 6}));
  EXPECT_EQ(layout_picture(lines)[3], ".WW.WW.WW.WW.WW.WW...");

  // Hello.. : five blocks, then the two dots on the baseline row.
  ArgbCanvas canvas = argb_canvas_new(21, 5, kLayoutGround);
  font_draw_text(canvas, Rect{0, 0, 5, 21}, TextClip::none(), font, kBaseStyle, layout_bytes("Hello, world"), kWhite, 0, 0, rules);
  EXPECT_EQ(layout_picture(canvas)[2], ".WW.WW.WW.WW.WW......");
  EXPECT_EQ(layout_picture(canvas)[3], ".WW.WW.WW.WW.WW.WW...");
}

TEST(FontDrawTextBox, Wrapping) {
  const Font font = layout_font();
  const std::string blank = "............";
  ArgbCanvas canvas = argb_canvas_new(12, 12, kLayoutGround);
  const TextExtent extent = font_draw_text(canvas, Rect{0, 0, 12, 12}, TextClip::none(), font, kBaseStyle,
                                           layout_bytes("aa bb"), kWhite, kTextWrap, 0, kSpaceBreaks);
  EXPECT_EQ(layout_picture(canvas), (std::vector<std::string>{blank, blank, ".WW.WW......", ".WW.WW......", blank, blank, blank, blank,
                                                       ".WW.WW......", ".WW.WW......", blank, blank}));
  EXPECT_EQ(extent, (TextExtent{6, 6}));

  // One word wider than the box: each line ends with the glyph that overflowed.
  canvas = argb_canvas_new(12, 12, kLayoutGround);
  font_draw_text(canvas, Rect{0, 0, 12, 12}, TextClip::none(), font, kBaseStyle, layout_bytes("aaaaaa"), kWhite, kTextWrap, 0,
                 kSpaceBreaks);
  EXPECT_EQ(layout_picture(canvas)[2], ".WW.WW.WW.WW");
  EXPECT_EQ(layout_picture(canvas)[8], ".WW.WW......");
}

TEST(FontDrawGlyphRun, ClipsPenAndEnd) {
  const Font font = layout_font();
  ArgbCanvas canvas = argb_canvas_new(8, 4, kLayoutGround);
  TextPen pen{0, 4};
  font_draw_glyph_run(canvas, pen, Rect{0, 1, 4, 8}, Rect{3, 0, 4, 5}, font, kBaseStyle, kWhite, layout_bytes("XXX"), 2, 0, false,
                      kNoRules);
  EXPECT_EQ(pen.x, 6);  // two characters before byte 2
  EXPECT_EQ(layout_picture(canvas), (std::vector<std::string>{"........", "........", "........", ".W.WW..."}));

  pen = {0, 4};
  font_draw_glyph_run(canvas, pen, Rect{0, 4, 4, 4}, std::nullopt, font, kBaseStyle, kWhite, layout_bytes("XXX"), 3, 0, false,
                      kNoRules);
  EXPECT_EQ(pen.x, 0);  // an empty area leaves the pen
  font_draw_glyph_run(canvas, pen, std::nullopt, std::nullopt, font, kBaseStyle, kWhite, layout_bytes("XXX"), 0, 0, false, kNoRules);
  EXPECT_EQ(pen.x, 0);
  font_draw_glyph_run(canvas, pen, std::nullopt, std::nullopt, font, kBaseStyle, kWhite, layout_bytes("XX"), UINT64_MAX, 0, false,
                      kNoRules);
  EXPECT_EQ(pen.x, 6);
}

TEST(FontDrawGlyphRun, ALineBreakWithAGlyphIsDrawnLikeAnyCharacter) {
  // A font that has a glyph for CR: the break ends the measured line, but the run still draws
  // every character before its end that has a glyph, the CR included.
  FontTagSpec font_spec;
  font_spec.ascent = 4;
  font_spec.descent = 1;
  font_spec.glyphs = {solid_glyph('X', 3, 2, 2), solid_glyph('\r', 2, 1, 1)};
  Font font;
  font.base = decode_face(font_spec);

  ArgbCanvas canvas = argb_canvas_new(6, 4, kLayoutGround);
  TextPen pen{0, 4};
  font_draw_glyph_run(canvas, pen, std::nullopt, std::nullopt, font, kBaseStyle, kWhite, layout_bytes("X\rX"), 2, 0, false,
                      kNoRules);
  EXPECT_EQ(pen.x, 5);
  EXPECT_EQ(layout_picture(canvas), (std::vector<std::string>{"......", "......", "WW....", "WW.W.."}));

  TextMask mask = *text_mask_new(8, 12);
  EXPECT_EQ(font_render_text_mask(mask, font, kBaseStyle, layout_bytes("X\rX"), kNoRules), (TextExtent{3, 5}));
  EXPECT_EQ(mask.pixels[3 * 8 + 4], 1);  // the CR's pixel after the first line's X
}

// ---- Text masks --------------------------------------------------------------------------------

TEST(TextMask, NewAndRows) {
  EXPECT_FALSE(text_mask_new(0, 3));
  EXPECT_FALSE(text_mask_new(3, -1));
  auto mask = text_mask_new(3, 2);
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->pixels, std::vector<std::uint8_t>(6, 255));
  mask->pixels[4] = 7;
  EXPECT_EQ(std::vector<std::uint8_t>(text_mask_row(*mask, 1).begin(), text_mask_row(*mask, 1).end()),
            (std::vector<std::uint8_t>{255, 7, 255}));
  EXPECT_TRUE(text_mask_row(*mask, 2).empty());
}

TEST(FontRenderTextMask, InkLinesAndExtent) {
  const Font font = layout_font();
  auto mask = text_mask_new(12, 12);
  ASSERT_TRUE(mask);
  mask->pixels[3 * 12 + 4] = 50;  // darker than the '~' there: kept
  TextExtent extent = font_render_text_mask(*mask, font, kBaseStyle, layout_bytes("X~|xX\ra~"), kSpaceBreaks);
  EXPECT_EQ(extent, (TextExtent{5, 6}));
  auto row = [&](int y) { return std::vector<std::uint8_t>(text_mask_row(*mask, y).begin(), text_mask_row(*mask, y).begin() + 6); };
  EXPECT_EQ(row(2), (std::vector<std::uint8_t>{255, 1, 1, 255, 255, 255}));
  EXPECT_EQ(row(3), (std::vector<std::uint8_t>{255, 1, 1, 255, 50, 255}));  // the hidden X left no ink
  EXPECT_EQ(row(8), (std::vector<std::uint8_t>{255, 1, 1, 255, 255, 255}));
  EXPECT_EQ(row(9), (std::vector<std::uint8_t>{255, 1, 1, 255, 129, 255}));

  // A mask without pixels only lays out.
  TextMask empty{{}, 0, 5};
  extent = font_render_text_mask(empty, font, kBaseStyle, layout_bytes("aa"), kSpaceBreaks);
  EXPECT_EQ(extent.y, 12);  // width 0 leaves no room: each glyph takes a line
  EXPECT_TRUE(empty.pixels.empty());
}

// ---- Damaged texts -----------------------------------------------------------------------------

TEST(TextLayout, DamagedTextsAndRulesNeverCrash) {
  const Font font = layout_font();
  const std::string text = "|bHe|Cllo,|p |lwor|xld|u\r|0a ||b|";
  testing::for_each_corruption(layout_bytes(text), [&](std::span<const std::uint8_t> bytes) {
    const FontSpec rules = font_spec_parse(bytes);
    ArgbCanvas canvas = argb_canvas_new(24, 24, kLayoutGround);
    for (std::uint32_t flags : {0x00u, 0x75u, 0x10Au}) {
      font_draw_text_box(canvas, -3, 2, Rect{1, 2, 20, 21}, TextClip::same_as_box(), font, kBaseStyle, bytes, kWhite, flags,
                         0x1234, kSpaceBreaks);
      font_draw_text(canvas, Rect{0, 0, 24, 8}, TextClip::none(), font, 1, layout_bytes(text), kWhite, flags, 0, rules);
    }
    EXPECT_GE(font_text_height_wrapped(font, kBaseStyle, bytes, 9, rules), 5);
    auto mask = text_mask_new(9, 9);
    font_render_text_mask(*mask, font, kBaseStyle, bytes, kSpaceBreaks);
  });
}

}  // namespace
}  // namespace tamarack::tag
