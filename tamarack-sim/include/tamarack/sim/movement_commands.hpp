#pragma once
// The removal of a monster from play.

#include <cstdint>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// Takes a monster out of play: ends its engagement and ambient group (events 13 and 15), marks
// it removed, clears its targets and lets every record that points at it go.
EngineResult<void> remove_monster(EngineWorld& engine, std::uint64_t monster, EngineRng rng, std::uint8_t event_slot);

}  // namespace tamarack::sim
