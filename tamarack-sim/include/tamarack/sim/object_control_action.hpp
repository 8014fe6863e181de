#pragma once
// The `obco` action shows or hides the objects of one projectile type lying at rest, and the
// listing of the objects at rest it works on.

#include <vector>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/world_lookups.hpp"

namespace tamarack::sim {

struct EngineWorld;

// One object at rest: its list (kItemFromObject the stored objects, kItemFromList the active
// ones, kItemFromConverted the held ones), its position there, its object id and definition.
using ObjectAtRest = ItemBodyEntry;

inline constexpr std::size_t kObjectControlMaxObjects = 512;
inline constexpr std::uint32_t kObjectControlRandomSite = 311;
inline constexpr std::uint32_t kObjectControlShowsHeldSite = 309;

// The objects at rest of the three lists (stored ones not taken), sorted by object id as signed
// numbers. A stored one without a definition: "obco: scenery object {} of kind 4 has no
// projectile" (310).
EngineResult<std::vector<ObjectAtRest>> list_objects_at_rest(const EngineWorld& engine);

}  // namespace tamarack::sim
