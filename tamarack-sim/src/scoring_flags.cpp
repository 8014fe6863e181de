#include "tamarack/sim/scoring_flags.hpp"

namespace tamarack::sim {

EngineResult<void> update_flag_state(EngineWorld&, std::uint32_t, std::uint32_t, const SimTagSource&) { return {}; }

void sample_flag_scores(EngineWorld&, GameStatistics&, std::uint32_t, const SimTagSource&) {}

}  // namespace tamarack::sim
