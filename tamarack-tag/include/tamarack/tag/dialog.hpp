#pragma once
// Dialog resources: `bina` tags (a dialog's rectangle and items), `ditl` item texts, item texts
// that name a string-list entry, the `inte` tag naming the interface fonts, and the fitting of
// the 640-pixel HUD dialog and its button row to the real screen width.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/error.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/tag/canvas.hpp"
#include "tamarack/tag/stli.hpp"

namespace tamarack::tag {

// `word_4` is named by its offset: the dialog runtime gives it its meaning.
struct DialogResourceItem {
  // Mac Roman.
  ByteString text;
  // Item bytes 8-15, for the dialog runtime.
  std::array<std::uint16_t, 4> words{};
  Rect rect;
  // `stat`, `butt`, ...: the control the dialog runtime makes.
  common::FourCC type_code;
  std::int32_t id = 0;
  std::uint16_t word_4 = 0;

  friend bool operator==(const DialogResourceItem&, const DialogResourceItem&) = default;
};

struct Dialog {
  std::vector<DialogResourceItem> items;
  Rect rect;
  std::uint16_t header_word = 0;

  friend bool operator==(const Dialog&, const Dialog&) = default;
};

// References 1 to 6 of the `stin` interface tag are the six interface font slots.
struct InterfaceTag {
  std::array<std::optional<common::TagId>, 7> refs{};

  friend bool operator==(const InterfaceTag&, const InterfaceTag&) = default;
};

// An item text ";abcd;12" names entry 12 of string list abcd.
struct DialogTextReference {
  common::TagId list;
  std::uint64_t number = 0;

  friend bool operator==(const DialogTextReference&, const DialogTextReference&) = default;
};

struct DialogItemRect {
  std::int32_t id = 0;
  Rect rect;

  friend bool operator==(const DialogItemRect&, const DialogItemRect&) = default;
};

// One entry of a HUD button table.
struct HudButton {
  // Shown at this detail level and above.
  std::uint8_t min_level = 0;
  std::uint8_t id = 0;
  // 0: not shown; 2 and 7 are followed by a gap.
  std::uint8_t kind = 0;
  std::uint8_t spare = 0;
};

struct HudButtonSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct HudButtonPlace {
  std::uint8_t id = 0;
  Rect rect;

  friend bool operator==(const HudButtonPlace&, const HudButtonPlace&) = default;
};

common::CommonResult<Dialog> interface_bina_decode(std::span<const std::uint8_t> bytes);

// Every item's text becomes line `id` (1-based) of the `ditl` tag, or empty.
void dialog_item_texts_from_ditl(Dialog& dialog, std::span<const std::uint8_t> ditl);

std::optional<DialogTextReference> dialog_text_reference_parse(std::span<const std::uint8_t> text);

// The first item with `id`, or null.
const DialogResourceItem* dialog_find_item_of_kind(const Dialog& dialog, std::int32_t id) noexcept;

common::CommonResult<InterfaceTag> interface_tag_decode(std::span<const std::uint8_t> bytes);

// The items' rectangles on a screen `width` wide: ids 1, 5, 6, 7 and 10 keep to the right
// edge, ids 2, 3, 8 and 9 stretch, the others stay.
std::vector<DialogItemRect> dialog_item_rects_for_width(const Dialog& dialog, std::int32_t width);

// The highest detail level 0 to 3 whose button row fits in `available`.
std::uint8_t hud_button_row_level(std::span<const HudButton> buttons, std::span<const std::int32_t> widths,
                                  std::int32_t available);

// The buttons shown at that level, centred in the row and vertically in `height`.
std::vector<HudButtonPlace> hud_button_row_layout(std::span<const HudButton> buttons,
                                                  std::span<const HudButtonSize> sizes, std::int32_t available,
                                                  std::int32_t height);

}  // namespace tamarack::tag
