#include "tamarack/client/game_speed.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace tamarack::client {
namespace {

constexpr std::int32_t kSpeedBoxHeight = 22;
constexpr std::int32_t kSpeedBoxMargins = 50;
constexpr std::int32_t kSpeedLabelGap = 20;
constexpr tag::TextColour kSpeedTextColour{0xFFFF, 0xFFFF, 0xFFFF};

std::int32_t speed_text_width(const OverlayFont& font, const tag::ByteString& text) {
  return tag::font_text_width(font.font, tag::kBaseStyle, text, font.font_spec);
}

tag::ArgbCanvas render_speed_layer(const GameSpeedOverlay& overlay, const OverlayFont& font, std::int32_t width,
                             std::int32_t height, std::uint32_t ground) {
  tag::ArgbCanvas canvas = tag::argb_canvas_new(width, height, ground);
  const tag::Rect whole{0, 0, height, width};
  const tag::TextExtent title =
      tag::font_draw_text_box(canvas, 0, 0, whole, tag::TextClip::none(), font.font, tag::kBaseStyle, overlay.title,
                              kSpeedTextColour, tag::kTextMiddle, 0, font.font_spec);
  const tag::Rect label_box{0, title.x + kSpeedLabelGap, height, width};
  tag::font_draw_text_box(canvas, 0, 0, label_box, tag::TextClip::none(), font.font, tag::kBaseStyle, overlay.label,
                          kSpeedTextColour, tag::kTextMiddle | tag::kTextRight, 0, font.font_spec);
  return canvas;
}

}  // namespace

GameSpeedOverlay game_speed_label(const tag::ByteStringList* strings, std::int16_t level, std::uint32_t shown) {
  GameSpeedOverlay overlay;
  overlay.shown = shown;
  const std::int32_t entry = std::int32_t{level} + 1;
  if (strings != nullptr && level >= -1 && static_cast<std::size_t>(entry) < strings->size() &&
      !(*strings)[static_cast<std::size_t>(entry)].empty()) {
    overlay.label = (*strings)[static_cast<std::size_t>(entry)];
  } else if (level >= 0 && static_cast<std::size_t>(level) < kGameSpeedFactors.size()) {
    const std::string numeric = fmt::format("{}x", kGameSpeedFactors[static_cast<std::size_t>(level)] / 256);
    overlay.label.assign(numeric.begin(), numeric.end());
  }
  if (strings != nullptr && !strings->empty()) overlay.title = strings->front();
  return overlay;
}

tag::Rect game_speed_overlay_box(const GameSpeedOverlay& overlay, const OverlayFont& font, const tag::Rect& view) {
  const std::int32_t title_width = speed_text_width(font, overlay.title);
  const std::int32_t label_width = speed_text_width(font, overlay.label);
  const std::int32_t gap = overlay.title.empty() ? 0 : title_width / static_cast<std::int32_t>(overlay.title.size());
  const std::int32_t total = title_width + gap + label_width;
  tag::Rect box;
  box.top = view.top + (view.bottom - view.top - kSpeedBoxHeight) / 3;
  box.bottom = box.top + kSpeedBoxHeight;
  box.left = view.left + (view.right - view.left - total - kSpeedBoxMargins) / 2;
  box.right = box.left + total + kSpeedBoxMargins;
  return box;
}

RgbaImage game_speed_overlay_picture(const GameSpeedOverlay& overlay, const OverlayFont& font, const tag::Rect& box) {
  const std::int32_t width = std::max(box.right - box.left, 1);
  const std::int32_t height = std::max(box.bottom - box.top, 1);
  return rgba_from_black_white_pair(render_speed_layer(overlay, font, width, height, 0xFF000000),
                                    render_speed_layer(overlay, font, width, height, 0xFFFFFFFF));
}

RgbaImage rgba_from_black_white_pair(const tag::ArgbCanvas& on_black, const tag::ArgbCanvas& on_white) {
  const std::int32_t width = std::min(on_black.width, on_white.width);
  const std::int32_t height = std::min(on_black.height, on_white.height);
  RgbaImage out;
  if (width < 1 || height < 1) return out;
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint32_t black = on_black.pixels[static_cast<std::size_t>(y * on_black.width + x)];
      const std::uint32_t white = on_white.pixels[static_cast<std::size_t>(y * on_white.width + x)];
      std::uint32_t difference = 0;
      for (unsigned shift = 0; shift < 24; shift += 8) {
        const auto b = static_cast<std::int32_t>((black >> shift) & 0xFF);
        const auto w = static_cast<std::int32_t>((white >> shift) & 0xFF);
        difference = std::max(difference, static_cast<std::uint32_t>(std::abs(w - b)));
      }
      const std::uint32_t alpha = 255 - difference;
      std::uint8_t* p = out.rgba.data() + (static_cast<std::size_t>(y) * out.width + static_cast<std::size_t>(x)) * 4;
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t channel = (black >> (16 - 8 * c)) & 0xFF;
        p[c] = alpha == 0 ? 0 : static_cast<std::uint8_t>(std::min<std::uint32_t>(channel * 255 / alpha, 255));
      }
      p[3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return out;
}

}  // namespace tamarack::client
