#pragma once
// The command code's group order that the world's hand-over calls, and the removal of a monster
// from the map. They arrive with the command and movement code.

#include <cstdint>
#include <span>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/monster_header.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// What a group is ordered to: a point (kind 1) or another target.
struct GroupOrderTarget {
  std::uint8_t kind = 0;
  PathPoint point;
  std::uint32_t target = 0;
};

// Orders the resolved monsters of a group (the point form goes through the combat code's point
// order).
EngineResult<void> command_monster_group(EngineWorld& engine, std::span<const std::uint64_t> monsters,
                                         std::uint32_t context, const GroupOrderTarget& target, std::uint32_t option,
                                         std::int32_t value);

// Takes a monster off the map. The movement code completes it; until then the monster is only
// marked removed.
EngineResult<void> remove_monster(EngineWorld& engine, std::uint64_t monster, EngineRng rng, std::uint8_t mode);

}  // namespace tamarack::sim
