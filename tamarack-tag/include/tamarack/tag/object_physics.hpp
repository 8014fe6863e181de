#pragma once
// The physics values of an object tag (`obje`), which the base game's simulation reads when it
// loads objects; the tag's other fields are decoded by object_tag_decode (unit.hpp).

#include <array>
#include <cstdint>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/error.hpp"

namespace tamarack::tag {

struct ObjectPhysics {
  std::array<std::uint16_t, 4> head{};  // offsets 0, 2, 4, 6
  // Offsets 16, 18, ..., 32 and 48; 0 where the tag ends before them.
  std::array<std::uint16_t, 10> values{};

  friend bool operator==(const ObjectPhysics&, const ObjectPhysics&) = default;
};

// "obje too short for physics: {} bytes" below 8 bytes.
common::CommonResult<ObjectPhysics> object_physics_decode(common::Bytes bytes);

}  // namespace tamarack::tag
