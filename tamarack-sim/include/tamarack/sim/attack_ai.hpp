#pragma once
// The attack AI's per-monster record, and the questions the engine tick, the hooks and the step
// handlers ask the attack AI. The AI itself arrives with the combat code; until then each
// question gives its neutral answer (no target, no plan, no attack, nothing changed) and draws
// nothing.

#include <cstdint>
#include <optional>

#include "tamarack/sim/attack_choice.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/engagement.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/target_choice.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// The monster's record for writing. A monster at or past the list's end first grows the list,
// in one step, to max(monster + 1, number of monsters) fresh records.
AttackAiState& attack_ai_state_mut(EngineWorld& world, std::uint64_t monster);
// The monster's record without growing the list: none past its end.
const AttackAiState* attack_ai_record(const EngineWorld& world, std::uint64_t monster) noexcept;
// The monster's record, or a fresh record for a monster past the list's end; never grows it.
const AttackAiState& attack_ai_view(const EngineWorld& world, std::uint64_t monster) noexcept;

// The definition the attack AI acts with: the override an artifact switch keeps, else the
// monster's own.
std::uint64_t attack_ai_definition_index(const EngineWorld& world, std::uint64_t monster);
// Ends the monster's engagement: `event_active` := 0, engine event 13 when it was 1.
void clear_engagement(EngineWorld& world, std::uint64_t monster);

// Where attacks aim at the monster: its position, and its height less the height offset of its
// current sequence scaled by the monster's scale.
WorldPoint attack_aim_point(const EngineWorld& world, std::uint64_t monster);

// Whether the attack may be used now: an object in hand, the consumed count, the charge rule.
bool attack_is_usable(const EngineWorld& world, std::uint64_t monster, const AttackDefinition& attack);

// The step of an engaged walking monster; true asks for flags bit 5.
EngineResult<bool> attack_ai_engaged_step(EngineWorld& world, std::uint64_t monster, MovementModel& model);
// Whether the attack was begun.
EngineResult<bool> begin_attack(EngineHookContext& context, MonsterActionState& state, std::uint16_t attack,
                                std::uint8_t flag);
EngineResult<void> end_attack(EngineWorld& world, std::uint64_t monster);
// The distance to the tracked target.
EngineResult<std::int32_t> follow_tracked_target(EngineWorld& world, std::uint64_t monster,
                                                 const MonsterActionState& state);
void release_attack_state(EngineWorld& world, std::uint64_t monster);
// Carries the monster's pending order out at once.
EngineResult<void> flush_pending_order(EngineWorld& world, std::uint64_t monster);
// The point to walk to instead of the target point.
EngineResult<PathPoint> approach_target(EngineWorld& world, std::uint64_t monster, PathPoint target);

}  // namespace tamarack::sim
