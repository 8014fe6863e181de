#pragma once
// String-list tag bytes for tests: the offset-table form, with 2- or 4-byte entries.

#include <cstdint>
#include <string_view>
#include <vector>

#include "tamarack/testing/byte_builder.hpp"

namespace tamarack::testing {

// A count, one offset per string, then the strings back to back (no terminators unless the
// strings hold them).
inline std::vector<std::uint8_t> string_list_tag(const std::vector<std::string_view>& strings, int width = 2) {
  ByteBuilder tag;
  const auto put = [&](std::uint64_t value) {
    if (width == 2) {
      tag.u16(static_cast<std::uint16_t>(value));
    } else {
      tag.u32(static_cast<std::uint32_t>(value));
    }
  };
  put(strings.size());
  std::uint64_t offset = static_cast<std::uint64_t>(width) * (strings.size() + 1);
  for (auto s : strings) {
    put(offset);
    offset += s.size();
  }
  for (auto s : strings) tag.text(s);
  return std::move(tag).bytes();
}

}  // namespace tamarack::testing
