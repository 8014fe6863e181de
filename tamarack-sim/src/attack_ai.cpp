#include "tamarack/sim/attack_ai.hpp"

#include "tamarack/sim/attack_orders.hpp"
#include "tamarack/sim/monster_attacks.hpp"

namespace tamarack::sim {

AttackAiState& attack_ai_state_mut(EngineWorld& world, std::uint64_t monster) {
  if (world.attack_ai_records.size() <= monster) world.attack_ai_records.resize(monster + 1);
  return world.attack_ai_records[monster];
}

const AttackAiState* attack_ai_record(const EngineWorld& world, std::uint64_t monster) noexcept {
  return monster < world.attack_ai_records.size() ? &world.attack_ai_records[monster] : nullptr;
}

// Each question below is completed by the attack AI of the combat code.

EngineResult<void> tick_attack_ai_record(EngineWorld&, std::uint64_t, bool, EngineRng) { return {}; }

EngineResult<std::optional<std::uint64_t>> attack_ai_pick_target(EngineWorld&, std::uint64_t, std::uint16_t,
                                                                  const AttackAiReference&) {
  return std::optional<std::uint64_t>{};
}

EngineResult<std::uint8_t> attack_ai_plan(EngineWorld&, std::uint64_t, std::uint64_t, std::uint16_t) {
  return std::uint8_t{0};
}

EngineResult<bool> attack_ai_engaged_step(EngineWorld&, std::uint64_t, MovementModel&) { return false; }

EngineResult<std::uint16_t> choose_attack(EngineWorld&, std::uint64_t, std::uint16_t, const MonsterActionState&) {
  return kNoAttack;
}

EngineResult<bool> begin_attack(EngineHookContext& context, MonsterActionState& state, std::uint16_t attack, std::uint8_t) {
  return execute_monster_attack(context, state, attack, AttackStep::Begin);
}

EngineResult<void> end_attack(EngineWorld&, std::uint64_t) { return {}; }

// Without a tracked target every distance test takes its far branch.
EngineResult<std::int32_t> follow_tracked_target(EngineWorld&, std::uint64_t, const MonsterActionState&) {
  return std::int32_t{0x7FFF};
}

EngineResult<std::int32_t> attack_target_value(EngineWorld&, std::uint64_t, const MonsterActionState&) {
  return std::int32_t{0};
}

void release_attack_state(EngineWorld&, std::uint64_t) {}

EngineResult<void> flush_pending_order(EngineWorld& world, std::uint64_t monster) {
  return take_pending_move(world, monster);
}

EngineResult<PathPoint> approach_target(EngineWorld&, std::uint64_t, PathPoint target) { return target; }

}  // namespace tamarack::sim
