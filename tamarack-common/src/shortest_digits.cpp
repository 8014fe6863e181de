#include "tamarack/common/shortest_digits.hpp"

#include <array>
#include <charconv>
#include <string_view>

namespace tamarack::common {
namespace {

template <class T>
ShortestDigits digits_of(T value) {
  std::array<char, 48> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
  ShortestDigits out;
  if (text.starts_with('-')) {
    out.negative = true;
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  for (const char c : text.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  int exponent = 0;
  if (e != std::string_view::npos) {
    const std::string_view exponent_text = text.substr(e + 1);
    std::from_chars(exponent_text.data() + (exponent_text.starts_with('+') ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);
  }
  out.point = exponent + 1;
  return out;
}

}  // namespace

ShortestDigits shortest_digits(double value) { return digits_of(value); }
ShortestDigits shortest_digits(float value) { return digits_of(value); }

}  // namespace tamarack::common
