#include "tamarack/sim/monster_commands.hpp"

namespace tamarack::sim {

EngineResult<void> command_monster_general(EngineWorld&, std::span<const std::uint64_t>, std::uint16_t,
                                           std::int32_t, std::int16_t, EngineRng, std::int32_t) {
  return {};
}
EngineResult<void> set_monster_stance(EngineWorld&, std::span<const std::uint64_t>, bool, bool, bool) { return {}; }
void scatter_monsters(EngineWorld&, std::span<const std::uint64_t>, std::int32_t) {}
EngineResult<void> retreat_monsters(EngineWorld&, std::span<const std::uint64_t>, std::int32_t) { return {}; }
EngineResult<void> taunt_monster(EngineWorld&, std::uint64_t, EngineRng, std::int32_t) { return {}; }
EngineResult<void> celebrate_monster(EngineWorld&, std::uint64_t, EngineRng, std::int32_t) { return {}; }
EngineResult<void> start_carry_action(EngineWorld&, std::uint64_t, EngineRng, std::int32_t) { return {}; }
EngineResult<void> command_monster_target(EngineWorld&, std::span<const std::uint64_t>, std::uint16_t,
                                          const MonsterTarget&, std::int32_t, std::int16_t) {
  return {};
}
void set_monster_target(EngineWorld&, std::uint64_t, std::uint16_t, const MonsterTarget&) {}
void rotate_monsters(SimWorld&, std::span<const std::uint64_t>, PathPoint, std::uint16_t, std::uint16_t) {}
void apply_alliance_command(EngineWorld&, std::int16_t, std::int16_t, bool) {}

}  // namespace tamarack::sim
