#include "tamarack/sim/explosion_values.hpp"

#include "tamarack/common/invariant.hpp"

namespace tamarack::sim {

std::optional<ExplosionObjectValue> explosion_object_value(std::span<const SceneryObject> objects,
                                                           const std::map<std::uint32_t, std::uint32_t>& map,
                                                           std::uint64_t object) {
  if (object >= objects.size()) common::broken_invariant("explosion object index out of range");
  const SceneryObject& o = objects[object];
  const auto found = map.find(o.body.model_handle);
  if (found == map.end()) return std::nullopt;
  return ExplosionObjectValue{o.x, o.y, found->second};
}

}  // namespace tamarack::sim
