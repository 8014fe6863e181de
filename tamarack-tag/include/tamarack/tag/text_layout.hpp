#pragma once
// Interface text: Mac Roman bytes with inline `|` markup (colours, style faces, underline,
// links, hidden runs), measured, wrapped, truncated and drawn with the bitmap fonts into an
// `ArgbCanvas` or an 8-bit `TextMask`. Where lines may break and how shortened texts end come
// from a `FontSpec` read from a string-list tag.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/tag/canvas.hpp"
#include "tamarack/tag/font.hpp"

namespace tamarack::tag {

// The text rules of the interface fonts.
struct FontSpec {
  // Appended to a text that had to be shortened.
  std::vector<std::uint8_t> suffix;
  // Removed from the end of a shortened text before the suffix.
  std::vector<std::uint8_t> trim_set;
  // A line may break after these.
  std::vector<std::uint8_t> break_after_set;
  std::vector<std::uint8_t> line_4;
  // These may not begin a line after a break.
  std::vector<std::uint8_t> no_break_before_set;
  std::uint16_t number = 0;

  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// Lines cut at CR: 0 the number (0 to 5), then the suffix, trim set, break-after set, line 4
// and no-break-before set. Empty bytes (a missing tag) give an empty font_spec.
FontSpec font_spec_parse(std::span<const std::uint8_t> bytes);

inline constexpr std::uint16_t kCallerColour = 0xFFFF;
inline constexpr std::uint16_t kHiddenColour = 0xFFFE;

// Character classes of the markup scanner.
inline constexpr std::uint8_t kClassEnd = 0;
inline constexpr std::uint8_t kClassLineBreak = 1;
inline constexpr std::uint8_t kClassBreakAfter = 2;
inline constexpr std::uint8_t kClassOther = 3;

// The markup scanner's state.
struct TextCursor {
  std::span<const std::uint8_t> text;
  // Byte position of the next read; runs past the end by one per read there.
  std::uint64_t position = 0;
  // The byte after the open `|l` code, or -1.
  std::int32_t link_start = -1;
  std::uint16_t style = kBaseStyle;
  // kCallerColour, kHiddenColour or a colour code 0 to 35.
  std::uint16_t colour = kCallerColour;
  std::uint16_t character = 0;
  std::uint8_t char_class = kClassEnd;
  bool underline = false;
};

inline TextCursor text_cursor_new(std::span<const std::uint8_t> text, std::uint16_t style) {
  TextCursor cursor;
  cursor.text = text;
  cursor.style = style;
  return cursor;
}

// Reads one character, applying the codes before it.
void text_cursor_next(TextCursor& cursor, const FontSpec& font_spec);

// Colour codes `|0`-`|9` and `|A`-`|Z`, as 0xRRGGBB.
inline constexpr std::array<std::uint32_t, 36> TEXT_COLOUR_CODES = {
    0xFFFFFF, 0xCBCBCB, 0x686868, 0x000000, 0x0000FF, 0x84AAFF, 0x1F72E7, 0x023E9D, 0x4B0082,
    0xB29FFF, 0x8353FF, 0x5203CC, 0xFF0000, 0xFE8A7B, 0xDA3220, 0x871810, 0xFCFC38, 0xFFD700,
    0xDBA30D, 0x9B7000, 0xFF8000, 0xDB740D, 0x7F4000, 0x00FF00, 0x99F869, 0x4BC315, 0x008000,
    0x006400, 0x00FFFF, 0x7EF3E9, 0x07BFBC, 0x008583, 0x00504E, 0xFF9AFF, 0xFF34FF, 0x8B008B,
};

// 16-bit channels; drawing uses the high byte of each.
struct TextColour {
  std::uint16_t red = 0;
  std::uint16_t green = 0;
  std::uint16_t blue = 0;
};

// Layout flags of font_draw_text_box and font_measure_text_box.
inline constexpr std::uint32_t kTextCentre = 0x01;  // with kTextRight: neither
inline constexpr std::uint32_t kTextMiddle = 0x02;  // every line on the vertically centred baseline
inline constexpr std::uint32_t kTextRight = 0x04;
inline constexpr std::uint32_t kTextFromBottom = 0x08;
inline constexpr std::uint32_t kTextWrap = 0x10;  // also: no truncation
inline constexpr std::uint32_t kTextShadow = 0x20;
inline constexpr std::uint32_t kTextColourCodes = 0x40;
inline constexpr std::uint32_t kTextHideBelowBox = 0x100;
inline constexpr std::uint32_t kTextNoTruncation = 0x200;

// Sum of the advances of the first line's glyphs (16-bit wrapping).
std::int16_t font_text_width(const Font& font, std::uint16_t style, std::span<const std::uint8_t> text,
                             const FontSpec& font_spec);

struct TextLineMeasure {
  // Where the next line starts, from the start of the measured text.
  std::uint64_t end = 0;
  std::int32_t width = 0;
  // The style in force at `end`.
  std::uint16_t style = kBaseStyle;
  bool text_ended = false;
};

// Measures one line from the start of `text`; with kTextWrap the line ends at the last break
// point before the first glyph that does not fit.
TextLineMeasure font_measure_text_box(const Font& font, std::uint16_t style, std::span<const std::uint8_t> text,
                                      std::int32_t max_width, std::uint32_t flags, const FontSpec& font_spec);

std::int32_t font_text_height_wrapped(const Font& font, std::uint16_t style, std::span<const std::uint8_t> text,
                                      std::int32_t width, const FontSpec& font_spec);

// The extra clip of font_draw_text_box.
struct TextClip {
  enum class Kind : std::uint8_t { None, Box, Given };
  Kind kind = Kind::None;
  Rect rect{};

  static TextClip none() { return {}; }
  static TextClip same_as_box() { return {Kind::Box, {}}; }
  static TextClip given(const Rect& r) { return {Kind::Given, r}; }
};

// How far a layout reached: the pen after the last line less the first line's start x, and the
// last baseline less the first.
struct TextExtent {
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const TextExtent&, const TextExtent&) = default;
};

// Lays `text` out in `box` and draws it. The x offset moves the first line only.
TextExtent font_draw_text_box(ArgbCanvas& canvas, std::int32_t x_offset, std::int32_t y_offset, const Rect& box,
                              const TextClip& extra_clip, const Font& font, std::uint16_t style,
                              std::span<const std::uint8_t> text, TextColour colour, std::uint32_t flags,
                              std::uint32_t fade, const FontSpec& font_spec);

inline TextExtent font_draw_text(ArgbCanvas& canvas, const Rect& box, const TextClip& extra_clip, const Font& font,
                                 std::uint16_t style, std::span<const std::uint8_t> text, TextColour colour,
                                 std::uint32_t flags, std::uint32_t fade, const FontSpec& font_spec) {
  return font_draw_text_box(canvas, 0, 0, box, extra_clip, font, style, text, colour, flags, fade, font_spec);
}

// x is the pen, y the baseline.
struct TextPen {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Draws the characters before byte `end` at the pen and moves the pen past them.
void font_draw_glyph_run(ArgbCanvas& canvas, TextPen& pen, const std::optional<Rect>& clip_a,
                         const std::optional<Rect>& clip_b, const Font& font, std::uint16_t style, TextColour colour,
                         std::span<const std::uint8_t> text, std::uint64_t end, std::uint32_t fade,
                         bool colour_codes, const FontSpec& font_spec);

// Mixes one glyph pixel of coverage `coverage` (0 full ink, 255 none) at fade level 0 to 15.
void canvas_put_glyph_pixel(ArgbCanvas& canvas, std::int32_t x, std::int32_t y, std::uint8_t coverage,
                            std::uint32_t colour, std::uint32_t fade_level) noexcept;

// One byte per pixel, row by row: 255 no ink, lower values darker.
struct TextMask {
  std::vector<std::uint8_t> pixels;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// All 255; nothing when a side is below 1.
std::optional<TextMask> text_mask_new(std::int32_t width, std::int32_t height);

// Row `row` (empty past the mask).
std::span<const std::uint8_t> text_mask_row(const TextMask& mask, std::int32_t row) noexcept;

// Wraps `text` to the mask's width and darkens the mask with it.
TextExtent font_render_text_mask(TextMask& mask, const Font& font, std::uint16_t style,
                                 std::span<const std::uint8_t> text, const FontSpec& font_spec);

}  // namespace tamarack::tag
