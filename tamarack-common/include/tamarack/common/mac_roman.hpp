#pragma once
// Mac OS Roman byte strings (the games' names and texts) to and from UTF-8.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamarack::common {

// One character per byte; bytes of 0x80 and above through the Mac OS Roman table (0xDB is the
// euro sign). Zero bytes become U+0000. Never fails.
std::string mac_roman_decode(std::span<const std::uint8_t> bytes);
std::string mac_roman_decode(std::string_view bytes);
// The bytes before the first zero byte, decoded.
std::string mac_roman_decode_cstr(std::span<const std::uint8_t> bytes);
// A fixed-length name field: at most `field_length` bytes, up to the first zero byte within
// them, decoded; no trimming.
std::string mac_roman_field(std::span<const std::uint8_t> bytes, std::size_t field_length);
// mac_roman_field without Unicode white space at either end: a name field as people see it.
std::string mac_roman_field_to_string(std::span<const std::uint8_t> bytes, std::size_t field_length);

// One byte per character: ASCII as itself, table characters as 0x80 + index, anything else
// (including invalid UTF-8) as '?'.
std::vector<std::uint8_t> mac_roman_encode(std::string_view text);

// The sub-range without leading and trailing ASCII white space (0x09-0x0D, 0x20); bytes of 0x80
// and above are never trimmed.
std::span<const std::uint8_t> mac_roman_trim(std::span<const std::uint8_t> bytes);

// The Unicode code point of a Mac OS Roman byte.
char32_t mac_roman_code_point(std::uint8_t byte) noexcept;

}  // namespace tamarack::common
