// Box outline rectangles.

#include "tamarack/tag/box_outline.hpp"

#include <algorithm>

#include "tamarack/math/wrapping.hpp"

namespace tamarack::tag {

namespace {

using math::wrap_add_i32;
using math::wrap_sub_i32;

constexpr std::int32_t kStrip = 2;
constexpr std::int64_t kStripBoxMinimum = 5;

// Widens [low, high) to at least 2 pixels: to the right (down) when the box's far edge was on
// the screen, else to the left (up) from the screen's edge.
void widen(std::int32_t& low, std::int32_t& high, std::int32_t box_high, std::int32_t screen) {
  if (std::int64_t{high} - low >= kStrip) return;
  if (box_high < screen) {
    high = wrap_add_i32(low, kStrip);
  } else {
    low = wrap_sub_i32(high, kStrip);
  }
}

}  // namespace

std::vector<OutlineRect> box_outline_rects(const BoxRect& box, std::int32_t screen_width, std::int32_t screen_height,
                                           bool fill_inside) {
  BoxRect clamped{std::max(box.left, 0), std::max(box.top, 0), std::min(box.right, screen_width),
                  std::min(box.bottom, screen_height)};
  const std::int64_t width = std::int64_t{box.right} - box.left;
  const std::int64_t height = std::int64_t{box.bottom} - box.top;
  if (width >= kStripBoxMinimum && height >= kStripBoxMinimum) {
    const std::int32_t inner_top = wrap_add_i32(box.top, kStrip);
    const std::int32_t inner_bottom = wrap_sub_i32(box.bottom, kStrip);
    std::vector<OutlineRect> out = {
        {{box.left, box.top, box.right, inner_top}, OutlineKind::Outline},
        {{box.left, inner_bottom, box.right, box.bottom}, OutlineKind::Outline},
        {{box.left, inner_top, wrap_add_i32(box.left, kStrip), inner_bottom}, OutlineKind::Outline},
        {{wrap_sub_i32(box.right, kStrip), inner_top, box.right, inner_bottom}, OutlineKind::Outline},
    };
    if (fill_inside) {
      out.push_back({{wrap_add_i32(clamped.left, kStrip), wrap_add_i32(clamped.top, kStrip),
                      wrap_sub_i32(clamped.right, kStrip), wrap_sub_i32(clamped.bottom, kStrip)},
                     OutlineKind::Inside});
    }
    return out;
  }
  widen(clamped.left, clamped.right, box.right, screen_width);
  widen(clamped.top, clamped.bottom, box.bottom, screen_height);
  return {{clamped, OutlineKind::Outline}};
}

}  // namespace tamarack::tag
