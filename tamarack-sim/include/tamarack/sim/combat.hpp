#pragma once
// The combat operations other parts call: deaths and changes of owner, the attack lookups and
// starts of the monster modes, effects and fading copies, damage, pick-ups and the motion steps
// of the fighting modes. The carried-object ones arrive with that code; until then each succeeds
// with its neutral answer (nothing found, nothing taken), changes nothing and draws nothing.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/carried_objects.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/movement_commands.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

inline constexpr std::int32_t kDeathKindKilled = 38;
inline constexpr std::int32_t kDeathKindRemoved = 39;

// The special ability's attack index (the attack of the artifact in hand).
inline constexpr std::int16_t kHeldObjectAttack = static_cast<std::int16_t>(0xFFBB);
inline constexpr std::uint64_t kArtifactAttackOffset = 84;
inline constexpr std::int32_t kArtifactlessAbilityLastVersion = 1510;
inline constexpr std::int32_t kAttackIndexClampVersion = 1600;
inline constexpr std::uint32_t kAbilityWithoutArtifactSite = 430;
inline constexpr std::uint32_t kAttackOutsideListSite = 28;
inline constexpr std::uint32_t kAttackOutsideListOldSite = 29;

// Attack `index` of the monster's own definition. The special ability's index gives the
// artifact's attack; without an artifact, the first attack (an empty definition of kind 2 when
// there is none) or, up to gameplay version 1510, "the special ability's attack without an
// artifact (gameplay <= 1.5.1)" (430). Above version 1600 indices clamp into the list; an index
// outside it fails with "get_monster_attack_definition: attack {} of {} (gameplay {}) is outside
// the definition's attacks" (29 up to version 1600, else 28).
EngineResult<AttackDefinition> get_monster_attack_definition(const EngineWorld& world, std::uint64_t monster,
                                                             std::uint16_t index);

// What an attack reads of its projectile's catalog entry.
inline constexpr std::uint32_t kProjectileDirectFire = 0x2000;
inline constexpr std::uint32_t kProjectileBlockable = 0x20;
struct AttackProjectileEntry {
  common::TagId projectile;
  std::uint32_t flags = 0;                 // the 'proj' flags word
  std::int16_t speed = 0;                  // its lower speed bound
  std::int16_t damage_radius_low = 0;      // its damage definition's radius words at 112 and 114
  std::int16_t damage_radius_delta = 0;
  std::uint16_t class_value = 0;

  friend bool operator==(const AttackProjectileEntry&, const AttackProjectileEntry&) = default;
};
inline constexpr std::uint32_t kProjectileNotInCatalogSite = 35;
// None for an attack whose kind is not 1; "projectile {} is not in the catalog" (35) when the
// map's projectiles lack it.
EngineResult<std::optional<AttackProjectileEntry>> attack_projectile(const EngineWorld& world,
                                                                     const AttackDefinition& attack);

// The raw definition bytes (the catalog's) of the object a monster holds, by its object id as
// the attack-AI record keeps it; none when the object or its projectile is unknown.
std::optional<common::Bytes> held_object_definition_bytes(const EngineWorld& world, std::int16_t held_object);

inline constexpr std::int32_t kFadeFirstVersion = 1718;
inline constexpr std::uint32_t kFadeOfGameplaySite = 133;
// A fading copy of the monster (monster_deaths.cpp): a fade record of the given duration, the
// monster's attack-AI flag 0x20 and its recovery mode `kind`; before gameplay version 1718
// "fade_object of gameplay {}" (133).
EngineResult<void> fade_object(EngineWorld& world, std::uint64_t monster, std::uint8_t kind, std::int32_t ticks);

// The motion steps of modes 8, 9 and 15.
EngineResult<void> combat_motion_step(EngineHookContext& context, MovementModel& model, std::uint8_t mode);
// Makes a projectile from its definition; its serial, or none when it was refused or ended at
// once.
EngineResult<std::optional<std::uint32_t>> new_projectile(SimWorld& world, const ProjectileRequest& request);

// Sets off an explosion.
EngineResult<std::optional<DetonationResult>> detonate(SimWorld& world, const DetonationRequest& request);

// Orders the resolved monsters of a group at a point.
EngineResult<void> order_group_at_point(EngineWorld& engine, std::span<const std::uint64_t> monsters,
                                        std::uint32_t context, PathPoint point, std::uint32_t option,
                                        std::int32_t value);

}  // namespace tamarack::sim
