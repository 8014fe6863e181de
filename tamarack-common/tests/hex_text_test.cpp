#include "tamarack/common/hex_text.hpp"

#include <gtest/gtest.h>

namespace tamarack::common {
namespace {

using Decoded = std::expected<std::vector<std::uint8_t>, HexError>;

TEST(HexText, DecodesEitherCase) {
  EXPECT_EQ(decode_hex(""), Decoded(std::vector<std::uint8_t>{}));
  EXPECT_EQ(decode_hex("00fFa5D0"), Decoded(std::vector<std::uint8_t>{0x00, 0xFF, 0xA5, 0xD0}));
  EXPECT_EQ(decode_hex("abc"), Decoded(std::unexpected(HexError::OddLength)));
  EXPECT_EQ(decode_hex("xbc"), Decoded(std::unexpected(HexError::OddLength)));
  EXPECT_EQ(decode_hex("0g"), Decoded(std::unexpected(HexError::InvalidDigit)));
  EXPECT_EQ(decode_hex(" 01 "), Decoded(std::unexpected(HexError::InvalidDigit)));
}

}  // namespace
}  // namespace tamarack::common
