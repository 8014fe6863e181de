#include "tamarack/sim/attack_choice.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;

// State flags (the first flag word).
constexpr std::uint32_t kChoiceStateOne = 0x1;
constexpr std::uint32_t kChoiceHasTarget = 0x8;
constexpr std::uint32_t kChoiceGroundPoint = 0x10;
constexpr std::uint32_t kChoiceTargetClose = 0x100;
constexpr std::uint32_t kChoiceFireAtOnce = 0x80000;
constexpr std::uint32_t kChoiceLeadsTarget = 0x100000;
constexpr std::uint32_t kChoiceNewTarget = 0x200000;
constexpr std::uint32_t kChoiceForcedAttack = 0x800000;
// Behaviour flags (the second flag word).
constexpr std::uint32_t kChoicePicksNobody = 0x100;
constexpr std::uint32_t kChoicePreferredAttack = 0x200000;
// Definition flags of the target.
constexpr std::uint32_t kChoiceTargetKind3 = 0x8;
constexpr std::uint32_t kChoiceTargetKind10 = 0x400;
constexpr std::uint32_t kChoiceTargetKind12 = 0x1000;
// Attack flags.
constexpr std::uint16_t kChoiceAttackOnly40 = 0x40;
constexpr std::uint16_t kChoiceAttackForced = 0x80;
constexpr std::uint16_t kChoiceAttackLongRange = 0x200;
constexpr std::uint16_t kChoiceAttackNeedsKind12 = 0x800;
constexpr std::uint16_t kChoiceAttackRefusesKind12 = 0x1000;
constexpr std::uint16_t kChoiceAttackNoMinimumAbove = 0x8000;
// Projectile flags.
constexpr std::uint32_t kChoiceProjectileNoHeightBonus = 0x1000000 | 0x2000;
constexpr std::uint32_t kChoiceProjectileMoving = 0x20000000 | 0x2000;
// Artifact flags.
constexpr std::uint32_t kChoiceArtifactAbility = 0x0001;
constexpr std::uint32_t kChoiceArtifactOwner = 0x0010;
constexpr std::uint32_t kChoiceArtifactOtherOwner = 0x0100;
constexpr std::uint32_t kChoiceArtifactExclusive = 0x8000;

constexpr std::int32_t kChoicePreferredVersion = 1301;
constexpr std::int32_t kChoiceTargetRulesVersion = 1511;
constexpr std::int32_t kChoiceSlotClampVersion = 1600;
constexpr std::int32_t kChoiceNoLongRange = 512000;
constexpr std::int32_t kChoiceCloseDistance = 2048;
constexpr std::int32_t kChoiceBelowDepth = -769;
constexpr std::int32_t kChoiceLeadBase = 45;
constexpr std::uint8_t kChoiceAttackingMode = 8;

enum class ChoiceRange : std::uint8_t { Inside = 0, TooClose = 1, TooFar = 2 };

const Monster& choice_monster(const EngineWorld& world, std::uint64_t index) {
  if (index >= world.monsters.size()) common::broken_invariant("attack choice: monster index outside the list");
  return world.monsters[index];
}

std::int32_t choice_monster_id(const Monster& m) noexcept { return static_cast<std::int16_t>(m.id); }

// A big-endian field of tag bytes with every byte past the end read as 0.
std::uint32_t choice_be_padded(common::Bytes data, std::uint64_t offset, std::uint64_t width) noexcept {
  std::uint32_t value = 0;
  for (std::uint64_t i = 0; i < width; ++i) {
    const std::uint64_t at = offset + i;
    value = (value << 8) | (at < data.size() ? std::uint32_t{data[at]} : 0u);
  }
  return value;
}

// The target kind bits of the target's definition flags.
struct ChoiceTargetKinds {
  bool t3 = false;
  bool t10 = false;
  bool t12 = false;
};

bool choice_target_rules_pass(std::uint8_t target_flags, const ChoiceTargetKinds& t) noexcept {
  if ((target_flags & 0x08) != 0 && !t.t3) return false;
  if ((target_flags & 0x10) != 0 && t.t3) return false;
  if ((target_flags & 0x40) != 0 && !t.t10) return false;
  if ((target_flags & 0x80) != 0 && t.t10) return false;
  return true;
}

// The attack's range after the height bonus of projectile attacks.
struct ChoiceRanges {
  std::int32_t min = 0;
  std::int32_t max = 0;
};

ChoiceRanges choice_adjusted_ranges(const MonsterDefinition& definition, const AttackDefinition& attack,
                                    const std::optional<AttackProjectileEntry>& projectile, std::int32_t d,
                                    std::int32_t dz) noexcept {
  ChoiceRanges r{attack.minimum_range, attack.maximum_range};
  if (!projectile) return r;
  const std::int32_t s = std::int32_t{attack.height_terms[0]} + attack.height_terms[1];
  if (s == 0 || (projectile->class_value & 0x4) != 0 || (projectile->flags & kChoiceProjectileNoHeightBonus) != 0) {
    return r;
  }
  if ((definition.second_flag_byte & 0x2) == 0) {
    r.max = wrap_add_i32(r.max, wrap_mul_i32(0xCC0000 / s, dz) >> 16);
    r.max = std::max(r.max, r.min);
  }
  if ((attack.flags & kChoiceAttackNoMinimumAbove) != 0 && d <= kChoiceCloseDistance - 1 && dz <= kChoiceBelowDepth) {
    r.min = 0;
  }
  return r;
}

// Attack `slot` of the list as the preferred-attack walk reads it.
EngineResult<const AttackDefinition*> choice_preferred_slot(const EngineWorld& world, const Monster& m,
                                                            const std::vector<AttackDefinition>& attacks,
                                                            std::int32_t slot) {
  const auto n = static_cast<std::int32_t>(attacks.size());
  if (world.gameplay_version > kChoiceSlotClampVersion) {
    // An empty list has nothing to prefer.
    if (n == 0) return static_cast<const AttackDefinition*>(nullptr);
    return &attacks[static_cast<std::size_t>(std::min(slot, n - 1))];
  }
  if (slot >= n) {
    return std::unexpected(EngineError{
        fmt::format("monster {}: the preferred attack's slot {} of {} attacks", choice_monster_id(m), slot, n),
        kPreferredSlotOutsideCode});
  }
  return &attacks[static_cast<std::size_t>(slot)];
}

EngineResult<std::int32_t> choice_preferred_attack(const EngineWorld& world, std::uint64_t monster, const Monster& m,
                                                   const std::vector<AttackDefinition>& attacks,
                                                   const ChoiceTargetKinds& kinds, std::int32_t d) {
  bool have_best = false;
  std::int32_t best_slot = 0;
  std::int32_t best_max = 0;
  bool best_flagged = false;
  std::int32_t long_min = kChoiceNoLongRange;
  std::optional<std::int32_t> long_slot;
  for (std::int32_t j = 0; j < 4; ++j) {
    const auto looked = choice_preferred_slot(world, m, attacks, j);
    if (!looked) return std::unexpected(looked.error());
    if (*looked == nullptr) continue;
    const AttackDefinition& a = **looked;
    if (have_best && best_flagged && best_max <= a.maximum_range) continue;
    if ((a.flags & (kChoiceAttackOnly40 | kChoiceAttackForced)) != 0 || a.maximum_range == 0) continue;
    const bool needs12 = (a.flags & kChoiceAttackNeedsKind12) != 0;
    const bool refuses12 = (a.flags & kChoiceAttackRefusesKind12) != 0;
    if (needs12 && (!kinds.t12 || refuses12)) continue;
    if (!needs12 && refuses12 && kinds.t12) continue;
    if (world.gameplay_version >= kChoiceTargetRulesVersion && !choice_target_rules_pass(a.target_flags, kinds)) continue;
    if (!attack_is_usable(world, monster, a)) continue;
    if ((a.flags & kChoiceAttackLongRange) != 0 && a.minimum_range < long_min) {
      long_min = a.minimum_range;
      long_slot = j;
    }
    if (!have_best || a.maximum_range < best_max) {
      have_best = true;
      best_slot = j;
      best_max = a.maximum_range;
      best_flagged = a.flags != 0;
    }
  }
  if (!have_best) return 0;
  const auto best = choice_preferred_slot(world, m, attacks, best_slot);
  if (!best) return std::unexpected(best.error());
  const bool best_long = *best != nullptr && ((*best)->flags & kChoiceAttackLongRange) != 0;
  if (!best_long && long_min <= d) return long_slot.value_or(0);
  return best_slot;
}

// The artifact's special ability when the monster may use it now.
struct ChoiceAbility {
  AttackDefinition attack;
  bool exclusive = false;
};

EngineResult<std::optional<ChoiceAbility>> choice_special_ability(const EngineWorld& world, std::uint64_t monster,
                                                                  const Monster& m, const AttackAiState& record) {
  const std::vector<ArtifactTag>& artifacts = world.tag_tables.artifacts;
  if (record.artifact < 0 || static_cast<std::size_t>(record.artifact) >= artifacts.size()) {
    common::broken_invariant("attack choice: artifact past the list");
  }
  const std::vector<std::uint8_t>& raw = artifacts[static_cast<std::size_t>(record.artifact)].bytes;
  const common::Bytes bytes(raw.data(), raw.size());
  const std::uint32_t flags = choice_be_padded(bytes, 0, 4);
  if ((flags & kChoiceArtifactAbility) == 0) return std::optional<ChoiceAbility>{};
  if (choice_be_padded(bytes, 10, 2) != 0) {
    if (record.object_in_hand == -1) {
      return std::unexpected(EngineError{
          fmt::format("monster {}: a special ability with charges and no carried object", choice_monster_id(m)),
          kAbilityWithoutObjectCode});
    }
    const auto id = static_cast<std::uint32_t>(static_cast<std::int32_t>(record.object_in_hand));
    const auto object = std::find_if(world.map_items.begin(), world.map_items.end(),
                                     [&](const EngineObject& o) { return o.object_id() == id; });
    if (object == world.map_items.end()) {
      return std::unexpected(EngineError{
          fmt::format("monster {}: the special ability's object isn't a projectile's", choice_monster_id(m)),
          kAbilityObjectUnknownCode});
    }
    if (object->charges < 1) return std::optional<ChoiceAbility>{};
  }
  const std::uint32_t owner = choice_be_padded(bytes, 4, 4);
  if ((flags & kChoiceArtifactOwner) != 0 && owner != 0xFFFFFFFFu) {
    const std::uint64_t acting = attack_ai_definition_index(world, monster);
    if (acting >= world.definitions.size()) common::broken_invariant("attack choice: definition past the list");
    if (world.definitions[acting].mons_tag_id.be() != owner) {
      if ((flags & kChoiceArtifactOtherOwner) == 0) return std::optional<ChoiceAbility>{};
      const auto loaded = std::find_if(world.definitions.begin(), world.definitions.end(),
                                       [&](const MonsterDefinition& d) { return d.mons_tag_id.be() == owner; });
      if (loaded == world.definitions.end()) {
        return std::unexpected(EngineError{fmt::format("monster {}: the special ability's monster {} isn't loaded",
                                                       choice_monster_id(m),
                                                       common::fourcc_display(common::TagId::from_be(owner))),
                                           kAbilityMonsterNotLoadedCode});
      }
      const MonsterDefinition& own = monster_definition(world, monster);
      const auto reference = [](const MonsterDefinition& d) {
        return common::be_or_zero<std::uint32_t>(common::Bytes(d.raw.data(), d.raw.size()), 4);
      };
      if (reference(*loaded) != reference(own)) return std::optional<ChoiceAbility>{};
    }
  }
  ChoiceAbility ability;
  ability.exclusive = (flags & kChoiceArtifactExclusive) != 0 && world.gameplay_version >= kChoiceTargetRulesVersion;
  ability.attack = parse_attack_definition_padded(bytes, kArtifactAttackOffset);
  if (ability.attack.kind == kAttackKindEmpty) return std::optional<ChoiceAbility>{};
  return std::optional<ChoiceAbility>{ability};
}

// Whether the projectile's tag holds a negative word at 106: such projectiles are wasted on
// targets that pick nobody.
bool choice_projectile_spares_passive(const EngineWorld& world, const AttackProjectileEntry& projectile) {
  const auto* found = world.tag_tables.projectiles.find(projectile.projectile);
  if (found == nullptr || *found == nullptr) return false;
  const auto& kept = (*found)->kept;
  return static_cast<std::int16_t>(common::be_or_zero<std::uint16_t>(common::Bytes(kept.data(), kept.size()), 106)) < 0;
}

}  // namespace

MotionPoint motion_point_of(const MonsterActionState& movement) noexcept {
  return MotionPoint{movement.x, movement.y, movement.lead, movement.speed, movement.facing, movement.heading};
}

EngineResult<std::int16_t> choose_attack(const EngineWorld& world, std::uint64_t monster, std::uint16_t mode,
                                         const MotionPoint& own_point) {
  const Monster& m = choice_monster(world, monster);
  const AttackAiState* record = attack_ai_record(world, monster);
  const AttackAiState& view = attack_ai_view(world, monster);
  const std::uint32_t s = m.flags;
  const std::uint32_t b = m.flags2;
  const bool ranged_mode = mode == kAttackChoiceCheck || mode == kAttackChoiceLead;
  const bool ground = (s & kChoiceGroundPoint) != 0;
  const std::int16_t target = record != nullptr ? record->target : std::int16_t{-1};
  if (ranged_mode && !ground && target < 0) {
    return std::unexpected(
        EngineError{fmt::format("monster {}: no target +0x62", choice_monster_id(m)), kAttackChoiceNoTargetCode});
  }
  const bool has_target = target >= 0 && (s & kChoiceHasTarget) != 0;
  const Monster* target_monster = has_target ? &choice_monster(world, static_cast<std::uint64_t>(target)) : nullptr;

  std::int32_t d = 0;
  std::int32_t dz = 0;
  if (ranged_mode) {
    PathPoint point = view.target_point;
    std::int32_t z = view.target_point_height;
    if (!ground) {
      const auto t = static_cast<std::uint64_t>(target);
      const WorldPoint aim = attack_aim_point(world, t);
      point = t == monster ? PathPoint{own_point.x, own_point.y} : PathPoint{aim.x, aim.y};
      z = aim.z;
    }
    d = math::hypot_saturating(wrap_sub_i32(point.x, own_point.x), wrap_sub_i32(point.y, own_point.y));
    dz = wrap_sub_i32(m.body.height, z);
  }
  ChoiceTargetKinds kinds;
  if (target_monster != nullptr) {
    const std::uint32_t tf = monster_definition(world, static_cast<std::uint64_t>(target)).flags;
    kinds = ChoiceTargetKinds{(tf & kChoiceTargetKind3) != 0, (tf & kChoiceTargetKind10) != 0,
                              (tf & kChoiceTargetKind12) != 0};
  }

  const MonsterDefinition& definition = monster_definition(world, monster);
  const std::vector<AttackDefinition>& attacks = definition.attacks;
  std::optional<std::int32_t> preferred;
  if (ranged_mode && (b & kChoicePreferredAttack) != 0 && world.gameplay_version >= kChoicePreferredVersion) {
    const auto slot = choice_preferred_attack(world, monster, m, attacks, kinds, d);
    if (!slot) return std::unexpected(slot.error());
    preferred = *slot;
  }

  std::optional<ChoiceAbility> ability;
  if (record != nullptr && record->artifact != -1) {
    auto found = choice_special_ability(world, monster, m, *record);
    if (!found) return std::unexpected(found.error());
    ability = std::move(*found);
  }

  // The lead in mode 1: the reduction per candidate.
  std::int32_t lead_step = 0;
  if (mode == kAttackChoiceLead && (s & kChoiceLeadsTarget) != 0) {
    const std::int32_t speed =
        target_monster != nullptr && static_cast<std::uint64_t>(target) != monster ? target_monster->speed
                                                                                    : own_point.speed;
    std::int32_t k = kChoiceLeadBase;
    const common::Bytes raw(definition.raw.data(), definition.raw.size());
    const std::uint16_t divisor = common::be_or_zero<std::uint16_t>(raw, 124);
    if (divisor != 0) k = 0x8000 / std::int32_t{divisor} + kChoiceLeadBase;
    lead_step = static_cast<std::int16_t>(wrap_mul_i32(speed, k));
  }

  std::int16_t best = kNoAttackChoice;
  std::optional<ChoiceRange> best_range;
  const std::size_t first = ability ? 0 : 1;
  for (std::size_t walk = first; walk <= attacks.size(); ++walk) {
    const bool is_ability = walk == 0;
    const AttackDefinition& attack = is_ability ? ability->attack : attacks[walk - 1];
    const auto choice = is_ability ? kSpecialAbilityChoice : static_cast<std::int16_t>(walk - 1);
    const std::uint16_t f = attack.flags;
    const auto entry = attack_projectile(world, attack);
    if (!entry) return std::unexpected(entry.error());
    const std::optional<AttackProjectileEntry>& p = *entry;

    bool acceptable = true;
    bool in_range = true;
    bool permit = false;
    ChoiceRange range = ChoiceRange::Inside;
    if (mode == kAttackChoiceDisplay) {
      acceptable = (f & kChoiceAttackForced) != 0;
      permit = acceptable;
    } else if (mode == kAttackChoiceForced) {
      acceptable = (f & kChoiceAttackOnly40) != 0 && (f & kChoiceAttackForced) != 0;
      permit = acceptable;
    } else if (ranged_mode) {
      if (preferred && (b & kChoicePreferredAttack) != 0) acceptable = choice == *preferred;
      const ChoiceRanges r = choice_adjusted_ranges(definition, attack, p, d, dz);
      if (mode == kAttackChoiceLead && (s & kChoiceLeadsTarget) != 0) d = wrap_sub_i32(d, lead_step);
      range = d < r.min ? ChoiceRange::TooClose : (d > r.max ? ChoiceRange::TooFar : ChoiceRange::Inside);
      in_range = range == ChoiceRange::Inside;
      if (target_monster != nullptr && p && (target_monster->flags2 & kChoicePicksNobody) != 0 &&
          choice_projectile_spares_passive(world, *p)) {
        acceptable = false;
      }
      if ((f & kChoiceAttackForced) != 0) {
        const bool forced = (s & kChoiceForcedAttack) != 0;
        acceptable = acceptable && forced;
        permit = forced;
      } else if ((s & kChoiceForcedAttack) != 0) {
        acceptable = false;
        permit = false;
      } else {
        permit = true;
        if ((f & kChoiceAttackLongRange) == 0) {
          if (definition.monster_class == 1) {
            const bool fresh = (s & kChoiceNewTarget) != 0;
            acceptable = acceptable && fresh;
            permit = fresh;
          } else if (definition.monster_class == 0 && mode == kAttackChoiceCheck && (s & kChoiceNewTarget) != 0) {
            acceptable = false;
            permit = false;
          }
        }
      }
      if (mode == kAttackChoiceLead && range != ChoiceRange::Inside) acceptable = false;
      if (mode == kAttackChoiceCheck && best_range == ChoiceRange::TooFar && range == ChoiceRange::TooClose) {
        acceptable = false;
      }
      if ((f & kChoiceAttackNeedsKind12) != 0 && !kinds.t12) acceptable = false;
      if ((f & kChoiceAttackRefusesKind12) != 0 && kinds.t12) acceptable = false;
      if (!choice_target_rules_pass(attack.target_flags, kinds)) acceptable = false;
    }

    bool passed_over = !attack_is_usable(world, monster, attack);
    if (!passed_over && (s & kChoiceStateOne) != 0 && (s & kChoiceGroundPoint) != 0) {
      const bool moving = p && (p->flags & kChoiceProjectileMoving) == kChoiceProjectileMoving;
      if (mode == kAttackChoiceDisplay && (f & kChoiceAttackForced) != 0) {
        if ((f & kChoiceAttackOnly40) != 0) {
          passed_over = m.motion_mode == kChoiceAttackingMode;
        } else {
          passed_over = moving && m.motion_mode == kChoiceAttackingMode;
        }
      } else {
        passed_over = (f & kChoiceAttackOnly40) != 0 || moving;
      }
    }
    if (!passed_over && acceptable) {
      best = choice;
      best_range = range;
      if (!ranged_mode || in_range) break;
    }
    if (is_ability && ability->exclusive && permit) break;
  }
  return best;
}

EngineResult<std::int32_t> attack_ai_check(EngineWorld& world, std::uint64_t monster, MonsterActionState& movement) {
  const Monster& m = choice_monster(world, monster);
  const std::uint32_t s = m.flags;
  const AttackAiState& view = attack_ai_view(world, monster);
  const std::int16_t target = view.target;
  const PathPoint own{movement.x, movement.y};
  const std::int32_t lead = movement.lead;

  PathPoint point = view.target_point;
  std::int32_t z = view.target_point_height;
  if ((s & kChoiceGroundPoint) == 0) {
    if (target < 0) {
      return std::unexpected(
          EngineError{fmt::format("monster {}: no target +0x62", choice_monster_id(m)), kAttackCheckNoTargetCode});
    }
    const auto t = static_cast<std::uint64_t>(target);
    const Monster& tm = choice_monster(world, t);
    const WorldPoint aim = attack_aim_point(world, t);
    point = t == monster ? own : PathPoint{aim.x, aim.y};
    z = aim.z;
    if (lead > 0) {
      const auto motion = static_cast<std::uint32_t>(tm.body.motion_value_a);
      const std::int32_t vx = static_cast<std::int16_t>(motion & 0xFFFF);
      const std::int32_t vy = static_cast<std::int16_t>(motion >> 16);
      point.x = wrap_add_i32(point.x, wrap_mul_i32(lead, vx));
      point.y = wrap_add_i32(point.y, wrap_mul_i32(lead, vy));
    }
  }
  const std::int32_t d = math::hypot_saturating(wrap_sub_i32(point.x, own.x), wrap_sub_i32(point.y, own.y));
  Monster& mutable_m = world.monsters[monster];
  mutable_m.flags = d < kChoiceCloseDistance ? (mutable_m.flags | kChoiceTargetClose) : (mutable_m.flags & ~kChoiceTargetClose);

  if ((s & kChoiceFireAtOnce) != 0) {
    if ((s & kChoiceHasTarget) == 0 || target < 0) return kFireAtOnce;
    const MonsterDefinition& td = monster_definition(world, static_cast<std::uint64_t>(target));
    const auto h = static_cast<std::int16_t>(common::be_or_zero<std::uint16_t>(common::Bytes(td.raw.data(), td.raw.size()), 500));
    if (d < h) return kFireAtOnce;
    world.monsters[monster].flags &= ~kChoiceLeadsTarget;
    return 0;
  }

  const auto chosen = choose_attack(world, monster, kAttackChoiceCheck, motion_point_of(movement));
  if (!chosen) return std::unexpected(chosen.error());
  if (*chosen == kNoAttackChoice) return 0;
  const auto attack = get_monster_attack_definition(world, monster, static_cast<std::uint16_t>(*chosen));
  if (!attack) return std::unexpected(attack.error());
  if (attack->kind == kAttackKindEmpty) return 0;
  const auto projectile = attack_projectile(world, *attack);
  if (!projectile) return std::unexpected(projectile.error());
  const std::int32_t dz = wrap_sub_i32(world.monsters[monster].body.height, z);
  const ChoiceRanges r = choice_adjusted_ranges(monster_definition(world, monster), *attack, *projectile, d, dz);
  if (d < r.min) return wrap_sub_i32(d, r.min);
  if (d < r.max || wrap_sub_i32(d, wrap_mul_i32(lead, movement.speed)) < r.min) {
    movement.engagement_point = own;
    return 0;
  }
  return wrap_sub_i32(d, r.max);
}

}  // namespace tamarack::sim
