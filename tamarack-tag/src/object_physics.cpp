#include "tamarack/tag/object_physics.hpp"

#include <fmt/core.h>

namespace tamarack::tag {

common::CommonResult<ObjectPhysics> object_physics_decode(common::Bytes bytes) {
  if (bytes.size() < 8) {
    return std::unexpected(
        common::CommonError::tag_parse(fmt::format("obje too short for physics: {} bytes", bytes.size())));
  }
  static constexpr std::array<std::uint64_t, 10> kValueOffsets = {16, 18, 20, 22, 24, 26, 28, 30, 32, 48};
  ObjectPhysics physics;
  for (std::size_t i = 0; i < physics.head.size(); ++i) physics.head[i] = common::be_or_zero<std::uint16_t>(bytes, 2 * i);
  for (std::size_t i = 0; i < kValueOffsets.size(); ++i) {
    physics.values[i] = common::be_or_zero<std::uint16_t>(bytes, kValueOffsets[i]);
  }
  return physics;
}

}  // namespace tamarack::tag
