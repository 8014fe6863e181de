#pragma once
// The engine's own part of a tick: a periodic pass that visits each monster once every 64 ticks
// (the winners' celebration, path planning for walkers, the attack AI), then every live monster
// in index order moved by its motion mode, with the random draws of each monster counted. Also
// the loading of a collection's sequence table, which the tick reads for every monster.

#include <cstdint>
#include <optional>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/path_planning.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

class SimTagSource;

// Monsters in this many groups take turns in the periodic pass.
inline constexpr std::uint32_t kPeriodicGroups = 64;
// Motion modes whose movement-model countdown runs down (1 to 6, 9, 11 to 15).
inline constexpr std::uint32_t kBusyModes = 0x1FA7E;

// One tick of the engine: see the module comment. The tick state is handed to the walking
// modes only; the host is handed on unread. The first error ends the tick (a monster's error
// after its movement model is back in its slot and its draws are counted).
EngineResult<void> engine_tick(EngineWorld& world, EngineRng rng, TickState* tick_state, std::uint32_t tick,
                               WorldTickHost* host);

// The monsters of index tick mod 64, +64, +128 ...: the per-tick mark cleared; celebration of
// the winning side (draw 52); path planning for walkers; the attack AI. Errors 53, 116, 472 and
// those of the steps called end the pass.
EngineResult<void> periodic_monster_pass(EngineWorld& world, std::uint32_t tick, EngineRng rng, WorldTickHost* host);

// The request a monster's path is planned from; "more monsters than path records (new_datum can
// fail)" (338) in a world of more than 400 monsters.
EngineResult<PathRequest> build_path_request(const EngineWorld& world, std::uint64_t monster,
                                             const MovementModel* model);

// Counts the monster's reserve toward the maximum of its 'mons' word at 532 by the change at 534.
void tick_monster_reserve(EngineWorld& world, std::uint64_t monster);

// The attack AI's turn in the periodic pass: a target picked from the model's (or the monster's)
// point, then an attack planned on it at depth 10.
EngineResult<void> run_monster_attack_ai(EngineWorld& world, std::uint64_t monster, const MovementModel* model);

// Loads a collection's sequence table (and its frame lists, when they decode) into the world
// once. Errors: "collection {} missing" (72), "collection {}: {}" (71).
EngineResult<void> load_model_sequences(EngineWorld& world, const SimTagSource& source, common::TagId collection);

}  // namespace tamarack::sim
