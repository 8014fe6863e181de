#include "tamarack/tag/collection.hpp"

#include <gtest/gtest.h>

#include "decode_test_support.hpp"
#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/collection_builder.hpp"

namespace tamarack::tag {

using common::Bytes;
namespace {

using testing::ByteBuilder;
using testing::CollectionBuilder;


// A header whose one bitmap reference (at `table`, relative) is unusable, padded to `size`.
std::vector<std::uint8_t> tag_with_empty_bitmap(std::size_t size, std::uint32_t table = 0) {
  ByteBuilder b;
  b.zeros(320).set_u32(96, 1).set_u32(100, table);
  b.pad_to(320 + table).field("empty", 64).i32(-1).i32(-1).pad_to(std::max<std::size_t>(size, 320 + table + 128));
  return std::move(b).bytes();
}

TEST(CollectionDecode, TooShortAndNoReferences) {
  const std::vector<std::uint8_t> short_tag(319, 0);
  EXPECT_EQ(error_text(collection_decode(short_tag)),
            parse_error("Collection data too short: expected >= 320 bytes, got 319"));
  const std::vector<std::uint8_t> bare(320, 0);
  EXPECT_EQ(error_text(collection_decode(bare)), parse_error("Collection has no bitmap references"));
}

TEST(CollectionDecode, ReferenceTableChecksInOrder) {
  struct Case {
    std::int32_t count, offset;
    const char* message;
  };
  const Case cases[] = {
      {-1, -1, "Collection has negative bitmap reference count"},
      {-1, 0, "Collection has negative bitmap reference count"},
      {0, -1, "Collection has negative bitmap reference offset"},
      {0, 0, "Collection has no bitmap references"},
      {2, 0, "Collection bitmap reference table out of bounds"},
      {0x7FFFFFFF, 0, "Collection bitmap reference table out of bounds"},
      {1, 0x7FFFFFFF, "Collection bitmap reference table out of bounds"},
      {1, 1, "Collection bitmap reference table out of bounds"},
      {1, 0, nullptr},
  };
  for (const Case& c : cases) {
    auto bytes = tag_with_empty_bitmap(0);
    set_i32(bytes, 96, c.count);
    set_i32(bytes, 100, c.offset);
    EXPECT_EQ(error_text(collection_decode(bytes)), c.message ? parse_error(c.message) : "ok")
        << c.count << " " << c.offset;
  }
}

TEST(CollectionDecode, PaletteSourceDependsOnLengthAndFlag) {
  // Grey ramp between 2048 and 2400 bytes, nothing below.
  auto ramp = collection_decode(tag_with_empty_bitmap(2100));
  ASSERT_TRUE(ramp);
  ASSERT_EQ(ramp->palette.size(), 256u);
  EXPECT_EQ(ramp->palette[0], rgba_pack(0, 0, 0, 0));
  EXPECT_EQ(ramp->palette[7], rgba_pack(7, 7, 7, 255));
  EXPECT_EQ(ramp->palette[255], rgba_pack(255, 255, 255, 255));
  auto none = collection_decode(tag_with_empty_bitmap(2000));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->palette.empty());

  // From 2400 bytes the entries are read at 352 unless the flag points elsewhere and fits.
  auto bytes = tag_with_empty_bitmap(2600, 2400);
  for (std::size_t i = 0; i < 8; ++i) bytes[352 + i] = static_cast<std::uint8_t>(0x10 + i);  // entry 0
  for (std::size_t i = 0; i < 8; ++i) bytes[360 + i] = static_cast<std::uint8_t>(0x20 + i);  // entry 1
  bytes[320 + 100 + 32 + 8] = 0xAA;  // entry 1 of a table at X = 100
  auto plain = collection_decode(bytes);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->palette[0], rgba_pack(0x10, 0x12, 0x14, 0));
  EXPECT_EQ(plain->palette[1], rgba_pack(0x20, 0x22, 0x24, 255));

  set_i32(bytes, 64, 1);
  set_i32(bytes, 68, 100);
  auto moved = collection_decode(bytes);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->palette[1], rgba_pack(0xAA, 0, 0, 255));
  // A table that would end past the tag: back to 352.
  set_i32(bytes, 68, static_cast<std::int32_t>(bytes.size() - 2400 + 1));
  auto fallback = collection_decode(bytes);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->palette[1], rgba_pack(0x20, 0x22, 0x24, 255));
}

TEST(CollectionDecode, PlainBitmapsAndHeader) {
  CollectionBuilder builder;
  builder.header_6(-4);
  builder.add_bitmap(CollectionBuilder::plain8("left", 3, 2, {1, 2, 3, 4, 5, 6}));
  const std::uint16_t wide[] = {0x1200, 0x0F05, 0x00FF, 0x8001};
  builder.add_bitmap(CollectionBuilder::plain16("wide", 2, 2, wide));
  builder.add_bitmap(CollectionBuilder::plain16("clear", 2, 2, wide, bitmap_flag::kTransparent));
  CollectionBuilder::Layout layout;
  const auto bytes = builder.build(&layout);
  auto tag = collection_decode(bytes);
  ASSERT_TRUE(tag) << tag.error();
  EXPECT_EQ(tag->header_6, 1);
  ASSERT_EQ(tag->bitmap_count, 3u);
  ASSERT_EQ(tag->bitmaps.size(), 3u);

  const CollectionBitmap& left = tag->bitmaps[0];
  EXPECT_EQ(left.name, "left");
  EXPECT_EQ(left.index, 0u);
  EXPECT_EQ(left.width, 3);
  EXPECT_EQ(left.height, 2);
  EXPECT_EQ(left.origin_x, 1);
  EXPECT_EQ(left.origin_y, 2);
  EXPECT_EQ(left.data_offset, layout.bitmap_blocks[0] + 48 + 8);
  EXPECT_EQ(left.data_length, 6u);
  EXPECT_EQ(to_vector(left.pixel_bytes()),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(left.pixel_words().empty());

  // The 8-bit plane of a 16-bit bitmap keeps a zero low byte only where the transparent flag
  // makes it mean something.
  const CollectionBitmap& plain = tag->bitmaps[1];
  EXPECT_EQ(plain.flags, bitmap_flag::kPixels16);
  EXPECT_EQ(to_vector(plain.pixel_words()),
            (std::vector<std::uint16_t>{0x1200, 0x0F05, 0x00FF, 0x8001}));
  EXPECT_EQ(to_vector(plain.pixel_bytes()),
            (std::vector<std::uint8_t>{1, 5, 0xFF, 1}));
  const CollectionBitmap& clear = tag->bitmaps[2];
  EXPECT_EQ(to_vector(clear.pixel_bytes()),
            (std::vector<std::uint8_t>{0, 5, 0xFF, 1}));

  auto bumped = bytes;
  set_i16(bumped, 6, 9);
  EXPECT_EQ(collection_decode(bumped)->header_6, 9);
}

TEST(CollectionDecode, SixteenBitPlanesMarkUnwrittenPixels) {
  CollectionBuilder builder;
  const std::vector<CollectionBuilder::RunRow> rows = {{{{1, 2}}, {0x0304}}};
  builder.add_bitmap({"runs", 5, 1, 0, bitmap_flag::kRowRuns | bitmap_flag::kPixels16,
                      CollectionBuilder::row_runs(rows, true)});
  // Five pixels need ten bytes after the block head; the row table gives four, the data six.
  const std::uint16_t three[] = {0x0102, 0x0203, 0x0304};
  auto short_rows = CollectionBuilder::plain16("short", 5, 1, three);
  builder.add_bitmap(short_rows);
  auto tag = collection_decode(builder.build());
  ASSERT_TRUE(tag) << tag.error();
  EXPECT_EQ(to_vector(tag->bitmaps[0].pixel_words()), (std::vector<std::uint16_t>{0xFF00, 0x0304, 0xFF00, 0xFF00, 0xFF00}));
  EXPECT_EQ(to_vector(tag->bitmaps[0].pixel_bytes()), (std::vector<std::uint8_t>{0, 4, 0, 0, 0}));
  EXPECT_EQ(to_vector(tag->bitmaps[1].pixel_words()), (std::vector<std::uint16_t>{0x0102, 0x0203, 0x0304, 0xFF00, 0xFF00}));
}

TEST(CollectionDecode, UnusableReferencesGiveEmptyBitmaps) {
  struct Case {
    std::int32_t offset, size;
  };
  // Negative offset, negative size, block head past the end, block end past the end.
  const Case cases[] = {{-1, 60}, {0, -1}, {1 << 20, 60}, {0, 1 << 20}};
  for (const Case& c : cases) {
    CollectionBuilder builder;
    auto bitmap = CollectionBuilder::plain8("lost", 2, 2, {1, 2, 3, 4});
    bitmap.block_offset = c.offset;
    bitmap.block_size = c.size;
    builder.add_bitmap(bitmap);
    builder.add_bitmap(CollectionBuilder::plain8("kept", 1, 1, {9}));
    auto tag = collection_decode(builder.build());
    ASSERT_TRUE(tag) << tag.error();
    const CollectionBitmap& lost = tag->bitmaps[0];
    EXPECT_EQ(lost.name, "lost");
    EXPECT_EQ(lost.index, 0u);
    EXPECT_EQ(lost.width, 0);
    EXPECT_EQ(lost.height, 0);
    EXPECT_EQ(lost.origin_x, 0);
    EXPECT_EQ(lost.origin_y, 0);
    EXPECT_EQ(lost.data_offset, 0u);
    EXPECT_EQ(lost.data_length, 0u);
    EXPECT_TRUE(lost.pixel_bytes().empty());
    EXPECT_EQ(to_vector(tag->bitmaps[1].pixel_bytes()), std::vector<std::uint8_t>{9});
  }
}

TEST(CollectionDecode, PixelLimitsAreCheckedBeforeAllocating) {
  const auto huge = [](std::int16_t w, std::int16_t h) {
    CollectionBuilder::Bitmap b{"big", w, h, 0, bitmap_flag::kRowRuns, {}};
    return b;
  };
  {
    CollectionBuilder builder;
    builder.add_bitmap(huge(4096, 4096));
    auto tag = collection_decode(builder.build());
    ASSERT_TRUE(tag) << tag.error();
    EXPECT_EQ(tag->bitmaps[0].pixel_bytes().size(), 4096u * 4096u);
  }
  {
    CollectionBuilder builder;
    builder.add_bitmap(CollectionBuilder::plain8("small", 1, 1, {1}));
    builder.add_bitmap(huge(4097, 4096));
    EXPECT_EQ(error_text(collection_decode(builder.build())),
              parse_error("Collection bitmap 1 dimensions 4097x4096 exceed maximum"));
  }
  {
    // Eight full-size bitmaps reach the collection limit exactly; one more pixel is too many.
    // The references share one block, so the tag stays small, and the limits are checked before
    // any plane is allocated.
    CollectionBuilder builder;
    builder.add_bitmap(huge(4096, 4096));
    CollectionBuilder::Layout layout;
    builder.build(&layout);
    auto shared = huge(4096, 4096);
    shared.block_offset = static_cast<std::int32_t>(layout.bitmap_blocks[0] + 8 * 128 - 320);
    shared.block_size = 48 + 4 * 4096;
    for (int i = 0; i < 7; ++i) builder.add_bitmap(shared);
    builder.add_bitmap(huge(1, 1));
    EXPECT_EQ(error_text(collection_decode(builder.build())),
              parse_error("Collection bitmap 8 dimensions 1x1 exceed maximum"));
  }
}

TEST(CollectionDecode, UncompressedPayloadMustCoverThePixels) {
  struct Case {
    std::uint16_t flags;
    std::size_t data_bytes;
    bool ok;
  };
  // The row table is not taken off: a 4x4 8-bit block needs 16 bytes after its 48-byte head,
  // which its row table alone supplies.
  const Case cases[] = {
      {0, 0, true},
      {bitmap_flag::kPixels16, 16, true},
      {bitmap_flag::kPixels16, 15, false},
      {bitmap_flag::kRowRuns | bitmap_flag::kPixels16, 0, true},
  };
  for (const Case& c : cases) {
    CollectionBuilder builder;
    CollectionBuilder::Bitmap b{"b", 4, 4, 0, c.flags, std::vector<std::uint8_t>(c.data_bytes, 7)};
    builder.add_bitmap(b);
    auto tag = collection_decode(builder.build());
    EXPECT_EQ(error_text(tag), c.ok ? "ok" : parse_error("Collection bitmap 0 uncompressed payload truncated for 4x4"))
        << c.flags << " " << c.data_bytes;
  }
  CollectionBuilder builder;
  auto short_block = CollectionBuilder::plain8("b", 4, 4, {});
  short_block.block_size = 48 + 15;
  builder.add_bitmap(short_block);
  EXPECT_EQ(error_text(collection_decode(builder.build())),
            parse_error("Collection bitmap 0 uncompressed payload truncated for 4x4"));
}

TEST(CollectionDecode, FirstFailingBitmapDecidesTheError) {
  CollectionBuilder builder;
  auto truncated = CollectionBuilder::plain8("t", 4, 4, {});
  truncated.block_size = 50;
  builder.add_bitmap(truncated);
  builder.add_bitmap({"big", 5000, 5000, 0, bitmap_flag::kRowRuns, {}});
  EXPECT_EQ(error_text(collection_decode(builder.build())),
            parse_error("Collection bitmap 0 uncompressed payload truncated for 4x4"));
}

TEST(CollectionDecode, TransparencyDetection) {
  struct Case {
    const char* name;
    CollectionBuilder::Bitmap bitmap;
    bool marked;
  };
  std::vector<Case> cases;
  cases.push_back({"zero", CollectionBuilder::plain8("z", 2, 2, {1, 2, 0, 4}), true});
  cases.push_back({"no zero", CollectionBuilder::plain8("n", 2, 2, {1, 2, 3, 4}), false});
  cases.push_back({"excluded", CollectionBuilder::plain8("x", 2, 2, {0, 0, 0, 0}, bitmap_flag::kNoTransparencyScan), false});
  // Bytes past the width in a padded row are not pixels.
  CollectionBuilder::Bitmap padded{"p", 2, 2, 3, 0, {1, 2, 0, 3, 4, 0}};
  cases.push_back({"padding", padded, false});
  const std::vector<CollectionBuilder::RunRow> rows = {{{{0, 2}}, {0, 0}}};
  cases.push_back({"row runs", {"r", 2, 1, 0, bitmap_flag::kRowRuns, CollectionBuilder::row_runs(rows)}, false});
  const std::uint16_t words[] = {0, 0};
  cases.push_back({"16-bit", CollectionBuilder::plain16("w", 2, 1, words), false});
  for (const Case& c : cases) {
    CollectionBuilder builder;
    builder.add_bitmap(c.bitmap);
    const auto bytes = builder.build();
    auto plain = collection_decode(bytes);
    auto detected = collection_decode_detect_transparency(bytes);
    ASSERT_TRUE(plain && detected) << c.name;
    EXPECT_EQ(plain->bitmaps[0].flags, c.bitmap.flags) << c.name;
    EXPECT_EQ(detected->bitmaps[0].flags, c.marked ? (c.bitmap.flags | bitmap_flag::kTransparent) : c.bitmap.flags)
        << c.name;
  }
}

TEST(RawBitmapPixels, RecordsWhichPixelsWereWritten) {
  CollectionBuilder builder;
  builder.add_bitmap(CollectionBuilder::plain8("a", 1, 1, {3}));
  const std::vector<CollectionBuilder::RunRow> rows = {{{{1, 3}}, {7, 0}}, {{{0, 1}}, {0x1F05}}};
  builder.add_bitmap({"runs", 3, 2, 0, bitmap_flag::kRowRuns, CollectionBuilder::row_runs(rows)});
  const std::vector<CollectionBuilder::RunRow> wide_rows = {{{{0, 1}}, {0x1F05}}};
  builder.add_bitmap({"wide", 2, 1, 0, bitmap_flag::kRowRuns | bitmap_flag::kPixels16,
                      CollectionBuilder::row_runs(wide_rows, true)});
  const auto bytes = builder.build();

  auto runs = raw_bitmap_pixels(bytes, 1);
  ASSERT_TRUE(runs);
  EXPECT_EQ(runs->width, 3);
  EXPECT_EQ(runs->height, 2);
  using P = std::optional<std::uint16_t>;
  // 8-bit pixels come out as 0xFF00 | index, a zero index included.
  EXPECT_EQ(runs->pixels, (std::vector<P>{std::nullopt, 0xFF07, 0xFF00, 0xFF05, std::nullopt, std::nullopt}));
  auto wide = raw_bitmap_pixels(bytes, 2);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->pixels, (std::vector<P>{0x1F05, std::nullopt}));
  EXPECT_FALSE(raw_bitmap_pixels(bytes, 3));
}

TEST(RawBitmapPixels, RefusesUnusableBlocksAndClampsTheEnd) {
  CollectionBuilder builder;
  builder.add_bitmap(CollectionBuilder::plain8("a", 2, 2, {1, 2, 3, 4}));
  CollectionBuilder::Layout layout;
  const auto bytes = builder.build(&layout);
  const std::size_t ref = layout.bitmap_references;
  const std::size_t block = layout.bitmap_blocks[0];

  // A block size past the tag is cut at the tag's end.
  auto longer = bytes;
  set_i32(longer, ref + 68, 1 << 20);
  auto clamped = raw_bitmap_pixels(longer, 0);
  ASSERT_TRUE(clamped);
  EXPECT_EQ(clamped->pixels[3], std::optional<std::uint16_t>(0xFF04));
  // The collection decoder instead treats that reference as unusable.
  EXPECT_EQ(collection_decode(longer)->bitmaps[0].width, 0);

  const FieldDamage damages[] = {
      {"negative count", 96, -1, false},      {"negative table", 100, -1, false},
      {"negative block", ref + 64, -1, false}, {"negative size", ref + 68, -1, false},
      {"negative width", block, -1, true},     {"negative height", block + 2, -1, true},
      {"too many pixels", block, (4097 << 16) | 4097},  {"row table past the end", ref + 68, 48 + 7, false},
  };
  for (const FieldDamage& d : damages) EXPECT_FALSE(raw_bitmap_pixels(d.applied_to(bytes), 0)) << d.what;

  // Plain rows shorter than the picture: the row table fits, the pixels do not.
  CollectionBuilder row;
  row.add_bitmap(CollectionBuilder::plain8("row", 8, 1, {1, 2, 3, 4, 5, 6, 7, 8}));
  auto row_bytes = row.build(&layout);
  EXPECT_TRUE(raw_bitmap_pixels(row_bytes, 0));
  set_i32(row_bytes, layout.bitmap_references + 68, 48 + 7);
  EXPECT_FALSE(raw_bitmap_pixels(row_bytes, 0));
}

// Decoders meet damaged tags of every shape: they must fail cleanly or succeed, never crash.
TEST(CollectionDecode, SurvivesTruncatedAndBitFlippedTags) {
  CollectionBuilder builder;
  builder.colours({{0xFFFF, 0, 0, 1}, {0, 0xFFFF, 0, 2}, {0, 0, 0xFFFF, 0}});
  builder.add_hue_change(CollectionBuilder::HueChange{"team"}.cover(1).cover(2));
  builder.add_bitmap(CollectionBuilder::plain8("a", 4, 3, std::vector<std::uint8_t>(12, 1)));
  const std::vector<CollectionBuilder::RunRow> rows = {{{{0, 2}, {3, 4}}, {1, 2, 3}}, {{{1, 3}}, {4, 5}}};
  builder.add_bitmap({"r", 4, 2, 0, bitmap_flag::kRowRuns | bitmap_flag::kPaddedRuns,
                      CollectionBuilder::row_runs(rows, false, true)});
  const std::uint16_t words[] = {0x0102, 0x0F00, 0x0003, 0x0204};
  builder.add_bitmap(CollectionBuilder::plain16("w", 2, 2, words));
  builder.add_frame({1, 0, 1, 2});
  builder.add_frame({2, 0, 3, 2});
  builder.add_frame({3, 1, 0, 0});
  builder.add_frame({4, 2, 5, 5});
  builder.add_companion({0, 0, 0, 1});
  builder.add_sequence({"walk", 1, 0x10000, 3, 2, 2, 1, 0, 0, 0, 0x30000, 0, 0, {0, 0}, {{0, 1, 2}, {3, -1, 9}}});
  builder.add_sequence({"idle", 0, 0x20000, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, {}, {{2}}});
  const auto original = builder.build();
  ASSERT_TRUE(collection_decode(original));

  const auto exercise = [](Bytes bytes) {
    for (auto decoded : {collection_decode(bytes), collection_decode_detect_transparency(bytes)}) {
      if (!decoded) {
        EXPECT_EQ(decoded.error().kind(), common::CommonError::Kind::TagParse);
        continue;
      }
      for (std::size_t s = 0; s < decoded->sequences.size(); ++s) {
        (void)collection_slot_bitmap(*decoded, s, 1, 1);
        (void)collection_frame_companion(*decoded, s, 1);
        (void)collection_frame_bitmap_index(bytes, *decoded, static_cast<std::int32_t>(s), 1);
      }
      const auto palette = collection_palette_rgba_remapped(*decoded, bytes, 0);
      for (const auto& bitmap : decoded->bitmaps) {
        (void)bitmap_to_rgba(bitmap, palette);
        (void)bitmap_to_rgba_glow(bitmap, palette, decoded->colour_table);
        (void)bitmap16_to_rgba(bitmap, palette);
      }
      (void)collection_colour_list(*decoded);
    }
    for (std::size_t i = 0; i < 4; ++i) (void)raw_bitmap_pixels(bytes, i);
    for (std::int32_t s = 0; s < 3; ++s) {
      (void)raw_sequence_frame(bytes, s, 1, 1);
      (void)sequence_summary(bytes, s);
    }
    (void)collection_sequences_decode(bytes);
    (void)sequence_footprints(bytes);
  };

  for (std::size_t length = 0; length < original.size(); length += 3) {
    exercise(Bytes(original.data(), length));
  }
  std::uint32_t state = 0x2545F491;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  // Half the flips land in the header's counts and offsets, the rest in the tables and blocks
  // after the colour section.
  for (int round = 0; round < 1500; ++round) {
    auto damaged = original;
    const int flips = 1 + static_cast<int>(next() % 4);
    for (int k = 0; k < flips; ++k) {
      const std::size_t at = next() % 2 == 0 ? next() % 192 : 2400 + next() % (original.size() - 2400);
      damaged[at] ^= static_cast<std::uint8_t>(1u << (next() % 8));
    }
    exercise(damaged);
  }
}

}  // namespace
}  // namespace tamarack::tag
