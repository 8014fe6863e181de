#pragma once
// `bina` dialog tag bytes for tests: the 12-byte header, 24-byte item records, then the text
// area (each item's text ended by a zero byte, unless an area is given).

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tamarack/testing/byte_builder.hpp"

namespace tamarack::testing {

struct BinaItemSpec {
  std::string_view type = "stat";
  std::int16_t id = 0;
  // top, left, bottom, right
  std::array<std::int16_t, 4> rect{};
  std::string_view text;
  std::uint16_t word_4 = 0;
  std::array<std::uint16_t, 4> words{};
};

inline std::vector<std::uint8_t> bina_tag(const std::vector<BinaItemSpec>& items, std::array<std::int16_t, 4> rect = {},
                                          std::uint16_t header_word = 0,
                                          std::optional<std::string_view> text_area = std::nullopt) {
  ByteBuilder tag;
  tag.u16(header_word).i16(static_cast<std::int16_t>(items.size()));
  for (auto v : rect) tag.i16(v);
  for (const auto& item : items) {
    tag.field(item.type, 4).u16(item.word_4).i16(item.id);
    for (auto w : item.words) tag.u16(w);
    for (auto v : item.rect) tag.i16(v);
  }
  if (text_area) {
    tag.text(*text_area);
  } else {
    for (const auto& item : items) tag.text(item.text).u8(0);
  }
  return std::move(tag).bytes();
}

}  // namespace tamarack::testing
