#pragma once
// Monsters placed by hand for the attack-AI tests: ids from 1 in list order, and targets given
// as the attack AI records them.

#include <cstdint>

#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim::fixtures {

inline std::uint64_t place_monster(EngineWorld& engine, std::int32_t x, std::int32_t y, std::int16_t team,
                                   std::uint64_t definition, std::uint32_t flags = 0, std::uint32_t flags2 = 0) {
  Monster m;
  m.id = static_cast<std::uint16_t>(engine.monsters.size() + 1);
  m.x = x;
  m.y = y;
  m.team = team;
  m.definition_index = definition;
  m.flags = flags;
  m.flags2 = flags2;
  engine.monsters.push_back(m);
  return engine.monsters.size() - 1;
}

// The monster has a target (state flag 0x8) and its record names it.
inline void give_target(EngineWorld& engine, std::uint64_t monster, std::int16_t target) {
  engine.monsters[monster].flags |= 0x8;
  attack_ai_state_mut(engine, monster).target = target;
}

}  // namespace tamarack::sim::fixtures
