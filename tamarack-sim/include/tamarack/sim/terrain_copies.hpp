#pragma once
// The world's copies of the engine's terrain that drawing reads, and the depth a monster stands
// at. The depth arrives with the movement code's media handling; until then a monster stands at
// the height it was given.

#include <cstdint>

#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// Once the engine marked its terrain changed (the mark is cleared): the world's terrain copy
// becomes the engine's, and each terrain-mesh record is rebuilt from the world with the engine's
// terrain words and stored heights over its cells.
void refresh_terrain_copies(SimWorld& world);

// The ground height at (x, y), or the media depth where the cell has media.
std::int32_t monster_media_depth(const EngineWorld& engine, std::uint64_t monster, std::int32_t x, std::int32_t y,
                                 std::int32_t height) noexcept;

}  // namespace tamarack::sim
