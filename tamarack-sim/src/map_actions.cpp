#include "tamarack/sim/map_actions.hpp"

namespace tamarack::sim {

// Completed by the map-action runner.
EngineResult<void> activate_map_action(EngineWorld&, PendingCommands&, std::size_t, EngineRng, std::uint32_t) {
  return {};
}

// Completed by the unit AI's sight.
EngineResult<void> update_monster_visibility(EngineWorld&, std::uint64_t) { return {}; }

}  // namespace tamarack::sim
