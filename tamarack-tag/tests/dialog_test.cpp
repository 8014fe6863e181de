#include "tamarack/tag/dialog.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"
#include "tamarack/testing/dialog_tag_builder.hpp"
#include "result_text.hpp"

namespace tamarack::tag {
namespace {

using common::TagId;
using testing::bina_tag;
using testing::BinaItemSpec;
using testing::ByteBuilder;

std::span<const std::uint8_t> dialog_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

ByteString text_of(std::string_view text) { return {text.begin(), text.end()}; }

Dialog decode_ok(const std::vector<std::uint8_t>& bytes) {
  auto dialog = interface_bina_decode(bytes);
  EXPECT_TRUE(dialog) << dialog.error().to_string();
  return dialog ? std::move(*dialog) : Dialog{};
}

TEST(InterfaceBinaDecode, HeaderItemsAndTexts) {
  const auto bytes = bina_tag({{"butt", 7, {10, 20, 30, -40}, "OK\xA5", 0xBEEF, {1, 2, 3, 0xFFFF}},
                               {"stat", -2, {0, 0, 5, 5}, ""},
                               {"edit", 3, {1, 2, 3, 4}, "name"}},
                              {-1, 2, 480, 640}, 0x1234);
  const Dialog dialog = decode_ok(bytes);
  EXPECT_EQ(dialog.header_word, 0x1234);
  EXPECT_EQ(dialog.rect, (Rect{-1, 2, 480, 640}));
  ASSERT_EQ(dialog.items.size(), 3u);
  EXPECT_EQ(dialog.items[0], (DialogResourceItem{text_of("OK\xA5"), {1, 2, 3, 0xFFFF}, Rect{10, 20, 30, -40},
                                                 common::FourCC("butt"), 7, 0xBEEF}));
  EXPECT_EQ(dialog.items[1].id, -2);
  EXPECT_EQ(dialog.items[1].text, ByteString{});
  EXPECT_EQ(dialog.items[2].type_code, common::FourCC("edit"));
  EXPECT_EQ(dialog.items[2].text, text_of("name"));

  EXPECT_EQ(dialog_find_item_of_kind(dialog, 3), &dialog.items[2]);
  EXPECT_EQ(dialog_find_item_of_kind(dialog, 4), nullptr);
}

TEST(InterfaceBinaDecode, TextAreaRunningShort) {
  const std::vector<BinaItemSpec> three{{"stat", 1}, {"stat", 2}, {"stat", 3}};
  struct Case {
    std::string_view area;
    std::vector<ByteString> texts;
  };
  const Case cases[] = {
      {std::string_view("one\0", 4), {text_of("one"), {}, {}}},
      {"whole area", {text_of("whole area"), {}, {}}},
      {std::string_view("a\0b", 3), {text_of("a"), text_of("b"), {}}},
      {"", {{}, {}, {}}},
  };
  for (const auto& c : cases) {
    const Dialog dialog = decode_ok(bina_tag(three, {}, 0, c.area));
    ASSERT_EQ(dialog.items.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(dialog.items[i].text, c.texts[i]) << i;
  }
  EXPECT_TRUE(decode_ok(ByteBuilder().u16(0).u16(0).zeros(8).bytes()).items.empty());
}

TEST(InterfaceBinaDecode, ErrorTexts) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string message;
  };
  const Case cases[] = {
      {ByteBuilder().zeros(11).bytes(), "bina: shorter than its header"},
      {ByteBuilder().u16(0).u16(0x8000).zeros(8).bytes(), "bina: item count -32768"},
      {ByteBuilder().u16(0).u16(2).zeros(46).bytes(), "bina: 2 items need 60 bytes, have 50"},
  };
  for (const auto& c : cases) EXPECT_EQ(result_text(interface_bina_decode(c.bytes)), tag_parse_text(c.message));
}

TEST(InterfaceBinaDecode, DamagedTagsNeverCrash) {
  const auto bytes = bina_tag({{"butt", 1, {1, 2, 3, 4}, "a"}, {"stat", 2, {5, 6, 7, 8}, "bc"}});
  testing::for_each_corruption(bytes, [](std::span<const std::uint8_t> damaged) {
    auto dialog = interface_bina_decode(damaged);
    if (!dialog) {
      EXPECT_EQ(dialog.error().kind(), common::CommonError::Kind::TagParse);
      return;
    }
    EXPECT_LE(dialog->items.size() * 24, damaged.size());
  });
}

TEST(DialogItemTextsFromDitl, LinesByItemId) {
  Dialog dialog = decode_ok(bina_tag({{"stat", 2, {}, "old"}, {"stat", 3, {}, "old"}, {"stat", 1, {}, "old"},
                                      {"stat", 0, {}, "old"}, {"stat", -1, {}, "old"}}));
  dialog_item_texts_from_ditl(dialog, dialog_bytes("a|r\rb\r"));
  EXPECT_EQ(dialog.items[0].text, text_of("b"));
  EXPECT_EQ(dialog.items[1].text, ByteString{});
  EXPECT_EQ(dialog.items[2].text, text_of("a\r\n"));
  EXPECT_EQ(dialog.items[3].text, ByteString{});
  EXPECT_EQ(dialog.items[4].text, ByteString{});
}

TEST(DialogTextReferenceParse, ListAndNumber) {
  struct Case {
    std::string_view text;
    std::optional<DialogTextReference> expected;
  };
  const Case cases[] = {
      {";abcd;12", DialogTextReference{TagId("abcd"), 12}},
      {";abcd;+7", DialogTextReference{TagId("abcd"), 7}},
      {";ab\xA5" "d;0", DialogTextReference{TagId("ab\xA5" "d"), 0}},
      {";abcd;18446744073709551615", DialogTextReference{TagId("abcd"), UINT64_MAX}},
      {";abcd;18446744073709551616", std::nullopt},
      {";abcd;-7", std::nullopt},
      {";abcd;x", std::nullopt},
      {";abcd;", std::nullopt},
      {";abcd;+", std::nullopt},
      {";abcd;1 ", std::nullopt},
      {";abcd;\xC3\xA9", std::nullopt},
      {"xabcd;1", std::nullopt},
      {";abcde1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(dialog_text_reference_parse(dialog_bytes(c.text)), c.expected);
  }
}

TEST(InterfaceTagDecode, ReferencesAndLength) {
  const auto bytes = ByteBuilder().u32(0).text("fnt1").u32(0xFFFFFFFF).text("fnt3").u32(1).text("abcd").text("last").bytes();
  auto tag = interface_tag_decode(bytes);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->refs, (std::array<std::optional<TagId>, 7>{std::nullopt, TagId("fnt1"), std::nullopt, TagId("fnt3"),
                                                            TagId::from_be(1), TagId("abcd"), TagId("last")}));
  const std::vector<std::uint8_t> short_tag(bytes.begin(), bytes.begin() + 27);
  EXPECT_EQ(result_text(interface_tag_decode(short_tag)), tag_parse_text("inte: 27 bytes, need 28"));
  testing::for_each_corruption(bytes, [](std::span<const std::uint8_t> damaged) {
    auto decoded = interface_tag_decode(damaged);
    EXPECT_EQ(decoded.has_value(), damaged.size() >= 28);
  });
}

TEST(DialogItemRectsForWidth, AnchoredAndStretchedItems) {
  std::vector<BinaItemSpec> items;
  for (std::int16_t id = 0; id <= 11; ++id) items.push_back({"stat", id, {5, 600, 9, 640}});
  const Dialog dialog = decode_ok(bina_tag(items));
  const auto rects = dialog_item_rects_for_width(dialog, 800);
  ASSERT_EQ(rects.size(), items.size());
  for (const auto& r : rects) {
    SCOPED_TRACE(r.id);
    const bool moves = r.id == 1 || r.id == 5 || r.id == 6 || r.id == 7 || r.id == 10;
    const bool stretches = r.id == 2 || r.id == 3 || r.id == 8 || r.id == 9;
    EXPECT_EQ(r.rect, (Rect{5, moves ? 760 : 600, 9, moves || stretches ? 800 : 640}));
  }
  for (const auto& r : dialog_item_rects_for_width(dialog, 640)) EXPECT_EQ(r.rect, (Rect{5, 600, 9, 640}));
}

// Level 0 shows b0; level 1 also b1 (followed by a gap); level 2 adds b4 (no width, a gap);
// level 3 adds b2. b3 has kind 0 and never shows.
const HudButton kButtons[] = {{0, 10, 1, 0}, {1, 11, 2, 0}, {3, 12, 1, 0}, {0, 13, 0, 0}, {2, 14, 7, 0}};
const HudButtonSize kSizes[] = {{40, 20}, {30, 10}, {50, 20}, {20, 20}, {0, 16}};

TEST(HudButtonRow, LevelFromTheRowWidths) {
  const std::int32_t widths[] = {40, 30, 50, 20, 0};
  // Row widths: level 3 184, levels 2 and 1 126, level 0 88.
  for (const auto& [available, level] : {std::pair{200, 3}, {185, 3}, {184, 2}, {127, 2}, {126, 0}, {50, 0}}) {
    EXPECT_EQ(hud_button_row_level(kButtons, widths, available), level) << available;
  }
  // Only as many buttons count as there are widths.
  EXPECT_EQ(hud_button_row_level(kButtons, std::span(widths, 1), 57), 3);
  EXPECT_EQ(hud_button_row_level({}, {}, 9), 3);
  EXPECT_EQ(hud_button_row_level({}, {}, 8), 0);
}

TEST(HudButtonRow, LayoutCentresTheShownButtons) {
  EXPECT_EQ(hud_button_row_layout(kButtons, kSizes, 200, 30),
            (std::vector<HudButtonPlace>{{10, Rect{6, 16, 26, 56}},
                                         {11, Rect{11, 64, 21, 94}},
                                         {12, Rect{6, 118, 26, 168}},
                                         {14, Rect{8, 176, 24, 176}}}));
  EXPECT_EQ(hud_button_row_layout(kButtons, kSizes, 100, 30), (std::vector<HudButtonPlace>{{10, Rect{6, 14, 26, 54}}}));
  // Halves truncate toward zero: (50 - 88) / 2 = -19, (15 - 20) / 2 = -2.
  EXPECT_EQ(hud_button_row_layout(kButtons, kSizes, 50, 15), (std::vector<HudButtonPlace>{{10, Rect{-1, -11, 19, 29}}}));
}

}  // namespace
}  // namespace tamarack::tag
