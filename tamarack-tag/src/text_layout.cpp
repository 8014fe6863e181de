#include "tamarack/tag/text_layout.hpp"

#include <algorithm>
#include <limits>
#include <string_view>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/utf8.hpp"
#include "tamarack/math/wrapping.hpp"

namespace tamarack::tag {

using common::Bytes;
using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;

namespace {

constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kBar = '|';
constexpr std::uint16_t kCodePair = 0x7C00;
constexpr std::uint16_t kLinkColour = 5;
constexpr std::uint16_t kMaxFontSpecNumber = 5;
// Truncation works on a copy of at most this many bytes plus the ending zero byte.
constexpr std::size_t kTruncationLimit = 255;

// One markup character at `at` (before `limit`): a `|` pair other than `|` + NUL or CR is one
// character, `||` reading as `|` and any other pair as 0x7C00 + its second byte.
struct MarkupChar {
  std::uint16_t code;
  std::uint64_t length;
};

MarkupChar markup_char_at(Bytes bytes, std::uint64_t at, std::uint64_t limit) noexcept {
  const std::uint8_t byte = bytes[at];
  if (byte == kBar && at + 1 < limit) {
    const std::uint8_t next = bytes[at + 1];
    if (next != 0 && next != kCarriageReturn) return {next == kBar ? std::uint16_t{kBar} : std::uint16_t(kCodePair + next), 2};
  }
  return {byte, 1};
}

// Sets are scanned as markup characters up to their first zero byte.
bool set_contains(const std::vector<std::uint8_t>& set, std::uint16_t code) noexcept {
  const Bytes bytes(set);
  for (std::uint64_t at = 0; at < bytes.size() && bytes[at] != 0;) {
    const MarkupChar c = markup_char_at(bytes, at, bytes.size());
    if (c.code == code) return true;
    at += c.length;
  }
  return false;
}

std::uint8_t classify(const TextCursor& cursor, std::uint16_t character, const FontSpec& font_spec) noexcept {
  const Bytes text = cursor.text;
  const std::uint16_t next = cursor.position < text.size() ? markup_char_at(text, cursor.position, text.size()).code : 0;
  return set_contains(font_spec.break_after_set, character) && !set_contains(font_spec.no_break_before_set, next)
             ? kClassBreakAfter
             : kClassOther;
}

std::optional<std::uint16_t> colour_code(std::uint8_t byte) noexcept {
  if (byte >= '0' && byte <= '9') return std::uint16_t(byte - '0');
  if (byte >= 'A' && byte <= 'Z') return std::uint16_t(10 + byte - 'A');
  return std::nullopt;
}

Bytes text_from(Bytes text, std::uint64_t position) noexcept {
  return position < text.size() ? text.subspan(static_cast<std::size_t>(position)) : Bytes{};
}

// One line from the start of `text`: see font_measure_text_box.
TextLineMeasure measure_line(const Font& font, std::uint16_t style, Bytes text, std::int32_t max_width, bool wrap,
                             const FontSpec& font_spec) {
  TextCursor cursor = text_cursor_new(text, style);
  std::int16_t x = 0;
  bool after_break_char = false;
  std::optional<TextLineMeasure> break_point;
  for (;;) {
    const std::uint64_t before = cursor.position;
    const std::uint16_t style_before = cursor.style;
    text_cursor_next(cursor, font_spec);
    if (cursor.char_class == kClassEnd || cursor.char_class == kClassLineBreak) {
      return {cursor.position, x, cursor.style, cursor.char_class == kClassEnd};
    }
    const Glyph* glyph = font_find_glyph(font, cursor.style, cursor.character);
    if (wrap) {
      // The codes before the character stay with the next line.
      if (glyph && cursor.char_class != kClassBreakAfter && after_break_char) {
        break_point = TextLineMeasure{before, x, style_before, false};
      }
      after_break_char = cursor.char_class == kClassBreakAfter;
    }
    if (!glyph) continue;
    if (std::int32_t{glyph->width} + x < max_width) {
      x = math::wrap_add_i16(x, glyph->advance);
    } else if (wrap) {
      if (break_point) return *break_point;
      return {cursor.position, x, cursor.style, false};
    }
  }
}

struct LineMetrics {
  std::int32_t ascent;
  std::int32_t descent;
  std::int32_t line_height;  // ascent + descent
  std::int32_t fifth;        // line_height / 5, toward zero: the left inset
  std::int32_t step;         // line_height + leading
};

LineMetrics line_metrics(const Font& font) noexcept {
  const FontFace& face = font.base;
  const std::int32_t line_height = std::int32_t{face.ascent} + face.descent;
  return {face.ascent, face.descent, line_height, line_height / 5, line_height + face.leading};
}

// Visits the glyphs of the characters before byte `end`, with the pen x each starts at and
// its colour; returns the pen after them. A line's CR is one of its characters: a font with a
// glyph for it draws that glyph.
template <typename Visit>
std::int32_t walk_glyphs(const Font& font, std::uint16_t style, Bytes text, std::uint64_t end, std::int32_t pen_x,
                         const FontSpec& font_spec, Visit&& visit) {
  TextCursor cursor = text_cursor_new(text, style);
  while (cursor.position < end) {
    text_cursor_next(cursor, font_spec);
    if (cursor.char_class == kClassEnd) break;
    const Glyph* glyph = font_find_glyph(font, cursor.style, cursor.character);
    if (!glyph) continue;
    visit(*glyph, cursor.colour, pen_x);
    pen_x = wrap_add_i32(pen_x, glyph->advance);
  }
  return pen_x;
}

// The part of a glyph placed at (left, top) that falls inside [x0, x1) x [y0, y1), as glyph
// columns and rows.
struct GlyphSpan {
  std::int64_t col0, col1, row0, row1;
};

GlyphSpan glyph_span(const Glyph& glyph, std::int64_t left, std::int64_t top, std::int64_t x0, std::int64_t x1,
                     std::int64_t y0, std::int64_t y1) noexcept {
  return {std::max<std::int64_t>(0, x0 - left), std::min<std::int64_t>(glyph.width, x1 - left),
          std::max<std::int64_t>(0, y0 - top), std::min<std::int64_t>(glyph.height, y1 - top)};
}

std::uint32_t colour_word(TextColour colour, std::uint32_t alpha) noexcept {
  return (alpha << 24) | (std::uint32_t(colour.red >> 8) << 16) | (std::uint32_t(colour.green >> 8) << 8) |
         std::uint32_t(colour.blue >> 8);
}

inline void put_glyph_pixel(std::uint32_t& pixel, std::uint8_t coverage, std::uint32_t colour,
                            std::uint32_t fade_level) noexcept {
  if (coverage == 255) return;
  if (fade_level == 0) {
    pixel = coverage == 0 ? colour : blend15(pixel, colour, coverage >> 4);
    return;
  }
  const std::uint32_t level = std::min<std::uint32_t>(fade_level, 15);
  const std::uint32_t ink = (std::uint32_t((255 - coverage) >> 4) * (15 - level)) >> 4;
  pixel = blend15(pixel, colour, 15 - ink);
}

// Shortens `text` into `copy` until its first line fits in `available` pixels, ending it with
// the suffix. Nothing when the text cannot be shortened (draw it as it is).
std::optional<Bytes> truncate_text(const Font& font, std::uint16_t style, Bytes text, std::int16_t available,
                                   const FontSpec& font_spec, std::array<std::uint8_t, kTruncationLimit + 1>& copy) {
  std::uint64_t n = 0;
  while (n < text.size() && text[n] != 0) ++n;
  if (n == 0) return std::nullopt;
  // A text ending in CR keeps it after the suffix.
  const bool ends_with_cr = text[n - 1] == kCarriageReturn;
  const std::uint64_t suffix_length = font_spec.suffix.size() + (ends_with_cr ? 1 : 0);
  if (n + suffix_length > kTruncationLimit) return std::nullopt;

  std::copy_n(text.begin(), n, copy.begin());
  copy[n] = 0;
  std::uint64_t length = n + 1;  // bytes of the copy in use, the ending zero included
  std::uint64_t end = n;
  const Bytes whole(copy.data(), copy.size());
  // The start of the character before `at`, scanning from the front so that pairs are seen.
  const auto previous_start = [&](std::uint64_t at) {
    std::uint64_t start = 0;
    for (std::uint64_t i = 0; i < at;) {
      start = i;
      i += markup_char_at(whole, i, at).length;
    }
    return start;
  };
  for (;;) {
    const Bytes current(copy.data(), static_cast<std::size_t>(length));
    if (font_text_width(font, style, current, font_spec) < available) {
      std::uint64_t shown = 0;
      while (shown < length && copy[shown] != 0) ++shown;
      return Bytes(copy.data(), static_cast<std::size_t>(shown));
    }
    std::uint64_t p = previous_start(end);
    const std::uint8_t byte = copy[p];
    if ((byte >= 9 && byte <= 13) || byte == ' ') {
      if (p == 0) return std::nullopt;
      copy[p] = 0;
      end = p;
      length = p + 1;
      continue;
    }
    if (p == 0) return std::nullopt;
    for (;;) {
      const std::uint64_t q = previous_start(p);
      if (!set_contains(font_spec.trim_set, markup_char_at(whole, q, p).code)) break;
      p = q;
      if (p == 0) return std::nullopt;
    }
    std::copy(font_spec.suffix.begin(), font_spec.suffix.end(), copy.begin() + static_cast<std::ptrdiff_t>(p));
    if (ends_with_cr) copy[p + font_spec.suffix.size()] = kCarriageReturn;
    copy[p + suffix_length] = 0;
    end = p;
    length = p + suffix_length + 1;
  }
}

std::optional<Rect> extra_clip_rect(const TextClip& clip, const Rect& box) noexcept {
  switch (clip.kind) {
    case TextClip::Kind::Box: return box;
    case TextClip::Kind::Given: return clip.rect;
    case TextClip::Kind::None: break;
  }
  return std::nullopt;
}

Rect moved(const Rect& r, std::int32_t d) noexcept {
  return {wrap_add_i32(r.top, d), wrap_add_i32(r.left, d), wrap_add_i32(r.bottom, d), wrap_add_i32(r.right, d)};
}

}  // namespace

FontSpec font_spec_parse(Bytes bytes) {
  std::vector<Bytes> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && bytes[i] != kCarriageReturn) continue;
    lines.push_back(bytes.subspan(start, i - start));
    start = i + 1;
  }
  const auto line = [&](std::size_t i) {
    return i < lines.size() ? std::vector<std::uint8_t>(lines[i].begin(), lines[i].end()) : std::vector<std::uint8_t>{};
  };
  FontSpec font_spec;
  font_spec.suffix = line(1);
  font_spec.trim_set = line(2);
  font_spec.break_after_set = line(3);
  font_spec.line_4 = line(4);
  font_spec.no_break_before_set = line(5);

  const std::string_view first(reinterpret_cast<const char*>(lines[0].data()), lines[0].size());
  if (!common::is_valid_utf8(first)) return font_spec;
  const std::size_t prefix = std::min(first.find_first_not_of("0123456789+-"), first.size());
  std::string_view number = first.substr(0, prefix);
  // A negative number clamps to 0, and so does anything that does not read as one.
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) return font_spec;
  std::uint64_t value = 0;
  for (char digit : number) {
    const std::uint64_t d = std::uint64_t(digit - '0');
    if (value > (std::uint64_t(std::numeric_limits<std::int64_t>::max()) - d) / 10) return font_spec;
    value = value * 10 + d;
  }
  font_spec.number = static_cast<std::uint16_t>(std::min<std::uint64_t>(value, kMaxFontSpecNumber));
  return font_spec;
}

void text_cursor_next(TextCursor& cursor, const FontSpec& font_spec) {
  const Bytes text = cursor.text;
  for (;;) {
    if (cursor.position >= text.size()) {
      cursor.position += 1;
      cursor.character = 0;
      cursor.char_class = kClassEnd;
      return;
    }
    const std::uint8_t byte = text[cursor.position];
    if (byte == kBar && cursor.position + 1 < text.size()) {
      const std::uint8_t code = text[cursor.position + 1];
      if (code == 0 || code == kCarriageReturn) {
        cursor.position += 1;
        cursor.character = kBar;
        cursor.char_class = classify(cursor, kBar, font_spec);
        return;
      }
      cursor.position += 2;
      if (code == kBar) {
        cursor.character = kBar;
        cursor.char_class = classify(cursor, kBar, font_spec);
        return;
      }
      if (auto colour = colour_code(code)) {
        cursor.colour = *colour;
      } else {
        switch (code) {
          case 'b': cursor.style = 1; break;
          case 'i': cursor.style = 0; break;
          case 'l':
            cursor.link_start = static_cast<std::int32_t>(cursor.position);
            cursor.colour = kLinkColour;
            break;
          case 'p':
            cursor.underline = false;
            cursor.link_start = -1;
            cursor.style = kBaseStyle;
            cursor.colour = kCallerColour;
            break;
          case 'u': cursor.underline = true; break;
          case 'x': cursor.colour = kHiddenColour; break;
          default: break;
        }
      }
      continue;
    }
    cursor.position += 1;
    cursor.character = byte;
    cursor.char_class = byte == 0 ? kClassEnd : byte == kCarriageReturn ? kClassLineBreak : classify(cursor, byte, font_spec);
    return;
  }
}

std::int16_t font_text_width(const Font& font, std::uint16_t style, Bytes text, const FontSpec& font_spec) {
  TextCursor cursor = text_cursor_new(text, style);
  std::int16_t width = 0;
  for (;;) {
    text_cursor_next(cursor, font_spec);
    if (cursor.char_class == kClassEnd || cursor.char_class == kClassLineBreak) return width;
    if (const Glyph* glyph = font_find_glyph(font, cursor.style, cursor.character)) {
      width = math::wrap_add_i16(width, glyph->advance);
    }
  }
}

TextLineMeasure font_measure_text_box(const Font& font, std::uint16_t style, Bytes text, std::int32_t max_width,
                                      std::uint32_t flags, const FontSpec& font_spec) {
  return measure_line(font, style, text, max_width, (flags & kTextWrap) != 0, font_spec);
}

std::int32_t font_text_height_wrapped(const Font& font, std::uint16_t style, Bytes text, std::int32_t width,
                                      const FontSpec& font_spec) {
  const LineMetrics m = line_metrics(font);
  const std::int32_t limit = wrap_sub_i32(width, m.fifth);
  std::int32_t height = m.line_height;
  std::uint64_t position = 0;
  for (;;) {
    const TextLineMeasure line = measure_line(font, style, text_from(text, position), limit, true, font_spec);
    if (line.text_ended) return height;
    position += line.end;
    style = line.style;
    height = wrap_add_i32(height, m.step);
  }
}

void canvas_put_glyph_pixel(ArgbCanvas& canvas, std::int32_t x, std::int32_t y, std::uint8_t coverage,
                            std::uint32_t colour, std::uint32_t fade_level) noexcept {
  if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
  const std::uint64_t at = std::uint64_t(y) * std::uint64_t(canvas.width) + std::uint64_t(x);
  if (at < canvas.pixels.size()) put_glyph_pixel(canvas.pixels[at], coverage, colour, fade_level);
}

void font_draw_glyph_run(ArgbCanvas& canvas, TextPen& pen, const std::optional<Rect>& clip_a,
                         const std::optional<Rect>& clip_b, const Font& font, std::uint16_t style, TextColour colour,
                         Bytes text, std::uint64_t end, std::uint32_t fade, bool colour_codes, const FontSpec& font_spec) {
  std::int32_t x0 = 0, y0 = 0, x1 = canvas.width, y1 = canvas.height;
  for (const auto& clip : {clip_a, clip_b}) {
    if (!clip) continue;
    x0 = std::max(x0, clip->left);
    y0 = std::max(y0, clip->top);
    x1 = std::min(x1, clip->right);
    y1 = std::min(y1, clip->bottom);
  }
  const bool whole = canvas.pixels.size() >= std::uint64_t(std::max(canvas.width, 0)) * std::uint64_t(std::max(canvas.height, 0));
  if (x0 >= x1 || y0 >= y1 || end == 0 || !whole) return;

  const std::uint32_t capped = std::min<std::uint32_t>(fade, 0xFFFF);
  const std::uint32_t level = capped >> 12;
  const std::uint32_t alpha = 255 - (capped >> 8);
  const std::uint32_t base = colour_word(colour, alpha);
  pen.x = walk_glyphs(font, style, text, end, pen.x, font_spec, [&](const Glyph& glyph, std::uint16_t code, std::int32_t x) {
    if (code == kHiddenColour) return;
    const std::uint32_t word =
        (!colour_codes || code >= TEXT_COLOUR_CODES.size()) ? base : (alpha << 24) | TEXT_COLOUR_CODES[code];
    const std::int64_t left = std::int64_t{x} - glyph.origin_x;
    const std::int64_t top = std::int64_t{pen.y} - glyph.origin_y;
    const GlyphSpan s = glyph_span(glyph, left, top, x0, x1, y0, y1);
    // The drawable area lies inside the canvas, whose pixels are all there.
    for (std::int64_t row = s.row0; row < s.row1; ++row) {
      // Indices, not row pointers: a glyph starting left of the canvas would put a row pointer
      // before the buffer.
      const std::int64_t coverage_row = row * glyph.width;
      const std::int64_t target_row = (top + row) * canvas.width + left;
      for (std::int64_t col = s.col0; col < s.col1; ++col) {
        put_glyph_pixel(canvas.pixels[static_cast<std::size_t>(target_row + col)],
                        glyph.pixels[static_cast<std::size_t>(coverage_row + col)], word, level);
      }
    }
  });
}

TextExtent font_draw_text_box(ArgbCanvas& canvas, std::int32_t x_offset, std::int32_t y_offset, const Rect& box,
                              const TextClip& extra_clip, const Font& font, std::uint16_t style, Bytes text,
                              TextColour colour, std::uint32_t flags, std::uint32_t fade, const FontSpec& font_spec) {
  const LineMetrics m = line_metrics(font);
  const std::int32_t inset_left = wrap_add_i32(box.left, m.fifth);

  std::array<std::uint8_t, kTruncationLimit + 1> copy{};
  if ((flags & (kTextWrap | kTextNoTruncation)) == 0) {
    const auto available = static_cast<std::int16_t>(wrap_sub_i32(box.right, inset_left));
    if (auto shortened = truncate_text(font, style, text, available, font_spec, copy)) text = *shortened;
  }

  const bool from_bottom = (flags & kTextFromBottom) != 0;
  const std::int32_t middle =
      wrap_add_i32(wrap_add_i32(box.top, m.ascent),
                   math::asr_i32(wrap_sub_i32(box.bottom, wrap_add_i32(box.top, m.line_height)), 1));
  const std::int32_t first_baseline = (flags & kTextMiddle)  ? middle
                                      : from_bottom          ? wrap_sub_i32(box.bottom, m.descent)
                                                             : wrap_add_i32(box.top, m.ascent);
  const std::optional<Rect> extra = extra_clip_rect(extra_clip, box);
  const std::optional<Rect> shadow_extra =
      extra_clip.kind == TextClip::Kind::Box ? std::optional<Rect>(moved(box, 1)) : extra;

  std::uint64_t position = 0;
  std::int32_t pen_end = inset_left;
  std::int32_t last_y = first_baseline;
  for (std::int32_t line = 0;; line = wrap_add_i32(line, 1)) {
    const std::int32_t advance = wrap_mul_i32(line, m.step);
    std::int32_t y = from_bottom ? wrap_sub_i32(wrap_sub_i32(box.bottom, m.descent), advance)
                                 : wrap_add_i32(wrap_add_i32(box.top, m.ascent), advance);
    y = wrap_add_i32(y, y_offset);
    const std::int32_t start_x = line == 0 ? wrap_add_i32(inset_left, x_offset) : inset_left;
    const Bytes rest = text_from(text, position);
    const TextLineMeasure measured =
        font_measure_text_box(font, style, rest, wrap_sub_i32(box.right, start_x), flags, font_spec);

    std::int32_t x = start_x;
    if ((flags & (kTextCentre | kTextRight)) == kTextCentre) {
      x = wrap_add_i32(box.left, math::asr_i32(wrap_sub_i32(box.right, wrap_add_i32(measured.width, box.left)), 1));
    } else if ((flags & (kTextCentre | kTextRight)) == kTextRight) {
      x = wrap_sub_i32(box.right, wrap_add_i32(measured.width, m.fifth));
    }
    if (flags & kTextMiddle) y = middle;

    pen_end = start_x;
    if (!((flags & kTextHideBelowBox) && y >= box.bottom)) {
      if (flags & kTextShadow) {
        TextPen shadow{wrap_add_i32(x, 1), wrap_add_i32(y, 1)};
        font_draw_glyph_run(canvas, shadow, moved(box, 1), shadow_extra, font, style, TextColour{}, rest,
                            measured.end, fade, false, font_spec);
      }
      TextPen pen{x, y};
      font_draw_glyph_run(canvas, pen, box, extra, font, style, colour, rest, measured.end, fade,
                          (flags & kTextColourCodes) != 0, font_spec);
      pen_end = pen.x;
    }
    last_y = y;
    if (measured.text_ended) break;
    position += measured.end;
    style = measured.style;
  }
  return {wrap_sub_i32(pen_end, inset_left), wrap_sub_i32(last_y, first_baseline)};
}

std::optional<TextMask> text_mask_new(std::int32_t width, std::int32_t height) {
  if (width < 1 || height < 1) return std::nullopt;
  return TextMask{std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height), 255), width, height};
}

std::span<const std::uint8_t> text_mask_row(const TextMask& mask, std::int32_t row) noexcept {
  if (row < 0 || row >= mask.height || mask.width < 1) return {};
  const std::uint64_t start = std::uint64_t(row) * std::uint64_t(mask.width);
  if (start + std::uint64_t(mask.width) > mask.pixels.size()) return {};
  return std::span<const std::uint8_t>(mask.pixels).subspan(static_cast<std::size_t>(start),
                                                             static_cast<std::size_t>(mask.width));
}

TextExtent font_render_text_mask(TextMask& mask, const Font& font, std::uint16_t style, Bytes text,
                                 const FontSpec& font_spec) {
  const LineMetrics m = line_metrics(font);
  const std::int32_t limit = wrap_sub_i32(mask.width, m.fifth);
  const bool drawable = mask.width > 0 && mask.height > 0 &&
                        mask.pixels.size() >= std::uint64_t(mask.width) * std::uint64_t(mask.height);
  std::uint64_t position = 0;
  std::int32_t baseline = m.ascent;
  std::int32_t pen_end = m.fifth;
  for (;;) {
    const Bytes rest = text_from(text, position);
    const TextLineMeasure line = measure_line(font, style, rest, limit, true, font_spec);
    pen_end = walk_glyphs(font, style, rest, line.end, m.fifth, font_spec, [&](const Glyph& glyph, std::uint16_t code, std::int32_t x) {
      if (!drawable || code == kHiddenColour) return;
      const std::int64_t left = std::int64_t{x} - glyph.origin_x;
      const std::int64_t top = std::int64_t{baseline} - glyph.origin_y;
      const GlyphSpan s = glyph_span(glyph, left, top, 0, mask.width, 0, mask.height);
      for (std::int64_t row = s.row0; row < s.row1; ++row) {
        for (std::int64_t col = s.col0; col < s.col1; ++col) {
          const std::uint32_t p = glyph.pixels[std::size_t(row * glyph.width + col)];
          if (p == 255) continue;
          const auto v = static_cast<std::uint8_t>(255 - ((255 - p) * 65535u) / 65536u);
          std::uint8_t& target = mask.pixels[std::size_t((top + row) * mask.width + left + col)];
          target = std::min(target, v);
        }
      }
    });
    if (line.text_ended) break;
    position += line.end;
    style = line.style;
    baseline = wrap_add_i32(baseline, m.step);
  }
  return {wrap_sub_i32(pen_end, m.fifth), wrap_sub_i32(baseline, m.ascent)};
}

}  // namespace tamarack::tag
