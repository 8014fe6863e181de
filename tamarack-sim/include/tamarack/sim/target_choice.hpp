#pragma once
// Whom a monster should attack: the monsters of a square of cells around a point, friends of
// its order group standing in for the targets they attack, each scored and the best kept. Also
// the grid query without the dead, and the distance to the monster's current threat. Nothing
// here draws random numbers or changes the world.

#include <cstdint>
#include <vector>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/world_parts.hpp"

namespace tamarack::sim {

struct EngineWorld;

// The point a monster is looked at from, filled by the callers from the monster or from its
// pending movement.
struct MotionPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int16_t lead = 0;  // ticks
  std::int16_t speed = 0;
  std::uint16_t facing = 0;
  std::uint16_t heading = 0;

  friend bool operator==(const MotionPoint&, const MotionPoint&) = default;
};

// Search modes.
inline constexpr std::uint32_t kTargetSearchAutomatic = 0;
inline constexpr std::uint32_t kTargetSearchAhead = 1;        // weighs candidates off the heading
inline constexpr std::uint32_t kTargetSearchNearCurrent = 2;  // another target near the current one
inline constexpr std::uint32_t kTargetSearchFriends = 3;      // only what friends attack

inline constexpr std::uint32_t kTargetModeTwoCode = 135;
// What distance_to_threat gives without a reference monster.
inline constexpr std::int32_t kNoThreatDistance = 512000;

// The chosen target's monster index, or -1. Mode 2 without a target: "sub_515180 mode 2 of {}
// without a target" (135).
EngineResult<std::int16_t> attack_ai_pick_target(const EngineWorld& world, std::uint64_t monster, std::uint32_t mode,
                                                 const MotionPoint& point);

// The monsters of the size × size cells from (x0, y0) in the grid query's order, without those
// whose dead marker is set; a negative size is 0.
std::vector<std::uint64_t> monsters_in_cells_alive(const EngineWorld& world, std::int32_t x0, std::int32_t y0,
                                                   std::int32_t size);
// The same written over `out`, using `scratch` for the query; warm, neither allocates.
void monsters_in_cells_alive(const EngineWorld& world, std::int32_t x0, std::int32_t y0, std::int32_t size,
                             SpatialGroupScratch& scratch, std::vector<std::uint64_t>& out);

// The distance from the point to the monster's target (with state flag 0x8) or to its threat,
// saturated at 0x7FFF; kNoThreatDistance when there is no such monster to measure to.
std::int32_t distance_to_threat(const EngineWorld& world, std::uint64_t monster, std::int32_t x, std::int32_t y);

}  // namespace tamarack::sim
