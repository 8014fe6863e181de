#include "tamarack/client/game_speed.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fixed_font.hpp"

namespace tamarack::client {
namespace {

tag::ByteString roman(std::string_view text) { return tag::ByteString(text.begin(), text.end()); }
std::string speed_text(const tag::ByteString& text) { return std::string(text.begin(), text.end()); }

// Every printable character is 10 pixels of solid ink, 8 high.
struct OverlayTestFont : test_support::TenPixelFont {
  OverlayTestFont() : TenPixelFont(33, 10, 8) {}
  OverlayFont view() const { return {font, rules}; }
};

TEST(GameSpeedLabel, NamesFromTheListOrTheFactor) {
  const tag::ByteStringList full = {roman("Game speed"), roman("Stopped"), roman(""), roman("Slow")};
  const tag::ByteStringList title_only = {roman("Speed")};
  struct Case {
    const tag::ByteStringList* strings;
    std::int16_t level;
    std::string title;
    std::string label;
  };
  const Case cases[] = {
      {&full, 0, "Game speed", "Stopped"},
      {&full, 1, "Game speed", "0x"},  // an empty entry
      {&full, 2, "Game speed", "Slow"},
      {&full, 6, "Game speed", "2x"},
      {&full, -1, "Game speed", "Game speed"},
      {&title_only, 5, "Speed", "1x"},
      {&title_only, 11, "Speed", "64x"},
      {nullptr, 5, "", "1x"},
      {nullptr, 11, "", "64x"},
      {nullptr, 0, "", "0x"},
      {nullptr, 4, "", "0x"},
      {nullptr, 12, "", ""},
  };
  for (const Case& c : cases) {
    const GameSpeedOverlay overlay = game_speed_label(c.strings, c.level, 77);
    EXPECT_EQ(speed_text(overlay.title), c.title) << c.level;
    EXPECT_EQ(speed_text(overlay.label), c.label) << c.level;
    EXPECT_EQ(overlay.shown, 77u);
  }
}

TEST(GameSpeedOverlayBox, CentredAThirdDownTheView) {
  const OverlayTestFont font;
  struct Case {
    std::string title;
    std::string label;
    tag::Rect view;
    tag::Rect box;
  };
  const Case cases[] = {
      // Title 100 pixels over 10 roman, label 30: text width 140.
      {"ABCDEFGHIJ", "abc", {0, 0, 480, 640}, {152, 225, 174, 415}},
      {"", "abc", {0, 0, 480, 640}, {152, 280, 174, 360}},
      {"AB", "c", {100, 50, 300, 250}, {159, 105, 181, 195}},
  };
  for (const Case& c : cases) {
    const GameSpeedOverlay overlay{roman(c.title), roman(c.label), 0};
    EXPECT_EQ(game_speed_overlay_box(overlay, font.view(), c.view), c.box) << c.title;
  }
}

TEST(GameSpeedOverlayPicture, TextOnATransparentGround) {
  const OverlayTestFont font;
  const GameSpeedOverlay overlay{roman("AB"), roman("C"), 0};
  const tag::Rect box = game_speed_overlay_box(overlay, font.view(), {0, 0, 480, 640});
  const RgbaImage picture = game_speed_overlay_picture(overlay, font.view(), box);
  ASSERT_EQ(picture.width, 90u);
  ASSERT_EQ(picture.height, 22u);
  std::vector<bool> inked_column(picture.width, false);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = picture.rgba.data() + (std::size_t{y} * picture.width + x) * 4;
      ASSERT_TRUE(p[3] == 0 || p[3] == 255) << x << "," << y;
      if (p[3] == 0) {
        ASSERT_EQ(p[0] + p[1] + p[2], 0) << x << "," << y;
        continue;
      }
      ASSERT_EQ(p[0] + p[1] + p[2], 3 * 255) << x << "," << y;
      inked_column[x] = true;
    }
  }
  // The title at the left, the label against the right edge, nothing between.
  EXPECT_TRUE(std::any_of(inked_column.begin(), inked_column.begin() + 25, [](bool b) { return b; }));
  EXPECT_TRUE(std::none_of(inked_column.begin() + 30, inked_column.begin() + 75, [](bool b) { return b; }));
  EXPECT_TRUE(std::any_of(inked_column.begin() + 75, inked_column.end(), [](bool b) { return b; }));
}

TEST(GameSpeedOverlayPicture, BlackAndWhiteRendersGiveColourAndAlpha) {
  const tag::ArgbCanvas black{{0xFF402010, 0xFF000000, 0xFF404040, 0xFF800000}, 4, 1};
  const tag::ArgbCanvas white{{0xFF402010, 0xFFFFFFFF, 0xFFC0C0C0, 0xFFFF7F7F}, 4, 1};
  const RgbaImage picture = rgba_from_black_white_pair(black, white);
  EXPECT_EQ(picture.rgba,
            (std::vector<std::uint8_t>{0x40, 0x20, 0x10, 255, 0, 0, 0, 0, 128, 128, 128, 127, 255, 0, 0, 128}));
}

}  // namespace
}  // namespace tamarack::client
