#include "tamarack/sim/damage_reactions.hpp"

namespace tamarack::sim {

AnswerRule definition_answer_rule(const MonsterDefinition&) noexcept { return AnswerRule{}; }

std::int32_t monster_distance(const Monster&, const Monster&) noexcept { return 0; }

EngineResult<void> answer_attacker(EngineWorld&, std::uint64_t, std::uint64_t, bool, std::uint16_t, const AnswerRule&) {
  return {};
}

EngineResult<void> answer_attacker_second(EngineWorld&, std::uint64_t, std::uint64_t, bool, std::uint16_t, std::uint16_t,
                                          const AnswerRule&) {
  return {};
}

EngineResult<void> stop_attack_on_hit(EngineHookContext&, MovementModel*) { return {}; }

EngineResult<void> taunt_after_kill(EngineHookContext&, std::uint64_t) { return {}; }

void stun_monster(EngineWorld&, std::uint64_t, MovementModel*, std::int16_t, std::int32_t) {}

std::uint16_t give_fresh_monster_id(EngineWorld& world, std::uint64_t monster) { return world.monsters.at(monster).id; }

EngineResult<void> convert_monster(EngineHookContext&, MovementModel*, std::int16_t, bool) { return {}; }

}  // namespace tamarack::sim
