// Blend weights, depth colours and the palette repaint of the water bed.

#include "tamarack/view/water/bed_blend.hpp"
#include "tamarack/view/water/bed_exemplar.hpp"
#include "tamarack/view/water/bed_repaint.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "water_mesh_support.hpp"

namespace tamarack::view {
namespace {

TEST(BedBlend, WeightsFromShapeRimAndPaint) {
  struct Case {
    float shape;
    std::uint8_t rim, paint;
    float weight;
  };
  const std::vector<Case> cases{{-10, 0, 1, 0.75f}, {2, 0, 1, 1.0f},  {1.5f, 0, 1, 0.875f}, {-2, 0, 0, 0.0f},
                                {0, 0, 0, 0.5f},    {1, 0, 0, 0.75f}, {9, 0, 0, 1.0f},      {9, 1, 1, 0.0f}};
  for (const Case& c : cases) {
    const std::vector<float> shape{c.shape};
    const std::vector<std::uint8_t> rim{c.rim};
    const std::vector<std::uint8_t> paint{c.paint};
    EXPECT_EQ(blend_weights(shape, rim, paint), std::vector<float>{c.weight}) << c.shape;
    EXPECT_EQ(core_mask(shape, rim), std::vector<std::uint8_t>{c.shape > 0 && c.rim == 0 ? std::uint8_t{1} : std::uint8_t{0}});
  }
}

TEST(BedBlend, ShapeIsSignedDistancePlusNoise) {
  std::vector<std::uint8_t> region(10, 0);
  for (std::size_t x = 3; x < 7; ++x) region[x] = 1;
  const std::vector<float> noise(10, 0.5f);
  const auto shape = bed_shape(region, noise, 10, 1);
  EXPECT_EQ(shape[4], 2.0f + 3.0f + 1.0f);  // two steps from the outside
  EXPECT_EQ(shape[1], -2.0f + 3.0f + 1.0f);
}

TEST(BedBlend, DepthColoursAndGuide) {
  std::vector<BedRgb8> patches(2 * kExemplarPixels, BedRgb8{100, 150, 50});
  BedDepthColours colours = bed_depth_colours(patches);
  EXPECT_FLOAT_EQ(colours.shallow[1], 1.04f * 150.0f);
  EXPECT_FLOAT_EQ(colours.deep[0], 0.8f * 100.0f);
  // A darker second patch: the bright half is the first alone.
  std::fill(patches.begin() + kExemplarPixels, patches.end(), BedRgb8{50, 50, 50});
  colours = bed_depth_colours(patches);
  EXPECT_FLOAT_EQ(colours.shallow[0], 1.04f * 100.0f);
  EXPECT_FLOAT_EQ(colours.deep[2], 0.8f * 50.0f);

  const BedBox box{0, 0, 64, 40};
  tag::Mesh dry = testing::water_test_mesh(8, 5);
  for (const BedColour& g : depth_guide(dry, box, colours)) EXPECT_NEAR(g[0], colours.shallow[0], 1e-3);
  tag::Mesh deep = testing::water_test_mesh(8, 5, testing::water_test_cell(0, 0x0800, 700));
  for (const BedColour& g : depth_guide(deep, box, colours)) EXPECT_NEAR(g[1], colours.deep[1], 1e-3);
}

TEST(BedBlend, CorrectionsKeepFlatTexturesAndClamp) {
  const std::size_t bw = 40;
  const std::size_t bh = 30;
  std::vector<BedColour> texture(bw * bh, BedColour{100, 100, 100});
  const std::vector<BedColour> guide(bw * bh, BedColour{140, 60, 100});
  std::vector<std::uint8_t> need(bw * bh, 1);
  correct_bed_texture(texture, guide, need, bw, bh);
  EXPECT_NEAR(texture[0][0], 120.0f, 1e-3);  // half-way to the guide
  EXPECT_NEAR(texture[0][1], 80.0f, 1e-3);
  std::vector<BedColour> bright(bw * bh, BedColour{250, 250, 250});
  std::fill(need.begin(), need.end(), 0);
  const std::vector<BedColour> white(bw * bh, BedColour{255, 255, 255});
  correct_bed_texture(bright, white, need, bw, bh);  // no pull outside the need mask
  EXPECT_NEAR(bright[5][2], 250.0f, 1e-3);
}

TEST(BedRepaint, QuantizerCases) {
  BedPalette palette{};
  palette[3] = {100, 100, 100};
  palette[7] = {110, 100, 100};
  palette[9] = {110, 100, 100};
  const std::vector<std::uint8_t> list{3, 7, 9};
  ColourQuantizer q = make_colour_quantizer(palette, list);
  struct Case {
    BedColour colour;
    std::uint8_t index;
  };
  for (const Case& c : {Case{{105, 100, 100}, 3}, Case{{105.5f, 100, 100}, 7}, Case{{104.5f, 100, 100}, 3},
                        Case{{104.49f, 100, 100}, 3}, Case{{300, 100, 100}, 7}, Case{{-5, 100, 100}, 3}}) {
    EXPECT_EQ(quantize_colour(q, c.colour), c.index) << c.colour[0];
  }
  EXPECT_EQ(q.cache.size(), 5u);  // 105 (twice), 106, 104, 255 and 0
  ColourQuantizer empty = make_colour_quantizer(palette, {});
  EXPECT_EQ(quantize_colour(empty, {50, 50, 50}), 0);
  EXPECT_EQ(blend_colour({100, 0, 200}, {200, 100, 0}, 0.25f), (BedColour{125, 25, 150}));
}

TEST(BedRepaint, ColourChoiceCases) {
  // 64 x 64 pixels, all far land; one window at (0, 0).
  const std::uint32_t w = 64;
  const std::uint32_t h = 64;
  BedPalette palette{};
  for (std::size_t k = 0; k < 20; ++k) palette[k] = {50, static_cast<std::uint8_t>(100 + k), 80};  // green: G − B > 14
  palette[30] = {60, 60, 60};
  std::vector<std::uint8_t> pixels(w * h, 30);
  // Colours 0..k-1 fill 25 pixels each of the window; colour 19 has 49 pixels outside it.
  const auto paint = [&](std::size_t greens) {
    std::fill(pixels.begin(), pixels.end(), 30);
    for (std::size_t k = 0; k < greens; ++k) {
      for (std::size_t i = 0; i < 50; ++i) pixels[(k * 2 + i / 32) * w + i % 32] = static_cast<std::uint8_t>(k);
    }
    for (std::size_t i = 0; i < 49; ++i) pixels[(40 + i / 32) * w + 32 + i % 32] = 19;
  };
  const std::vector<std::uint8_t> far_land(w * h, 1);  // no bed region: all far land
  ColourFlags water{};
  const std::vector<std::pair<std::size_t, std::size_t>> windows{{0, 0}};
  paint(7);
  BedColourChoice choice = choose_bed_colours(pixels, w, palette, far_land, water, windows);
  EXPECT_EQ(choice.allowed, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 30}));
  EXPECT_EQ(choice.bed, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 30}));  // 7 greens: all window colours
  paint(8);
  choice = choose_bed_colours(pixels, w, palette, far_land, water, windows);
  EXPECT_EQ(choice.bed, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  water[30] = 1;  // a water colour is never allowed
  choice = choose_bed_colours(pixels, w, palette, far_land, water, std::vector<std::pair<std::size_t, std::size_t>>{{32, 32}});
  EXPECT_EQ(choice.allowed, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(choice.bed, choice.allowed);  // nothing counted in the window: the allowed colours
}

TEST(BedRepaint, RepaintKeepsWeightZeroAndUsesBedColoursAtFullWeight) {
  BedPalette palette{};
  palette[1] = {100, 100, 100};
  palette[2] = {200, 200, 200};
  palette[3] = {0, 0, 250};
  const std::vector<std::uint8_t> pixels{3, 3, 3, 3, 1, 3};
  const BedBox box{1, 0, 3, 2};
  const std::vector<float> weights{0.0f, 1.0f, 0.5f, 0.99f};
  const std::vector<BedColour> texture{{0, 0, 0}, {110, 110, 110}, {200, 200, 200}, {150, 150, 150}};
  const BedColourChoice choice{{1, 2, 3}, {2}};
  EXPECT_EQ(repaint_bed(pixels, 3, palette, box, weights, texture, choice), (std::vector<std::uint8_t>{3, 3, 2, 3, 1, 1}));
}

}  // namespace
}  // namespace tamarack::view
