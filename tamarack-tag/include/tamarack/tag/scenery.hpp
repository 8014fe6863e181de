#pragma once
// Scenery tags (`scen`): props the sprite loading places on a map, each naming a collection (through
// its `core` reference) and a sequence in it, and optionally an object tag.

#include <cstdint>
#include <optional>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/error.hpp"
#include "tamarack/common/fourcc.hpp"

namespace tamarack::tag {

struct SceneryTag {
  std::uint32_t header_word = 0;
  common::TagId core;                   // collection reference, as stored
  std::optional<common::TagId> object;  // `obje`, printable rule
  std::optional<common::TagId> reference_28;  // printable rule; absent in a tag under 32 bytes
  std::uint16_t sequence = 0xFFFF;            // 0xFFFF in a tag under 42 bytes
  std::uint16_t value_42 = 0xFFFF;            // 0xFFFF in a tag under 44 bytes
  std::vector<std::uint8_t> bytes;            // the whole tag

  friend bool operator==(const SceneryTag&, const SceneryTag&) = default;
};

// "Scenery tag data too short: expected >= 12 bytes, got {}".
common::CommonResult<SceneryTag> scenery_decode(common::Bytes bytes);

}  // namespace tamarack::tag
