#pragma once
// The world's copies of the engine's terrain that drawing reads. They arrive with the movement
// code's media handling; until then the copies are left as they are.

#include <cstdint>

#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// Refreshes the world's terrain copies when the engine's terrain changed.
void refresh_terrain_copies(SimWorld& world);

}  // namespace tamarack::sim
