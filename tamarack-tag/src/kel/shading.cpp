// First-game shading tables and local-light tags.

#include "tamarack/tag/kel/shading.hpp"

#include <algorithm>

#include <fmt/core.h>

namespace tamarack::tag {

namespace {

constexpr std::size_t kColours = 256;
constexpr std::size_t kLightSize = 48;
constexpr std::size_t kLightWithTailSize = 60;

}  // namespace

ShadingTable decode_kel_shading_table(std::span<const Rgb16> palette, std::uint32_t levels) {
  ShadingTable table;
  table.levels = levels;
  if (levels == 0) return table;
  table.entries.assign(std::size_t{levels} * kColours, Rgb16{});
  const std::size_t colours = std::min(palette.size(), kColours);
  if (levels == 1) {
    std::copy_n(palette.begin(), colours, table.entries.begin());
    return table;
  }
  // 32-bit unsigned arithmetic, rounded to the nearest step.
  const std::uint32_t last = levels - 1;
  for (std::uint32_t level = 0; level < levels; ++level) {
    Rgb16* row = table.entries.data() + std::size_t{level} * kColours;
    for (std::size_t p = 0; p < colours; ++p) {
      for (std::size_t c = 0; c < 3; ++c) {
        const std::uint32_t v = (std::uint32_t{palette[p][c]} * level + last / 2) / last;
        row[p][c] = static_cast<std::uint16_t>(std::min<std::uint32_t>(v, 0xFFFF));
      }
    }
  }
  return table;
}

common::CommonResult<LocalLight> decode_local_light(common::Bytes bytes) {
  if (bytes.size() != kLightSize && bytes.size() != kLightWithTailSize) {
    return std::unexpected(common::CommonError::tag_parse(
        fmt::format("loli tag unexpected size: {} bytes (expected 48 or 60)", bytes.size())));
  }
  common::BeCursor in(bytes);
  LocalLight light;
  light.word_0 = in.u32();
  for (auto& w : light.words_4) w = in.u16();
  for (auto& w : light.words_20) w = in.u16();
  for (auto& w : light.words_36) w = in.u16();
  light.word_44 = in.u16();
  light.word_46 = in.u16();
  if (bytes.size() == kLightWithTailSize) light.tail = std::array<std::uint32_t, 3>{in.u32(), in.u32(), in.u32()};
  return light;
}

}  // namespace tamarack::tag
