#pragma once
// The monster grid as the engine step uses it, and the one way engine code moves a monster.

#include <cstdint>

#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

inline constexpr std::uint64_t kMoveStampStep = 0x10000;

// Rebuilds the grid from the monsters for the step and marks it active.
void prepare_spatial_grid(EngineWorld& world);
// Marks the grid inactive at the end of the step.
void finish_spatial_grid(EngineWorld& world) noexcept;

// Moves the monster to (x, y). When its 512-unit cell changes, the world's stamp counter advances
// by 0x10000 and the monster takes the new value as its move stamp (kept in its creation stamp).
void set_monster_position(EngineWorld& world, std::uint64_t monster, std::int32_t x, std::int32_t y);

}  // namespace tamarack::sim
