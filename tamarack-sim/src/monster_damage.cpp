#include "tamarack/sim/monster_damage.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/float_convert.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/damage_reactions.hpp"
#include "tamarack/sim/monster_attacks.hpp"
#include "tamarack/sim/monster_movement.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/sim_tag_loader.hpp"
#include "tamarack/sim/spatial_groups.hpp"
#include "tamarack/sim/tag_ref.hpp"
#include "tamarack/sim/terrain_height.hpp"
#include "tamarack/sim/world_geometry.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

using math::wrap_mul_i32;

constexpr std::uint32_t kAreaDamageSite = 90;
constexpr std::uint32_t kStunWithoutMoverSite = 93;
constexpr std::uint32_t kGrabWithoutMoverSite = 94;
constexpr std::uint32_t kTeleportWithoutMoverSite = 95;
constexpr std::uint32_t kModeThirteenWithoutMoverSite = 254;
constexpr std::uint32_t kModeFourteenWithoutMoverSite = 255;
constexpr std::uint32_t kModeFifteenWithoutMoverSite = 256;
constexpr std::uint32_t kConversionRowSite = 85;
constexpr std::uint32_t kConversionWithoutRowSite = 84;
constexpr std::uint32_t kKnockbackSite = 191;
constexpr std::uint32_t kPanicTauntSite = 325;
constexpr std::uint32_t kReleaseWithoutMoverSite = 165;
constexpr std::uint32_t kHitReactionSite = 164;
constexpr std::uint32_t kRollSite = 89;
constexpr std::uint32_t kAvoidSite = 92;
constexpr std::uint32_t kPanicTauntDrawSite = 324;
constexpr std::uint32_t kFriendAnswerSite = 166;
constexpr std::uint32_t kKillerTauntSite = 167;

constexpr std::uint8_t kRepeatAction = 2;

// Monster flag words.
constexpr std::uint32_t kBlocksFlag = 0x8;
constexpr std::uint32_t kRemovedFlag = 0x40000000;
constexpr std::uint32_t kKeepsDifficultyFlag = 0x10000000;
constexpr std::uint32_t kHeldReactionFlag = 0x04000000;
constexpr std::uint32_t kLoosenedStatus = 0x4;
constexpr std::uint32_t kAnswersNeverStatus = 0x100;
constexpr std::uint32_t kPanickedStatus = 0x4000;
constexpr std::uint32_t kFriendlyFireStatus = 0x2000;
constexpr std::uint32_t kAttackHeldStatus = 0x40000;
constexpr std::uint32_t kInvulnerableStatus = 0x800000;
constexpr std::uint32_t kStoneStatus = 0x02000000;

// Monster definition flags.
constexpr std::uint32_t kEntersModeThirteen = 0x100;
constexpr std::uint32_t kKillAnswerFifteen = 0x400;
constexpr std::uint32_t kNoKillAlert = 0x80000;
constexpr std::uint32_t kKnockedBack = 0x800000;
constexpr std::uint32_t kNoHealing = 0x20000;

const common::TagId kModeThirteenEffect("insi");

bool frozen_mode(std::uint8_t mode) noexcept { return mode >= 12 && mode <= 14; }

std::int16_t signed_id(const Monster& m) noexcept { return static_cast<std::int16_t>(m.id); }

EngineError monster_error(const Monster& m, std::string_view what, std::uint32_t site) {
  return EngineError{fmt::format("monster {}: {}", signed_id(m), what), site};
}

constexpr std::int32_t kArtifactKeepsModifiersVersion = 1601;
constexpr std::int32_t kArtifactFormVersion = 1801;
constexpr std::uint64_t kArtifactFormOffset = 4;
constexpr std::uint64_t kArtifactModifierOffset = 52;
constexpr std::uint32_t kArtifactFlagsMask = 0x00FFFFFF;  // the top byte is not a flag
constexpr std::uint32_t kArtifactNotInCatalogSite = 371;
constexpr std::uint64_t kProjectileArtifactOffset = 120;

// Attack level: definition flags, game options and the aura fields of a neighbour's tag.
constexpr std::uint32_t kLevelFromWounds = 0x20;
constexpr std::uint32_t kLevelFromAuras = 0x4000000;
constexpr std::uint32_t kLevelGivesAura = 0x8000000;
constexpr std::uint32_t kLevelOwnCap = 0x100000;
constexpr std::uint32_t kOptionHalfWounds = 0x200000;
constexpr std::uint32_t kOptionAuras = 0x40000000;
constexpr std::size_t kAuraFriendByte = 66;
constexpr std::size_t kAuraRadiusByte = 67;
constexpr std::uint64_t kAuraEnemyWord = 514;
constexpr std::size_t kLevelCapByte = 81;
constexpr std::int32_t kDefaultLevelCap = 5;

// The carried-object fields of the record read here.
std::int16_t damage_object_in_hand(const AttackAiState& record) noexcept { return record.held_object; }

// The artifact in hand, or none.
const ArtifactTag* damage_artifact_in_hand(const EngineWorld& world, std::uint64_t monster) {
  const AttackAiState* record = attack_ai_record(world, monster);
  if (record == nullptr || record->artifact == -1) return nullptr;
  const std::vector<ArtifactTag>& list = world.tag_tables.artifacts;
  if (record->artifact < 0 || static_cast<std::size_t>(record->artifact) >= list.size()) {
    common::broken_invariant("damage modifiers: artifact past the list");
  }
  return &list[static_cast<std::size_t>(record->artifact)];
}

std::uint32_t damage_artifact_flags(const ArtifactTag& artifact) noexcept {
  return common::be_or_zero<std::uint32_t>(common::Bytes(artifact.bytes), 0) & kArtifactFlagsMask;
}

DamageModifiers definition_modifier_block(const MonsterDefinition& d) noexcept {
  DamageModifiers out{};
  for (std::size_t i = 0; i < d.object_values.size(); ++i) out[i] = static_cast<std::int16_t>(d.object_values[i]);
  out[8] = static_cast<std::int16_t>(d.object_words[0]);
  return out;
}

// A short tag gives 0 for every word past its end.
DamageModifiers artifact_modifier_block(const ArtifactTag& artifact) noexcept {
  const common::Bytes tag(artifact.bytes);
  DamageModifiers out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = common::be_or_zero<std::int16_t>(tag, kArtifactModifierOffset + 2 * i);
  }
  return out;
}

// The block of a monster holding an artifact once the form rule (if any) has passed it on.
DamageModifiers held_artifact_modifiers(const EngineWorld& world, std::uint64_t monster, const ArtifactTag& artifact) {
  if ((damage_artifact_flags(artifact) & kArtifactKeepsModifiers) != 0 &&
      world.gameplay_version >= kArtifactKeepsModifiersVersion) {
    return definition_modifier_block(monster_definition(world, monster));
  }
  return artifact_modifier_block(artifact);
}

// Both tags name the same collection (their words at 4), or neither is long enough to name one.
bool same_collection_reference(const MonsterDefinition& a, const MonsterDefinition& b) noexcept {
  const bool a_names = a.raw.size() > 7;
  const bool b_names = b.raw.size() > 7;
  if (a_names != b_names) return false;
  if (!a_names) return true;
  return common::be_or_zero<std::uint32_t>(common::Bytes(a.raw), 4) ==
         common::be_or_zero<std::uint32_t>(common::Bytes(b.raw), 4);
}

// The victim definition's tag fields a hit reads (0 or none past the tag's end).
struct HitFields {
  std::optional<common::TagId> special_death;
  std::uint16_t knockback_threshold = 0;
  std::uint16_t resistance_chance = 0;
  std::uint16_t overkill_threshold = 0;
  std::uint16_t reaction_threshold = 0;
  std::optional<common::TagId> hit_effect;
  std::int32_t kill_excitement = 0;
  std::optional<common::TagId> block_effect;
  std::optional<common::TagId> hurt_effect;
  std::uint16_t panic_threshold = 0;
  std::uint16_t panic_vitality = 0;
};

HitFields hit_fields(const MonsterDefinition& d) {
  const common::Bytes raw(d.raw);
  HitFields f;
  f.special_death = read_tag_ref(raw, 60);
  f.knockback_threshold = definition_tag_be16(d, 68);
  f.resistance_chance = definition_tag_be16(d, 108);
  f.overkill_threshold = definition_tag_be16(d, 412);
  f.reaction_threshold = definition_tag_be16(d, 414);
  f.hit_effect = read_tag_ref(raw, 416);
  const auto excitement = static_cast<std::int16_t>(definition_tag_be16(d, 442));
  f.kill_excitement = excitement < 0 ? -std::int32_t{excitement} : excitement;
  f.block_effect = read_tag_ref(raw, 484);
  f.hurt_effect = read_tag_ref(raw, 488);
  f.panic_threshold = definition_tag_be16(d, 536);
  f.panic_vitality = definition_tag_be16(d, 538);
  return f;
}

// The hit as a 16.16 fraction of the maximum vitality.
std::int32_t hit_fraction(std::int16_t amount, std::int16_t maximum) noexcept {
  if (amount > maximum) return 0xFFFF;
  if (maximum == 0) return 0;
  return math::trunc_div_i32(std::int32_t{amount} * 65536, maximum);
}

// Starts an action with repeat mode 2 and records it on the model (the velocities cleared).
EngineResult<void> start_recorded_action(EngineHookContext& context, MovementModel& model, std::uint8_t action,
                                         std::uint8_t argument) {
  if (auto started = start_and_record(context, tick_engine_hooks(), model, action, kRepeatAction, argument); !started) {
    return started;
  }
  clear_velocities(model);
  return {};
}

// An action set as a new mode: for actions 1, 2, 3 and 8 the walk also stops.
EngineResult<void> set_recorded_action(EngineHookContext& context, MovementModel& model, std::uint8_t action,
                                       std::uint8_t argument) {
  return start_monster_mode(context, tick_engine_hooks(), model, action, kRepeatAction, argument);
}

// Completed by the attack AI: the alert of the victim's friends (answers 7, 8, 13, 14, 15).
void alert_friends_of_hit(EngineWorld&, std::uint64_t, std::uint64_t, bool, std::uint64_t, std::uint8_t) {}

// Completed by the statistics of hits.
void record_hit_statistics(EngineWorld&, std::int16_t, std::int16_t, std::uint64_t, std::int32_t, bool) {}

// Whether hits leave the attack alone (flag 0x100).
bool attack_ignores_hits(const AttackDefinition& attack) noexcept { return (attack.flags & kAttackNotReleasedByHits) != 0; }

// The death kind of a hit that killed.
std::uint8_t death_kind_of(std::uint16_t type, std::uint8_t base, bool special_death, const Monster& v) {
  const bool stone = (v.flags2 & kStoneStatus) != 0;
  std::uint8_t kind = base;
  if (type == 0 || type == 1 || type == 8) {
    kind = stone ? base : kDeathKindViolent;
  } else if (type == 9) {
    kind = special_death ? kDeathKindSpecial : base;
  } else if (type == 10) {
    kind = kDeathKindOrdinary;
  }
  if (v.motion_mode == 13 && !stone) kind = kDeathKindViolent;
  return kind;
}

// Whether the conversion of the monster to `player` is made (from version 1501 on).
EngineResult<bool> conversion_accepted(const EngineWorld& world, std::uint64_t monster, std::int16_t player) {
  const Monster& m = world.monsters[monster];
  const GameStatistics& statistics = world.statistics;
  const auto& rows = statistics.entries;
  if (world.gameplay_version > 1600) {
    const std::int16_t own = monster < statistics.monster_entries.size() ? statistics.monster_entries[monster] : -1;
    if (own < 0 || static_cast<std::size_t>(own) >= rows.size()) {
      return std::unexpected(monster_error(m, "a conversion of a monster without a unit row", kConversionWithoutRowSite));
    }
    const std::uint32_t unit = rows[static_cast<std::size_t>(own)].unit_id;
    const bool same_unit = std::ranges::any_of(
        rows, [&](const StatisticsEntry& e) { return e.owner == player && e.unit_id == unit && e.free != 1; });
    if (same_unit) return true;
  }
  const std::uint32_t mons = monster_definition(world, monster).mons_tag_id.be();
  return std::ranges::any_of(rows, [&](const StatisticsEntry& e) { return e.owner == player && e.kind_id == mons; });
}

}  // namespace

EngineResult<void> cause_damage(EngineHookContext& context, MovementModel* model, const DamageDefinition& definition,
                                DamageImpact& impact) {
  const std::uint16_t flags = definition.values[1];
  if ((flags & (kDamageExpanding | kDamageArea)) != 0) {
    return std::unexpected(EngineError{"cause_damage on an area or with a delayed explosion", kAreaDamageSite});
  }
  if (context.monster_record().deleted != 0) return {};
  impact.force_magnitude = 256;
  const auto lower = static_cast<std::int16_t>(definition.values[2]);
  const auto delta = static_cast<std::int16_t>(definition.values[3]);
  std::int32_t rolled = lower;
  if (delta >= 1) rolled += static_cast<std::int32_t>((static_cast<std::uint32_t>(delta) * engine_random(context.rng, kRollSite)) >> 16);
  auto amount = static_cast<std::int16_t>(rolled);
  // NaN counts as a factor: it scales the amount to 0.
  if (amount != 0 && !(impact.force_factor == 0.0f)) {
    amount = static_cast<std::int16_t>(math::trunc_i32_or_zero(impact.force_factor * static_cast<float>(amount)));
  }
  if ((flags & kDamageScaledByForce) != 0) {
    const auto square = [](std::int16_t v) { return static_cast<std::uint64_t>(std::int64_t{v} * v); };
    const std::uint64_t n = square(impact.force_x) + square(impact.force_y) + square(impact.force_z);
    impact.force_magnitude = static_cast<std::int16_t>(rounded_root(n));
  }
  impact.amount = static_cast<std::int16_t>(static_cast<std::uint32_t>(wrap_mul_i32(impact.force_magnitude, amount)) >> 8);
  const auto impulse = static_cast<std::int16_t>(definition.values[7]);
  impact.stun_strength = static_cast<std::int16_t>(std::min(256, wrap_mul_i32(impulse, impact.amount) >> 12));
  if ((flags & kDamageRollOnly) != 0) return {};
  return resolve_monster_damage(context, model, definition, impact);
}

EngineResult<void> resolve_monster_damage(EngineHookContext& context, MovementModel* model,
                                          const DamageDefinition& definition, DamageImpact& impact) {
  EngineWorld& world = context.world;
  const std::uint64_t v = context.monster;
  const auto victim = [&]() -> Monster& { return context.monster_record(); };
  const std::uint16_t type = definition.values[0];
  const std::uint16_t dflags = definition.values[1];
  const std::int32_t version = world.gameplay_version;

  attack_ai_state_mut(world, v).last_attacker = impact.attacker_index;

  if (type == 2) {
    if (victim().motion_mode == 8) {
      if (auto stopped = stop_attack_on_hit(context, model); !stopped) return stopped;
    } else if (victim().motion_mode == 12) {
      return {};
    }
    if (model == nullptr) return std::unexpected(monster_error(victim(), "damage type 2 without its mover", kStunWithoutMoverSite));
    if (auto started = start_recorded_action(context, *model, 12, 255); !started) return started;
    impact.effect_flags |= 1;
    model->countdown = static_cast<std::int16_t>(static_cast<std::uint32_t>(wrap_mul_i32(impact.amount, 30)) >> 8);
    impact.effect_present = 0;
    return {};
  }

  if (type == 3) {
    const std::int16_t a = impact.attacker_index;
    if (impact.amount < 0) {
      const bool friend_grab = a >= 0 && static_cast<std::size_t>(a) < world.monsters.size() &&
                               signed_id(world.monsters[static_cast<std::size_t>(a)]) == impact.attacker_id &&
                               world.monsters[static_cast<std::size_t>(a)].team == victim().team;
      if (!friend_grab) return {};
    }
    if ((monster_definition(world, v).flags & 0x20000) != 0 && version == 1695) return {};
    if (victim().motion_mode == 8) {
      if (auto stopped = stop_attack_on_hit(context, model); !stopped) return stopped;
    }
    if (model == nullptr) return std::unexpected(monster_error(victim(), "damage type 3 without its mover", kGrabWithoutMoverSite));
    if (auto started = start_recorded_action(context, *model, 11, 255); !started) return started;
    const auto& rows = world.statistics.monster_entries;
    attack_ai_state_mut(world, v).held_by =
        a >= 0 && static_cast<std::size_t>(a) < rows.size() ? static_cast<std::uint16_t>(rows[static_cast<std::size_t>(a)])
                                                             : std::uint16_t{0xFFFF};
    impact.effect_flags |= 1;
    impact.effect_present = 0;
    return {};
  }

  if (type == 6) {
    if (victim().motion_mode == 13) return {};
    // Only a monster whose form modifier word 6 is non-zero turns to stone.
    const auto modifiers = monster_form_damage_modifiers(world, v);
    if (!modifiers) return std::unexpected(modifiers.error());
    if ((*modifiers)[6] == 0) return {};
    if (model == nullptr) return std::unexpected(monster_error(victim(), "damage type 6 without its mover", kTeleportWithoutMoverSite));
    if (auto set = set_recorded_action(context, *model, 13, 21); !set) return set;
    impact.effect_flags |= 1;
    impact.effect_present = 0;
    return {};
  }

  const MonsterDefinition& definition_of_v = monster_definition(world, v);
  const HitFields fields = hit_fields(definition_of_v);
  const std::uint32_t def_flags = definition_of_v.flags;
  const std::uint32_t status_before = victim().flags2;

  bool effect_mark = (type == 5 || type == 7) && fields.hit_effect.has_value();
  std::optional<common::TagId> effect = fields.hit_effect;

  // Blocking: facing its attacker in mode 9.
  {
    const Monster& m = victim();
    const AttackAiState& record = attack_ai_state_mut(world, v);
    if (m.motion_mode == 9 && (m.flags & kBlocksFlag) != 0 && record.target == impact.attacker_index) {
      if ((dflags & kDamageHalvedByBlock) == 0) {
        impact.effect_flags |= 1;
        impact.effect_present = fields.block_effect.has_value() ? 1 : 0;
        impact.effect_tag = fields.block_effect.value_or(common::TagId{});
        return {};
      }
      impact.amount = static_cast<std::int16_t>(impact.amount >> 1);
      effect_mark = true;
      effect = fields.block_effect;
    }
  }

  if ((victim().flags2 & kLoosenedStatus) != 0) {
    victim().flags2 &= ~0x1Cu;
    victim().body.object_flags &= ~0x30200000u;
  }

  if (version < 1301 || (victim().flags2 & kStoneStatus) == 0) {
    if (victim().motion_mode == 13) {
      impact.amount = math::wrap_mul_i16(impact.amount, 2);
      effect_mark = true;
      effect = world.tag_tables.projectile_groups.contains(kModeThirteenEffect) ? std::optional(kModeThirteenEffect)
                                                                                : std::nullopt;
    } else if ((def_flags & kEntersModeThirteen) != 0 &&
               static_cast<std::int16_t>(victim().body.maximum_vitality) / 4 >
                   static_cast<std::int16_t>(victim().body.vitality)) {
      if (model == nullptr) return std::unexpected(monster_error(victim(), "mode 13 without its mover", kModeThirteenWithoutMoverSite));
      if (auto started = start_recorded_action(context, *model, 13, 21); !started) return started;
    }
  }

  if ((world.game_options & 0x80) != 0) {
    const Monster& m = victim();
    const auto& slots = world.players_record.slots;
    const bool computer = m.owner >= 0 && static_cast<std::size_t>(m.owner) < slots.size() &&
                          slots[static_cast<std::size_t>(m.owner)].colour_mode == 1;
    if (m.owner != -1 && (m.flags & kKeepsDifficultyFlag) == 0 && !computer) {
      if (world.difficulty == 1) {
        impact.amount = static_cast<std::int16_t>(std::int32_t{impact.amount} * 3 / 4);
      } else if (world.difficulty == 0) {
        impact.amount = static_cast<std::int16_t>(impact.amount >> 1);
      }
    }
  }

  if (impact.amount > 0 && (victim().flags2 & kInvulnerableStatus) != 0) impact.amount = 0;

  const auto outcome = apply_damage_to_monster(world, v, definition, impact.amount, fields.resistance_chance, context.rng);
  if (!outcome) return std::unexpected(outcome.error());
  const std::uint32_t result = outcome->flags;
  const bool died = outcome->killed;
  const bool applied = outcome->dealt != 0;

  if (!died) {
    if ((result & kVitalityHitReaction) != 0 && !in_damage_state_mode(victim().motion_mode)) {
      if (model == nullptr) return std::unexpected(monster_error(victim(), "mode 14 without its mover", kModeFourteenWithoutMoverSite));
      if (auto started = start_recorded_action(context, *model, 14, 23); !started) return started;
    }
    if ((result & kVitalityNothingApplied) != 0) {
      effect_mark = true;
      effect = fields.hurt_effect;
    } else if (!applied) {
      effect.reset();
    }
    if ((result & kVitalityConversion) != 0 && impact.unit_row != -1) {
      const auto& rows = world.statistics.entries;
      if (impact.unit_row < 0 || static_cast<std::size_t>(impact.unit_row) >= rows.size()) {
        return std::unexpected(monster_error(victim(), fmt::format("a conversion by unit row {}", impact.unit_row),
                                             kConversionRowSite));
      }
      std::int16_t player = rows[static_cast<std::size_t>(impact.unit_row)].owner;
      const std::int16_t a = impact.attacker_index;
      if (version > 1600 && player == -1 && a >= 0 && static_cast<std::size_t>(a) < world.monsters.size()) {
        player = world.monsters[static_cast<std::size_t>(a)].owner;
      }
      if (player != -1 && player != victim().owner) {
        bool accepted = true;
        if (version > 1500) {
          const auto decided = conversion_accepted(world, v, player);
          if (!decided) return std::unexpected(decided.error());
          accepted = *decided;
        }
        if (accepted) {
          if (auto converted = convert_monster(context, model, player, true); !converted) return converted;
          effect_mark = false;
        } else if (version < 1601) {
          effect_mark = false;
        }
      }
    }
    if ((result & kVitalityStun) != 0 && (victim().flags2 & kAnswersNeverStatus) == 0) {
      stun_monster(world, v, model, impact.stun_source, outcome->dealt);
    }
  }

  const auto maximum = static_cast<std::int16_t>(victim().body.maximum_vitality);
  const std::int32_t fraction = hit_fraction(impact.amount, maximum);
  const std::uint8_t mode = victim().motion_mode;
  const bool held_exception = mode == 11 && (victim().flags & kHeldReactionFlag) != 0;
  const bool hurt = (result & kVitalityNothingApplied) != 0;
  const bool forced = (result & kVitalityForcedReaction) != 0;
  bool reacts = (fraction >= fields.reaction_threshold || forced) && !frozen_mode(mode) && (hurt || applied) &&
                !held_exception && (dflags & kDamageNoReaction) == 0;

  const bool knockback_type = type == 0 || type == 1 || type == 4 || type == 5 || type == 8;
  if ((def_flags & kKnockedBack) != 0 && (fraction >= fields.knockback_threshold || forced) && !frozen_mode(mode) &&
      (hurt || (applied && knockback_type)) && !held_exception && (dflags & kDamageNoReaction) == 0) {
    return std::unexpected(monster_error(victim(), "the knockback", kKnockbackSite));
  }

  if ((victim().flags2 & kPanickedStatus) == 0) {
    const auto vitality = static_cast<std::int16_t>(victim().body.vitality);
    const bool by_hit = fields.panic_threshold != 0 && fraction > fields.panic_threshold;
    const bool by_vitality = fields.panic_vitality != 0 && maximum != 0 &&
                             math::trunc_div_i32(std::int32_t{vitality} * 65536, maximum) < fields.panic_vitality;
    if (by_hit || by_vitality) {
      give_fresh_monster_id(world, v);
      Monster& m = victim();
      m.flags2 |= kPanickedStatus;
      m.flags &= version < 1701 ? 0xDE7FFFF0u : 0xDE3FFFF0u;
      AttackAiState& record = attack_ai_state_mut(world, v);
      record.target = -1;
      if (version < 1501 || (m.id != 0 && (m.flags & kRemovedFlag) == 0)) {
        record.second_target = -1;
        if (!in_damage_state_mode(m.motion_mode)) {
          const std::uint32_t r = engine_random(context.rng, kPanicTauntDrawSite);
          if (model == nullptr) {
            return std::unexpected(monster_error(victim(), "the panic's taunt without its mover", kPanicTauntSite));
          }
          const auto taunt = static_cast<std::uint8_t>(3 + ((r * 3) >> 16));
          if (auto set = set_recorded_action(context, *model, 3, taunt); !set) return set;
        }
        if (world.winner == -1) victim().flags2 &= ~kAttackHeldStatus;
      }
    }
  }

  if (reacts && victim().motion_mode == 8 && victim().mode_state != 255) {
    const auto attack = get_monster_attack_definition(world, v, current_attack_index(victim()));
    if (!attack) return std::unexpected(attack.error());
    if (!*attack || !attack_ignores_hits(**attack)) {
      if ((dflags & kDamageKeepsAttack) != 0) {
        reacts = false;
      } else {
        if (model == nullptr) {
          return std::unexpected(monster_error(victim(), "the release on a hit without its mover", kReleaseWithoutMoverSite));
        }
        if (auto released = release_attack_on_hit(context, *model); !released) return released;
        Monster& m = victim();
        if ((m.flags2 & kAttackHeldStatus) != 0) m.flags &= ~0x19u;
        m.flags2 &= ~kAttackHeldStatus;
      }
    } else {
      reacts = false;
    }
  }

  const std::int16_t a = impact.attacker_index;
  if (a >= 0 && static_cast<std::size_t>(a) < world.monsters.size() && world.monsters[static_cast<std::size_t>(a)].id != 0 &&
      (died || (victim().flags2 & (kAnswersNeverStatus | kPanickedStatus)) == 0)) {
    const auto attacker = static_cast<std::uint64_t>(a);
    const bool friendly_fire = signed_id(world.monsters[attacker]) == impact.attacker_id &&
                               world.monsters[attacker].team == victim().team &&
                               !(world.game_type == 12 && (status_before & kFriendlyFireStatus) != 0);
    const bool has_model = model != nullptr;
    if (friendly_fire) {
      const std::uint32_t r = engine_random(context.rng, kFriendAnswerSite);
      if ((r & 1) != 0 && fields.hit_effect) {
        alert_friends_of_hit(world, attacker, v, has_model, 0, died ? 14 : 7);
      } else if ((r & 1) == 0 && fields.hit_effect && victim().motion_mode != 13) {
        alert_friends_of_hit(world, attacker, v, has_model, 0, 8);
      }
    } else if (!died) {
      if (version < 1601) {
        return std::unexpected(
            monster_error(victim(), fmt::format("the hit reaction of gameplay {:#x}", version), kHitReactionSite));
      }
      const bool allowed = victim().motion_mode != 8 || reacts;
      const AnswerRule rule = definition_answer_rule(definition_of_v);
      if ((dflags & kDamageSecondAnswer) == 0) {
        if (auto answered = answer_attacker(world, v, attacker, allowed, dflags, rule); !answered) return answered;
      } else {
        if (auto answered = answer_attacker_second(world, v, attacker, allowed, type, dflags, rule); !answered) {
          return answered;
        }
      }
    } else if ((def_flags & kNoKillAlert) == 0) {
      if ((world.monsters[attacker].flags2 & kPanickedStatus) != 0) {
        const std::uint32_t r = engine_random(context.rng, kKillerTauntSite);
        if ((r & 3) != 0) {
          if (auto taunted = taunt_after_kill(context, attacker); !taunted) return taunted;
        }
      }
      alert_friends_of_hit(world, attacker, v, has_model, 0, (def_flags & kKillAnswerFifteen) != 0 ? 15 : 13);
      AttackAiState& killer = attack_ai_state_mut(world, attacker);
      killer.excitement = static_cast<std::uint8_t>(std::min(255, killer.excitement + fields.kill_excitement));
      killer.flags |= 0x02;
    }
  }

  record_hit_statistics(world, impact.unit_row, impact.attacker_index, v, std::max(0, outcome->dealt), died);

  if (!died) {
    if (reacts) {
      if (model == nullptr) return std::unexpected(monster_error(victim(), "mode 15 without its mover", kModeFifteenWithoutMoverSite));
      if (auto set = set_recorded_action(context, *model, 15, 0); !set) return set;
    }
    if (effect_mark) {
      impact.effect_flags |= 1;
      impact.effect_present = effect.has_value() ? 1 : 0;
      impact.effect_tag = effect.value_or(common::TagId{});
    }
    return {};
  }

  impact.killed = 1;
  const std::uint8_t base = fraction > fields.overkill_threshold ? kDeathKindViolent : kDeathKindOrdinary;
  impact.death_kind = death_kind_of(type, base, fields.special_death.has_value(), victim());
  if (effect_mark) {
    impact.effect_flags |= 1;
    impact.effect_present = 0;
  }
  return {};
}

std::uint64_t effective_definition_index(const EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("effective_definition_index: monster past the list");
  const std::uint64_t own = world.monsters[monster].definition_index;
  const AttackAiState* record = attack_ai_record(world, monster);
  if (record == nullptr || damage_object_in_hand(*record) == -1) return own;
  const ArtifactTag* artifact = damage_artifact_in_hand(world, monster);
  if (artifact == nullptr || (damage_artifact_flags(*artifact) & kArtifactReplacesDefinition) == 0) return own;
  return record->definition_override.value_or(own);
}

EngineResult<DamageModifiers> monster_damage_modifiers(const EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("monster_damage_modifiers: monster past the list");
  const ArtifactTag* artifact = damage_artifact_in_hand(world, monster);
  if (artifact == nullptr) return definition_modifier_block(monster_definition(world, monster));
  return held_artifact_modifiers(world, monster, *artifact);
}

EngineResult<DamageModifiers> monster_form_damage_modifiers(const EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("monster_form_damage_modifiers: monster past the list");
  const ArtifactTag* artifact = damage_artifact_in_hand(world, monster);
  const MonsterDefinition& own = monster_definition(world, monster);
  if (artifact == nullptr) return definition_modifier_block(own);
  const std::uint32_t flags = damage_artifact_flags(*artifact);
  if (world.gameplay_version >= kArtifactFormVersion && (flags & kArtifactNamesForm) != 0) {
    const common::Bytes tag(artifact->bytes);
    const std::uint32_t form_word = common::be_or_zero<std::uint32_t>(tag, kArtifactFormOffset);
    if ((flags & kArtifactFormInForce) == 0 || form_word == 0xFFFFFFFFu) return definition_modifier_block(own);
    const common::TagId form = common::TagId::from_be(form_word);
    const AttackAiState* record = attack_ai_record(world, monster);
    const std::uint64_t in_force = record != nullptr && record->definition_override
                                       ? *record->definition_override
                                       : world.monsters[monster].definition_index;
    if (in_force >= world.definitions.size()) common::broken_invariant("monster_form_damage_modifiers: definition past the list");
    if (world.definitions[in_force].mons_tag_id == form) return definition_modifier_block(own);
    if ((flags & kArtifactFormByCollection) != 0) {
      const auto found = std::ranges::find_if(world.definitions,
                                              [&](const MonsterDefinition& d) { return d.mons_tag_id == form; });
      if (found == world.definitions.end()) {
        return std::unexpected(EngineError{
            fmt::format("monster {}: the artifact's monster {} isn't loaded", signed_id(world.monsters[monster]),
                        common::fourcc_display(form)),
            kArtifactFormNotLoadedSite});
      }
      if (same_collection_reference(*found, own)) return definition_modifier_block(own);
    }
  }
  return held_artifact_modifiers(world, monster, *artifact);
}

EngineResult<DamageOutcome> apply_damage_to_monster(EngineWorld& world, std::uint64_t monster,
                                                    const DamageDefinition& damage, std::int32_t amount,
                                                    std::uint16_t avoid_chance, EngineRng rng) {
  const auto modifiers = monster_damage_modifiers(world, monster);
  if (!modifiers) return std::unexpected(modifiers.error());
  const DamageModifiers& w = *modifiers;
  const MonsterDefinition& d = monster_definition(world, monster);
  const auto threshold = static_cast<std::int16_t>(d.object_words[1]);
  const std::uint16_t kind = damage.values[0];
  const std::uint16_t flags = damage.values[1];

  DamageOutcome out;
  if ((flags & 0x10) != 0 && w[5] != 0) out.flags |= kVitalityHitReaction;
  if ((flags & 0x8000) != 0 && w[8] != 0) out.flags |= kVitalityStun;
  if ((flags & 0x20) != 0) out.flags |= kVitalityForcedReaction;
  if (kind == 11 && w[8] != 0) out.flags |= kVitalityConversion;

  const auto scale = [&](std::int16_t factor) { return wrap_mul_i32(amount, factor) >> 8; };
  std::optional<std::int32_t> applied;  // none: nothing is applied
  const auto zero_path = [&](bool avoided) {
    if (threshold < 0 && !avoided) applied = 0;
  };
  const auto threshold_path = [&](std::int32_t s, bool avoided) {
    if (s >= 0 && s <= threshold) return;
    if (s < 0 && (d.flags & kNoHealing) != 0) return;
    if (!avoided) applied = s;
  };
  switch (kind) {
    case 0: threshold_path(scale(w[2]), false); break;
    case 1:
    case 9: threshold_path(scale(w[4]), false); break;
    case 8: threshold_path(scale(w[3]), false); break;
    case 10: threshold_path(scale(w[7]), false); break;
    case 11: zero_path(false); break;
    default: {
      const bool avoided = engine_random(rng, kAvoidSite) < avoid_chance;
      if (amount == 0) {
        zero_path(avoided);
        break;
      }
      const std::int32_t s = scale((flags & 0x8) != 0 ? w[1] : w[0]);
      if (s == 0) {
        zero_path(true);
      } else {
        threshold_path(s, avoided);
      }
      break;
    }
  }
  if (!applied) {
    out.flags |= kVitalityNothingApplied;
    return out;
  }

  Monster& m = world.monsters[monster];
  const std::int32_t s = *applied;
  const bool lethal_range = s > -65536;
  const std::int32_t vitality = static_cast<std::int16_t>(m.body.vitality);
  std::int32_t maximum = static_cast<std::int16_t>(m.body.maximum_vitality);
  const std::int32_t dealt = std::min(s, vitality);
  if ((flags & 0x80) != 0) maximum = lethal_range ? std::max(0, std::min(32767, maximum - dealt)) : 32767;
  const std::int32_t after = std::min(lethal_range ? std::min(vitality - dealt, 32767) : 32767, maximum);
  m.body.maximum_vitality = maximum;
  m.body.vitality = after;
  out.dealt = dealt;
  out.killed = lethal_range && vitality <= s;
  return out;
}

WorldPoint monster_key_point_position(const EngineWorld& world, std::uint64_t monster, std::int32_t x, std::int32_t y,
                                      std::uint32_t sequence, std::uint16_t facing) {
  if (monster >= world.monsters.size()) common::broken_invariant("monster_key_point_position: monster past the list");
  const Monster& m = world.monsters[monster];
  const std::span<const SequenceEntry> table = sequence_table_entry(world, m.body.collection_id);
  const std::size_t i = static_cast<std::int32_t>(sequence) >= 0 && sequence < table.size() ? sequence : 0;
  const std::uint16_t g = i < table.size() ? static_cast<std::uint16_t>(table[i].fourth_count) : 0;
  std::array<std::int16_t, 3> key{};
  if (const auto* lists = world.frame_lists.find(m.body.collection_id);
      lists != nullptr && i < lists->size() && (g & 0x8000) == 0 && g < (*lists)[i].size()) {
    const SequenceFrame& frame = (*lists)[i][g];
    for (std::size_t k = 0; k < 3; ++k) key[k] = static_cast<std::int16_t>(frame[k]);
  }
  const std::int32_t k = m.body.scale;
  const std::int32_t kx = wrap_mul_i32(k, key[0]) >> 8;
  std::int32_t ky = wrap_mul_i32(k, key[1]) >> 8;
  const std::int32_t kz = wrap_mul_i32(k, key[2]) >> 8;
  if (m.mirrored != 0) ky = math::wrap_neg_i32(ky);
  // The table row of the negated facing: the key point turns against the table's sense.
  const std::size_t row = static_cast<std::size_t>((32 - std::int32_t{facing}) >> 6) & 1023;
  const std::int32_t c = trig_table().cosine[row];
  const std::int32_t s = trig_table().sine[row];
  const std::int32_t dx = math::wrap_add_i32(wrap_mul_i32(ky, s), wrap_mul_i32(kx, c)) >> 14;
  const std::int32_t dy = math::wrap_sub_i32(wrap_mul_i32(ky, c), wrap_mul_i32(kx, s)) >> 14;
  return WorldPoint{math::wrap_add_i32(x, dx), math::wrap_add_i32(y, dy), math::wrap_add_i32(m.body.height, kz)};
}

EngineResult<std::int32_t> monster_attack_level(const EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("monster_attack_level: monster past the list");
  const Monster& m = world.monsters[monster];
  const MonsterDefinition& d = monster_definition(world, monster);
  const AttackAiState* record = attack_ai_record(world, monster);
  std::int32_t level = record != nullptr ? record->experience : 0;

  if ((d.flags & kLevelFromWounds) != 0) {
    const std::int32_t wounds = (std::int32_t{static_cast<std::int16_t>(m.body.maximum_vitality)} -
                                 std::int32_t{static_cast<std::int16_t>(m.body.vitality)}) >> 8;
    level += (world.game_options & kOptionHalfWounds) != 0 ? wounds / 2 : wounds;
  }

  if ((d.flags & kLevelFromAuras) != 0 && (world.game_options & kOptionAuras) != 0) {
    // Cells within 4096 units: the end columns and rows are exclusive.
    const std::int32_t x0 = std::max(0, math::wrap_sub_i32(m.x, 4096) >> 9);
    const std::int32_t x1 = std::min(world.grid_width, math::wrap_add_i32(m.x, 4607) >> 9);
    const std::int32_t y0 = std::max(0, math::wrap_sub_i32(m.y, 4096) >> 9);
    const std::int32_t y1 = std::min(world.grid_height, math::wrap_add_i32(m.y, 4607) >> 9);
    std::int32_t best = 0;
    std::int32_t bonus = 0;
    if (x1 > x0 && y1 > y0) {
      const AllianceMatrixCopy alliances = copy_alliance_matrix(world);
      for (const std::uint64_t n : monsters_in_cell_block(world, x0, y0, x1 - x0, y1 - y0)) {
        if (n == monster) continue;
        const Monster& other = world.monsters[n];
        const MonsterDefinition& od = monster_definition(world, n);
        if ((od.flags & kLevelGivesAura) == 0) continue;
        const std::vector<std::uint8_t>& raw = od.raw;
        const std::int32_t friend_aura = raw.size() > kAuraFriendByte ? raw[kAuraFriendByte] : 0;
        const std::int32_t radius = raw.size() > kAuraRadiusByte ? raw[kAuraRadiusByte] : 0;
        const std::int32_t enemy_aura = common::be_or_zero<std::int16_t>(common::Bytes(raw), kAuraEnemyWord);
        if (friend_aura <= best && enemy_aura >= bonus) continue;
        // Both squares in 32 bits, as the engine compares them.
        const std::int32_t reach = static_cast<std::int32_t>(static_cast<std::uint32_t>(radius * radius) << 18);
        const std::int32_t dx = math::wrap_sub_i32(other.x, m.x);
        const std::int32_t dy = math::wrap_sub_i32(other.y, m.y);
        if (math::wrap_add_i32(wrap_mul_i32(dx, dx), wrap_mul_i32(dy, dy)) >= reach) continue;
        if (alliance_matrix_allied(alliances, m.team, other.team)) {
          if (friend_aura != 0) best = friend_aura;
        } else if (enemy_aura != 0) {
          bonus = enemy_aura;
        }
      }
    }
    level += best + bonus;
  }

  if ((d.flags & kLevelOwnCap) != 0 && d.raw.size() > kLevelCapByte && d.raw[kLevelCapByte] != 0) {
    return std::min<std::int32_t>(d.raw[kLevelCapByte], level);
  }
  return std::min(level, kDefaultLevelCap);
}

EngineResult<std::optional<std::uint32_t>> object_artifact_flags(const EngineWorld& world, common::TagId projectile) {
  const auto* found = world.tag_tables.projectiles.find(projectile);
  if (found == nullptr || *found == nullptr) {
    return std::unexpected(EngineError{
        fmt::format("projectile {} isn't in the catalog", common::fourcc_display(projectile)), kArtifactNotInCatalogSite});
  }
  const std::optional<common::TagId> reference =
      read_tag_ref(common::Bytes((*found)->kept.data(), (*found)->kept.size()), kProjectileArtifactOffset);
  if (!reference) return std::optional<std::uint32_t>{};
  const std::vector<ArtifactTag>& list = world.tag_tables.artifacts;
  const auto artifact = std::ranges::find_if(list, [&](const ArtifactTag& a) { return a.id == *reference; });
  if (artifact == list.end()) {
    return std::unexpected(EngineError{fmt::format("projectile {}: artifact {} isn't in the data",
                                                   common::fourcc_display(projectile), common::fourcc_display(*reference)),
                                       kArtifactNotInDataSite});
  }
  return std::optional<std::uint32_t>{common::be_or_zero<std::uint32_t>(common::Bytes(artifact->bytes), 0)};
}

std::uint32_t next_free_object_identifier(const EngineWorld& world) {
  std::vector<std::uint32_t> used;
  used.reserve(world.objects.size() + world.map_items.size() + world.converted_projectiles.size());
  for (const SceneryObject& o : world.objects) used.push_back(o.body.model_handle);
  for (const MapItem& item : world.map_items) used.push_back(item.body.model_handle);
  for (const ConvertedProjectile& held : world.converted_projectiles) used.push_back(held.body.model_handle);
  std::ranges::sort(used);
  // The scan from 0 that restarts after every hit ends at the first gap of the sorted values.
  std::uint32_t candidate = 0;
  for (const std::uint32_t id : used) {
    if (id > candidate) break;
    if (id == candidate) ++candidate;
  }
  return candidate;
}

}  // namespace tamarack::sim
