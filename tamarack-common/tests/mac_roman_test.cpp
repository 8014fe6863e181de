#include "tamarack/common/mac_roman.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tamarack::common {
namespace {

using ByteVector = std::vector<std::uint8_t>;

TEST(MacRoman, TableSpecialCodePoints) {
  struct Case {
    std::uint8_t byte;
    char32_t code_point;
  };
  const Case cases[] = {{0x80, 0x00C4}, {0xDB, 0x20AC}, {0xBD, 0x03A9}, {0xC6, 0x2206},
                        {0xCA, 0x00A0}, {0xF0, 0xF8FF}, {0xFF, 0x02C7}, {0x41, 0x41}};
  for (const auto& c : cases) EXPECT_EQ(mac_roman_code_point(c.byte), c.code_point) << int(c.byte);
}

TEST(MacRoman, Decode) {
  EXPECT_EQ(mac_roman_decode(ByteVector{0xDB}), "\u20AC");
  EXPECT_EQ(mac_roman_decode(ByteVector{0x80}), "\u00C4");
  EXPECT_EQ(mac_roman_decode(ByteVector{0xF0}), "\uF8FF");
  EXPECT_EQ(mac_roman_decode(ByteVector{0x41, 0x00, 0x42}), std::string("A\0B", 3));
  EXPECT_EQ(mac_roman_decode_cstr(ByteVector{0x41, 0x00, 0x42}), "A");
  EXPECT_EQ(mac_roman_decode(ByteVector{}), "");
}

TEST(MacRoman, FieldStopsAtZeroWithinTheField) {
  const ByteVector field{'H', 'i', ' ', 0, 'x', 'y'};
  EXPECT_EQ(mac_roman_field(field, 6), "Hi ");  // no trimming
  const ByteVector full{'a', 'b', 'c', 'd'};
  EXPECT_EQ(mac_roman_field(full, 3), "abc");
  EXPECT_EQ(mac_roman_field(full, 10), "abcd");
}

TEST(MacRoman, FieldToStringTrimsUnicodeWhiteSpace) {
  ByteVector two_letters(32, 'z');
  two_letters[0] = 'O';
  two_letters[1] = 'k';
  two_letters[2] = 0;
  EXPECT_EQ(mac_roman_field_to_string(two_letters, 32), "Ok");
  // Without a zero byte the whole field is decoded; 0xCA is a no-break space and is trimmed.
  ByteVector no_zero(32, 'a');
  no_zero[0] = 0xCA;
  no_zero[31] = 0x8E;  // e acute stays
  EXPECT_EQ(mac_roman_field_to_string(no_zero, 32), std::string(30, 'a') + "\u00E9");
  EXPECT_EQ(mac_roman_field_to_string(ByteVector(32, ' '), 32), "");
  EXPECT_EQ(mac_roman_field_to_string(ByteVector{'\t', 'x', ' ', 'y', 0xCA}, 5), "x y");
  EXPECT_EQ(mac_roman_field_to_string(ByteVector{'a', 'b', 'c'}, 2), "ab");
}

TEST(MacRoman, EncodeAndRoundTrip) {
  EXPECT_EQ(mac_roman_encode("\u20AC"), ByteVector{0xDB});
  EXPECT_EQ(mac_roman_encode("\u4E2D"), ByteVector{0x3F});
  EXPECT_EQ(mac_roman_encode(""), ByteVector{});
  EXPECT_EQ(mac_roman_encode("a\xff"), (ByteVector{'a', '?'}));  // invalid UTF-8
  ByteVector all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(mac_roman_encode(mac_roman_decode(all)), all);
}

TEST(MacRoman, Trim) {
  const ByteVector a{0x20, 0x09, 0x41, 0x0B};
  const auto ta = mac_roman_trim(a);
  EXPECT_EQ(ByteVector(ta.begin(), ta.end()), ByteVector{0x41});
  const ByteVector b{0xCA, 0x41, 0x20};
  const auto tb = mac_roman_trim(b);
  EXPECT_EQ(ByteVector(tb.begin(), tb.end()), (ByteVector{0xCA, 0x41}));
  const ByteVector c{0x20, 0x0D, 0x0A};
  EXPECT_TRUE(mac_roman_trim(c).empty());
}

}  // namespace
}  // namespace tamarack::common
