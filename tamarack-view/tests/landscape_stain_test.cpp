// Stains, blood and footprints: the blend table, colour remaps, stamping and the one-pixel edits.

#include <gtest/gtest.h>

#include "landscape_support.hpp"
#include "tamarack/tag/collection.hpp"
#include "tamarack/view/landscape.hpp"

namespace tamarack::view {
namespace {

using testing::collection;
using testing::probe_table;

// Four colours: black, white, a red and a colour halfway between black and white.
std::vector<Rgb16> four_colours() { return {{0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF}, {0xF000, 0x1000, 0x1000}, {0x7FFF, 0x7FFF, 0x7FFF}}; }

// A 256 x 256 landscape of colour `colour` and shade `shade` over the four colours.
Landscape block_landscape(std::uint8_t colour, std::uint8_t shade, std::vector<Rgb16> palette = four_colours()) {
  const std::size_t n = 256 * 256;
  return landscape_colour_table(
      collection(256, 256, std::vector<std::uint8_t>(n, colour), std::vector<std::uint8_t>(n, shade), std::move(palette)),
      probe_table());
}

TEST(LandscapeStains, BlendTable) {
  // 1 black, 2 white, 3 grey, 4 a colour equal to grey after the shift by 4; 0 is never mixed.
  std::array<Rgb16, 256> palette{};
  palette[0] = {0x1111, 0x2222, 0x3333};
  palette[1] = {0, 0, 0};
  palette[2] = {0xFFFF, 0xFFFF, 0xFFFF};
  palette[3] = {0x7F00, 0x7F00, 0x7F00};
  palette[4] = {0x7F0F, 0x7F05, 0x7F0A};
  const auto table = build_blend_table(palette, 5);
  ASSERT_EQ(table.size(), 65536u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(table[i * 256], i) << i;  // row and column 0 are identities
    EXPECT_EQ(table[i], i) << i;
  }
  EXPECT_EQ(table[2 * 256 + 2], 2);
  EXPECT_EQ(table[4 * 256 + 4], 3);  // the lowest index at distance 0
  // Black and white average to 0x7FFF, as far from grey as from colour 4: the lower index wins.
  EXPECT_EQ(table[1 * 256 + 2], 3);
  EXPECT_EQ(table[2 * 256 + 1], 3);
  // Entries at or past the count stay 0.
  EXPECT_EQ(table[5 * 256 + 1], 0);
  EXPECT_EQ(table[1 * 256 + 5], 0);
  EXPECT_EQ(table[5], 0);
  EXPECT_EQ(build_blend_table(palette, 0), std::vector<std::uint8_t>(65536, 0));
}

TEST(LandscapeStains, SuppliedBlendTables) {
  Landscape l = block_landscape(1, 200);
  set_landscape_blend_table(l, std::vector<std::uint8_t>(65535, 7));
  EXPECT_FALSE(l.blend);
  set_landscape_blend_table(l, std::vector<std::uint8_t>(65536, 7));
  ASSERT_TRUE(l.blend);
  EXPECT_EQ((*l.blend)[12345], 7);
  set_landscape_blend_table(l, std::vector<std::uint8_t>(65535, 9));
  EXPECT_EQ((*l.blend)[12345], 7);
  ensure_landscape_blend_table(l);  // already there: kept
  EXPECT_EQ((*l.blend)[12345], 7);
}

TEST(LandscapeStains, ColourRemapToTheLandscapePalette) {
  const Landscape l = block_landscape(1, 200);
  const std::vector<std::uint64_t> colours = {
      tag::colour_entry_pack(0xFFF0, 0xFFFF, 0xFFFF, 0x1234),  // white
      tag::colour_entry_pack(0x7000, 0x7000, 0x7000, 0),       // grey
      tag::colour_entry_pack(0xE000, 0x0000, 0x3000, 0),       // red
      tag::colour_entry_pack(0, 0, 0, 0),
  };
  const ColourRemap remap = remap_to_landscape_palette(l, colours, 3);
  EXPECT_EQ(remap[0], 1);
  EXPECT_EQ(remap[1], 3);
  EXPECT_EQ(remap[2], 2);
  EXPECT_EQ(remap[3], 0);  // past the count
  const Landscape single = block_landscape(0, 200, {{0xFFFF, 0, 0}});
  EXPECT_EQ(remap_to_landscape_palette(single, colours, 4), ColourRemap{});
}

StainBitmap two_by_two() {
  StainBitmap b;
  b.width = 2;
  b.height = 2;
  b.indices = {0, 1, 2, 3};
  b.companion = {0, 128, 255};  // the fourth pixel has none
  return b;
}

TEST(LandscapeStains, StampingChangesColoursAndShade) {
  Landscape l = block_landscape(1, 200);  // white ground
  ColourRemap remap{};
  remap[1] = 2;  // red: white and red mix nearest to grey (3)
  remap[2] = 0;  // black: colour 0 blends to the ground itself
  remap[3] = 1;  // white
  const auto touched = stamp_sprite_on_landscape(l, two_by_two(), remap, 10 * 64 + 5, 20 * 64, false, false, nullptr);
  EXPECT_EQ(touched, (PixelRect{10, 20, 2, 2}));
  const auto at = [&](std::size_t x, std::size_t y) { return y * 256 + x; };
  // Index 0 changes no colour but a companion byte of 0 still takes 200 to 199.
  EXPECT_EQ(l.colour[at(10, 20)], 1);
  EXPECT_EQ(l.shade[at(10, 20)], 199);
  EXPECT_EQ(l.colour[at(11, 20)], 3);
  EXPECT_EQ(l.shade[at(11, 20)], (127 * 200) >> 8);
  EXPECT_EQ(l.colour[at(10, 21)], 1);
  EXPECT_EQ(l.shade[at(10, 21)], 0);
  EXPECT_EQ(l.colour[at(11, 21)], 1);  // white on white: unchanged
  EXPECT_EQ(l.shade[at(11, 21)], 199);  // no companion byte: one step
  EXPECT_TRUE(l.dirty_bits.empty());    // before the first full paint nothing is recorded
}

TEST(LandscapeStains, StampingFlipsClipsAndProtects) {
  struct Case {
    const char* what;
    std::int32_t x, y;
    bool flip_h, flip_v;
    std::optional<PixelRect> want;
  };
  const Case cases[] = {
      {"flipped both ways", 10 * 64, 20 * 64, true, true, PixelRect{10, 20, 2, 2}},
      {"over the left edge", -64, 0, false, false, PixelRect{0, 0, 1, 2}},
      {"over the bottom right corner", 255 * 64, 255 * 64, false, false, PixelRect{255, 255, 1, 1}},
      {"wholly outside", 256 * 64, 0, false, false, std::nullopt},
      {"above the top", 0, -2 * 64, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Landscape l = block_landscape(1, 200);
    ColourRemap remap{};
    remap[3] = 2;
    EXPECT_EQ(stamp_sprite_on_landscape(l, two_by_two(), remap, c.x, c.y, c.flip_h, c.flip_v, nullptr), c.want);
  }
  // Flipped both ways, index 3 (with no companion byte) lands on the top left pixel.
  Landscape l = block_landscape(1, 200);
  ColourRemap remap{};
  remap[3] = 2;
  stamp_sprite_on_landscape(l, two_by_two(), remap, 10 * 64, 20 * 64, true, true, nullptr);
  EXPECT_EQ(l.colour[20 * 256 + 10], 3);
  EXPECT_EQ(l.shade[20 * 256 + 10], 199);
  EXPECT_EQ(l.shade[21 * 256 + 11], 199);  // index 0, companion 0
  // Over the left edge, only the bitmap's second column lands (on column 0).
  Landscape edge = block_landscape(1, 200);
  stamp_sprite_on_landscape(edge, two_by_two(), remap, -64, 0, false, false, nullptr);
  EXPECT_EQ(edge.shade[0], (127 * 200) >> 8);
  EXPECT_EQ(edge.shade[1], 200);
  // The origin moves the bitmap; protected pixels are not touched at all.
  StainBitmap moved = two_by_two();
  moved.origin_x = 1;
  moved.origin_y = 1;
  Landscape guarded = block_landscape(1, 200);
  std::vector<std::pair<std::int32_t, std::int32_t>> asked;
  const PixelProtect protect = [&](std::int32_t x, std::int32_t y) {
    asked.emplace_back(x, y);
    return x == 5;
  };
  EXPECT_EQ(stamp_sprite_on_landscape(guarded, moved, remap, 5 * 64, 5 * 64, false, false, protect), (PixelRect{4, 4, 2, 2}));
  EXPECT_EQ(asked, (std::vector<std::pair<std::int32_t, std::int32_t>>{{4, 4}, {5, 4}, {4, 5}, {5, 5}}));
  EXPECT_EQ(guarded.shade[4 * 256 + 5], 200);
  EXPECT_EQ(guarded.shade[5 * 256 + 5], 200);
  EXPECT_EQ(guarded.shade[4 * 256 + 4], 199);
}

TEST(LandscapeStains, ColourChangesSetDirtyBitsAfterTheFirstPaint) {
  Landscape l = block_landscape(1, 200);
  paint_landscape_marks(l, {});
  ColourRemap remap{};
  remap[1] = 2;
  remap[2] = 2;
  remap[3] = 1;
  stamp_sprite_on_landscape(l, two_by_two(), remap, 10 * 64, 20 * 64, false, false, nullptr);
  EXPECT_EQ(l.dirty_bits.size(), 1024u);
  EXPECT_EQ(l.dirty_count, 2u);  // (11, 20) and (10, 21); the white-on-white pixel kept its colour
  const std::uint64_t p = 20 * 256 + 11;
  EXPECT_NE(l.dirty_bits[p >> 6] & (std::uint64_t{1} << (p & 63)), 0u);
  // A commit of the stamped rectangle reports the recoloured pixels and clears their bits.
  std::vector<std::uint8_t> painted = {l.shade[20 * 256 + 10], l.shade[20 * 256 + 11], l.shade[21 * 256 + 10],
                                       l.shade[21 * 256 + 11]};
  EXPECT_EQ(commit_shade_rect(l, {10, 20, 2, 2}, painted), (PixelRect{10, 20, 2, 2}));
  EXPECT_EQ(l.dirty_count, 0u);
}

TEST(LandscapeStains, RemappedStampsUseTheCollectionColours) {
  Landscape l = block_landscape(1, 200);
  const std::vector<std::uint64_t> colours = {0, tag::colour_entry_pack(0, 0, 0, 0), tag::colour_entry_pack(0xF000, 0x1000, 0x1000, 0),
                                              tag::colour_entry_pack(0xFFFF, 0xFFFF, 0xFFFF, 0)};
  stamp_remapped_sprite(l, two_by_two(), colours, 4, 0, 0, false, false, nullptr);
  ensure_landscape_blend_table(l);
  EXPECT_EQ(l.colour[1], (*l.blend)[1 * 256 + 0]);
  EXPECT_EQ(l.colour[256], (*l.blend)[1 * 256 + 2]);
}

TEST(LandscapeStains, BloodAndFootprints) {
  std::uint32_t draws = 0;
  const LandscapeRandom seven = [&] {
    ++draws;
    return 0xFFFFFFFFu;
  };
  const LandscapeRandom zero = [&] {
    ++draws;
    return 0u;
  };
  const auto build = [](std::uint8_t shade) {
    Landscape l = block_landscape(1, shade);
    std::array<std::uint8_t, 256> remap{};
    for (std::size_t i = 0; i < 256; ++i) remap[i] = static_cast<std::uint8_t>(i);
    remap[1] = 2;
    l.remap = remap;
    return l;
  };
  const std::int32_t x = 7 * 64 + 3, y = 9 * 64 + 60;  // pixel (7, 9)
  const std::size_t p = 9 * 256 + 7;

  Landscape l = build(41);
  EXPECT_EQ(remap_landscape_pixel(l, x, y, nullptr, seven), (PixelRect{7, 9, 1, 1}));
  EXPECT_EQ(l.colour[p], 2);
  EXPECT_EQ(l.shade[p], 41 - 13);
  // Remapped colour equal to the colour: nothing, and the shade stays.
  const auto before = l.shade[p];
  EXPECT_EQ(remap_landscape_pixel(l, x, y, nullptr, seven), std::nullopt);
  EXPECT_EQ(l.shade[p], before);
  // At shade 40 blood recolours but does not darken.
  Landscape dim = build(40);
  draws = 0;
  EXPECT_TRUE(remap_landscape_pixel(dim, x, y, nullptr, zero));
  EXPECT_EQ(dim.shade[p], 40);
  EXPECT_EQ(draws, 0u);
  // Protected, without a remap table, or outside: nothing.
  Landscape guarded = build(200);
  const PixelProtect all = [](std::int32_t, std::int32_t) { return true; };
  EXPECT_EQ(remap_landscape_pixel(guarded, x, y, all, seven), std::nullopt);
  Landscape plain = block_landscape(1, 200);
  EXPECT_EQ(remap_landscape_pixel(plain, x, y, nullptr, seven), std::nullopt);
  EXPECT_EQ(remap_landscape_pixel(guarded, -1, y, nullptr, seven), std::nullopt);
  EXPECT_EQ(remap_landscape_pixel(guarded, x, 256 * 64, nullptr, seven), std::nullopt);

  struct Footprint {
    std::uint8_t shade;
    std::uint8_t threshold;
    const LandscapeRandom* random;
    std::optional<std::uint8_t> want;
  };
  const Footprint footprints[] = {
      {40, 40, &seven, std::nullopt},
      {41, 40, &zero, 35},
      {41, 40, &seven, 32},
      {80, 80, &seven, std::nullopt},
      {81, 80, &zero, 75},
      {3, 0, &seven, 0},  // a threshold below 9 stops at black
  };
  for (const Footprint& f : footprints) {
    Landscape ground = build(f.shade);
    const auto got = f.threshold == 80 ? darken_landscape_pixel_80(ground, x, y, *f.random)
                                       : darken_landscape_pixel(ground, x, y, f.threshold, *f.random);
    EXPECT_EQ(got.has_value(), f.want.has_value()) << int{f.shade};
    EXPECT_EQ(ground.shade[p], f.want.value_or(f.shade)) << int{f.shade};
    EXPECT_EQ(ground.colour[p], 1);
  }
}

TEST(LandscapeStains, PixelEditsAddressTheLandscapeInBlocks) {
  // 512 x 256: two blocks in a row. A column past the first block's 256 wraps into block 1.
  const std::size_t n = 512 * 256;
  Landscape l = landscape_colour_table(
      collection(512, 256, std::vector<std::uint8_t>(n, 1), std::vector<std::uint8_t>(n, 200), four_colours()), probe_table());
  const LandscapeRandom zero = [] { return 0u; };
  EXPECT_EQ(darken_landscape_pixel_80(l, 300 * 64, 10 * 64, zero), (PixelRect{300, 10, 1, 1}));
  // Block row 1 does not exist.
  EXPECT_EQ(darken_landscape_pixel_80(l, 0, 256 * 64, zero), std::nullopt);
  // Block (2, 0) is block number 2, past the two blocks.
  EXPECT_EQ(darken_landscape_pixel_80(l, 512 * 64, 0, zero), std::nullopt);
  EXPECT_EQ(darken_landscape_pixel_80(l, -64, 0, zero), std::nullopt);
  // Block (2, -1) is number 0: the rule's own addressing, (2 - 2) * 256 + 5.
  EXPECT_EQ(darken_landscape_pixel_80(l, 512 * 64 + 5 * 64, -64, zero), (PixelRect{5, 255, 1, 1}));
}

}  // namespace
}  // namespace tamarack::view
