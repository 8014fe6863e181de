#include "tamarack/sim/spatial_grid.hpp"

#include "tamarack/common/invariant.hpp"

namespace tamarack::sim {

// The cell lists are completed by the spatial queries of the movement code; the step marks the
// grid active already, so code that asks whether it is active sees the step's answer.
void prepare_spatial_grid(EngineWorld& world) { world.spatial_grid.active = 1; }

void finish_spatial_grid(EngineWorld& world) noexcept { world.spatial_grid.active = 0; }

void set_monster_position(EngineWorld& world, std::uint64_t monster, std::int32_t x, std::int32_t y) {
  if (monster >= world.monsters.size()) common::broken_invariant("position of a monster past the list");
  Monster& m = world.monsters[monster];
  if ((x >> 9) != (m.x >> 9) || (y >> 9) != (m.y >> 9)) {
    // Every later serial of the world counts from this stamp, so it advances even before the
    // grid keeps cell lists.
    world.object_id_counter += kMoveStampStep;
    m.creation_stamp = world.object_id_counter;
  }
  m.x = x;
  m.y = y;
}

}  // namespace tamarack::sim
