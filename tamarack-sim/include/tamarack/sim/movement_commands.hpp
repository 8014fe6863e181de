#pragma once
// The command code's group order that the world's hand-over calls. It arrives with the command
// code; until then it succeeds and changes nothing.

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

}  // namespace tamarack::sim
