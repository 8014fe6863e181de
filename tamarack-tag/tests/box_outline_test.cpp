#include "tamarack/tag/box_outline.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace tamarack::tag {
namespace {

constexpr auto kOutline = OutlineKind::Outline;
constexpr auto kInside = OutlineKind::Inside;

TEST(BoxOutline, BoxesOfFiveOrMoreGiveFourStrips) {
  struct Case {
    const char* what;
    BoxRect box;
    bool inside;
    std::vector<OutlineRect> expected;
  };
  const Case cases[] = {
      {"5 x 5", {10, 20, 15, 25}, false,
       {{{10, 20, 15, 22}, kOutline}, {{10, 23, 15, 25}, kOutline}, {{10, 22, 12, 23}, kOutline},
        {{13, 22, 15, 23}, kOutline}}},
      {"5 x 5 with the inside", {10, 20, 15, 25}, true,
       {{{10, 20, 15, 22}, kOutline}, {{10, 23, 15, 25}, kOutline}, {{10, 22, 12, 23}, kOutline},
        {{13, 22, 15, 23}, kOutline}, {{12, 22, 13, 23}, kInside}}},
      // Strips stay unclamped; the inside is the clamped box shrunk by 2.
      {"past the screen's corner", {-10, -10, 700, 500}, true,
       {{{-10, -10, 700, -8}, kOutline}, {{-10, 498, 700, 500}, kOutline}, {{-10, -8, -8, 498}, kOutline},
        {{698, -8, 700, 498}, kOutline}, {{2, 2, 638, 478}, kInside}}},
  };
  for (const Case& c : cases) EXPECT_EQ(box_outline_rects(c.box, 640, 480, c.inside), c.expected) << c.what;
}

TEST(BoxOutline, SmallBoxesAreClampedAndWidenedToTwoPixels) {
  struct Case {
    const char* what;
    BoxRect box;
    BoxRect expected;
  };
  const Case cases[] = {
      {"4 x 10", {100, 100, 104, 110}, {100, 100, 104, 110}},
      {"1 x 1", {50, 60, 51, 61}, {50, 60, 52, 62}},
      {"left of the screen", {-10, 0, 1, 3}, {0, 0, 2, 3}},
      {"right of the screen", {639, 0, 700, 3}, {638, 0, 640, 3}},
      {"below the screen", {5, 479, 8, 600}, {5, 478, 8, 480}},
      {"reversed", {30, 30, 20, 20}, {30, 30, 32, 32}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(box_outline_rects(c.box, 640, 480, true), (std::vector<OutlineRect>{{c.expected, kOutline}})) << c.what;
  }
}

TEST(BoxOutline, ExtremeCoordinatesDoNotOverflow) {
  const auto strips = box_outline_rects({INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 640, 480, true);
  ASSERT_EQ(strips.size(), 5u);
  EXPECT_EQ(strips[4], (OutlineRect{{2, 2, 638, 478}, kInside}));
  const auto small = box_outline_rects({INT_MAX, INT_MAX, INT_MAX, INT_MAX}, INT_MAX, INT_MAX, false);
  ASSERT_EQ(small.size(), 1u);
  EXPECT_EQ(small[0].rect.right - small[0].rect.left, 2);
}

}  // namespace
}  // namespace tamarack::tag
