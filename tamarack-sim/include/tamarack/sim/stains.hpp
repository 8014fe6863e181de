#pragma once
// Small world operations around explosions: a stain left on the map mesh, a unit bumping a ball,
// fire started at a flying object's cell, and the flag query of an object by its identifier.

#include <cstdint>
#include <optional>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

inline constexpr std::uint32_t kStainSite = 241;
inline constexpr std::uint32_t kBumpedBallSite = 73;

// One traced draw (241); the stain {collection, point, sequence, the new state >> 16} joins the
// world's stain list and a StainMesh event at `tick` its event list.
void add_mesh_stain(SimWorld& world, std::uint32_t tick, std::uint32_t collection, std::int16_t sequence,
                    const WorldPoint& point);

// The push of a ball by the unit at index `unit` standing at its monster's point, on the world
// put together around the engine code that asked for it: the first scenery object with that
// object id that is not gone (its class becomes 4), else the first item with it (its state
// becomes 4), is pushed with a type-4 definition, no source, amount 0 and `impulse`. Neither:
// "a bumped ball's object {} is neither scenery nor at rest" (73). A unit index past the monster
// list is a broken invariant.
EngineResult<void> push_bumped_ball(SimWorld& world, std::uint64_t unit, std::int16_t ball, std::int16_t impulse);

// Fire at the flying record's cell, its owner as the source; nothing while the fire switch is off.
EngineResult<void> start_fire_from_object(SimWorld& world, const ProjectileRecord& record);

// The first flying record that is not gone, item, or engine monster with that object id and key:
// (state byte << 9) | its flag word. None when nothing has them.
std::optional<std::uint32_t> object_flags_by_identifier(const SimWorld& world, std::int32_t object_id,
                                                        std::int16_t key) noexcept;

}  // namespace tamarack::sim
