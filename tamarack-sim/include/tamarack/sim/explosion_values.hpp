#pragma once
// What an explosion reads of a scenery object it reaches: the object's position and a value the
// explosion's map keeps for the object's model handle.

#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

struct ExplosionObjectValue {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t value = 0;

  friend bool operator==(const ExplosionObjectValue&, const ExplosionObjectValue&) = default;
};

// Present when the map holds the object's model handle. The value is the map entry as it stands;
// the explosion code completes how it is derived. An index outside the list is a broken
// invariant.
std::optional<ExplosionObjectValue> explosion_object_value(std::span<const SceneryObject> objects,
                                                           const std::map<std::uint32_t, std::uint32_t>& map,
                                                           std::uint64_t object);

}  // namespace tamarack::sim
