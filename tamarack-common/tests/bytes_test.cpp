#include "tamarack/common/bytes.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tamarack/testing/byte_builder.hpp"

namespace tamarack::common {
namespace {

TEST(RangeFits, SixtyFourBitArithmetic) {
  EXPECT_TRUE(range_fits(10, 0, 10));
  EXPECT_TRUE(range_fits(10, 10, 0));
  EXPECT_FALSE(range_fits(10, 11, 0));
  EXPECT_FALSE(range_fits(10, 5, 6));
  // offset + length would wrap to a small number: must not pass.
  EXPECT_FALSE(range_fits(10, 0xFFFFFFFFFFFFFFFFull, 2));
  EXPECT_FALSE(range_fits(10, 2, 0xFFFFFFFFFFFFFFFFull));
}

TEST(ReadAt, BigAndLittleEndianWithAbsentFields) {
  const std::vector<std::uint8_t> data{0x12, 0x34, 0x56, 0x78, 0xFF};
  EXPECT_EQ(read_be<std::uint16_t>(data, 0), 0x1234);
  EXPECT_EQ(read_le<std::uint16_t>(data, 0), 0x3412);
  EXPECT_EQ(read_be<std::uint32_t>(data, 0), 0x12345678u);
  EXPECT_EQ(read_be<std::int8_t>(data, 4), -1);
  EXPECT_EQ(read_be<std::int16_t>(data, 3), 0x78FF);
  EXPECT_FALSE(read_be<std::uint32_t>(data, 2));
  EXPECT_EQ(be_or_zero<std::uint32_t>(data, 2), 0u);
  EXPECT_EQ(le_or_zero<std::uint16_t>(data, 3), 0xFF78);
  EXPECT_FALSE(sub_bytes(data, 3, 3));
  EXPECT_EQ(sub_bytes(data, 3, 2)->size(), 2u);
}

TEST(ByteCursor, ReadsInARowAndFailsStickily) {
  const auto data = testing::ByteBuilder().u16(0xBEEF).i32(-2).u8(7).text("ab").bytes();
  BeCursor c(data);
  EXPECT_EQ(c.u16(), 0xBEEF);
  EXPECT_EQ(c.i32(), -2);
  EXPECT_EQ(c.u8(), 7);
  EXPECT_EQ(c.remaining(), 2u);
  EXPECT_TRUE(c.ok());
  EXPECT_EQ(c.u32(), 0u);  // only two bytes left
  EXPECT_FALSE(c.ok());
  EXPECT_EQ(c.u8(), 0);  // sticky: a later read that would fit still fails
  EXPECT_TRUE(c.bytes(1).empty());
}

TEST(ByteCursor, LittleEndianSeekAndCopy) {
  const auto data = testing::ByteBuilder().u32le(0x01020304).u16le(0xA0B0).bytes();
  LeCursor c(data);
  EXPECT_EQ(c.u32(), 0x01020304u);
  c.seek(0);
  std::uint8_t out[3];
  c.copy_to(out);
  EXPECT_EQ(out[0], 0x04);
  c.seek(4);
  EXPECT_EQ(c.u16(), 0xA0B0);
  c.seek(7);
  EXPECT_FALSE(c.ok());
  LeCursor huge(data);
  huge.skip(0xFFFFFFFFFFFFFFF0ull);
  EXPECT_FALSE(huge.ok());
}

TEST(AppendAndStore, RoundTrip) {
  std::vector<std::uint8_t> out;
  append_be<std::uint32_t>(out, 0xA1B2C3D4);
  append_le<std::int16_t>(out, -2);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0xA1, 0xB2, 0xC3, 0xD4, 0xFE, 0xFF}));
  store_be<std::uint16_t>(out.data() + 4, 0x1234);
  EXPECT_EQ(read_be<std::uint16_t>(out, 4), 0x1234);
}

}  // namespace
}  // namespace tamarack::common
