#include "tamarack/common/utf8.hpp"

#include <cstdint>

namespace tamarack::common {
namespace {

// Length of the valid sequence at the front, 0 when the front byte starts no valid sequence;
// `consumed` is the maximal invalid subpart to skip otherwise (at least 1).
std::size_t valid_sequence(std::string_view s, char32_t& cp, std::size_t& consumed) noexcept {
  const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t b0 = b(0);
  consumed = 1;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t need;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= s.size()) return 0;
    const std::uint8_t bi = b(i);
    const std::uint8_t l = i == 1 ? lo : 0x80;
    const std::uint8_t h = i == 1 ? hi : 0xBF;
    if (bi < l || bi > h) return 0;
    cp = (cp << 6) | (bi & 0x3F);
    consumed = i + 1;
  }
  return need;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    char32_t cp;
    std::size_t consumed;
    const std::size_t n = valid_sequence(bytes, cp, consumed);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t cp;
    std::size_t consumed;
    const std::size_t n = valid_sequence(bytes, cp, consumed);
    if (n == 0) {
      append_utf8(out, 0xFFFD);
      bytes.remove_prefix(consumed);
    } else {
      out.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    }
  }
  return out;
}

std::optional<char32_t> next_code_point(std::string_view& text) noexcept {
  if (text.empty()) return std::nullopt;
  char32_t cp;
  std::size_t consumed;
  const std::size_t n = valid_sequence(text, cp, consumed);
  if (n == 0) {
    text.remove_prefix(1);
    return std::nullopt;
  }
  text.remove_prefix(n);
  return cp;
}

}  // namespace tamarack::common
