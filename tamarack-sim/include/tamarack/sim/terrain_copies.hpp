#pragma once
// The world's copies of the engine's terrain that drawing reads, and the depth a monster stands
// at. Both arrive with the movement code's media handling; until then the copies are left as
// they are and a monster stands at the height it was given.

#include <cstdint>

#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// Refreshes the world's terrain copies when the engine's terrain changed.
void refresh_terrain_copies(SimWorld& world);

// The ground height at (x, y), or the media depth where the cell has media.
std::int32_t monster_media_depth(const EngineWorld& engine, std::uint64_t monster, std::int32_t x, std::int32_t y,
                                 std::int32_t height) noexcept;

}  // namespace tamarack::sim
