#pragma once
// The game speed overlay: when the player changes the game speed the HUD shows a small box with a
// title and the new speed level's name. This module makes the texts, places the box inside the
// HUD's view and renders its picture.

#include <array>
#include <cstdint>

#include "tamarack/client/png_image.hpp"
#include "tamarack/tag/canvas.hpp"
#include "tamarack/tag/font.hpp"
#include "tamarack/tag/stli.hpp"
#include "tamarack/tag/text_layout.hpp"

namespace tamarack::client {

// The factor of each speed level in 1/256 of normal speed; level 5 is normal.
inline constexpr std::array<std::uint16_t, 12> kGameSpeedFactors = {0,   16,   32,   64,   128,  256,
                                                                    512, 1024, 2048, 4096, 8192, 16384};

struct GameSpeedOverlay {
  tag::ByteString title;
  tag::ByteString label;
  std::uint32_t shown = 0;  // the HUD's own
  friend bool operator==(const GameSpeedOverlay&, const GameSpeedOverlay&) = default;
};

struct OverlayFont {
  const tag::Font& font;
  const tag::FontSpec& font_spec;
};

// The texts from the HUD's speed string list (entry 0 the title, entry level + 1 each level's
// name; none when the list is missing): a missing or empty name falls back to "{factor / 256}x".
GameSpeedOverlay game_speed_label(const tag::ByteStringList* strings, std::int16_t level, std::uint32_t shown);
// The box, 22 pixels high a third of the way down the view, centred with 25 pixels each side.
tag::Rect game_speed_overlay_box(const GameSpeedOverlay& overlay, const OverlayFont& font, const tag::Rect& view);
// The texts on a transparent background, the size of the box.
RgbaImage game_speed_overlay_picture(const GameSpeedOverlay& overlay, const OverlayFont& font, const tag::Rect& box);

// One picture from the same layer drawn on opaque black and on opaque white: alpha is 255 less the
// largest channel difference, colour the black render x 255 / alpha (0 where transparent).
RgbaImage rgba_from_black_white_pair(const tag::ArgbCanvas& on_black, const tag::ArgbCanvas& on_white);

}  // namespace tamarack::client
