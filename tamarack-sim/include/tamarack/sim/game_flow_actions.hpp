#pragma once
// The map actions that steer the course of the game (`endg`, `end2`, `plan`, `plyc`, `pick`,
// `gene`; their handlers are declared with the others in map_action_handlers.hpp) and what they
// share.
//
// The engine-world words they use: the end-game team word is `winner` (the team that celebrates,
// -1 none), the end-game result word `end_result_word`, the game phase word `game_state` (0 the
// planning limit of a two-limit game, 4 ending, 5 result recorded), the elapsed game time the
// current tick, the flag word `world_flags` (bit 0x4 suspends the end), and the 16-bit value reset
// before the end `outcome_guard` (non-zero, it would drop the winner from the recorded result).

#include <cstddef>
#include <cstdint>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/monster.hpp"  // kMonsterNoCelebration, set by `noce`

namespace tamarack::sim {

// `pick` naming an object that a fade record holds.
inline constexpr std::uint32_t kPickFadeObjectCode = 345;

// World flag word bit that holds the end back (`end2` with `susp`).
inline constexpr std::uint32_t kEndSuspended = 0x4;

// The most subjects and objects the game-flow actions read, and the size of one command chunk.
inline constexpr std::size_t kGameFlowSubjectLimit = 400;
inline constexpr std::size_t kPickObjectLimit = 20;
inline constexpr std::size_t kGeneralCommandChunk = 126;

// The test of `value` by the kind-5 parameters `equal`, `below` and `above` (each its first value;
// an absent one imposes nothing).
bool comparison_triple_holds(const MapActions& actions, std::size_t index, common::FourCC equal,
                             common::FourCC below, common::FourCC above, std::int32_t value);

}  // namespace tamarack::sim
