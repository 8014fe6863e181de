#pragma once
// The lead action (`lead`): a leader walks a route while a group follows. It advances only while
// the followers keep within a distance band, waits or turns back for them otherwise, flees from
// nearby enemies and calls for help through action lists; it ends when the leader died, the
// target is gone or the route is done. Its memory is kept in "#" parameters on the action.

#include <cstddef>
#include <cstdint>

#include "tamarack/sim/monster_header.hpp"

namespace tamarack::sim {

inline constexpr std::size_t kLeadMaxFollowers = 400;
inline constexpr std::size_t kLeadMaxRoutePoints = 16;
inline constexpr std::size_t kLeadMaxWaypoints = 15;
inline constexpr std::int32_t kLeadDefaultReach = 1024;
inline constexpr std::int32_t kLeadDefaultFleeBelow = 3072;
inline constexpr std::int32_t kLeadDefaultFleeDistance = 1024;
// Draw sites of the flee and beck call delays.
inline constexpr std::uint32_t kLeadFleeDelaySite = 197;
inline constexpr std::uint32_t kLeadBeckDelaySite = 196;
// Error codes.
inline constexpr std::uint32_t kLeadFadeObjectCode = 198;
inline constexpr std::uint32_t kLeadRouteIndexCode = 199;
inline constexpr std::uint32_t kLeadStateCode = 200;

// The point at `distance` from `from` toward `to` (away from it for a negative distance), with the
// length of to - from rounded to the nearest whole number; `to` itself for a length of 0.
PathPoint point_toward(PathPoint from, std::int32_t distance, PathPoint to) noexcept;

}  // namespace tamarack::sim
