#pragma once
// What monsters' steps ask of the map actions and unit AI: running a map action and refreshing
// what a moved monster can see. They arrive with the map-action code; until then both succeed
// and change nothing.

#include <cstddef>
#include <cstdint>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// Marks map action `index` of the list active and runs it.
EngineResult<void> activate_map_action(EngineWorld& world, PendingCommands& actions, std::size_t index, EngineRng rng,
                                       std::uint32_t tick);

EngineResult<void> update_monster_visibility(EngineWorld& world, std::uint64_t monster);

}  // namespace tamarack::sim
