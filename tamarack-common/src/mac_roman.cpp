#include "tamarack/common/mac_roman.hpp"

#include <array>

#include "tamarack/common/unicode_space.hpp"
#include "tamarack/common/utf8.hpp"

namespace tamarack::common {
namespace {

// Apple's Mac OS Roman upper half, the version with the euro sign at 0xDB.
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

}  // namespace

char32_t mac_roman_code_point(std::uint8_t byte) noexcept {
  return byte < 0x80 ? char32_t{byte} : char32_t{kUpperHalf[byte - 0x80]};
}

std::string mac_roman_decode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      append_utf8(out, kUpperHalf[b - 0x80]);
    }
  }
  return out;
}

std::string mac_roman_decode(std::string_view bytes) {
  return mac_roman_decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string mac_roman_decode_cstr(std::span<const std::uint8_t> bytes) {
  std::size_t n = 0;
  while (n < bytes.size() && bytes[n] != 0) ++n;
  return mac_roman_decode(bytes.first(n));
}

std::string mac_roman_field(std::span<const std::uint8_t> bytes, std::size_t field_length) {
  return mac_roman_decode_cstr(bytes.first(std::min(field_length, bytes.size())));
}

std::string mac_roman_field_to_string(std::span<const std::uint8_t> bytes, std::size_t field_length) {
  return std::string(trim_unicode_white_space(mac_roman_field(bytes, field_length)));
}

std::vector<std::uint8_t> mac_roman_encode(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto cp = next_code_point(text);
    if (!cp) {
      out.push_back('?');
    } else if (*cp < 0x80) {
      out.push_back(static_cast<std::uint8_t>(*cp));
    } else {
      std::uint8_t byte = '?';
      for (std::size_t i = 0; i < kUpperHalf.size(); ++i) {
        if (kUpperHalf[i] == *cp) {
          byte = static_cast<std::uint8_t>(0x80 + i);
          break;
        }
      }
      out.push_back(byte);
    }
  }
  return out;
}

std::span<const std::uint8_t> mac_roman_trim(std::span<const std::uint8_t> bytes) {
  const auto is_space = [](std::uint8_t b) { return b == 0x20 || (b >= 0x09 && b <= 0x0D); };
  std::size_t begin = 0;
  std::size_t end = bytes.size();
  while (begin < end && is_space(bytes[begin])) ++begin;
  while (end > begin && is_space(bytes[end - 1])) --end;
  return bytes.subspan(begin, end - begin);
}

}  // namespace tamarack::common
