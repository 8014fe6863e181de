#pragma once
// The attack AI's per-monster record, and the questions the engine tick, the hooks and the step
// handlers ask the attack AI. The AI itself arrives with the combat code; until then each
// question gives its neutral answer (no target, no plan, no attack, nothing changed) and draws
// nothing.

#include <cstdint>
#include <optional>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/engagement.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/target_choice.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// The monster's record; the list is first grown with fresh records to cover the monster.
AttackAiState& attack_ai_state_mut(EngineWorld& world, std::uint64_t monster);
// The monster's record without growing the list: none past its end.
const AttackAiState* attack_ai_record(const EngineWorld& world, std::uint64_t monster) noexcept;

inline constexpr std::uint16_t kNoAttack = 0xFFFF;

// The tick's update of the monster's record (busy monsters count down); it may change the
// monster's definition.
EngineResult<void> tick_attack_ai_record(EngineWorld& world, std::uint64_t monster, bool busy, EngineRng rng);
// The step of an engaged walking monster; true asks for flags bit 5.
EngineResult<bool> attack_ai_engaged_step(EngineWorld& world, std::uint64_t monster, MovementModel& model);
// An attack index against the target, or kNoAttack.
EngineResult<std::uint16_t> choose_attack(EngineWorld& world, std::uint64_t monster, std::uint16_t search_kind,
                                          const MonsterActionState& state);
// Whether the attack was begun.
EngineResult<bool> begin_attack(EngineHookContext& context, MonsterActionState& state, std::uint16_t attack,
                                std::uint8_t flag);
EngineResult<void> end_attack(EngineWorld& world, std::uint64_t monster);
// The distance to the tracked target.
EngineResult<std::int32_t> follow_tracked_target(EngineWorld& world, std::uint64_t monster,
                                                 const MonsterActionState& state);
// The AI's value of its current target: callers tell negative, zero and positive apart.
EngineResult<std::int32_t> attack_target_value(EngineWorld& world, std::uint64_t monster,
                                               const MonsterActionState& state);
void release_attack_state(EngineWorld& world, std::uint64_t monster);
// Carries the monster's pending order out at once.
EngineResult<void> flush_pending_order(EngineWorld& world, std::uint64_t monster);
// The point to walk to instead of the target point.
EngineResult<PathPoint> approach_target(EngineWorld& world, std::uint64_t monster, PathPoint target);

}  // namespace tamarack::sim
