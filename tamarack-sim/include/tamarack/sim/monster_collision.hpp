#pragma once
// The movement code's steps a walking monster goes through: the terrain under it, its collision
// step and the move it makes, turning toward a point, a fresh motion for a new path and the
// slowed flag. They arrive with the movement code; until then nothing collides, nothing moves
// and the terrain gives no type.

#include <cstdint>
#include <optional>
#include <span>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/passability.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// The collision word of the monster's step (bit 5: crushed).
EngineResult<std::uint32_t> collide_monster_step(EngineWorld& world, std::uint64_t monster, MonsterActionState& state,
                                                 const Terrain* terrain);
// Applies the step; 1 when the monster came to rest after a fall.
EngineResult<std::uint32_t> collide_apply_move(EngineWorld& world, std::uint64_t monster, MonsterActionState& state,
                                               std::uint32_t collision, EngineRng rng, PendingCommands* pending);
EngineResult<void> collide_settle(EngineWorld& world, std::uint64_t monster, MonsterActionState& state, EngineRng rng);

void face_point(EngineWorld& world, std::uint64_t monster, std::uint8_t flag, WorldPoint point);
EngineResult<void> reset_monster_motion(EngineWorld& world, std::uint64_t monster, std::span<const PathPoint> points,
                                        std::uint16_t flags);
void update_slowed_flag(EngineWorld& world, std::uint64_t monster, std::int32_t distance);

}  // namespace tamarack::sim
