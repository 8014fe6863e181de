#include "tamarack/sim/movement_commands.hpp"

#include "tamarack/common/invariant.hpp"

namespace tamarack::sim {

// Completed by the command code.
EngineResult<void> command_monster_group(EngineWorld&, std::span<const std::uint64_t>, std::uint32_t,
                                         const GroupOrderTarget&, std::uint32_t, std::int32_t) {
  return {};
}

EngineResult<void> remove_monster(EngineWorld& engine, std::uint64_t monster, EngineRng, std::uint8_t) {
  if (monster >= engine.monsters.size()) common::broken_invariant("remove_monster: monster past the list");
  engine.monsters[monster].flags |= kMonsterRemoved;
  return {};
}

}  // namespace tamarack::sim
