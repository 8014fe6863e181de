#include <gtest/gtest.h>

#include "decode_test_support.hpp"
#include "tamarack/tag/collection.hpp"
#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/collection_builder.hpp"

namespace tamarack::tag {

using common::Bytes;
namespace {

using testing::ByteBuilder;
using Row = testing::CollectionBuilder::RunRow;

struct Planes {
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint16_t> pixels16;
};

// Decodes into fresh planes holding the values a decoded bitmap starts from.
Planes decode(Bytes data, std::uint32_t w, std::uint32_t h, std::int32_t bytes_per_row, std::uint16_t flags) {
  Planes p{std::vector<std::uint8_t>(std::size_t{w} * h, 0),
           (flags & bitmap_flag::kPixels16) != 0 ? std::vector<std::uint16_t>(std::size_t{w} * h, 0xFF00)
                                                 : std::vector<std::uint16_t>()};
  EXPECT_TRUE(decode_bitmap_pixels(data, w, h, bytes_per_row, flags, {p.pixels, p.pixels16}));
  return p;
}

TEST(PixelCodec, RowRunsWriteTheirColumnsAndLeaveGapsUnset) {
  // Runs (0, 3) and (5, 7) with five pixels write columns 0, 1, 2, 5 and 6.
  const std::vector<Row> rows = {{{{0, 3}, {5, 7}}, {1, 2, 3, 4, 5}}, {{{1, 2}}, {9}}};
  const auto data = testing::CollectionBuilder::row_runs(rows);
  const Planes p = decode(data, 8, 2, 0, bitmap_flag::kRowRuns);
  EXPECT_EQ(p.pixels, (std::vector<std::uint8_t>{1, 2, 3, 0, 0, 4, 5, 0,  //
                                                 0, 9, 0, 0, 0, 0, 0, 0}));
}

TEST(PixelCodec, OddRowsArePaddedOnlyWithTheFlag) {
  const std::vector<Row> rows = {{{{0, 3}, {5, 7}}, {1, 2, 3, 4, 5}}, {{{0, 2}}, {6, 7}}};
  const auto padded = testing::CollectionBuilder::row_runs(rows, false, true);
  ASSERT_EQ(padded.size(), (4 + 8 + 5 + 1) + (4 + 4 + 2));
  // With the flag the next row starts one byte after the five pixel bytes.
  const Planes with_flag = decode(padded, 8, 2, 0, bitmap_flag::kRowRuns | bitmap_flag::kPaddedRuns);
  EXPECT_EQ(std::vector<std::uint8_t>(with_flag.pixels.begin() + 8, with_flag.pixels.end()),
            (std::vector<std::uint8_t>{6, 7, 0, 0, 0, 0, 0, 0}));
  // Without it the second row is read one byte early and finds no runs.
  const Planes without = decode(padded, 8, 2, 0, bitmap_flag::kRowRuns);
  EXPECT_EQ(std::vector<std::uint8_t>(without.pixels.begin() + 8, without.pixels.end()),
            std::vector<std::uint8_t>(8, 0));
  // 16-bit rows are never padded.
  const std::vector<Row> wide_rows = {{{{0, 1}}, {0x0102}}, {{{0, 1}}, {0x0304}}};
  const auto wide = testing::CollectionBuilder::row_runs(wide_rows, true);
  const Planes w = decode(wide, 1, 2, 0, bitmap_flag::kRowRuns | bitmap_flag::kPaddedRuns | bitmap_flag::kPixels16);
  EXPECT_EQ(w.pixels16, (std::vector<std::uint16_t>{0x0102, 0x0304}));
}

TEST(PixelCodec, RunsAreCutAtTheWidthWithoutConsumingPixels) {
  // Width 4: run (2, 6) keeps columns 2 and 3 and uses two pixels; the next run takes the third.
  const std::vector<Row> rows = {{{{2, 6}, {0, 1}}, {1, 2, 3, 4}}};
  const Planes p = decode(testing::CollectionBuilder::row_runs(rows), 4, 1, 0, bitmap_flag::kRowRuns);
  EXPECT_EQ(p.pixels, (std::vector<std::uint8_t>{3, 0, 1, 2}));
}

TEST(PixelCodec, RowRunCornerCases) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> expected;  // 4 x 2
  };
  const Case cases[] = {
      // Negative start and end columns read as 0: run (-3, 2) is (0, 2); (1, -1) is empty.
      {"negative columns", ByteBuilder().i16(2).i16(2).i16(-3).i16(2).i16(1).i16(-1).u8(5).u8(6).bytes(),
       {5, 6, 0, 0, 0, 0, 0, 0}},
      // A negative run count reads as no runs; the declared pixel count still moves to the next row.
      {"negative run count", ByteBuilder().i16(-1).i16(2).u8(8).u8(8).i16(1).i16(1).i16(3).i16(4).u8(7).bytes(),
       {0, 0, 0, 0, 0, 0, 0, 7}},
      // The pixel count, not what the runs used, places the next row.
      {"pixel count decides", ByteBuilder().i16(1).i16(3).i16(0).i16(1).u8(1).u8(2).u8(3).i16(1).i16(1).i16(0).i16(1).u8(4).bytes(),
       {1, 0, 0, 0, 4, 0, 0, 0}},
      // Runs may read past their row's declared pixels.
      {"run reads on", ByteBuilder().i16(1).i16(0).i16(0).i16(3).u8(1).u8(2).u8(3).bytes(), {1, 2, 3, 0, 0, 0, 0, 0}},
      // Data that ends inside a run writes what is there.
      {"short data", ByteBuilder().i16(1).i16(4).i16(0).i16(4).u8(1).u8(2).bytes(), {1, 2, 0, 0, 0, 0, 0, 0}},
      // A run table that does not fit writes nothing.
      {"short run table", ByteBuilder().i16(3).i16(1).i16(0).i16(1).u8(9).bytes(), {0, 0, 0, 0, 0, 0, 0, 0}},
      // Fewer than four bytes cannot start a row.
      {"three bytes", ByteBuilder().i16(1).u8(0).bytes(), {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Planes p = decode(c.data, 4, 2, 0, bitmap_flag::kRowRuns);
    EXPECT_EQ(p.pixels, c.expected) << c.name;
  }
}

TEST(PixelCodec, SixteenBitLowByteRule) {
  struct Case {
    std::uint16_t flags;
    std::uint8_t zero_low_byte_as;
  };
  // A zero low byte stays 0 only for plain rows flagged transparent.
  const Case cases[] = {
      {bitmap_flag::kPixels16, 1},
      {bitmap_flag::kPixels16 | bitmap_flag::kTransparent, 0},
      {bitmap_flag::kPixels16 | bitmap_flag::kRowRuns, 1},
      {bitmap_flag::kPixels16 | bitmap_flag::kRowRuns | bitmap_flag::kTransparent, 1},
  };
  // Six pixels: a group of four and a tail of two, as the decoder takes them.
  const std::vector<std::uint16_t> words = {0x1200, 0x0A07, 0x0000, 0x0180, 0x7F00, 0xFF01};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> data;
    if ((c.flags & bitmap_flag::kRowRuns) != 0) {
      const std::vector<Row> rows = {{{{0, 6}}, words}};
      data = testing::CollectionBuilder::row_runs(rows, true);
    } else {
      for (std::uint16_t w : words) data.insert(data.end(), {static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)});
    }
    // The last column has no data: 0xFF00 in the 16-bit plane and 0 in the 8-bit plane.
    const Planes p = decode(data, 7, 1, 0, c.flags);
    EXPECT_EQ(p.pixels16, (std::vector<std::uint16_t>{0x1200, 0x0A07, 0x0000, 0x0180, 0x7F00, 0xFF01, 0xFF00})) << c.flags;
    const std::uint8_t z = c.zero_low_byte_as;
    EXPECT_EQ(p.pixels, (std::vector<std::uint8_t>{z, 7, z, 0x80, z, 1, 0})) << c.flags;
  }
}

TEST(PixelCodec, PlainRowsFollowTheStride) {
  // Rows of 3 bytes for a width of 2; the last row is cut short by the data.
  const std::vector<std::uint8_t> data = {1, 2, 99, 3, 4, 99, 5};
  EXPECT_EQ(decode(data, 2, 3, 3, 0).pixels, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 0}));
  // Without a stride rows are width x bytes per pixel apart.
  EXPECT_EQ(decode(data, 2, 3, 0, 0).pixels, (std::vector<std::uint8_t>{1, 2, 99, 3, 4, 99}));
  EXPECT_EQ(decode(data, 2, 3, -5, 0).pixels, (std::vector<std::uint8_t>{1, 2, 99, 3, 4, 99}));
  // A 16-bit pixel with one byte left is not stored.
  const std::vector<std::uint8_t> odd = {0x01, 0x02, 0x03};
  EXPECT_EQ(decode(odd, 2, 1, 0, bitmap_flag::kPixels16).pixels16, (std::vector<std::uint16_t>{0x0102, 0xFF00}));
  // Nothing at all for an empty picture.
  EXPECT_TRUE(decode(data, 0, 3, 0, 0).pixels.empty());
}

TEST(PixelCodec, RefusesPlanesTooSmall) {
  std::vector<std::uint8_t> pixels(3, 0xAB);
  std::vector<std::uint16_t> words(4);
  const std::vector<std::uint8_t> data = {1, 2, 3, 4};
  EXPECT_FALSE(decode_bitmap_pixels(data, 2, 2, 0, 0, {pixels, {}}));
  EXPECT_EQ(pixels, std::vector<std::uint8_t>(3, 0xAB));
  std::vector<std::uint8_t> enough(4);
  EXPECT_FALSE(decode_bitmap_pixels(data, 2, 2, 0, bitmap_flag::kPixels16, {enough, {words.data(), 3}}));
  std::vector<std::optional<std::uint16_t>> opt(3);
  EXPECT_FALSE(decode_bitmap_pixels_opt(data, 2, 2, 0, 0, opt));
}

TEST(PixelCodec, OptionalOutputMarksWrittenPixels) {
  const std::vector<Row> rows = {{{{1, 2}}, {0}}};
  std::vector<std::optional<std::uint16_t>> out(3);
  ASSERT_TRUE(decode_bitmap_pixels_opt(testing::CollectionBuilder::row_runs(rows), 3, 1, 0, bitmap_flag::kRowRuns, out));
  EXPECT_EQ(out, (std::vector<std::optional<std::uint16_t>>{std::nullopt, 0xFF00, std::nullopt}));
}

}  // namespace
}  // namespace tamarack::tag
