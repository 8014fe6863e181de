#pragma once
// The per-tick behaviour of monsters a hit put into a special mode: held (11), stunned (12) and
// the staged modes 13 and 14, each marked by a small projectile-group effect; the strike hook
// that lets a monster attack while shielded from its own blow; and two small operations of the
// map actions (the harass action's approach point and the timid guerrilla's error).

#include <cstdint>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_hooks.hpp"

namespace tamarack::sim {

// Error codes and the draw of the mode-14 timer.
inline constexpr std::uint32_t kNoEngineModelSite = 136;
inline constexpr std::uint32_t kHeldDiesWithInventorySite = 190;
inline constexpr std::uint32_t kModeFourteenTimerSite = 326;
inline constexpr std::uint32_t kTimidReachZeroSite = 454;

// The effect groups of the states; each is spawned only when the map loaded it.
inline constexpr common::TagId kStunnedEffectGroup("in01");
inline constexpr common::TagId kHeldEffectGroup("inhe");
inline constexpr common::TagId kModeThirteenEffectGroup("inse");
inline constexpr common::TagId kModeFourteenEffectGroup("inpe");
inline constexpr common::TagId kModeFourteenEndGroup("insp");

// From this gameplay version the held-by word names the holder's unit row (before it, the last
// attacker's row does).
inline constexpr std::int32_t kHeldByRowVersion = 1823;
// From this version a stunned monster recovers into the mode its recovery byte names.
inline constexpr std::int32_t kStunRecoveryVersion = 1511;
// The world option that keeps held damage out of the statistics.
inline constexpr std::uint32_t kOptionNoHeldStatistics = 0x200000;

// Spawns the projectile group `tag` from the context's monster where its movement model stands
// (position and facing), with the spawn flags given and the monster as source; nothing when the
// tag is not loaded.
EngineResult<void> spawn_effect_group(EngineHookContext& context, const MovementModel& model, common::TagId tag,
                                      std::uint32_t spawn_flags = 0);

// Mode 11: recovery toward the definition's recovery fraction, or a loss of a 75th of the
// maximum vitality a tick and death once the vitality is below 0 and the timer ran out.
// "kill_monster: monster {} drops an inventory" (190).
EngineResult<void> tick_held(EngineHookContext& context, MovementModel& model);
// The same with the definition's recovery fraction given (1/256 of the maximum vitality; 0 none).
EngineResult<void> tick_held(EngineHookContext& context, MovementModel& model, std::int16_t recovery_fraction);

// The recovery fraction of a definition.
std::int16_t definition_recovery_fraction(const MonsterDefinition& definition) noexcept;
// Mode 12: recovers when the timer runs out (into mode 13 or 14 from version 1511 as the
// recovery byte says, else the reset).
EngineResult<void> tick_stunned(EngineHookContext& context, MovementModel& model);
// Mode 13, sub-state 21: goes to sub-state 22 when the timer runs out.
EngineResult<void> tick_mode_13(EngineHookContext& context, MovementModel& model);
// Mode 14: sub-states 23 (a timer drawn at site 326), 24 (fades) and 25 (the reset).
EngineResult<void> tick_mode_14(EngineHookContext& context, MovementModel& model);
// The step of the mode (11 to 14; other modes do nothing).
EngineResult<void> tick_damage_state(EngineHookContext& context, MovementModel& model, std::uint8_t mode);

// Asks the attack AI for an attack of kind 3 and begins it, with flags bit 23 set meanwhile; a
// begun attack leaves flags bit 24.
EngineResult<void> strike_hook(EngineHookContext& context, MovementModel& model);

// The harass action's target record.
struct HarassTarget {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int16_t range = 0;
  std::uint16_t facing = 0;
  std::int16_t second_range = 0;
  std::int16_t hold = 0;
};

// The order a harasser gets: kind 4 (hold: the range at the target's point), 6 (behind the
// target) or 3 (ahead of it), with its second word, point and facing.
struct HarassApproach {
  std::uint16_t kind = 0;
  std::uint16_t second_word = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int16_t range = 0;
  std::uint16_t facing = 0;

  friend bool operator==(const HarassApproach&, const HarassApproach&) = default;
};

// The approach point of a harasser at (x, y); bit 0 of `action_word` turns the flank behind
// the target by 0x1000.
HarassApproach harass_approach_point(std::int32_t x, std::int32_t y, const HarassTarget& target,
                                     std::uint16_t action_word) noexcept;

// "girl timd: an enemy group of reach 0" (454).
EngineError timid_reach_zero_error();

}  // namespace tamarack::sim
