#pragma once
// One hit on one monster and its consequences: `cause_damage` rolls the amount of a hit from its
// damage definition and scales it by the hit's force, `resolve_monster_damage` applies a scaled
// hit (stun, grab and teleport types, blocking, difficulty, vitality, conversion, stun, panic,
// the release of an attack, hit reactions, the answers of both sides, the death kind). Also the
// monster arithmetic every hit leans on: its damage modifiers, the vitality step, and the key
// point its attacks leave from.

#include <array>
#include <cstdint>
#include <optional>

#include "tamarack/sim/damage_flags.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::tag {
struct DamageDefinition;
}  // namespace tamarack::tag

namespace tamarack::sim {

using tag::DamageDefinition;

// Damage definition flags read by the hit.
inline constexpr std::uint16_t kDamageScaledByForce = 0x0001;
inline constexpr std::uint16_t kDamageKeepsAttack = 0x0004;
inline constexpr std::uint16_t kDamageSecondAnswer = 0x0008;
inline constexpr std::uint16_t kDamageHalvedByBlock = 0x0040;
inline constexpr std::uint16_t kDamageRollOnly = 0x0100;
inline constexpr std::uint16_t kDamageNoReaction = 0x4000;

inline constexpr std::uint8_t kDeathKindOrdinary = 38;
inline constexpr std::uint8_t kDeathKindViolent = 39;
inline constexpr std::uint8_t kDeathKindSpecial = 41;

// The record of one hit: filled by the caller, read back after it (the effect fields, `killed`
// and `death_kind`).
struct DamageImpact {
  WorldPoint hit_point;
  float force_factor = 0.0f;  // 0.0: none
  std::int16_t unit_row = -1;  // the attacking player's unit row
  std::int16_t attacker_index = -1;
  std::int16_t attacker_id = 0;  // the attacker's id when the hit was made
  std::int16_t force_x = 0;
  std::int16_t force_y = 0;
  std::int16_t force_z = 0;
  std::int16_t force_magnitude = 256;
  std::int16_t stun_strength = 0;  // at most 256
  std::int16_t amount = 0;
  std::uint8_t effect_flags = 0;  // bit 0: show the hit effect
  std::int16_t stun_source = 0;
  std::uint8_t effect_present = 0;
  common::TagId effect_tag;  // a 'prgr' tag
  std::uint8_t killed = 0;
  std::uint8_t death_kind = 0;

  friend bool operator==(const DamageImpact&, const DamageImpact&) = default;
};

// The hit on the context's monster. `model` is its movement model, taken out of the world's list
// by the caller (none when it has none). A monster already deleted takes nothing and draws
// nothing. Errors: "cause_damage on an area or with a delayed explosion" (90) and those of
// resolve_monster_damage.
EngineResult<void> cause_damage(EngineHookContext& context, MovementModel* model, const DamageDefinition& definition,
                                DamageImpact& impact);

// Applies the already scaled `impact.amount` to the context's monster. Errors name the monster
// id: "monster {}: damage type 2 without its mover" (93), 3 (94), 6 (95), "monster {}: mode 13
// without its mover" (254), "monster {}: mode 14 without its mover" (255), "monster {}: mode 15
// without its mover" (256), "monster {}: a conversion by unit row {}" (85), "monster {}: a
// conversion of a monster without a unit row" (84), "monster {}: the knockback" (191), "monster
// {}: the panic's taunt without its mover" (325), "monster {}: the release on a hit without its
// mover" (165), "monster {}: the hit reaction of gameplay {:#x}" (164); the errors of the steps
// it calls pass on.
EngineResult<void> resolve_monster_damage(EngineHookContext& context, MovementModel* model,
                                          const DamageDefinition& definition, DamageImpact& impact);

// Nine factors in 1/256 by damage type (words 0 to 7) and the special word (8).
using DamageModifiers = std::array<std::int16_t, 9>;

// Artifact flags read for the artifact in hand (its tag's first word, top byte ignored).
inline constexpr std::uint32_t kArtifactNamesForm = 0x4;
inline constexpr std::uint32_t kArtifactFormInForce = 0x10;
inline constexpr std::uint32_t kArtifactFormByCollection = 0x100;
inline constexpr std::uint32_t kArtifactReplacesDefinition = 0x200;
inline constexpr std::uint32_t kArtifactKeepsModifiers = 0x10000;
inline constexpr std::uint32_t kArtifactFormNotLoadedSite = 163;

// The definition the monster acts with: its switched base definition while it holds an
// artifact flagged 0x200 in hand, else its own.
std::uint64_t effective_definition_index(const EngineWorld& world, std::uint64_t monster);

// The modifiers in force: the held artifact's block (words at 52 to 68 of its tag), or the
// monster's own definition's (filled at map load from its object tag) without an artifact, or
// with one flagged 0x10000 from gameplay version 1601 on. Tag words past a short tag's end read 0.
EngineResult<DamageModifiers> monster_damage_modifiers(const EngineWorld& world, std::uint64_t monster);
// The same with the artifact's form rule first (gameplay version 1801 on, flag 0x4): the
// definition's block while the artifact's named form is the one in force. Error: "monster {}:
// the artifact's monster {} isn't loaded" (163).
EngineResult<DamageModifiers> monster_form_damage_modifiers(const EngineWorld& world, std::uint64_t monster);

// Result flags of the vitality step.
inline constexpr std::uint32_t kVitalityHitReaction = 0x01;  // flag 0x10 and modifier word 5
inline constexpr std::uint32_t kVitalityNothingApplied = 0x02;
inline constexpr std::uint32_t kVitalityStun = 0x04;             // flag 0x8000 and the special word
inline constexpr std::uint32_t kVitalityForcedReaction = 0x08;   // flag 0x20
inline constexpr std::uint32_t kVitalityConversion = 0x10;       // type 11 and the special word

struct DamageOutcome {
  std::uint32_t flags = 0;
  std::int32_t dealt = 0;  // taken off the vitality (negative for healing)
  bool killed = false;

  friend bool operator==(const DamageOutcome&, const DamageOutcome&) = default;
};

// The vitality step: scales `amount` by the modifier of the damage type and applies it against
// the definition's damage threshold; types other than 0, 1 and 8 to 11 draw once at site 92
// (`avoid_chance` in 1/65536 lets the hit miss).
EngineResult<DamageOutcome> apply_damage_to_monster(EngineWorld& world, std::uint64_t monster,
                                                    const DamageDefinition& damage, std::int32_t amount,
                                                    std::uint16_t avoid_chance, EngineRng rng);

// Where an attack of the monster standing at (x, y) with that facing leaves: the key point of
// the sequence's key frame, scaled, mirrored and turned with the monster.
WorldPoint monster_key_point_position(const EngineWorld& world, std::uint64_t monster, std::int32_t x, std::int32_t y,
                                      std::uint32_t sequence, std::uint16_t facing);

// The monster's attack level, which shortens its recovery and sharpens its aim: experience,
// wounds (definition flag 0x20) and the auras of neighbours (flag 0x4000000 under game option
// 0x40000000), capped at 5 or at the definition's byte 81 (flag 0x100000). May be negative.
EngineResult<std::int32_t> monster_attack_level(const EngineWorld& world, std::uint64_t monster);

// The flags word of the artifact a projectile stands for (its reference at 120), or none.
// Errors: "projectile {} isn't in the catalog" (371), "projectile {}: artifact {} isn't in the
// data" (23).
EngineResult<std::optional<std::uint32_t>> object_artifact_flags(const EngineWorld& world, common::TagId projectile);

// The smallest identifier no object of the world's three object lists (scenery, items, held
// records) carries.
std::uint32_t next_free_object_identifier(const EngineWorld& world);

}  // namespace tamarack::sim
