#pragma once
// The first game's shading table (a map palette darkened in equal steps, level 0 black and the
// last level the palette itself) and the local-light tag (`loli`) the third game's scenes read.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/error.hpp"
#include "tamarack/tag/collection.hpp"

namespace tamarack::tag {

struct ShadingTable {
  std::vector<Rgb16> entries;  // levels x 256: palette index p at level l is entry l x 256 + p
  std::uint32_t levels = 0;
};

// The callers pass 256 levels and the map's palette (up to 256 colours; indices past it stay
// black).
ShadingTable decode_kel_shading_table(std::span<const Rgb16> palette, std::uint32_t levels);

// Values are named by their offsets where nothing gives them a meaning.
struct LocalLight {
  std::optional<std::array<std::uint32_t, 3>> tail;  // bytes 48-59 of the 60-byte form
  std::uint32_t word_0 = 0;
  // Value 3 is the radius in 1/512 map units; values 4 to 6 red, green and blue (65535 full).
  std::array<std::uint16_t, 8> words_4{};
  std::array<std::uint16_t, 8> words_20{};
  std::array<std::uint16_t, 4> words_36{};
  std::uint16_t word_44 = 0;
  std::uint16_t word_46 = 0;

  friend bool operator==(const LocalLight&, const LocalLight&) = default;
};

// "loli tag unexpected size: {} bytes (expected 48 or 60)" for any other length.
common::CommonResult<LocalLight> decode_local_light(common::Bytes bytes);

}  // namespace tamarack::tag
