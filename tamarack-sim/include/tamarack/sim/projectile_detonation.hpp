#pragma once
// The detonation of a flying projectile: the dud test, the stain, the damage to what it struck or
// to everything around it, the presentation event, the detonation group, fire, the release of the
// unit that carried it, and whether it stays in flight. Duds and projectiles whose life ends
// without a detonation spawn their follow-ups instead.

#include <cstdint>
#include <optional>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/explosions.hpp"

namespace tamarack::sim {

struct SimWorld;
struct EngineWorld;
struct ProjectileRecord;

// Error codes.
inline constexpr std::uint32_t kDetonationDefinitionSite = 111;
inline constexpr std::uint32_t kFollowupDefinitionSite = 392;
inline constexpr std::uint32_t kDetonationTargetSite = 113;
inline constexpr std::uint32_t kDetonationGroupSite = 112;
inline constexpr std::uint32_t kImpactGroupVictimSite = 171;
// Draw sites: the dud test, and the damage of a direct hit.
inline constexpr std::uint32_t kDudSite = 366;
inline constexpr std::uint32_t kDirectDamageSite = 89;

// Stains are left only below this height above the ground.
inline constexpr std::int16_t kStainHeightLimit = 0x600;
// Follow-up chains stop spawning this deep, until the outermost call ends.
inline constexpr std::int32_t kFollowupDepthLimit = 256;
// Follow-up units are made from this gameplay version on.
inline constexpr std::int32_t kFollowupUnitVersion = 1601;

// The shape a projectile's step struck. `kind` and `unit` are the shape's kind word and second
// word (a unit's 16-bit id for unit shapes); `hit` is present for shapes of kind 0 only.
struct DetonationHit {
  std::uint8_t class_byte = 0;
  std::uint32_t key = 0;  // an object id

  friend bool operator==(const DetonationHit&, const DetonationHit&) = default;
};

struct DetonationStrike {
  bool struck = false;
  std::uint32_t kind = 0;
  std::uint32_t unit = 0;
  std::optional<DetonationHit> hit;

  friend bool operator==(const DetonationStrike&, const DetonationStrike&) = default;
};

// A projectile group as an effect reports it: present when bit 0 of `tag` is set.
struct DetonationGroup {
  std::uint8_t tag = 0;
  common::TagId id;

  friend bool operator==(const DetonationGroup&, const DetonationGroup&) = default;
};

// Detonates `record` (taken out of the projectile list, or one of it). `keep` is the step's keep
// byte (1: the projectile stays in flight afterwards). Gives whether it keeps flying.
EngineResult<bool> detonate_projectile(SimWorld& world, ProjectileRecord& record, std::uint8_t keep,
                                       const DetonationStrike& strike, std::uint32_t tick);

// The expiry group, the follow-up projectile and (from gameplay 1601 on) the follow-up unit.
EngineResult<void> spawn_projectile_followups(SimWorld& world, ProjectileRecord& record, std::uint32_t tick);

// A projectile's hit on the unit with the 16-bit id, run by the engine's damage code
// (unit_hits.cpp); its hit effect group, or presence 2 when it gives none. "no engine model" (48)
// when neither model slot holds one, "unit {} is no engine monster" (48) for an id no unit has.
EngineResult<GroupReport> hit_unit_with_projectile(SimWorld& world, std::uint32_t tick, const ProjectileRecord& record,
                                                   std::uint32_t definition_flags,
                                                   const tag::DamageDefinition& definition, std::uint16_t unit,
                                                   std::uint16_t charge_word, float charge_ratio);

// The unit that carried a projectile (or a fading record) is free again: flags 0x40000000 and
// 0x2000000 and its carried byte cleared; from gameplay 1710 it stands on the ground (or media)
// under it. An index past the units is a broken invariant.
void release_carried_unit(EngineWorld& engine, std::uint64_t monster);

}  // namespace tamarack::sim
