#pragma once
// The network game's queued control records, applied when their scheduled tick has come.

#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// Completed by the network game's control records (an end-of-game record stores its code in the
// outcome guard word); applies nothing until then.
void apply_pending_controls(SimWorld& world);

}  // namespace tamarack::sim
