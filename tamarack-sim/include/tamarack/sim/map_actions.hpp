#pragma once
// What monsters' steps and the world ask of the map actions and unit AI: running a map action,
// refreshing what a moved monster can see, the map actions' step and the offer of the client's
// input. They arrive with the map-action code; until then each succeeds and changes nothing
// (an input offer answers as when no map action waits).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// Marks map action `index` of the list active and runs it.
EngineResult<void> activate_map_action(EngineWorld& world, PendingCommands& actions, std::size_t index, EngineRng rng,
                                       std::uint32_t tick);

EngineResult<void> update_monster_visibility(EngineWorld& world, std::uint64_t monster);

// The map actions' runner over its state taken out of the world.
EngineResult<void> run_map_actions(PendingCommands& actions, EngineWorld& world, EngineRng rng, std::uint32_t tick);

// The map actions' step of a tick: nothing without map actions; otherwise their state is taken
// out of the world for the runner (a state stored meanwhile is dropped when it goes back), and
// every 32nd tick the monster grid is rebuilt for it first. The grid is left inactive.
EngineResult<void> run_map_actions_tick(EngineWorld& world, std::uint32_t tick, EngineRng rng);

// The client's input set: 128 flags and a word.
struct InputOffer {
  std::array<std::uint64_t, 2> flags{};
  std::uint16_t word = 0;
};

// Offers the input to a map action that waits for input; gives the runner's answer.
EngineResult<bool> run_input_map_action(PendingCommands& runner, const InputOffer& input, EngineWorld& world,
                                        EngineRng rng, std::uint32_t tick);

// Marks a team that lost its last player eliminated and deals with its marker units.
EngineResult<void> eliminate_team(EngineWorld& world, std::int16_t team, std::optional<EngineRng> rng);

}  // namespace tamarack::sim
