#pragma once
// The frame loop's interface drawing: the dialog layer (drawn at the interface's logical size and
// scaled onto the output when the two differ) and the overlay items with an optional screen fade
// between them. The GPU steps go through OverlayDrawSteps, which the renderer's interface layer
// provides; the order and choice of steps is decided here.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tamarack::client {

struct DialogLayerTarget {
  // An opaque handle of the view drawn into: the output, or the logical layer.
  std::uint64_t view = 0;
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const DialogLayerTarget&, const DialogLayerTarget&) = default;
};

enum class LayerFilter : std::uint8_t { Nearest, Linear };

inline constexpr std::string_view kDialogLayerClearLabel = "Dialog Layer Clear";

// The renderer's steps the two drawings use.
template <typename Item>
struct OverlayDrawSteps {
  // The interface's logical layer at this size, made when missing or of another size.
  std::function<DialogLayerTarget(std::uint32_t width, std::uint32_t height)> ensure_logical_layer;
  // One render pass clearing the target to transparent black.
  std::function<void(const DialogLayerTarget&, std::string_view label)> clear;
  // The layer stretched onto the output rectangle.
  std::function<void(const DialogLayerTarget& layer, const DialogLayerTarget& output, LayerFilter)> scale_onto;
  std::function<void(std::span<const Item>)> draw_interface_layer;
  std::function<void(std::array<float, 3> color, float fraction)> draw_screen_fade_color;
};

struct DialogLayerSizes {
  std::uint32_t logical_width = 0, logical_height = 0;    // the interface scale's logical size
  std::uint32_t prepared_width = 0, prepared_height = 0;  // the size the render context was prepared for
};

// Draws straight on the output when it already has the logical size or differs from the prepared
// size; otherwise clears the logical layer, draws into it and scales it onto the output.
template <typename Item>
void draw_dialog_layer(const OverlayDrawSteps<Item>& steps, const DialogLayerSizes& sizes,
                       const DialogLayerTarget& output, LayerFilter filter,
                       const std::function<void(const DialogLayerTarget&)>& draw) {
  const bool logical = output.width == sizes.logical_width && output.height == sizes.logical_height;
  const bool prepared = output.width == sizes.prepared_width && output.height == sizes.prepared_height;
  if (logical || !prepared) {
    draw(output);
    return;
  }
  const DialogLayerTarget layer = steps.ensure_logical_layer(sizes.logical_width, sizes.logical_height);
  steps.clear(layer, kDialogLayerClearLabel);
  draw(layer);
  steps.scale_onto(layer, output, filter);
}

struct OverlayFade {
  bool enabled = false;
  std::array<float, 3> color{};
  float fraction = 0.0F;
};

// With an enabled fade: the first list, the fade, the second list. Otherwise both lists in one
// draw, the first's items before the second's.
template <typename Item>
void draw_overlay_items(const OverlayDrawSteps<Item>& steps, std::span<const Item> first, std::span<const Item> second,
                        const std::optional<OverlayFade>& fade) {
  if (fade && fade->enabled) {
    steps.draw_interface_layer(first);
    steps.draw_screen_fade_color(fade->color, fade->fraction);
    steps.draw_interface_layer(second);
    return;
  }
  if (first.empty()) {
    steps.draw_interface_layer(second);
    return;
  }
  std::vector<Item> both(first.begin(), first.end());
  both.insert(both.end(), second.begin(), second.end());
  steps.draw_interface_layer(both);
}

}  // namespace tamarack::client
