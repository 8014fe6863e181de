#pragma once
// What an explosion does to things that are not units: scenery loses vitality, changes its
// shape, spawns its damaged or destroyed group, moves the mesh model it stands on and gives its
// ground back once gone; loose objects (items, engine items, scenery of class 4) become flying
// projectiles pushed away from the explosion. Scenery effects report the projectile group they
// spawned, which the explosion passes up as its detonation group.

#include <cstdint>
#include <optional>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::tag {
struct DamageDefinition;
struct ProjectileTag;
}  // namespace tamarack::tag

namespace tamarack::sim {

struct ObjectRecord;
struct ProjectileAppearance;
struct ObjectSnapshot;

// Error sites.
inline constexpr std::uint32_t kSceneryWithoutDefinitionSite = 1;
inline constexpr std::uint32_t kEffectProjectileNotLoadedSite = 370;
inline constexpr std::uint32_t kSceneryWithoutProjectileSite = 469;
inline constexpr std::uint32_t kSceneryGroupWithoutShapeSite = 399;
inline constexpr std::uint32_t kDestroyedModelMissingSite = 54;
inline constexpr std::uint32_t kDestroyedAnimationMissingSite = 245;
inline constexpr std::uint32_t kRefitAnimationMissingSite = 400;
inline constexpr std::uint32_t kAdvanceModelMissingSite = 401;
inline constexpr std::uint32_t kRefitFrameSite = 402;
inline constexpr std::uint32_t kRefitDestroyedModelMissingSite = 403;
inline constexpr std::uint32_t kRefitDamagedModelMissingSite = 404;
inline constexpr std::uint32_t kRefitOtherCellSite = 405;
// The draw that decides whether a pushed projectile flies.
inline constexpr std::uint32_t kPushChanceSite = 366;

// Scenery classes (the body's kind byte).
inline constexpr std::uint8_t kSceneryDestroyed = 0;
inline constexpr std::uint8_t kSceneryIntact = 1;
inline constexpr std::uint8_t kSceneryLoose = 4;
inline constexpr std::uint8_t kSceneryCarried = 6;

// Target kinds the object effects take.
inline constexpr std::uint32_t kEffectScenery = 1;     // by index in the engine's object list
inline constexpr std::uint32_t kEffectProjectile = 2;  // by the record's id
inline constexpr std::uint32_t kEffectItem = 3;        // by its object id
inline constexpr std::uint32_t kEffectEngineItem = 4;  // by its object id

struct ObjectTarget {
  std::uint32_t kind = 0;
  std::uint64_t id = 0;  // the index for scenery

  friend bool operator==(const ObjectTarget&, const ObjectTarget&) = default;
};

// What the effects read of the request's damage source: whether it describes a live projectile
// (tag 1; 0 gone, 2 none), that projectile's id, definition and vitality pair, and its owner word.
struct EffectSource {
  std::uint16_t tag = 2;
  std::uint32_t id = 0;
  common::TagId definition;
  std::int32_t vitality = 0;
  std::int32_t maximum_vitality = 0;
  std::uint16_t owner_word = 0xFFFF;

  friend bool operator==(const EffectSource&, const EffectSource&) = default;
};

// The group a scenery effect spawned, when it spawned one.
using EffectReport = std::optional<common::TagId>;

// One hit on a thing that is not a unit: the damage (type, flags), the amount after falloff, the
// impulse (0..256) and the explosion's point.
struct ObjectHit {
  std::uint32_t tick = 0;
  const tag::DamageDefinition* definition = nullptr;
  EffectSource source;
  std::int32_t amount = 0;
  std::int32_t impulse = 0;
  WorldPoint point;
};

// By the object's class: loose objects as damage_object; carried ones become loose when their
// carrier is in play; intact scenery loses vitality and breaks. "scenery object {} without its
// definition" (1) and the errors of the steps it runs.
EngineResult<EffectReport> damage_scenery(SimWorld& world, std::uint64_t object, const ObjectHit& hit);

// Items, engine items, projectiles and loose scenery: vitality only (definition flag 0x1000) or a
// push that may launch them; nothing for damage type 3.
EngineResult<void> damage_object(SimWorld& world, ObjectTarget target, const ObjectHit& hit);

struct VitalityOutcome {
  bool destroyed = false;
  bool unchanged = true;

  friend bool operator==(const VitalityOutcome&, const VitalityOutcome&) = default;
};

// The vitality step by kind; `source` (updated when it describes the projectile hit) may be null.
// "proj {} (or its obje) not loaded" (370), "scenery without its definition" (370).
EngineResult<VitalityOutcome> damage_object_vitality(SimWorld& world, ObjectTarget target,
                                                     const tag::DamageDefinition& definition, std::int32_t amount,
                                                     EffectSource* source);

// Makes a flying projectile of a loose object (kinds 1, 3, 4) and takes the object out of play;
// the new record's id, none when nothing was made. "scenery of kind 4 without its proj" (469).
EngineResult<std::optional<std::uint16_t>> object_to_projectile(SimWorld& world, std::uint32_t tick,
                                                                ObjectTarget target, std::uint16_t owner_word);

// Spawns the group from the object's model; nothing for no group. "a scenery's group without its
// shape" (399).
EngineResult<EffectReport> spawn_scenery_group(SimWorld& world, std::uint32_t tick, std::uint64_t object,
                                               const std::optional<common::TagId>& group, std::int32_t amount,
                                               const WorldPoint& point);

struct ProjectileDefinitionEntry {
  const tag::ProjectileTag* projectile = nullptr;
  const ProjectileAppearance* appearance = nullptr;
};
// The loaded definition and its object; "proj {} (or its obje) not loaded" (370).
EngineResult<ProjectileDefinitionEntry> projectile_definition_entry(const SimWorld& world, common::TagId definition);

// The object's model as a group source: none without its collection's sequence.
std::optional<ObjectSnapshot> scenery_model_instance(const SimWorld& world, std::uint64_t object);

// Sets the frame of the mesh model under the object from its damage and puts the object back on
// the model.
EngineResult<void> refit_scenery_to_mesh_effect(SimWorld& world, std::uint64_t object, bool destroyed);

// Advances the mesh model under the object by `frames`, clamped to its last frame, and starts it.
EngineResult<void> advance_mesh_effect_under_scenery(SimWorld& world, std::uint64_t object, std::uint16_t frames);

// Detonates a thrown object's projectile (by record id) with the push context set; the record
// goes back to its place unless the detonation ends its flight.
EngineResult<void> detonate_pushed_object(SimWorld& world, std::uint32_t tick, std::uint16_t projectile,
                                          const WorldPoint& point, std::int32_t impulse);

// The detonation of a record taken out of the list, nothing struck: whether it keeps flying
// (projectile_detonation.cpp).
EngineResult<bool> detonate_thrown_record(SimWorld& world, ProjectileRecord& record, std::uint32_t tick);

// How many effects this thread has run that can reach past the thing hit: projectiles made from
// objects, groups spawned, pushed objects detonated, mesh models moved. Whoever keeps a view of
// units across an effect compares it before and after.
std::uint64_t far_reaching_effects() noexcept;

// A scenery object's entry of the world's scenery table, from its scenery and object tag record:
// the scenery flags as effect flags, the object's scale sum as footprint scale, the scenery's
// destroyed sequence, the object flag word's low byte, the object's damage modifiers (its words
// 16 to 30) and threshold (32, as for a projectile's object), its word at 48, the scenery's frame
// advance (52) and its damaged (24) and destroyed (28) groups.
SceneryTableEntry scenery_table_entry(const ObjectRecord& record) noexcept;

// Fills the world's scenery table from its scenery object records (by object id), and its
// scenery index list with the id and position of each object of the engine's list that is still
// in play and has an entry, in list order. Both replace what the world had.
void build_scenery_tables(SimWorld& world);

// The push given to something at `to` by an impulse from `from`: per axis impulse × (to − from)
// over the rounded distance (at least 1), truncated.
std::array<std::int32_t, 3> push_vector(const WorldPoint& from, const WorldPoint& to, std::int32_t impulse) noexcept;

}  // namespace tamarack::sim
