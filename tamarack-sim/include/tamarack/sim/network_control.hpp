#pragma once
// The sync check a world queues for its peers; the network game's state and control commands
// live in net_game_state.hpp, which this header brings along for its callers.

#include "tamarack/sim/net_game_state.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// Appends to the local commands a kind-1 command carrying the random-state checkpoint, with
// tick 0 and player 0.
void queue_sync_check(SimWorld& world);

}  // namespace tamarack::sim
