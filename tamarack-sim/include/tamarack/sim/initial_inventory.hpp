#pragma once
// The objects a monster starts with: a projectile group whose parts say how many objects of which
// projectiles it carries. Each object is made at the monster and picked up as in play, so that
// inventory, hand, charges and artifact switch come out as a pick-up sets them.

#include <cstdint>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

class EngineHost;

// Draw sites: the count of a part, and the reference of each object.
inline constexpr std::uint32_t kInitialInventoryCountSite = 174;
inline constexpr std::uint32_t kInitialInventoryChoiceSite = 177;

// Errors.
inline constexpr std::uint32_t kInitialInventoryGroupSite = 175;
inline constexpr std::uint32_t kInitialInventoryRecordSite = 176;
inline constexpr std::uint32_t kInitialInventoryHandSite = 374;

// Gives the monster the objects of the group. Errors 175, 176 and those of making and picking up
// the objects.
EngineResult<void> give_initial_inventory(EngineWorld& world, std::uint64_t monster, common::TagId group,
                                          EngineHost& host);

// Empties the hand after the objects were given, unless its exclusive artifact keeps it there.
// Error 374.
EngineResult<void> settle_initial_inventory(EngineWorld& world, std::uint64_t monster, EngineHost& host);

}  // namespace tamarack::sim
