#pragma once
// The combat operations other parts call: deaths and changes of owner, the attack lookups and
// starts of the monster modes, effects and fading copies, damage, pick-ups and the motion steps
// of the fighting modes. They arrive with the combat code; until then each succeeds with its
// neutral answer (nothing found, nothing taken, nothing spawned), changes nothing and draws
// nothing. Fading keeps its gameplay-version rule.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/movement_commands.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

inline constexpr std::int32_t kDeathKindKilled = 38;
inline constexpr std::int32_t kDeathKindRemoved = 39;

// Starts the projectile groups a new monster's 'mons' tag names for it.
EngineResult<void> start_monster_effects(EngineWorld& world, std::uint64_t monster, EngineRng rng);

// An attack of a monster's definition as the modes use it.
inline constexpr std::uint8_t kAttackKindNone = 2;  // the definition has no attacks
inline constexpr std::int16_t kHeldObjectAttack = static_cast<std::int16_t>(0xFFBB);

struct AttackSequencePair {
  std::uint16_t mask = 0;      // height classes the sequence suits (1 level, 2 below, 4 above)
  std::int16_t sequence = -1;  // -1: none
};

struct AttackRecord {
  std::uint8_t kind = 0;
  std::uint8_t flags = 0;  // 0x40: never warns the target
  std::array<AttackSequencePair, 4> pairs{};
  std::uint16_t word = 0;  // the word after the pairs, kept in the action state while attacking
  std::optional<common::TagId> projectile;
};

// Attack `index` (0xFFBB: the held object's) of the monster's definition; a definition without
// attacks gives kind 2.
EngineResult<AttackRecord> get_monster_attack_definition(EngineWorld& world, std::uint64_t monster, std::int16_t index);

struct AttackProjectile {
  std::uint32_t flags = 0;  // 0x20: the attack can be blocked
};
std::optional<AttackProjectile> attack_projectile_definition(const EngineWorld& world, const AttackRecord& attack);

// The raw definition bytes of the object a monster holds (its attack-AI record's held object).
std::optional<common::Bytes> held_object_definition_bytes(const EngineWorld& world, std::int16_t held_object);

// Spawns the projectile group registered under the code at the state's position.
EngineResult<void> spawn_coded_effect(EngineHookContext& context, MonsterActionState& state, common::TagId code);

inline constexpr std::int32_t kFadeFirstVersion = 1718;
inline constexpr std::uint32_t kFadeOfGameplaySite = 133;
// A fading copy of the monster (monster_deaths.cpp): a fade record of the given duration, the
// monster's attack-AI flag 0x20 and its recovery mode `kind`; before gameplay version 1718
// "fade_object of gameplay {}" (133).
EngineResult<void> fade_object(EngineWorld& world, std::uint64_t monster, std::uint8_t kind, std::int32_t ticks);

// The stop handler of a monster whose flags have bit 23, run after its reset to mode 1.
EngineResult<void> motion_flag_23_step(EngineHookContext& context, MovementModel& model);
// The motion steps of modes 8, 9 and 11 to 15.
EngineResult<void> combat_motion_step(EngineHookContext& context, MovementModel& model, std::uint8_t mode);
// Keeps the monster's carried-object record and movement model in step with its definition.
EngineResult<void> refresh_carried_object_definition(EngineWorld& world, std::uint64_t monster, MovementModel& model);

struct CarriedObject {
  std::uint16_t identifier = 0;
  std::uint16_t kind = 0;
};
// Questions only: neither changes the world (the pick-up cursor asks them between ticks).
EngineResult<std::optional<CarriedObject>> find_carried_object(const EngineWorld& world, std::uint64_t monster,
                                                               std::uint16_t identifier, std::uint16_t kind);
// The pick-up decision; 0: leave it.
EngineResult<std::uint32_t> choose_object_to_pick_up(const EngineWorld& world, std::uint64_t monster,
                                                     const CarriedObject& object);
// Whether the object was taken (0: not taken).
EngineResult<std::uint32_t> pick_up_object(EngineWorld& world, std::uint64_t monster, std::uint16_t identifier,
                                           std::uint16_t kind, EngineRng rng);

// Makes a projectile from its definition; its serial, or none when it was refused or ended at
// once.
EngineResult<std::optional<std::uint32_t>> new_projectile(SimWorld& world, const ProjectileRequest& request);

// Sets off an explosion.
EngineResult<std::optional<DetonationResult>> detonate(SimWorld& world, const DetonationRequest& request);

// Orders the resolved monsters of a group at a point.
EngineResult<void> order_group_at_point(EngineWorld& engine, std::span<const std::uint64_t> monsters,
                                        std::uint32_t context, PathPoint point, std::uint32_t option,
                                        std::int32_t value);

// A 'ligh' tag as the lightning code reads it.
LightDefinition light_tag_decode(common::Bytes bytes);

}  // namespace tamarack::sim
