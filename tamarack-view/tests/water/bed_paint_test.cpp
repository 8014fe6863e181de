// Water paint detection, the bed region and the real-bed test.

#include "tamarack/view/water/bed_paint.hpp"
#include "tamarack/view/water/bed_region.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tamarack::view {
namespace {

TEST(BedPaint, WaterColourNeedsSixtyFourPixelsAndNinetyFivePercent) {
  ColourCounts all{};
  ColourCounts near{};
  all[1] = 63, near[1] = 63;
  all[2] = 64, near[2] = 61;
  all[3] = 64, near[3] = 60;
  all[4] = 1000, near[4] = 950;
  const auto fraction = colour_fractions(all, near);
  EXPECT_EQ(select_water_colours(all, fraction), (std::vector<std::uint8_t>{2, 4}));
}

TEST(BedPaint, SimilarColourWithinDistanceSixteen) {
  BedPalette palette{};
  palette[1] = {40, 80, 160};
  palette[2] = {57, 80, 160};  // red + 17: distance 15.3
  palette[3] = {58, 80, 160};  // red + 18: distance 16.2
  palette[4] = {57, 80, 160};  // close but too few pixels
  ColourCounts all{};
  all.fill(64);
  all[4] = 63;
  std::array<float, 256> fraction{};
  fraction.fill(0.75f);
  const std::vector<std::uint8_t> water{1};
  const ColourFlags similar = similar_colours(all, fraction, water, palette);
  EXPECT_EQ(similar[1], 0);
  EXPECT_EQ(similar[2], 1);
  EXPECT_EQ(similar[3], 0);
  EXPECT_EQ(similar[4], 0);
  fraction[2] = 0.74f;
  EXPECT_EQ(similar_colours(all, fraction, water, palette)[2], 0);
}

TEST(BedPaint, HighlightColours) {
  BedPalette palette{};
  palette[1] = {40, 80, 160};    // the water
  palette[2] = {200, 200, 200};  // light grey
  palette[3] = {150, 190, 250};  // light and bluish
  palette[4] = {250, 200, 120};  // light but orange
  palette[5] = {90, 90, 90};     // grey but dark
  ColourCounts all{};
  all.fill(10);
  std::array<float, 256> fraction{};
  fraction.fill(0.5f);
  ColourFlags union_flags{};
  union_flags[1] = 1;
  ColourFlags flags = highlight_colours(all, fraction, union_flags, palette);
  EXPECT_EQ(flags[1], 0);
  EXPECT_EQ(flags[2], 1);
  EXPECT_EQ(flags[3], 1);
  EXPECT_EQ(flags[4], 0);
  EXPECT_EQ(flags[5], 0);
  fraction[2] = 0.49f;
  EXPECT_EQ(highlight_colours(all, fraction, union_flags, palette)[2], 0);
}

// 48 x 20: engine water over columns 0..9, blue paint there, land (colour 2) elsewhere and two
// white strokes, one beside the paint and one 15 px away from it.
TEST(BedPaint, DetectsPaintAndNearbyStrokes) {
  const std::uint32_t w = 48;
  const std::uint32_t h = 20;
  BedPalette palette{};
  palette[1] = {30, 60, 150};
  palette[2] = {90, 120, 40};
  palette[3] = {240, 240, 240};
  std::vector<std::uint8_t> pixels(w * h, 2);
  std::vector<std::uint8_t> coverage(w * h, 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < 10; ++x) {
      pixels[y * w + x] = 1;
      coverage[y * w + x] = 1;
    }
  }
  pixels[5 * w + 12] = 3;
  pixels[5 * w + 24] = 3;
  const WaterPaint paint = detect_water_paint(pixels, w, h, palette, coverage);
  EXPECT_EQ(paint.union_colours, (std::vector<std::uint8_t>{1}));
  EXPECT_EQ(paint.all[2], w * h - 202);
  EXPECT_EQ(paint.highlights[3], 1);
  EXPECT_EQ(count_set(paint.water_paint), 200u);
  EXPECT_EQ(paint.painted_water[5 * w + 12], 1);
  EXPECT_EQ(paint.painted_water[5 * w + 24], 0);
  EXPECT_EQ(count_set(paint.painted_water), 201u);
}

TEST(BedRegion, OpenWaterNeedsOneHundredFiftyConnectedPixels) {
  const std::uint32_t w = 40;
  const std::uint32_t h = 20;
  struct Case {
    std::size_t pixels;
    std::size_t kept;
  };
  for (const Case& c : {Case{149, 0}, Case{150, 150}}) {
    std::vector<std::uint8_t> mask(w * h, 0);
    for (std::size_t i = 0; i < c.pixels; ++i) mask[i] = 1;  // rows filled in order: one piece
    EXPECT_EQ(count_set(open_water_mask(mask, w, h)), c.kept) << c.pixels;
  }
  // Two pieces of 100 that touch only at a corner stay apart.
  std::vector<std::uint8_t> mask(w * h, 0);
  for (std::uint32_t y = 0; y < 10; ++y) {
    for (std::uint32_t x = 0; x < 10; ++x) {
      mask[y * w + x] = 1;
      mask[(y + 10) * w + x + 10] = 1;
    }
  }
  EXPECT_EQ(count_set(open_water_mask(mask, w, h)), 0u);
}

TEST(BedRegion, RegionFollowsPaintAndCoverageButNotTheRim) {
  const std::uint32_t w = 60;
  const std::uint32_t h = 30;
  std::vector<std::uint8_t> paint(w * h, 0);
  std::vector<std::uint8_t> coverage(w * h, 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 10; x < 20; ++x) paint[y * w + x] = 1;
    for (std::uint32_t x = 10; x < 50; ++x) coverage[y * w + x] = 1;
  }
  const BedRegion region = find_bed_region(coverage, paint, paint, w, h);
  // Columns 20..49 are unpainted open water; its rim takes two columns each side but not paint.
  for (std::uint32_t x : {18u, 19u}) EXPECT_EQ(region.rim[10 * w + x], 0) << x;
  for (std::uint32_t x : {20u, 21u, 30u, 49u, 50u, 51u}) EXPECT_EQ(region.rim[10 * w + x], 1) << x;
  EXPECT_EQ(region.rim[10 * w + 52], 0);
  for (std::uint32_t x : {10u, 19u}) EXPECT_EQ(region.bed_region[10 * w + x], 1) << x;
  for (std::uint32_t x : {8u, 9u, 20u, 23u, 24u}) EXPECT_EQ(region.bed_region[10 * w + x], 0) << x;
  // Closing keeps the border strip out: the top two rows are in only where covered near paint.
  EXPECT_EQ(region.bed_region[0 * w + 12], 1);
  EXPECT_EQ(region.region_px, count_set(region.bed_region));
}

TEST(BedRegion, RealBedRatio) {
  const std::uint32_t w = 40;
  const std::uint32_t h = 4;
  BedPalette palette{};
  palette[1] = {100, 100, 100};
  palette[2] = {200, 200, 200};
  std::vector<std::uint8_t> painted(w * h, 0);
  std::vector<std::uint8_t> region(w * h, 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < 10; ++x) painted[y * w + x] = region[y * w + x] = 1;
  }
  std::vector<std::uint8_t> pixels(w * h, 1);
  // Flat paint over busy land: ratio 0.
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 10; x < w; ++x) pixels[y * w + x] = static_cast<std::uint8_t>(1 + x % 2);
  }
  EXPECT_EQ(real_bed_ratio(pixels, w, h, palette, painted, invert_mask(dilate_mask(region, w, h, 8))), 0.0);
  // Paint as busy as the land: ratio 1.
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < 10; ++x) pixels[y * w + x] = static_cast<std::uint8_t>(1 + x % 2);
  }
  EXPECT_DOUBLE_EQ(real_bed_ratio(pixels, w, h, palette, painted, invert_mask(dilate_mask(region, w, h, 8))), 1.0);
  // No land pair at all: any water step makes the ratio huge.
  std::vector<std::uint8_t> all_region(w * h, 1);
  EXPECT_GT(real_bed_ratio(pixels, w, h, palette, painted, invert_mask(all_region)), 1e6);
  EXPECT_EQ(real_bed_ratio(std::vector<std::uint8_t>(4, 1), 1, 4, palette, std::vector<std::uint8_t>(4, 1),
                           std::vector<std::uint8_t>(4, 0)),
            0.0);
}

}  // namespace
}  // namespace tamarack::view
