#pragma once
// The snapshot of an object, projectile or record from which the client's world view is drawn.

#include <cstdint>

#include "tamarack/sim/body.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

struct ObjectSnapshot {
  std::uint8_t kind = 0;
  BodyRecord body;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t height = 0;
  std::uint32_t flags = 0;
  std::int16_t value = 0;
  std::uint32_t extra = 0;
  std::int32_t sort_key = -1;  // the snapshot lists' builders sort by it

  friend bool operator==(const ObjectSnapshot&, const ObjectSnapshot&) = default;
};

// Completed by the world view's snapshot code (coordinates through the view grid); until then the
// values pass through unchanged with sort key -1.
ObjectSnapshot object_snapshot(std::uint8_t kind, const BodyRecord& body, std::int32_t x, std::int32_t y,
                               std::int32_t height, std::uint32_t flags, std::int16_t value, std::uint32_t extra);
ObjectSnapshot projectile_snapshot(const ProjectileRecord& projectile);

}  // namespace tamarack::sim
