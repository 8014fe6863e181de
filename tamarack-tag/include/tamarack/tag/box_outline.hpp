#pragma once
// The rectangles that draw a screen box's 2-pixel outline (and optionally its inside), clamped
// to the screen; the first game's scene frame and the base game's client draw selection boxes
// with them.

#include <cstdint>
#include <vector>

namespace tamarack::tag {

// Right and bottom exclusive.
struct BoxRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  friend bool operator==(const BoxRect&, const BoxRect&) = default;
};

enum class OutlineKind : std::uint8_t { Outline = 0, Inside = 1 };

struct OutlineRect {
  BoxRect rect;
  OutlineKind kind = OutlineKind::Outline;

  friend bool operator==(const OutlineRect&, const OutlineRect&) = default;
};

// A box of at least 5 x 5 pixels gives four 2-pixel strips (unclamped) and, when `fill_inside`,
// the clamped box shrunk by 2 on every side; a smaller box gives itself clamped to the screen and
// widened to at least 2 x 2 pixels.
std::vector<OutlineRect> box_outline_rects(const BoxRect& box, std::int32_t screen_width, std::int32_t screen_height,
                                           bool fill_inside);

}  // namespace tamarack::tag
