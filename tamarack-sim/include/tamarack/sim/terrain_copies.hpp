#pragma once
// The world's copies of the engine's terrain that drawing reads.

#include <cstdint>

#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// Once the engine marked its terrain changed (the mark is cleared): the world's terrain copy
// becomes the engine's, and each terrain-mesh record is rebuilt from the world with the engine's
// terrain words and stored heights over its cells.
void refresh_terrain_copies(SimWorld& world);

}  // namespace tamarack::sim
