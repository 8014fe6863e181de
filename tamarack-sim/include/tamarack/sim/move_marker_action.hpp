#pragma once
// The move-marker action (`moma`): moves things on the map at once, without walking: unit
// markers onto the largest unit summary of a team, a group of units onto a point (keeping their
// shape), or units onto the places of other units (taking over their pose). Also the two
// placements it uses and its free-cell search.

#include <cstdint>

#include "tamarack/sim/engine_error.hpp"

namespace tamarack::sim {

struct EngineWorld;

inline constexpr std::int32_t kMoveMarkerContactVersion = 1831;
inline constexpr std::int32_t kMoveMarkerViewByteVersion = 1721;
// The rings the free-cell search walks; a cell found in the last one does not count.
inline constexpr std::int32_t kFreeCellRings = 20;

// Moves the monster by (dx, dy): new move stamp, ground height at the new place, the spatial grid
// marked stale; from gameplay 1831 also its terrain-contact byte (and its movement record's).
void translate_monster(EngineWorld& world, std::uint64_t monster, std::int32_t dx, std::int32_t dy);

// Puts the monster exactly where `model` stands, with the model's pose and animation state, and
// hands it the model's engine values from the attack-AI record.
void place_monster_as(EngineWorld& world, std::uint64_t monster, std::uint64_t model);

// Whether the cell (clamped into the terrain grid) is taken by a model or holds a solid thing.
EngineResult<bool> cell_is_blocked(const EngineWorld& world, std::int32_t cx, std::int32_t cy);

struct FreeCell {
  bool found = false;
  std::int32_t x = 0;  // the cell's centre
  std::int32_t y = 0;

  friend bool operator==(const FreeCell&, const FreeCell&) = default;
};
// The first free cell in rings around the point's cell; one in the last ring gives found false
// with its centre.
EngineResult<FreeCell> find_free_cell_near(const EngineWorld& world, std::int32_t x, std::int32_t y);

}  // namespace tamarack::sim
