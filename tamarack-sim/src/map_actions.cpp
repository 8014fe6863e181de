#include "tamarack/sim/map_actions.hpp"

namespace tamarack::sim {

// Completed by the map-action runner.
EngineResult<void> activate_map_action(EngineWorld&, PendingCommands&, std::size_t, EngineRng, std::uint32_t) {
  return {};
}

// Completed by the unit AI's sight.
EngineResult<void> update_monster_visibility(EngineWorld&, std::uint64_t) { return {}; }

// Completed by the map-action runner.
EngineResult<void> step_map_actions(EngineWorld&, std::uint32_t, EngineRng) { return {}; }

// Completed by the map-action runner: until then no map action waits for input, which answers
// as a world without map actions does.
EngineResult<bool> run_input_map_action(PendingCommands&, const InputOffer&, EngineWorld&, EngineRng, std::uint32_t) {
  return true;
}

// Completed by the map actions' end-of-team rules.
EngineResult<void> eliminate_team(EngineWorld&, std::int16_t, std::optional<EngineRng>) { return {}; }

}  // namespace tamarack::sim
