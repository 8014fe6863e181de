#include "tamarack/sim/engine_seams.hpp"

#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/monster_queries.hpp"

namespace tamarack::sim {

// Completed by the colour code.
EngineResult<void> refresh_colour_owner(EngineWorld&, std::int16_t, common::TagId, const EngineTagTable&, EngineRng) {
  return {};
}

}  // namespace tamarack::sim
