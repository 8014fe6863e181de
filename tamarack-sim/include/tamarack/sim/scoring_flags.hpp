#pragma once
// The flags module's periodic scoring: once per tick it counts the sample and history periods and
// samples the scoring objects into the standings; after the game ends it makes the final results.

#include <cstdint>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

class SimTagSource;

// Completed by the combat code's flags module (samples every 15 ticks, the history roll, the
// final results); until then a tick's update changes nothing and draws nothing.
EngineResult<void> update_flag_state(EngineWorld& engine, std::uint32_t tick, std::uint32_t value,
                                     const SimTagSource& source);

// Completed by the same module: the sample of the scoring objects that feeds evaluate_standings.
void sample_flag_scores(EngineWorld& engine, GameStatistics& statistics, std::uint32_t tick,
                        const SimTagSource& source);

}  // namespace tamarack::sim
