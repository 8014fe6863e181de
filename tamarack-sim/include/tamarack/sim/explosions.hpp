#pragma once
// Damage with a damage definition entering the world: a direct hit on a unit with hit points,
// area damage at a point (every target within a drawn radius, with falloff), and explosions that
// grow over the next ticks and damage their victims as they reach them. `damage_target` is the
// one hit of a target, dispatched by its kind.

#include <cstdint>
#include <optional>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/damage_flags.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/explosion_targets.hpp"
#include "tamarack/sim/tick_records.hpp"

namespace tamarack::sim {

struct SimWorld;
struct WorldPoint;

using tag::DamageDefinition;

// Damage-definition flag bits.
inline constexpr std::uint16_t kDamageBySpeed = 0x0001;
inline constexpr std::uint16_t kDamageSparesUnits = 0x0100;
inline constexpr std::uint16_t kDamageSparesAttacker = 0x2000;

// Damage types with a rule of their own.
inline constexpr std::uint16_t kDamageTypeFire = 9;
inline constexpr std::uint16_t kDamageTypeUnitsOnly = 10;

// Draw sites.
inline constexpr std::uint32_t kAreaRadiusSite = 21;
inline constexpr std::uint32_t kAreaHitSite = 89;
inline constexpr std::uint32_t kTypeExtraDrawSite = 92;
inline constexpr std::uint32_t kExpandingRadiusSite = 102;
inline constexpr std::uint32_t kExpandingHitSite = 129;

inline constexpr std::int32_t kMaxExplosionRadius = 4096;

// Animation codes of a unit's death.
inline constexpr std::uint16_t kDeathOrdinary = 38;
inline constexpr std::uint16_t kDeathViolent = 39;
inline constexpr std::uint16_t kDeathFire = 41;

// A projectile group reported by what a hit did (presence 0 none, 1 present; 2 in the answer of
// apply_explosion_damage: nothing to report).
inline constexpr std::uint8_t kNoGroupReport = 2;

struct GroupReport {
  std::uint8_t presence = 0;
  common::TagId group;

  friend bool operator==(const GroupReport&, const GroupReport&) = default;
};

// One hit of a target.
struct DamageRequest {
  DamageSource source;
  DamageDefinition definition;
  common::TagId definition_id;
  std::uint32_t attacker = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::uint32_t site = kAreaHitSite;
  std::uint16_t falloff = 256;  // 256 = full
};

// Victim kind of apply_explosion_damage that names a unit by its id.
inline constexpr std::uint32_t kDirectVictimUnit = 1;

// The entry of every damage with a definition. A direct hit on a living unit (victim kind 1, a
// definition neither area nor expanding) answers the unit's class hit group while it survives;
// area damage answers (1, group) when a target reported one. Everything else answers presence 2.
// Failures go to the world's error slot (area damage) or its projectile error list.
GroupReport apply_explosion_damage(SimWorld& world, std::uint32_t tick, common::TagId definition_id,
                                   const DamageDefinition& definition, std::uint32_t attacker,
                                   std::uint32_t victim_kind, std::uint32_t victim_id,
                                   const std::optional<WorldPoint>& point);

// Damages every target within the drawn radius of the point, cell by cell; the last group a
// target reported. "area damage on monster {} while it is being killed" (89) when a unit in
// reach is already dead; a target's error stops the area and is returned.
EngineResult<GroupReport> area_damage(SimWorld& world, std::uint32_t tick, common::TagId definition_id,
                                      const DamageDefinition& definition, std::uint32_t attacker,
                                      const WorldPoint& point);

// Starts an expanding explosion at the point (the 65th pushes out the most advanced one).
void start_expanding_explosion(SimWorld& world, std::uint32_t tick, common::TagId definition_id,
                               const DamageDefinition& definition, std::uint32_t attacker, const WorldPoint& point);

// One hit: draws the damage, scales it (charge ratio from gameplay 1301, source speed, falloff)
// and hands it to the target's kind. "explosion scaled by the velocity, no info" (130) goes to
// the projectile error list when the damage needs a source and there is none.
EngineResult<GroupReport> damage_target(SimWorld& world, std::uint32_t tick, const TargetRef& target,
                                        const DamageRequest& request);

// The falloff of a hit at distance d of radius r: 256 − ((d − d/4) × 256) / r, never below 0;
// 256 for radius 0.
std::int32_t explosion_falloff(std::int32_t distance, std::int32_t radius) noexcept;

}  // namespace tamarack::sim
