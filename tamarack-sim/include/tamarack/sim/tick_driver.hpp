#pragma once
// The one entry through which the client advances a base-game world by one tick: a gate decides
// whether the world may advance (its held error, the end of the game, the pause and, in a
// networked world, the control commands due); a tick that runs is the preparation and then the
// world update. A halted world is returned as it stands.

#include "tamarack/sim/tick_services.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_update.hpp"

namespace tamarack::sim {

// Whether the gate lets the world advance; it consumes the networked world's due control
// commands even when it then halts.
bool world_may_advance(SimWorld& world);

TickResult advance_world_tick(SimWorld& world, const TickServices& services = default_tick_services());

}  // namespace tamarack::sim
