#pragma once
// The third game's sprites (`spri`): layered, animated billboards. A tag holds layers, animation
// headers and each animation's keyframes as four parallel arrays.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/error.hpp"
#include "tamarack/common/fourcc.hpp"

namespace tamarack::tag {

// `value_100` and `value_104` are named by their offsets: nothing gives them a meaning.
struct SpriteLayer {
  std::array<std::uint32_t, 16> values{};  // layer bytes 0-63
  std::uint32_t value_100 = 0;
  std::uint32_t value_104 = 0;
  std::optional<common::TagId> reference;  // layer bytes 96-99

  friend bool operator==(const SpriteLayer&, const SpriteLayer&) = default;
};

// `value_4` and `value_8` are named by their offsets: nothing gives them a meaning.
struct SpriteAnimation {
  // Each array holds keyframe_count entries.
  std::vector<std::uint32_t> keyframes_1;
  std::vector<std::uint32_t> keyframes_2;
  std::vector<std::array<std::uint32_t, 4>> keyframes_3;
  std::vector<std::uint32_t> keyframes_4;
  std::uint32_t keyframe_count = 0;
  std::uint32_t value_4 = 0;
  std::uint32_t value_8 = 0;

  friend bool operator==(const SpriteAnimation&, const SpriteAnimation&) = default;
};

struct SpriteTag {
  std::vector<SpriteLayer> layers;
  std::vector<SpriteAnimation> animations;
  std::uint32_t value = 0;  // tag bytes 8-11

  friend bool operator==(const SpriteTag&, const SpriteTag&) = default;
};

common::CommonResult<SpriteTag> sprite_tag_decode(std::span<const std::uint8_t> bytes);

}  // namespace tamarack::tag
