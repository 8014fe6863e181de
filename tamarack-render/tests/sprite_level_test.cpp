// Sprite level chains, the RGBA downscaler and indexed bitmaps expanded through a palette.

#include "tamarack/render/billboard.hpp"

#include <gtest/gtest.h>

#include "tamarack/tag/collection.hpp"

namespace tamarack::render {
namespace {

RgbaImage solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> texel) {
  RgbaImage image{w, h, {}};
  for (std::uint64_t i = 0; i < std::uint64_t{w} * h; ++i) image.rgba.insert(image.rgba.end(), texel.begin(), texel.end());
  return image;
}

TEST(SpriteLevels, ChainsHalveDownToOneTexel) {
  const struct {
    std::uint32_t w, h;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  } cases[] = {
      {1, 1, {{1, 1}}},
      {4, 4, {{4, 4}, {2, 2}, {1, 1}}},
      {5, 3, {{5, 3}, {2, 1}, {1, 1}}},
      {1, 8, {{1, 8}, {1, 4}, {1, 2}, {1, 1}}},
  };
  for (const auto& c : cases) {
    const auto levels = sprite_level_chain(solid(c.w, c.h, {10, 20, 30, 40}));
    ASSERT_EQ(levels.size(), c.sizes.size()) << c.w << "x" << c.h;
    for (std::size_t k = 0; k < levels.size(); ++k) {
      EXPECT_EQ(levels[k].width, c.sizes[k].first);
      EXPECT_EQ(levels[k].height, c.sizes[k].second);
      EXPECT_EQ(levels[k], solid(c.sizes[k].first, c.sizes[k].second, {10, 20, 30, 40}));  // flat stays flat
    }
  }
}

TEST(SpriteLevels, ExactHalvesAverageWithRounding) {
  RgbaImage image = solid(2, 2, {255, 255, 255, 255});
  std::fill_n(image.rgba.begin(), 4, 0);
  EXPECT_EQ(downscale_rgba(image, 1, 1).rgba, (std::vector<std::uint8_t>{191, 191, 191, 191}));  // (765 + 2) / 4
}

TEST(SpriteLevels, OtherSizesSampleBilinearlyAtTexelCentres) {
  // 3 → 1: the centre texel exactly; 4 → 3: u = 0.1667, 1.5, 2.8333.
  RgbaImage row{4, 1, {}};
  for (std::uint8_t v : {0, 60, 120, 240}) row.rgba.insert(row.rgba.end(), {v, v, v, 255});
  RgbaImage three = row;
  three.width = 3;
  three.rgba.resize(12);
  EXPECT_EQ(downscale_rgba(three, 1, 1).rgba, (std::vector<std::uint8_t>{60, 60, 60, 255}));
  const RgbaImage out = downscale_rgba(row, 3, 1);
  EXPECT_EQ(out.rgba[0], 10);   // 0 + 60 · 0.1667
  EXPECT_EQ(out.rgba[4], 90);   // halfway between 60 and 120
  EXPECT_EQ(out.rgba[8], 220);  // 120 + 120 · 0.8333
  EXPECT_EQ(out.rgba[11], 255);
}

TEST(IndexedBitmaps, ExpandThroughThePalette) {
  tag::CollectionBitmap bitmap;
  bitmap.width = 3;
  bitmap.height = 2;
  bitmap.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0, 1, 2, 200});
  const std::vector<std::uint32_t> palette{tag::rgba_pack(9, 9, 9, 9), tag::rgba_pack(10, 20, 30, 0),
                                           tag::rgba_pack(40, 50, 60, 0)};
  bitmap.flags = 0x2;
  EXPECT_EQ(expand_indexed_bitmap(bitmap, palette, palette.size()).rgba,
            (std::vector<std::uint8_t>{0, 0, 0, 0, 10, 20, 30, 255, 40, 50, 60, 255, 200, 200, 200, 255, 0, 0, 0, 0, 0, 0, 0, 0}));
  bitmap.flags = 0;
  const RgbaImage opaque = expand_indexed_bitmap(bitmap, palette, 2);  // index 2 is past the count: grey
  EXPECT_EQ(opaque.rgba, (std::vector<std::uint8_t>{0, 0, 0, 255, 10, 20, 30, 255, 2, 2, 2, 255, 200, 200, 200, 255, 0,
                                                     0, 0, 255, 0, 0, 0, 255}));
  bitmap.width = 0;
  bitmap.height = 0;
  const RgbaImage empty = expand_indexed_bitmap(bitmap, palette, palette.size());
  EXPECT_EQ(empty.width, 1u);
  EXPECT_EQ(empty.height, 1u);
  EXPECT_EQ(empty.rgba, (std::vector<std::uint8_t>{0, 0, 0, 255}));
}

}  // namespace
}  // namespace tamarack::render
