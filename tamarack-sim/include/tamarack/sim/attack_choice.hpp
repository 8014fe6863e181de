#pragma once
// Which attack a monster uses against its target, and how far it is from being able to use it.
// Both read the world through the monster's attack-AI record and draw nothing; the check keeps
// the monster's "target close" state flag current and notes where the monster came into range.

#include <cstdint>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/monster_header.hpp"
#include "tamarack/sim/target_choice.hpp"

namespace tamarack::sim {

struct EngineWorld;

// Modes of choose_attack.
inline constexpr std::uint16_t kAttackChoiceCheck = 0;    // the attack check and the hooks
inline constexpr std::uint16_t kAttackChoiceLead = 1;     // a hook starting an attack; may lead the target
inline constexpr std::uint16_t kAttackChoiceDisplay = 2;  // what the unit display shows
inline constexpr std::uint16_t kAttackChoiceForced = 3;   // a forced strike

// The special ability's choice, and none.
inline constexpr std::int16_t kSpecialAbilityChoice = static_cast<std::int16_t>(0xFFBB);
inline constexpr std::int16_t kNoAttackChoice = -1;

inline constexpr std::uint32_t kAttackChoiceNoTargetCode = 34;
inline constexpr std::uint32_t kPreferredSlotOutsideCode = 362;
inline constexpr std::uint32_t kAbilityWithoutObjectCode = 431;
inline constexpr std::uint32_t kAbilityMonsterNotLoadedCode = 433;
inline constexpr std::uint32_t kAbilityObjectUnknownCode = 434;
inline constexpr std::uint32_t kAttackCheckNoTargetCode = 473;

// The check's answer when the monster fires at once.
inline constexpr std::int32_t kFireAtOnce = static_cast<std::int32_t>(0x80000000u);

// The point a movement record looks from: its position, lead, speed, facing and heading.
MotionPoint motion_point_of(const MonsterActionState& movement) noexcept;

// The special ability (kSpecialAbilityChoice), an index into the definition's attacks, or
// kNoAttackChoice. Errors: "monster {}: no target +0x62" (34) in modes 0 and 1 without a
// target; "monster {}: the preferred attack's slot {} of {} attacks" (362); the special
// ability's 431, 433 and 434; the projectile catalog's 35.
EngineResult<std::int16_t> choose_attack(const EngineWorld& world, std::uint64_t monster, std::uint16_t mode,
                                         const MotionPoint& own_point);

// kFireAtOnce; 0 in range or without a usable attack; negative: too close by that much;
// positive: too far by that much. "monster {}: no target +0x62" (473) for a monster attacking
// no one; errors of the choice, the attack lookup and the projectile catalog unchanged.
EngineResult<std::int32_t> attack_ai_check(EngineWorld& world, std::uint64_t monster, MonsterActionState& movement);

}  // namespace tamarack::sim
