#include "tamarack/sim/map_actions.hpp"

#include <utility>

#include "tamarack/sim/spatial_grid.hpp"

namespace tamarack::sim {

// Completed by the map-action runner.
EngineResult<void> activate_map_action(EngineWorld&, PendingCommands&, std::size_t, EngineRng, std::uint32_t) {
  return {};
}

// Completed by the unit AI's sight.
EngineResult<void> update_monster_visibility(EngineWorld&, std::uint64_t) { return {}; }

// Completed by the map-action runner.
EngineResult<void> run_map_actions(PendingCommands&, EngineWorld&, EngineRng, std::uint32_t) { return {}; }

EngineResult<void> run_map_actions_tick(EngineWorld& world, std::uint32_t tick, EngineRng rng) {
  if (!world.pending_commands) return {};
  PendingCommands actions = std::move(*world.pending_commands);
  world.pending_commands.reset();
  if ((tick & 31) == 0) rebuild_spatial_grid(world);
  EngineResult<void> result = run_map_actions(actions, world, rng, tick);
  finish_spatial_grid(world);
  world.pending_commands = std::move(actions);
  return result;
}

// Completed by the map-action runner: until then no map action waits for input, which answers
// as a world without map actions does.
EngineResult<bool> run_input_map_action(PendingCommands&, const InputOffer&, EngineWorld&, EngineRng, std::uint32_t) {
  return true;
}

// Completed by the map actions' end-of-team rules.
EngineResult<void> eliminate_team(EngineWorld&, std::int16_t, std::optional<EngineRng>) { return {}; }

}  // namespace tamarack::sim
