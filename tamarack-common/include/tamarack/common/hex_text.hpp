#pragma once
// Bytes written as two hexadecimal digits each (either case), read back.

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

namespace tamarack::common {

enum class HexError : std::uint8_t {
  OddLength,     // a digit is missing its pair
  InvalidDigit,  // a character that is not a hexadecimal digit
};

// An odd length is reported before any character is looked at.
std::expected<std::vector<std::uint8_t>, HexError> decode_hex(std::string_view text);

}  // namespace tamarack::common
