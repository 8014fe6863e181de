#pragma once
// The surround order of the unit AI: each monster of a group closes in on the nearest unit
// summary of another, unallied team, at the summary's edge, turned at most a sixth of a turn
// toward the side its own group spreads to.

#include <cstdint>
#include <span>

#include "tamarack/sim/engine_error.hpp"

namespace tamarack::sim {

struct EngineWorld;

// What the surround order is given as by the action that issues it.
struct SurroundCommand {
  std::uint64_t flags = 0;
  std::int32_t source = -2;
};

// The largest turn away from the enemy's direction toward the group's spread (a sixth of a turn).
inline constexpr std::int32_t kSurroundTurnLimit = 10922;

// Orders each listed monster alone (as the world's local player) to its point around the nearest
// enemy summary; a monster with no enemy, or alone at the group's point, gets no order. An empty
// list is a broken invariant; a group order's error is returned at once.
EngineResult<void> surround_group(const SurroundCommand& command, std::span<const std::uint64_t> monsters,
                                  EngineWorld& engine);

}  // namespace tamarack::sim
