#pragma once
// The game's statistics as other parts feed them. Recording arrives with the statistics code;
// until then a recorded statistic leaves the world unchanged.

#include <cstdint>

#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

inline constexpr std::uint16_t kNoSourceRow = 0xFFFF;

struct MonsterStatistic {
  std::uint16_t source_row = kNoSourceRow;
  std::uint64_t monster = 0;
  std::int16_t value = 0;
  std::uint8_t killed = 0;
  std::uint32_t hit_flags = 0;
  std::uint32_t no_team_credit = 0;
  std::uint8_t credit_attacker = 0;
};

void record_monster_statistic(EngineWorld& engine, const MonsterStatistic& statistic);

}  // namespace tamarack::sim
