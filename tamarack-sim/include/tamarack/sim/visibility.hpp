#pragma once
// Units appearing from their markers and vanishing from the map, through fades and effects.

#include <cstdint>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// Fades the monster out through the effect code (none: a plain fade) over `ticks`, unless it is
// hidden. Before gameplay version 1718 "fade_object of gameplay {}" (133).
EngineResult<void> fade_out_monster(EngineWorld& world, std::uint64_t monster, common::TagId code,
                                    std::int32_t ticks, EngineRng rng);

}  // namespace tamarack::sim
