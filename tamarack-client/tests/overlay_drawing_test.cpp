#include "tamarack/client/overlay_drawing.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tamarack::client {
namespace {

struct Recorder {
  std::vector<std::string> calls;
  OverlayDrawSteps<int> steps() {
    return {[this](std::uint32_t w, std::uint32_t h) {
              calls.push_back("layer " + std::to_string(w) + "x" + std::to_string(h));
              return DialogLayerTarget{2, w, h};
            },
            [this](const DialogLayerTarget& t, std::string_view label) {
              calls.push_back("clear " + std::to_string(t.view) + " " + std::string(label));
            },
            [this](const DialogLayerTarget& layer, const DialogLayerTarget& out, LayerFilter filter) {
              calls.push_back("scale " + std::to_string(layer.view) + " onto " + std::to_string(out.view) +
                              (filter == LayerFilter::Linear ? " linear" : " nearest"));
            },
            [this](std::span<const int> items) {
              std::string text = "items";
              for (const int i : items) text += " " + std::to_string(i);
              calls.push_back(text);
            },
            [this](std::array<float, 3> color, float fraction) {
              calls.push_back("fade " + std::to_string(color[0]).substr(0, 3) + " " + std::to_string(fraction).substr(0, 4));
            }};
  }
};

TEST(OverlayDrawing, DialogLayerTable) {
  const DialogLayerSizes sizes{960, 540, 1920, 1080};
  const struct {
    DialogLayerTarget output;
    std::vector<std::string> calls;
  } cases[] = {
      {{1, 1920, 1080},
       {"layer 960x540", "clear 2 Dialog Layer Clear", "draw 2 960x540", "scale 2 onto 1 linear"}},
      {{1, 960, 540}, {"draw 1 960x540"}},     // already the logical size
      {{1, 1280, 720}, {"draw 1 1280x720"}},   // not the size the context was prepared for
  };
  for (const auto& c : cases) {
    Recorder r;
    draw_dialog_layer(r.steps(), sizes, c.output, LayerFilter::Linear, [&](const DialogLayerTarget& t) {
      r.calls.push_back("draw " + std::to_string(t.view) + " " + std::to_string(t.width) + "x" + std::to_string(t.height));
    });
    EXPECT_EQ(r.calls, c.calls) << c.output.width;
  }
}

TEST(OverlayDrawing, OverlayItemsTable) {
  const std::vector<int> first{1, 2}, second{3}, none;
  const struct {
    const std::vector<int>* first;
    std::optional<OverlayFade> fade;
    std::vector<std::string> calls;
  } cases[] = {
      {&first, std::nullopt, {"items 1 2 3"}},
      {&first, OverlayFade{false, {1, 0, 0}, 0.5F}, {"items 1 2 3"}},
      {&first, OverlayFade{true, {1, 0, 0}, 0.5F}, {"items 1 2", "fade 1.0 0.50", "items 3"}},
      {&none, std::nullopt, {"items 3"}},
      {&none, OverlayFade{true, {0, 0, 0}, 0.25F}, {"items", "fade 0.0 0.25", "items 3"}},
  };
  for (const auto& c : cases) {
    Recorder r;
    draw_overlay_items<int>(r.steps(), *c.first, second, c.fade);
    EXPECT_EQ(r.calls, c.calls);
  }
}

}  // namespace
}  // namespace tamarack::client
