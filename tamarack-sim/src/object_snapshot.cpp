#include "tamarack/sim/object_snapshot.hpp"

namespace tamarack::sim {

ObjectSnapshot object_snapshot(std::uint8_t kind, const BodyRecord& body, std::int32_t x, std::int32_t y,
                               std::int32_t height, std::uint32_t flags, std::int16_t value, std::uint32_t extra) {
  return ObjectSnapshot{kind, body, x, y, height, flags, value, extra, -1};
}

ObjectSnapshot projectile_snapshot(const ProjectileRecord& projectile) {
  return object_snapshot(projectile.body.kind, projectile.body, projectile.x, projectile.y, projectile.body.height, 0,
                         0, 0);
}

}  // namespace tamarack::sim
