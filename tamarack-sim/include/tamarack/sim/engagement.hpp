#pragma once
// Whether a monster takes on a candidate target: busy, ordered, holding or friendly monsters
// keep what they have; others engage, perhaps switching from their current target, and may
// alert comrades of their class nearby, who engage the same candidate. Draws nothing.

#include <cstdint>

#include "tamarack/sim/engine_error.hpp"

namespace tamarack::sim {

struct EngineWorld;

// Options of attack_ai_plan.
inline constexpr std::uint32_t kEngageForce = 0x1;          // ignore the hold flag, allow another definition
inline constexpr std::uint32_t kEngageAlertComrades = 0x2;
inline constexpr std::uint32_t kEngageJudgeByFacing = 0x4;
// What the engine tick passes.
inline constexpr std::uint32_t kEngageTickOptions = 0x2 | 0x8;

inline constexpr std::uint32_t kTargetBitWithoutRecordCode = 119;

// True when the monster now attacks the candidate. "monster {}: target bit without +0x62" (119)
// when its state flags say it has a target its record does not hold; a comrade's error ends the
// call unchanged.
EngineResult<bool> attack_ai_plan(EngineWorld& world, std::uint64_t monster, std::uint64_t candidate,
                                  std::uint32_t options);
// True when the monster already attacks the candidate; then a definition that holds after
// engaging sets the hold flag.
bool is_attacking(EngineWorld& world, std::uint64_t monster, std::uint64_t candidate);
// State flag 0x2 for a class-0 definition whose first flag byte has 0x1.
void set_hold_flag(EngineWorld& world, std::uint64_t monster);

}  // namespace tamarack::sim
