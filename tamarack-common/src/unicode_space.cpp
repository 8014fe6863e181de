#include "tamarack/common/unicode_space.hpp"

#include "tamarack/common/utf8.hpp"

namespace tamarack::common {

bool is_unicode_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) noexcept {
  // From the front: drop code points while they are white space.
  for (;;) {
    std::string_view rest = text;
    const auto c = next_code_point(rest);
    if (!c || !is_unicode_white_space(*c)) break;
    text = rest;
  }
  // From the back: the last code point starts at most three continuation bytes before the end.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::string_view last = text.substr(start);
    const auto c = next_code_point(last);
    if (!c || !last.empty() || !is_unicode_white_space(*c)) break;
    text = text.substr(0, start);
  }
  return text;
}

}  // namespace tamarack::common
