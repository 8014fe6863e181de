#include "tamarack/common/fourcc.hpp"

#include "tamarack/common/utf8.hpp"

namespace tamarack::common {

std::string_view fourcc_str(const FourCC& code) noexcept {
  const std::string_view text(reinterpret_cast<const char*>(code.bytes().data()), 4);
  return is_valid_utf8(text) ? text : std::string_view("????");
}

void fourcc_display(const FourCC& code, std::string& sink) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::uint8_t b : code.bytes()) {
    if (b >= 0x20 && b <= 0x7E) {
      sink.push_back(static_cast<char>(b));
    } else {
      sink += "\\x";
      sink.push_back(kHex[b >> 4]);
      sink.push_back(kHex[b & 0xF]);
    }
  }
}

std::string fourcc_display(const FourCC& code) {
  std::string out;
  out.reserve(16);
  fourcc_display(code, out);
  return out;
}

std::string fourcc_debug(const FourCC& code) {
  std::string out = "FourCC('";
  fourcc_display(code, out);
  out += "')";
  return out;
}

}  // namespace tamarack::common
