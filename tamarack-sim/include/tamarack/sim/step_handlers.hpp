#pragma once
// The per-monster step handlers that live with the hooks: following a target, going to pick
// something up, the countdown of a confused or idle monster (which may make it wander), and the
// handlers of modes 2 (replay), 3 (count) and 10 (pick up).

#include <cstdint>
#include <span>

#include "tamarack/sim/engine_hooks.hpp"

namespace tamarack::sim {

// An object of the world as pick-ups find it.
inline constexpr std::uint8_t kWorldReferenceGone = 2;

struct WorldReference {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint16_t identifier = 0;
  std::uint16_t kind = 0;
  std::uint8_t status = 0;
};

// Pick-ups reach at most this rounded distance.
inline constexpr std::int32_t kPickUpReach = 256;

// Whether (x, y) lies within reach of the state's position: both differences within
// -32767..32766 and the rounded distance at most 256.
bool within_pick_up_reach(const MonsterActionState& state, std::int32_t x, std::int32_t y) noexcept;

// Mode 3: counts the finished plays of its sequence down; next_mode when they run out.
EngineResult<void> count_step(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state);
// Mode 2: like count_step, replaying the sequence at a new random speed (draw 50) in between.
EngineResult<void> repeat_step(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state);
// Mode 10: on the key frame picks the object up when it is within reach; next_mode when the
// sequence has played.
EngineResult<void> pickup_action_step(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state,
                                      std::span<const WorldReference> references);
// Flags bits 5 and 14: heads for the object to pick up, or gives up on it.
EngineResult<void> pickup_step(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state,
                               std::span<const WorldReference> references);
// The monster stands at (x, y) beside the object: mode 10 when it is there to take, else
// next_mode.
EngineResult<void> pickup_arrival(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state,
                                  std::int32_t x, std::int32_t y);
// flags2 bit 8: the attack-AI countdown; an idle monster meanwhile wanders (draws 79, 81, 80) or
// turns toward a random point (draws 79, 81).
EngineResult<void> countdown_step(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state);
// Flags bits 5 and 0: follows the attack AI's target (errors 117 and 118).
EngineResult<void> follow_target_step(EngineHookContext& context, const EngineHooks& hooks, MonsterActionState& state);

}  // namespace tamarack::sim
