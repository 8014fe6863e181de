#pragma once
// A monster's attack in the engine: the begin that picks the animation, works out the target
// point, aims and commits (step Begin); the release at the animation's release point that
// launches the projectile with the stored aim (step Release); the release a hit forces, in a
// random direction around the monster's facing (step Forced); the ammunition and shot
// bookkeeping, the recovery delay, and the tick steps of the attacking modes. Every draw is an
// engine draw at its own call site, made only when its condition holds.

#include <cstdint>

#include "tamarack/sim/attack_aim.hpp"
#include "tamarack/sim/attack_definition.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_hooks.hpp"

namespace tamarack::sim {

// Call sites of the attack's draws.
inline constexpr std::uint32_t kAttackSequenceDrawSite = 27;
inline constexpr std::uint32_t kAttackSpreadDrawSite = 37;
inline constexpr std::uint32_t kAttackSkipDrawSite = 380;
inline constexpr std::uint32_t kAttackInaccuracyXDrawSite = 381;
inline constexpr std::uint32_t kAttackInaccuracyYDrawSite = 382;
inline constexpr std::uint32_t kAttackInaccuracyZDrawSite = 383;
inline constexpr std::uint32_t kForcedFacingDrawSite = 384;
inline constexpr std::uint32_t kForcedFactorDrawSite = 385;
inline constexpr std::uint32_t kForcedElevationDrawSite = 386;
inline constexpr std::uint32_t kRecoveryDrawSite = 377;
inline constexpr std::uint32_t kRecoveryPairDrawSite = 378;

// Codes of the attack's errors.
inline constexpr std::uint32_t kAttackWithoutAttacksSite = 38;
inline constexpr std::uint32_t kAttackWithoutTargetSite = 32;
inline constexpr std::uint32_t kAmmunitionNotInCatalogSite = 379;
inline constexpr std::uint32_t kEngineModelStepSite = 136;
inline constexpr std::uint32_t kLaunchWithoutWorldSite = 0;

// The attacking modes: turning to the target after a begin (7) and the attack animation that
// releases (8). Their mode value is the current attack index.
inline constexpr std::uint8_t kAttackTurnMode = 7;
inline constexpr std::uint8_t kAttackReleaseMode = 8;
// The monster's current attack index as a signed byte; -1 outside the attacking modes.
std::int16_t current_attack_index(const Monster& m) noexcept;

// The definition's recovery: a pair (low, high) and its switch byte.
struct AttackRecoveryWords {
  std::int16_t low = 0;
  std::int16_t high = 0;
  std::uint8_t switch_byte = 0;

  friend bool operator==(const AttackRecoveryWords&, const AttackRecoveryWords&) = default;
};

// The definition's recovery words. The definition reader has not named them yet, so every
// definition reads as switch 0 (recovery drawn at site 377).
AttackRecoveryWords definition_recovery_words(const MonsterDefinition& definition) noexcept;

// Runs one step of attack `attack_index` (0xFFFF: none, answering false) of the context's
// monster: true when a Begin was committed or a Release or Forced step reached its release
// stage. Errors: "monster {}: sub_51c420 without attacks" (38), "monster {}: no target +0x62"
// (32), "monster {}: ammunition projectile {} is not in the catalog" (379), and those of the
// aim, the line of fire, the mode change and the launch.
EngineResult<bool> execute_monster_attack(EngineHookContext& context, MovementModel& mover, std::uint16_t attack_index,
                                          AttackStep step);

// Adds the attack's recovery delay to the mover's delay counter (draw 377 or, with the switch
// byte set and high above low, 378). False for a monster with id 0; true otherwise.
EngineResult<bool> add_attack_recovery(EngineHookContext& context, MovementModel& mover,
                                       const AttackDefinition& attack, const AttackRecoveryWords& recovery);

// Breaks an alliance a hit on a friend breaks, and promotes the queued target unless the attack
// repeats at the same target. Answers `went_ahead`.
EngineResult<bool> finish_monster_attack(EngineWorld& world, std::uint64_t monster, std::int16_t repeat_counter,
                                         std::uint16_t attack_flags, std::uint16_t flags2, bool went_ahead,
                                         bool recovery_answer, bool released);

// The queued target becomes the target.
void promote_queued_target(EngineWorld& world, std::uint64_t monster);

// The close-range flag (second flag word 0x400) for the distance to the target; false, with
// nothing changed, when the definition's close-range gate is clear.
bool update_close_range_flag(EngineWorld& world, std::uint64_t monster, std::int32_t distance);
// The same with the definition's gate and its 32-bit flag word given.
bool apply_close_range_flag(EngineWorld& world, std::uint64_t monster, std::int32_t distance, bool gate,
                            std::uint32_t definition_word);

// The tick steps of motion modes 8 (release at the key frame, repeat or finish at the end), 9
// (countdown) and 15.
EngineResult<void> tick_attack_release(EngineHookContext& context, MovementModel& mover);
EngineResult<void> tick_attack_countdown(EngineHookContext& context, MovementModel& mover);
EngineResult<void> tick_engine_model_step(EngineHookContext& context, MovementModel& mover);
// The engine-model step at once; without a mover "sub_5178b0 without the engine model" (136).
EngineResult<void> run_engine_model_step(EngineHookContext& context, MovementModel* mover);

}  // namespace tamarack::sim
