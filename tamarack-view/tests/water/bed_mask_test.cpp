// Mask and colour operations of the water bed.

#include "tamarack/view/water/bed_mask.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tamarack::view {
namespace {

TEST(BedMask, PaletteTakesHighBytesAndBlackPastTheCount) {
  tag::LandscapeCollection bitmap;
  bitmap.colours.assign(200, tag::Rgb16{0x12FF, 0xAB00, 0x0199});
  const BedPalette palette = palette_rgb8(bitmap);
  EXPECT_EQ(palette[0], (BedRgb8{0x12, 0xAB, 0x01}));
  EXPECT_EQ(palette[199], (BedRgb8{0x12, 0xAB, 0x01}));
  EXPECT_EQ(palette[200], (BedRgb8{0, 0, 0}));
  EXPECT_EQ(palette[255], (BedRgb8{0, 0, 0}));
  const std::vector<std::uint8_t> pixels{0, 200};
  EXPECT_EQ(pixel_colours(pixels, palette), (std::vector<BedColour>{{18, 171, 1}, {0, 0, 0}}));
  const std::vector<BedRgb8> colours{{100, 200, 50}};
  EXPECT_EQ(palette_luma(colours), (std::vector<float>{(0.3f * 100 + 0.59f * 200) + 0.11f * 50}));
}

TEST(BedMask, CoverageTogglesAtEachPosition) {
  WaterSpans spans;
  spans.width = 30;
  spans.height = 3;
  spans.rows = {{10, 20}, {}, {0, 5, 8, 40}, {0}};
  const std::size_t width = 32;
  const auto mask = coverage_mask(spans, width, width * 4);
  struct Case {
    std::size_t x, y;
    std::uint8_t covered;
  };
  for (const Case& c : {Case{10, 0, 0}, Case{11, 0, 1}, Case{20, 0, 1}, Case{21, 0, 0}, Case{15, 1, 0},
                        Case{0, 2, 0}, Case{1, 2, 1}, Case{5, 2, 1}, Case{6, 2, 0}, Case{9, 2, 1}, Case{29, 2, 1},
                        Case{30, 2, 0}, Case{31, 2, 0}, Case{5, 3, 0}}) {
    EXPECT_EQ(mask[c.y * width + c.x], c.covered) << c.x << "," << c.y;
  }
}

TEST(BedMask, DilateByCityBlockRadius) {
  std::vector<std::uint8_t> mask(9 * 9, 0);
  mask[4 * 9 + 4] = 1;
  EXPECT_EQ(count_set(dilate_mask(mask, 9, 9, 2)), 13u);
  EXPECT_EQ(count_set(dilate_mask(mask, 9, 9, 0)), 1u);
  std::vector<std::uint8_t> corner(9 * 9, 0);
  corner[0] = 1;
  EXPECT_EQ(count_set(dilate_mask(corner, 9, 9, 2)), 6u);
  EXPECT_EQ(count_set(dilate_mask(std::vector<std::uint8_t>(81, 0), 9, 9, 0xFFFFFFFF)), 0u);
  EXPECT_EQ(invert_mask(std::vector<std::uint8_t>{0, 1, 1}), (std::vector<std::uint8_t>{1, 0, 0}));
}

TEST(BedMask, EuclideanDistanceCapped) {
  EXPECT_EQ(euclidean_distance(std::vector<std::uint8_t>(6, 0), 3, 2), std::vector<float>(6, 10000.0f));
  std::vector<std::uint8_t> mask(5 * 4, 0);
  mask[0] = 1;
  const auto d = euclidean_distance(mask, 5, 4);
  EXPECT_EQ(d[0], 0.0f);
  EXPECT_EQ(d[3 * 5 + 4], 5.0f);
  EXPECT_FLOAT_EQ(d[1 * 5 + 1], std::sqrt(2.0f));
  EXPECT_TRUE(euclidean_distance({}, 0, 3).empty());
}

TEST(BedMask, BoundingBoxCases) {
  struct Case {
    std::size_t w, h, x, y;
    BedBox box;
  };
  for (const Case& c : {Case{1024, 100, 5, 50, {0, 2, 54, 99}}, Case{1024, 100, 1000, 0, {952, 0, 1024, 49}},
                        Case{20, 20, 3, 3, {0, 0, 20, 20}}, Case{200, 200, 100, 190, {52, 142, 149, 200}}}) {
    std::vector<std::uint8_t> mask(c.w * c.h, 0);
    mask[c.y * c.w + c.x] = 1;
    EXPECT_EQ(mask_bounding_box(mask, c.w, c.h), c.box) << c.x << "," << c.y;
  }
  // Without set pixels the box starts 48 before the far edge: 32 wide when 48 does not reach past it.
  EXPECT_EQ(mask_bounding_box(std::vector<std::uint8_t>(100 * 60, 0), 100, 60), (BedBox{52, 12, 84, 48}));
}

TEST(BedMask, CropTakesTheBoxRows) {
  std::vector<std::uint8_t> mask(6 * 4);
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(crop_mask(mask, {1, 2, 4, 4}, 6), (std::vector<std::uint8_t>{13, 14, 15, 19, 20, 21}));
}

}  // namespace
}  // namespace tamarack::view
