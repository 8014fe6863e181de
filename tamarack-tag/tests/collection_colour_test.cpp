#include <gtest/gtest.h>

#include "decode_test_support.hpp"
#include "tamarack/tag/collection.hpp"
#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/collection_builder.hpp"

namespace tamarack::tag {

using common::Bytes;
namespace {

using testing::ByteBuilder;
using testing::CollectionBuilder;

constexpr std::uint16_t kGreenHue = 0x5555;  // 65,536 / 3, truncated


// Four colours (two more in the section past the count) and two hue changes.
struct ColourFixture {
  std::vector<std::uint8_t> bytes;
  CollectionBuilder::Layout layout;
  CollectionTag tag;
  ColourFixture() {
    CollectionBuilder b;
    b.colours({{0x1000, 0x2000, 0x3000, 0},
               {0, 0xFFFF, 0, 0},
               {0xFFFF, 0, 0, 9},
               {0x2000, 0x4000, 0x8000, 7},
               {0xAB00, 0xCD00, 0xEF00, 0},
               {0x0100, 0x0200, 0x0300, 0}});
    b.colour_count(4);
    CollectionBuilder::HueChange team{"team"};
    team.cover(1).cover(3);
    team.word_64 = 11;
    team.word_66 = 12;
    team.word_100 = 13;
    team.reference_hue = kGreenHue - 0x1000;
    team.flags = 1;
    b.add_hue_change(team);
    CollectionBuilder::HueChange trim{"trim"};
    trim.cover(1).cover(10);  // entry 10 is past the table
    trim.reference_hue = 0x1000;
    trim.flags = 2;
    b.add_hue_change(trim);
    b.add_bitmap(CollectionBuilder::plain8("swatches", 8, 8, std::vector<std::uint8_t>(64, 3)));
    bytes = b.build(&layout);
    tag = *collection_decode(bytes);
  }
};

std::vector<Rgb16> table_of(const CollectionTag& tag) {
  std::vector<Rgb16> out;
  for (std::uint64_t e : tag.colour_table) out.push_back({colour_entry_red(e), colour_entry_green(e), colour_entry_blue(e)});
  return out;
}

TEST(CollectionColours, ColourTableEntries) {
  const ColourFixture f;
  ASSERT_EQ(f.tag.colour_table.size(), 4u);
  EXPECT_EQ(f.tag.colour_table[3], colour_entry_pack(0x2000, 0x4000, 0x8000, 7));
  EXPECT_EQ(f.tag.colour_table[2], 0x0009'0000'0000'FFFFull);

  struct Case {
    std::size_t at;
    std::int32_t value;
    std::size_t expected;
  };
  const Case cases[] = {
      {f.layout.colour_section, 300, 256},  // at most 256
      {f.layout.colour_section, -5, 0},
      {68, -1, 0},                           // no section
      {68, 0x7FFFFFF0, 0},                   // section past the tag
  };
  for (const Case& c : cases) {
    auto bytes = f.bytes;
    set_i32(bytes, c.at, c.value);
    auto tag = collection_decode(bytes);
    ASSERT_TRUE(tag) << tag.error();
    EXPECT_EQ(tag->colour_table.size(), c.expected) << c.at << " " << c.value;
  }
  // Entries past the tag's end read as 0.
  auto cut = f.bytes;
  set_i32(cut, 68, static_cast<std::int32_t>(cut.size() - 320 - 36));
  set_i32(cut, cut.size() - 36, 2);
  auto tag = collection_decode(cut);
  ASSERT_TRUE(tag);
  ASSERT_EQ(tag->colour_table.size(), 2u);
  EXPECT_EQ(colour_entry_flags(tag->colour_table[0]), 0);
  EXPECT_EQ(tag->colour_table[1], 0u);
}

TEST(CollectionColours, HueChanges) {
  const ColourFixture f;
  ASSERT_EQ(f.tag.hue_changes.size(), 2u);
  const HueChange& team = f.tag.hue_changes[0];
  EXPECT_EQ(team.name, "team");
  EXPECT_EQ(team.words, (std::array<std::uint16_t, 4>{11, 12, 13, kGreenHue - 0x1000}));
  EXPECT_EQ(team.reference_hue(), kGreenHue - 0x1000);
  EXPECT_EQ(team.flags, 1);
  EXPECT_EQ(team.colour_mask[0], 0x0A);
  EXPECT_TRUE(team.covers(3));
  EXPECT_FALSE(team.covers(2));
  EXPECT_FALSE(team.covers(256));

  // The count is limited to the entries that fit; negative fields give none.
  auto many = f.bytes;
  set_i32(many, 80, 1000000);
  EXPECT_EQ(collection_decode(many)->hue_changes.size(), (many.size() - f.layout.hue_changes) / 128);
  for (const auto& [at, value] : {std::pair{80, -1}, std::pair{84, -1}, std::pair{84, 0x7FFFFFF0}}) {
    auto bytes = f.bytes;
    set_i32(bytes, static_cast<std::size_t>(at), value);
    EXPECT_TRUE(collection_decode(bytes)->hue_changes.empty()) << at << " " << value;
  }
}

TEST(CollectionReferences, CoreTags) {
  const auto core = ByteBuilder().text("unit").i16(-3).u16(0).u16(1).u16(2).u16(3).u16(4).bytes();
  auto decoded = collection_reference_decode(core);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->collection, TagId("unit"));
  EXPECT_EQ(decoded->colourings, -3);
  EXPECT_EQ(decoded->bytes, core);

  const std::vector<std::uint8_t> seven(core.begin(), core.begin() + 7);
  EXPECT_EQ(error_text(collection_reference_decode(seven)), parse_error("core tag too short: 7 bytes"));
  auto head = collection_reference_read(seven);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->collection, TagId("unit"));
  EXPECT_EQ(head->colourings, -3);
  EXPECT_EQ(error_text(collection_reference_read(Bytes(core.data(), 5))), parse_error("core tag too short: 5 bytes"));
}

TEST(CollectionReferences, RemapItemsPerColouring) {
  ByteBuilder core;
  core.text("coll").i16(2).u16(0);
  core.u16(1).u16(2).u16(3).u16(4).u16(5).u16(6).u16(7).u16(8);
  core.pad_to(72).u16(10).u16(20).u16(30).u16(40).u16(50);  // colouring 1, cut inside item 1
  const auto bytes = std::move(core).bytes();
  EXPECT_EQ(remap_items_read(bytes, 0, 2), (std::vector<RemapItem>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
  EXPECT_EQ(remap_items_read(bytes, 1, 3), (std::vector<RemapItem>{{10, 20, 30, 40}, {50, 0, 0, 0}, {}}));
  EXPECT_EQ(remap_items_read(bytes, 1u << 30, 1), std::vector<RemapItem>(1));
  EXPECT_EQ(remap_items_read(bytes, ~std::uint64_t{0}, 2), std::vector<RemapItem>(2));
  EXPECT_TRUE(remap_items_read(bytes, 0, 0).empty());
}

TEST(CollectionReferences, OverrideColours) {
  const RemapItem item{1, 1, 1, 0};
  const RemapItem kept_item{1, 1, 1, kRemapKeep};
  const RemapItem primary{2, 2, 2, 0};
  const RemapItem secondary{3, 3, 3, 0};
  const RemapItem refusing_primary{2, 2, 2, kRemapKeep};
  const RemapItem refusing_secondary{3, 3, 3, kRemapKeep};
  struct Case {
    std::uint16_t hue_flags;
    RemapItem item, primary, secondary;
    RemapItem base, kel;
  };
  const Case cases[] = {
      {1, item, primary, secondary, primary, primary},
      {1, kept_item, primary, secondary, kept_item, primary},  // the first game overrides a kept item
      {1, item, refusing_primary, secondary, item, item},
      {3, item, refusing_primary, secondary, secondary, secondary},
      {2, kept_item, primary, secondary, kept_item, secondary},
      {2, item, primary, refusing_secondary, item, item},
      {0, item, primary, secondary, item, item},
  };
  for (const Case& c : cases) {
    CollectionTag tag;
    tag.hue_changes.resize(1);
    tag.hue_changes[0].flags = c.hue_flags;
    const RemapItem items[] = {c.item};
    EXPECT_EQ(effective_remap_items(tag, items, c.primary, c.secondary), std::vector<RemapItem>{c.base}) << c.hue_flags;
    EXPECT_EQ(kel_effective_remap_items(tag, items, c.primary, c.secondary), std::vector<RemapItem>{c.kel})
        << c.hue_flags;
  }
  // As many results as the shorter list.
  CollectionTag two;
  two.hue_changes.resize(2);
  const RemapItem three[] = {item, item, item};
  EXPECT_EQ(effective_remap_items(two, three, primary, secondary).size(), 2u);
  EXPECT_EQ(kel_effective_remap_items(two, std::span<const RemapItem>(three, 1), primary, secondary).size(), 1u);
}

TEST(CollectionRecolouring, HueRotation) {
  const ColourFixture f;
  const RemapItem blue{0, 0, 0xFFFF, 0};
  const RemapItem blue_reversed{0, 0, 0xFFFF, kRemapReverse};
  const RemapItem keep{0xFFFF, 0xFFFF, 0xFFFF, kRemapKeep};
  const auto original = table_of(f.tag);

  // Marked items change nothing.
  const RemapItem kept[] = {keep, keep};
  EXPECT_EQ(remapped_colour_table(f.tag, kept), original);

  // Green sits 0x1000 above the reference hue: forward it lands 0x1000 above blue, reversed
  // 0x1000 below (hue 0x9AAA). Saturation and value scale by the target's (65,534 of 65,535).
  const RemapItem forward[] = {blue};
  auto turned = remapped_colour_table(f.tag, forward);
  EXPECT_EQ(turned[1], (Rgb16{0x5FFB, 0, 0xFFFE}));
  EXPECT_EQ(turned[3], (Rgb16{32767, 9213, 8192}));
  EXPECT_EQ(turned[0], original[0]);  // not in the mask
  EXPECT_EQ(turned[2], original[2]);
  const RemapItem backward[] = {blue_reversed};
  auto reversed = remapped_colour_table(f.tag, backward);
  EXPECT_EQ(reversed[1], (Rgb16{0, 0x6003, 0xFFFE}));
  EXPECT_EQ(reversed[3], (Rgb16{9216, 32767, 8192}));

  // The second hue change works on what the first produced.
  const RemapItem both[] = {blue, {0xFFFF, 0x8000, 0, 0}};
  auto chained = remapped_colour_table(f.tag, both);
  EXPECT_EQ(chained[1], (Rgb16{32755, 0, 65533}));
  EXPECT_EQ(chained[3], turned[3]);
  ASSERT_EQ(chained.size(), 4u);  // entry 10 of the mask is past the table
}

TEST(CollectionRecolouring, GreyTargetsScaleTheValue) {
  const ColourFixture f;
  // A target without saturation turns every masked entry grey at target value x entry value.
  const RemapItem grey[] = {{0x8000, 0x8000, 0x8000, 0}};
  auto table = remapped_colour_table(f.tag, grey);
  EXPECT_EQ(table[1], (Rgb16{32767, 32767, 32767}));
  EXPECT_EQ(table[3], (Rgb16{16384, 16384, 16384}));
  const RemapItem black[] = {{0, 0, 0, 0}};
  EXPECT_EQ(remapped_colour_table(f.tag, black)[1], (Rgb16{0, 0, 0}));
}

TEST(CollectionPalettes, RemappedPalette) {
  const ColourFixture f;
  ASSERT_EQ(f.tag.palette.size(), 256u);
  EXPECT_EQ(f.tag.palette[0], rgba_pack(0x10, 0x20, 0x30, 0));
  EXPECT_EQ(f.tag.palette[4], rgba_pack(0xAB, 0xCD, 0xEF, 255));

  const RemapItem reversed[] = {{0, 0, 0xFFFF, kRemapReverse}};
  auto palette = collection_palette_rgba(f.tag, reversed);
  ASSERT_EQ(palette.size(), 256u);
  EXPECT_EQ(palette[0], rgba_pack(0x10, 0x20, 0x30, 0));  // stays transparent
  EXPECT_EQ(palette[1], rgba_pack(0x00, 0x60, 0xFF, 255));
  EXPECT_EQ(palette[2], rgba_pack(0xFF, 0x00, 0x00, 255));
  EXPECT_EQ(palette[4], f.tag.palette[4]);  // past the colour table: the tag's palette
  EXPECT_EQ(palette[5], rgba_pack(0x01, 0x02, 0x03, 255));

  // The same through a core tag's second colouring.
  ByteBuilder core;
  core.text("coll").i16(2).u16(0).pad_to(72).u16(0).u16(0).u16(0xFFFF).u16(kRemapReverse);
  core.u16(0).u16(0).u16(0).u16(kRemapKeep);  // the second hue change keeps its colours
  EXPECT_EQ(collection_palette_rgba_remapped(f.tag, core.bytes(), 1), palette);

  CollectionTag bare;
  EXPECT_TRUE(collection_palette_rgba(bare, reversed).empty());
}

TEST(CollectionPalettes, ColourListFromTheFirstBitmap) {
  const ColourFixture f;
  auto list = collection_colour_list(f.tag);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->colours, std::vector<std::uint32_t>(57, rgba_pack(0x20, 0x40, 0x80, 255)));
  EXPECT_EQ(list->first, rgba_pack(0x10, 0x20, 0x30, 255));

  CollectionTag small;
  small.palette = {rgba_pack(1, 2, 3, 0), rgba_pack(4, 5, 6, 7)};
  CollectionBitmap bitmap;
  bitmap.width = 3;
  bitmap.height = 1;
  bitmap.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 9, 0});
  small.bitmaps.push_back(bitmap);
  auto short_list = collection_colour_list(small);
  ASSERT_TRUE(short_list);
  EXPECT_EQ(short_list->colours,
            (std::vector<std::uint32_t>{rgba_pack(4, 5, 6, 255), rgba_pack(0, 0, 0, 255), rgba_pack(1, 2, 3, 255)}));
  small.bitmaps.clear();
  EXPECT_TRUE(collection_colour_list(small)->colours.empty());
  small.palette.clear();
  EXPECT_FALSE(collection_colour_list(small));
}

CollectionBitmap bitmap8(std::uint16_t w, std::uint16_t h, std::vector<std::uint8_t> pixels, std::uint16_t flags) {
  CollectionBitmap b;
  b.width = w;
  b.height = h;
  b.flags = flags;
  b.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels));
  return b;
}

TEST(CollectionConversions, EightBitToRgba) {
  const std::vector<std::uint32_t> palette = {rgba_pack(9, 9, 9, 0), rgba_pack(10, 20, 30, 0x12), rgba_pack(1, 2, 3, 255)};
  struct Case {
    std::uint16_t flags;
    std::array<std::uint8_t, 4> zero;
  };
  // Index 0 is opaque black unless the bitmap is transparent or row-run coded.
  const Case cases[] = {{0, {0, 0, 0, 255}},
                        {bitmap_flag::kTransparent, {0, 0, 0, 0}},
                        {bitmap_flag::kRowRuns, {0, 0, 0, 0}},
                        {bitmap_flag::kNoTransparencyScan, {0, 0, 0, 255}}};
  for (const Case& c : cases) {
    // Four pixels of a 5-pixel bitmap: the last stays zero.
    const auto out = bitmap_to_rgba(bitmap8(5, 1, {0, 1, 7, 2}, c.flags), palette);
    const std::vector<std::uint8_t> expected = {c.zero[0], c.zero[1], c.zero[2], c.zero[3],  //
                                                10, 20, 30, 255,  7, 7, 7, 255,  1, 2, 3, 255,  0, 0, 0, 0};
    EXPECT_EQ(out, expected) << c.flags;
  }
  EXPECT_TRUE(bitmap_to_rgba(CollectionBitmap{}, palette).empty());
}

TEST(CollectionConversions, GlowTakesAlphaFromTheColourTable) {
  const std::vector<std::uint32_t> palette = {0, rgba_pack(10, 20, 30, 255), rgba_pack(40, 50, 60, 255)};
  const std::vector<std::uint64_t> table = {0, colour_entry_pack(0x1000, 0x8A00, 0x3000, 0xFFFF)};
  const auto out = bitmap_to_rgba_glow(bitmap8(2, 2, {0, 1, 2, 200}, bitmap_flag::kGlow), palette, table);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 0, 0, 0,  10, 20, 30, 0x8A,  40, 50, 60, 255,  200, 200, 200, 255}));
}

TEST(CollectionConversions, SixteenBitToRgba) {
  std::vector<std::uint32_t> palette(8, rgba_pack(0, 0, 0, 255));
  palette[5] = rgba_pack(200, 100, 50, 255);
  CollectionBitmap b;
  b.width = 6;
  b.height = 1;
  b.pixels16 = std::make_shared<const std::vector<std::uint16_t>>(
      std::vector<std::uint16_t>{0x0F05, 0x0005, 0x0805, 0x0000, 0x00F0, 0xF305});
  const auto out = bitmap16_to_rgba(b, palette);
  // Level 8 leaves alpha (15 - 8) x 17 = 119 and scales the colour by 120 / 256; bits past the
  // level are ignored.
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 0, 0, 0,          200, 100, 50, 255,  93, 46, 23, 119,
                                            0, 0, 0, 255,        0, 0, 0, 255,       160, 80, 40, 204}));
  EXPECT_EQ(bitmap16_to_rgba(b, Rgba16Lookup(palette)), out);
}

// The shared-lookup and into-buffer forms give the per-call conversions' bytes; a buffer is
// written whole (the pixels the bitmap lacks as zeros) and must have the bitmap's size.
TEST(CollectionConversions, SharedLookupsAndCallerBuffers) {
  const std::vector<std::uint32_t> palette = {0, rgba_pack(10, 20, 30, 255), rgba_pack(40, 50, 60, 255)};
  const std::vector<std::uint64_t> table = {0, colour_entry_pack(0x1000, 0x8A00, 0x3000, 0xFFFF)};
  const CollectionBitmap plain = bitmap8(5, 1, {0, 1, 7, 2}, 0);  // four pixels of five
  CollectionBitmap wide;
  wide.width = 3;
  wide.height = 1;
  wide.pixels16 = std::make_shared<const std::vector<std::uint16_t>>(std::vector<std::uint16_t>{0x0801, 0x0002});

  const Rgba8Lookup lookup = bitmap_rgba_lookup(palette);
  const Rgba8Lookup glow = bitmap_rgba_glow_lookup(palette, table);
  const Rgba16Lookup lookup16(palette);
  EXPECT_EQ(bitmap_to_rgba(plain, lookup), bitmap_to_rgba(plain, palette));
  EXPECT_EQ(bitmap_to_rgba_glow(plain, glow), bitmap_to_rgba_glow(plain, palette, table));
  EXPECT_EQ(bitmap16_to_rgba(wide, lookup16), bitmap16_to_rgba(wide, palette));

  std::vector<std::uint8_t> out(20, 0xCC);
  bitmap_to_rgba_into(plain, lookup, out);
  EXPECT_EQ(out, bitmap_to_rgba(plain, palette));
  std::fill(out.begin(), out.end(), 0xCC);
  bitmap_to_rgba_glow_into(plain, glow, out);
  EXPECT_EQ(out, bitmap_to_rgba_glow(plain, palette, table));
  std::vector<std::uint8_t> out16(12, 0xCC);
  bitmap16_to_rgba_into(wide, lookup16, out16);
  EXPECT_EQ(out16, bitmap16_to_rgba(wide, palette));

  std::vector<std::uint8_t> short_buffer(19);
  EXPECT_DEATH(bitmap_to_rgba_into(plain, lookup, short_buffer), "RGBA buffer of 19 bytes for a 5x1 bitmap");
}

TEST(GlobalLights, Sizes) {
  ByteBuilder b;
  for (std::uint16_t i = 0; i < 16; ++i) b.u16(i);
  b.u32(100).u32(101).u32(102).u32(103).u32(48).u32(52);
  auto light = global_light_decode(b.bytes());
  ASSERT_TRUE(light) << light.error();
  EXPECT_EQ(light->words_a[7], 7);
  EXPECT_EQ(light->words_b[0], 8);
  EXPECT_EQ(light->values, (std::array<std::uint32_t, 4>{100, 101, 102, 103}));
  EXPECT_EQ(light->value_48, 48u);
  EXPECT_EQ(light->value_52, 52u);
  EXPECT_FALSE(light->value_56);
  b.u32(56);
  EXPECT_EQ(global_light_decode(b.bytes())->value_56, std::optional<std::uint32_t>(56));
  for (const std::size_t size : {0, 55, 58, 61}) {
    const std::vector<std::uint8_t> bytes(size, 0);
    EXPECT_EQ(error_text(global_light_decode(bytes)),
              parse_error("glli tag unexpected size: " + std::to_string(size) + " bytes (expected 56 or 60)"));
  }
}

}  // namespace
}  // namespace tamarack::tag
