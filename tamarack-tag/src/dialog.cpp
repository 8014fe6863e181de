#include "tamarack/tag/dialog.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/tag/tag_ref.hpp"

namespace tamarack::tag {

using common::BeCursor;
using common::Bytes;
using common::CommonError;

namespace {

constexpr std::uint64_t kBinaHeaderBytes = 12;
constexpr std::uint64_t kBinaItemBytes = 24;
constexpr std::size_t kInteBytes = 28;
constexpr std::int32_t kHudDesignWidth = 640;
constexpr std::int64_t kRowMargin = 8;
constexpr std::int64_t kGroupGap = 16;

Rect read_rect16(BeCursor& cursor) {
  Rect r;
  r.top = cursor.i16();
  r.left = cursor.i16();
  r.bottom = cursor.i16();
  r.right = cursor.i16();
  return r;
}

bool gap_follows(const HudButton& button) noexcept { return button.kind == 2 || button.kind == 7; }

// The row's width at `level` over the first `count` buttons.
std::int64_t row_width(std::span<const HudButton> buttons, std::size_t count, std::int64_t level,
                       auto width_of) noexcept {
  std::int64_t total = kRowMargin;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t width = width_of(i);
    if (buttons[i].min_level <= level && width != 0 && buttons[i].kind != 0) total += width + kRowMargin;
    if (gap_follows(buttons[i])) total += kGroupGap;
  }
  return total;
}

template <typename WidthOf>
std::uint8_t row_level(std::span<const HudButton> buttons, std::size_t count, std::int64_t available,
                       WidthOf width_of) noexcept {
  for (std::uint8_t level = 3; level >= 1; --level) {
    if (row_width(buttons, count, level, width_of) < available) return level;
  }
  return 0;
}

}  // namespace

common::CommonResult<Dialog> interface_bina_decode(Bytes bytes) {
  if (bytes.size() < kBinaHeaderBytes) return std::unexpected(CommonError::tag_parse("bina: shorter than its header"));
  BeCursor header(bytes);
  Dialog dialog;
  dialog.header_word = header.u16();
  const std::int16_t count = header.i16();
  if (count < 0) return std::unexpected(CommonError::tag_parse(fmt::format("bina: item count {}", count)));
  const std::uint64_t need = kBinaHeaderBytes + kBinaItemBytes * std::uint64_t(count);
  if (bytes.size() < need) {
    return std::unexpected(
        CommonError::tag_parse(fmt::format("bina: {} items need {} bytes, have {}", count, need, bytes.size())));
  }
  dialog.rect = read_rect16(header);

  Bytes texts = bytes.subspan(static_cast<std::size_t>(need));
  dialog.items.reserve(static_cast<std::size_t>(count));
  for (std::int16_t i = 0; i < count; ++i) {
    BeCursor record(bytes, kBinaHeaderBytes + kBinaItemBytes * std::uint64_t(i));
    DialogResourceItem item;
    item.type_code = common::FourCC::from_be(record.u32());
    item.word_4 = record.u16();
    item.id = record.i16();
    for (auto& word : item.words) word = record.u16();
    item.rect = read_rect16(record);
    // Texts follow in item order, each ended by a zero byte; once the area runs out the
    // remaining items get none.
    const auto zero = std::find(texts.begin(), texts.end(), std::uint8_t{0});
    item.text.assign(texts.begin(), zero);
    texts = zero == texts.end() ? Bytes{} : texts.subspan(static_cast<std::size_t>(zero - texts.begin()) + 1);
    dialog.items.push_back(std::move(item));
  }
  return dialog;
}

void dialog_item_texts_from_ditl(Dialog& dialog, Bytes ditl) {
  const ByteStringList lines = string_list_lines(ditl);
  for (auto& item : dialog.items) {
    const bool has_line = item.id >= 1 && std::uint64_t(item.id) <= lines.size();
    item.text = has_line ? lines[static_cast<std::size_t>(item.id - 1)] : ByteString{};
  }
}

std::optional<DialogTextReference> dialog_text_reference_parse(Bytes text) {
  if (text.size() < 7 || text[0] != ';' || text[5] != ';') return std::nullopt;
  Bytes digits = text.subspan(6);
  // Plain ASCII digits are valid UTF-8; anything else is refused below.
  if (digits.front() == '+') digits = digits.subspan(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (std::uint8_t byte : digits) {
    if (byte < '0' || byte > '9') return std::nullopt;
    const std::uint64_t d = byte - '0';
    if (number > (UINT64_MAX - d) / 10) return std::nullopt;
    number = number * 10 + d;
  }
  return DialogTextReference{common::FourCC::from_bytes(text.data() + 1), number};
}

const DialogResourceItem* dialog_find_item_of_kind(const Dialog& dialog, std::int32_t id) noexcept {
  for (const auto& item : dialog.items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

common::CommonResult<InterfaceTag> interface_tag_decode(Bytes bytes) {
  if (bytes.size() < kInteBytes) {
    return std::unexpected(CommonError::tag_parse(fmt::format("inte: {} bytes, need {}", bytes.size(), kInteBytes)));
  }
  InterfaceTag tag;
  BeCursor cursor(bytes);
  for (auto& ref : tag.refs) ref = plain_tag_ref(common::TagId::from_be(cursor.u32()));
  return tag;
}

std::vector<DialogItemRect> dialog_item_rects_for_width(const Dialog& dialog, std::int32_t width) {
  const std::int32_t d = math::wrap_sub_i32(width, kHudDesignWidth);
  std::vector<DialogItemRect> rects;
  rects.reserve(dialog.items.size());
  for (const auto& item : dialog.items) {
    Rect r = item.rect;
    switch (item.id) {
      case 1: case 5: case 6: case 7: case 10:
        r.left = math::wrap_add_i32(r.left, d);
        r.right = math::wrap_add_i32(r.right, d);
        break;
      case 2: case 3: case 8: case 9:
        r.right = math::wrap_add_i32(r.right, d);
        break;
      default: break;
    }
    rects.push_back({item.id, r});
  }
  return rects;
}

std::uint8_t hud_button_row_level(std::span<const HudButton> buttons, std::span<const std::int32_t> widths,
                                  std::int32_t available) {
  const std::size_t count = std::min(buttons.size(), widths.size());
  return row_level(buttons, count, available, [&](std::size_t i) { return std::int64_t{widths[i]}; });
}

std::vector<HudButtonPlace> hud_button_row_layout(std::span<const HudButton> buttons,
                                                  std::span<const HudButtonSize> sizes, std::int32_t available,
                                                  std::int32_t height) {
  const std::size_t count = std::min(buttons.size(), sizes.size());
  const auto width_of = [&](std::size_t i) { return std::int64_t{sizes[i].width}; };
  const std::uint8_t level = row_level(buttons, count, available, width_of);
  const std::int64_t total = row_width(buttons, count, level, width_of);
  const std::int64_t start = (std::int64_t{available} - total) / 2;
  std::int64_t x = kRowMargin;
  std::vector<HudButtonPlace> places;
  for (std::size_t i = 0; i < count; ++i) {
    const HudButton& button = buttons[i];
    const std::int64_t width = sizes[i].width;
    if (button.min_level <= level && button.kind != 0) {
      const std::int64_t left = start + x;
      const std::int64_t top = (std::int64_t{height} - sizes[i].height) / 2 + 1;
      places.push_back({button.id, Rect{static_cast<std::int32_t>(top), static_cast<std::int32_t>(left),
                                        static_cast<std::int32_t>(top + sizes[i].height),
                                        static_cast<std::int32_t>(left + width)}});
      if (width != 0) x += width + kRowMargin;
    }
    if (gap_follows(button)) x += kGroupGap;
  }
  return places;
}

}  // namespace tamarack::tag
