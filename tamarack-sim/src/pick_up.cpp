#include "tamarack/sim/pick_up.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/artifact_switch.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/attack_orders.hpp"
#include "tamarack/sim/carried_use.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/record_list.hpp"
#include "tamarack/sim/tag_ref.hpp"
#include "tamarack/sim/world_lookups.hpp"
#include "tamarack/sim/world_queries.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

// 'mons' fields.
constexpr std::uint64_t kPickUpMonsFlagsByte = 1;
constexpr std::uint8_t kPickUpMonsKeepsInventory = 0x20;
constexpr std::uint64_t kPickUpMonsClassWord = 138;
constexpr std::uint64_t kPickUpMonsConsumeLimit = 410;
constexpr std::uint64_t kPickUpMonsConsumed = 492;
// 'proj' fields.
constexpr std::uint64_t kPickUpProjClassWord = 38;
constexpr std::uint64_t kPickUpProjReplacement = 92;
// 'arti' fields.
constexpr std::uint64_t kPickUpArtiFlags = 0;
constexpr std::uint64_t kPickUpArtiOwner = 4;
constexpr std::uint64_t kPickUpArtiMaximum = 8;
constexpr std::uint64_t kPickUpArtiRechargers = 28;
constexpr std::size_t kPickUpArtiRechargerCount = 4;
constexpr std::uint32_t kPickUpArtiOwnerByTag = 0x100;
constexpr std::uint32_t kPickUpArtiExclusive = 0x20;
constexpr std::uint32_t kPickUpArtiCarrierWord = 0x2000;
constexpr std::uint32_t kPickUpArtiRechargeable = 0x20000;

constexpr std::int32_t kPickUpFullInventoryHandVersion = 1510;
constexpr std::int32_t kPickUpOwnerByTagVersion = 1510;
constexpr std::int32_t kPickUpRechargeVersion = 1720;
constexpr std::int32_t kPickUpSurplusVersion = 1806;
constexpr std::int32_t kPickUpSwitchVersion = 1300;
constexpr std::int32_t kPickUpDropAbilityVersion = 1700;
constexpr std::int32_t kPickUpFewUnitsVersion = 1300;
constexpr std::size_t kPickUpFewUnits = 30;
constexpr std::size_t kPickUpManyUnits = 126;


// Carried flags.
constexpr std::uint8_t kPickUpCarriedChanged = 0x08;
constexpr std::uint8_t kPickUpCarriedConsumed = 0x80;
// An object taken: no longer lying (0x10000), carried (0x200).
constexpr std::uint32_t kPickUpObjectLying = 0x10000;
constexpr std::uint32_t kPickUpObjectCarried = 0x200;
// A flight record lifted into the held list.
constexpr std::uint32_t kPickUpHeldFlags = 0x110;

// The order a pick-up command gives.
constexpr std::uint32_t kPickUpOrderFlag = 0x800000;
constexpr std::uint32_t kPickUpStateKeep = 0x7F07BF40;
constexpr std::uint32_t kPickUpStateSet = 0x4022;
constexpr std::uint32_t kPickUpBehaviourKeep = 0xF7DBF9FF;

constexpr std::int16_t kPickUpUnlimitedCharges = 32767;

constexpr std::uint32_t pick_up_widened(std::int16_t id) noexcept {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(id));
}

const Monster& pick_up_monster(const EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("pick-up by a monster past the list");
  return world.monsters[monster];
}

std::int16_t pick_up_monster_id(const EngineWorld& world, std::uint64_t monster) {
  return static_cast<std::int16_t>(pick_up_monster(world, monster).id);
}

const MonsterDefinition& pick_up_definition(const EngineWorld& world, std::uint64_t index) {
  if (index >= world.definitions.size()) common::broken_invariant("pick-up with a definition past the list");
  return world.definitions[index];
}

common::Bytes pick_up_raw(const MonsterDefinition& definition) noexcept { return common::Bytes(definition.raw); }

EngineObject* pick_up_active(EngineWorld& world, std::uint32_t id) noexcept {
  const auto found = std::find_if(world.map_items.begin(), world.map_items.end(),
                                  [id](const EngineObject& o) { return o.object_id() == id; });
  return found == world.map_items.end() ? nullptr : &*found;
}

const EngineObject* pick_up_active(const EngineWorld& world, std::uint32_t id) noexcept {
  return pick_up_active(const_cast<EngineWorld&>(world), id);
}

EngineResult<common::Bytes> pick_up_projectile_bytes(const EngineWorld& world, common::TagId projectile) {
  const auto* found = world.tag_tables.projectiles.find(projectile);
  if (found == nullptr || *found == nullptr) {
    return std::unexpected(EngineError{
        fmt::format("projectile {} isn't in the catalog", common::fourcc_display(projectile)),
        kProjectileNotInCatalogForArtifactSite});
  }
  return common::Bytes((*found)->kept.data(), (*found)->kept.size());
}

std::int16_t pick_up_artifact_maximum(common::Bytes artifact) noexcept {
  const auto maximum = common::be_or_zero<std::int16_t>(artifact, kPickUpArtiMaximum);
  return maximum == -1 ? kPickUpUnlimitedCharges : maximum;
}

bool pick_up_recharges(common::Bytes artifact, common::TagId projectile) noexcept {
  if ((common::be_or_zero<std::uint32_t>(artifact, kPickUpArtiFlags) & kPickUpArtiRechargeable) == 0) return false;
  for (std::size_t k = 0; k < kPickUpArtiRechargerCount; ++k) {
    if (read_tag_ref(artifact, kPickUpArtiRechargers + 4 * k) == projectile) return true;
  }
  return false;
}

const ArtifactTag& pick_up_artifact_at(const EngineWorld& world, std::int16_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= world.tag_tables.artifacts.size()) {
    common::broken_invariant("carried artifact past the artifact list");
  }
  return world.tag_tables.artifacts[static_cast<std::size_t>(index)];
}

// Whether the artifact may be taken into the hand of a monster whose base definition is `base`.
EngineResult<bool> pick_up_owner_accepts(const EngineWorld& world, std::uint64_t monster, common::Bytes artifact,
                                         const MonsterDefinition& base) {
  const auto owner = read_tag_ref(artifact, kPickUpArtiOwner);
  if (!owner || *owner == base.mons_tag_id) return true;
  const std::uint32_t flags = common::be_or_zero<std::uint32_t>(artifact, kPickUpArtiFlags);
  if (world.gameplay_version <= kPickUpOwnerByTagVersion || (flags & kPickUpArtiOwnerByTag) == 0) return false;
  const auto found = std::find_if(world.definitions.begin(), world.definitions.end(),
                                  [&](const MonsterDefinition& d) { return d.mons_tag_id == *owner; });
  if (found == world.definitions.end()) {
    return std::unexpected(EngineError{fmt::format("monster {}: the artifact's monster {} isn't loaded",
                                                   pick_up_monster_id(world, monster), common::fourcc_display(*owner)),
                                       kPickUpOwnerNotLoadedSite});
  }
  constexpr std::size_t kKindEnd = 8;
  const bool owner_short = found->raw.size() < kKindEnd;
  const bool base_short = base.raw.size() < kKindEnd;
  if (owner_short || base_short) return owner_short && base_short;
  return std::equal(found->raw.begin() + 4, found->raw.begin() + kKindEnd, base.raw.begin() + 4);
}

// Lifts the first flight record of the object out of the flight list into the held list.
void pick_up_lift_from_flight(EngineWorld& world, std::uint32_t object_id) {
  const std::vector<ProjectileRecord>& flight = world.projectile_list.records.view();
  const auto found = std::find_if(flight.begin(), flight.end(), [&](const ProjectileRecord& p) {
    return p.state != kObjectGone && p.body.model_handle == object_id;
  });
  if (found == flight.end()) return;
  const ProjectileRecord record =
      record_list_remove(world.projectile_list, static_cast<std::size_t>(found - flight.begin()));
  HeldObject held;
  held.body = record.body;
  held.tag_id = record.tag_id;
  held.x = record.x;
  held.y = record.y;
  held.z = record.z;
  held.serial = record.serial;
  held.flags = record.flags | kPickUpHeldFlags;
  held.solid_words = record.solid_words;
  held.solid_word = record.solid_word;
  // A thrown or dropped artifact object keeps its charges in flight. Flight records keep no
  // consume byte or carrier word of their own, and the world keeps no special-object list: the
  // held record starts with those unset, at rest.
  held.charges = record.charges;
  held.state = kObjectAtRest;
  held.gone = 0;
  world.converted_projectiles.push_back(std::move(held));
  world.object_lists_changed = {1, 1, 1};
}

// The charges field of the first record of the object: active, held, then untaken stored
// (whose search ends at a record without a definition).
std::int16_t* pick_up_charges_slot(EngineWorld& world, std::uint32_t object_id) {
  if (EngineObject* o = pick_up_active(world, object_id)) return &o->charges;
  for (HeldObject& h : world.converted_projectiles) {
    if (h.object_id() == object_id) return &h.charges;
  }
  for (SceneryObject& s : world.objects) {
    if (s.excluded != 0 || s.object_id() != object_id) continue;
    return s.definition_presence() == 1 ? &s.charges : nullptr;
  }
  return nullptr;
}

void pick_up_mark_taken(EngineObject& object) noexcept {
  object.flags = (object.flags & ~kPickUpObjectLying) | kPickUpObjectCarried;
  object.carried = 1;
}

// A taken object joins the inventory list. Films rely on the slot being clamp(count, 0, 8): a
// ninth pick-up at count 9 overwrites slot 8 rather than failing.
void pick_up_into_inventory(AttackAiState& record, std::int16_t id) noexcept {
  const auto slot = std::clamp<std::int32_t>(record.inventory_count, 0, 8);
  record.inventory[static_cast<std::size_t>(slot)] = id;
  record.inventory_count = static_cast<std::int8_t>(record.inventory_count + 1);
}

}  // namespace

EngineResult<std::optional<std::int16_t>> find_recharge_target(const EngineWorld& world, std::uint64_t monster,
                                                               common::TagId projectile) {
  const std::int16_t monster_id = pick_up_monster_id(world, monster);
  const AttackAiState* record = attack_ai_record(world, monster);
  if (record == nullptr) return std::optional<std::int16_t>{};
  if (record->artifact != -1) {
    const common::Bytes artifact(pick_up_artifact_at(world, record->artifact).bytes);
    if (record->object_in_hand != -1 && pick_up_recharges(artifact, projectile)) {
      const EngineObject* in_hand = pick_up_active(world, pick_up_widened(record->object_in_hand));
      const std::int16_t charges = in_hand != nullptr ? in_hand->charges : std::int16_t{-1};
      if (charges != -1 && charges < pick_up_artifact_maximum(artifact)) {
        return std::optional<std::int16_t>{record->object_in_hand};
      }
    }
    if ((common::be_or_zero<std::uint32_t>(artifact, kPickUpArtiFlags) & kPickUpArtiExclusive) != 0) {
      return std::optional<std::int16_t>{};
    }
  }
  const auto count = std::clamp<std::int32_t>(record->inventory_count, 0, 9);
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int16_t id = record->inventory[static_cast<std::size_t>(k)];
    if (id == -1) continue;
    const EngineObject* object = pick_up_active(world, pick_up_widened(id));
    if (object == nullptr) {
      return std::unexpected(
          EngineError{fmt::format("monster {}: inventory object {} isn't a projectile's at rest", monster_id, id),
                      kPickUpInventoryNotActiveSite});
    }
    const auto resolved = resolve_projectile_artifact(world, object->tag_id);
    if (!resolved) return std::unexpected(resolved.error());
    if (!*resolved) continue;
    const common::Bytes artifact = (*resolved)->bytes;
    if (!pick_up_recharges(artifact, projectile) || object->charges == -1) continue;
    if (object->charges < pick_up_artifact_maximum(artifact)) return std::optional<std::int16_t>{id};
  }
  return std::optional<std::int16_t>{};
}

EngineResult<std::uint32_t> choose_object_to_pick_up(const EngineWorld& world, std::uint64_t monster,
                                                     const PickUpCandidate& candidate) {
  if (candidate.special) return kPickUpTake | kPickUpSpecial;
  if (candidate.kind != kPickUpWithDefinition) common::broken_invariant("object_to_pick_up stops first");
  const std::int16_t monster_id = pick_up_monster_id(world, monster);
  const AttackAiState& record = attack_ai_view(world, monster);
  const Monster& m = pick_up_monster(world, monster);
  const MonsterDefinition& current = pick_up_definition(world, m.definition_index);
  const std::int32_t version = world.gameplay_version;
  const bool hand_empty = record.object_in_hand == -1;

  bool hand_allowed = false;
  std::uint32_t inventory_bit = 0;
  const auto mons_flags = common::be_or_zero<std::uint8_t>(pick_up_raw(current), kPickUpMonsFlagsByte);
  if ((mons_flags & kPickUpMonsKeepsInventory) == 0) {
    hand_allowed = hand_empty;
  } else if (record.inventory_count < record.inventory_capacity) {
    hand_allowed = true;
    inventory_bit = kPickUpIntoInventory;
    if (!hand_empty) {
      const EngineObject* in_hand = pick_up_active(world, pick_up_widened(record.object_in_hand));
      if (in_hand == nullptr) {
        return std::unexpected(EngineError{fmt::format("monster {}: the carried object {} isn't a projectile's at rest",
                                                       monster_id, record.object_in_hand),
                                           kPickUpHandNotActiveSite});
      }
      const auto resolved = resolve_projectile_artifact(world, in_hand->tag_id);
      if (!resolved) return std::unexpected(resolved.error());
      if (*resolved &&
          (common::be_or_zero<std::uint32_t>((*resolved)->bytes, kPickUpArtiFlags) & kPickUpArtiExclusive) != 0) {
        hand_allowed = false;
      }
    }
  } else {
    hand_allowed = version <= kPickUpFullInventoryHandVersion && hand_empty;
  }

  common::TagId d = candidate.definition_id;
  std::uint32_t earlier_bits = 0;
  for (int pass = 0; pass < 2; ++pass) {
    const bool first = pass == 0;
    if (candidate.no_consume != 1 && read_tag_ref(pick_up_raw(current), kPickUpMonsConsumed) == d &&
        record.consumed_count < common::be_or_zero<std::int16_t>(pick_up_raw(current), kPickUpMonsConsumeLimit)) {
      return first ? std::uint32_t{0x5} : earlier_bits | 0xD;
    }
    if (version > kPickUpRechargeVersion) {
      const auto target = find_recharge_target(world, monster, d);
      if (!target) return std::unexpected(target.error());
      if (*target) return first ? std::uint32_t{0x21} : earlier_bits | 0x29;
    }
    bool accepted = false;
    if (hand_allowed) {
      const auto projectile = pick_up_projectile_bytes(world, d);
      if (!projectile) return std::unexpected(projectile.error());
      const auto class_word = common::be_or_zero<std::int16_t>(pick_up_raw(current), kPickUpMonsClassWord);
      if (class_word != -1 && class_word == common::be_or_zero<std::int16_t>(*projectile, kPickUpProjClassWord)) {
        accepted = true;
      } else {
        const auto resolved = resolve_projectile_artifact(world, d);
        if (!resolved) return std::unexpected(resolved.error());
        if (first) earlier_bits = inventory_bit;
        if (*resolved) {
          const MonsterDefinition& base =
              record.definition_override ? pick_up_definition(world, *record.definition_override) : current;
          const auto owner = pick_up_owner_accepts(world, monster, (*resolved)->bytes, base);
          if (!owner) return std::unexpected(owner.error());
          accepted = *owner;
        }
      }
    }
    if (accepted) return inventory_bit | kPickUpTake | (first ? 0u : kPickUpReplaced | earlier_bits);
    if (!first) return std::uint32_t{0};
    const auto projectile = pick_up_projectile_bytes(world, d);
    if (!projectile) return std::unexpected(projectile.error());
    const auto replacement = read_tag_ref(*projectile, kPickUpProjReplacement);
    if (!replacement) return std::uint32_t{0};
    d = *replacement;
  }
  common::broken_invariant("the replacement pass returns");
}

EngineResult<std::uint32_t> could_pick_up(EngineWorld& world, std::uint64_t monster, std::int32_t object_id,
                                          std::int16_t identifier, EngineHost& host) {
  const std::int16_t monster_id = pick_up_monster_id(world, monster);
  const auto candidate =
      find_carried_object(world, monster, static_cast<std::int16_t>(object_id), identifier,
                          world.projectile_list.records.view(), world.converted_projectiles);
  if (!candidate) return std::unexpected(candidate.error());
  if (candidate->kind == kPickUpNotAvailable) return std::uint32_t{0};
  const auto chosen = choose_object_to_pick_up(world, monster, *candidate);
  if (!chosen) return std::unexpected(chosen.error());
  const std::uint32_t flags = *chosen;
  if (flags == 0) return std::uint32_t{0};

  const auto id = static_cast<std::uint32_t>(object_id);
  pick_up_lift_from_flight(world, id);
  const bool known = candidate->kind == kPickUpWithDefinition;
  common::TagId definition = candidate->definition_id;

  if ((flags & kPickUpReplaced) != 0) {
    if (!known) common::broken_invariant("could_pick_up's replacement has a definition");
    const auto projectile = pick_up_projectile_bytes(world, definition);
    if (!projectile) return std::unexpected(projectile.error());
    const auto replacement = read_tag_ref(*projectile, kPickUpProjReplacement);
    if (!replacement) common::broken_invariant("could_pick_up took the replacement");
    if (common::TagId* slot = object_definition_slot(world, id)) *slot = *replacement;
    definition = *replacement;
  }

  if ((flags & kPickUpConsume) != 0) {
    AttackAiState& record = attack_ai_state_mut(world, monster);
    record.consumed_count = static_cast<std::int8_t>(record.consumed_count + 1);
    record.carried_flags |= kPickUpCarriedConsumed;
    destroy_object(world, id);
    return flags;
  }
  if ((flags & kPickUpRecharge) != 0) {
    if (!known) common::broken_invariant("could_pick_up's charges have a definition");
    return recharge_from_object(world, monster, id, definition, flags, host);
  }

  restore_object(world, id);
  if (pick_up_active(world, id) == nullptr) {
    return std::unexpected(EngineError{fmt::format("monster {}: carrying object {} of no list", monster_id, object_id),
                                       kPickUpCarryingOfNoListSite});
  }
  const auto hand_id = static_cast<std::int16_t>(object_id);
  {
    AttackAiState& record = attack_ai_state_mut(world, monster);
    if ((flags & kPickUpIntoInventory) != 0) pick_up_into_inventory(record, hand_id);
    record.carried_flags |= kPickUpCarriedChanged;
    record.object_in_hand = hand_id;
  }
  std::int16_t artifact_index = -1;
  if (known) {
    const auto resolved = resolve_projectile_artifact(world, definition);
    if (!resolved) return std::unexpected(resolved.error());
    if (*resolved) {
      const common::Bytes artifact = (*resolved)->bytes;
      EngineObject& object = *pick_up_active(world, id);
      if (object.charges == -1) {
        object.charges = artifact_initial_charges(artifact, host.rng(), kPickUpFirstChargesSite);
        if ((common::be_or_zero<std::uint32_t>(artifact, kPickUpArtiFlags) & kPickUpArtiCarrierWord) != 0) {
          world.monsters[monster].carrier_word = object.carrier_word;
          if (monster < world.monster_motion_records.size() && world.monster_motion_records[monster]) {
            world.monster_motion_records[monster]->carrier_word = object.carrier_word;
          }
        }
      }
      artifact_index = (*resolved)->index;
    }
  }
  attack_ai_state_mut(world, monster).artifact = artifact_index;

  if (world.gameplay_version > kPickUpSwitchVersion) {
    const EngineObject* object = pick_up_active(world, id);
    const auto position = static_cast<std::size_t>(object - world.map_items.data());
    if (auto switched = switch_monster_artifact(world, monster, kSwitchFromObject, position, host); !switched) {
      return std::unexpected(switched.error());
    }
    if (world.gameplay_version > kPickUpDropAbilityVersion && world.monsters[monster].mode_state == kSpecialAbilityAttack) {
      world.monsters[monster].mode_state = kNoCurrentAttack;
    }
  }
  // The switch may have changed the lists: the object is found again.
  if (EngineObject* object = pick_up_active(world, id)) pick_up_mark_taken(*object);
  return flags;
}

EngineResult<std::uint32_t> recharge_from_object(EngineWorld& world, std::uint64_t monster, std::uint32_t object_id,
                                                 common::TagId projectile, std::uint32_t flags, EngineHost& host) {
  const auto target = find_recharge_target(world, monster, projectile);
  if (!target) return std::unexpected(target.error());
  if (!*target) common::broken_invariant("recharge_target finds it again");
  const std::uint32_t target_id = pick_up_widened(**target);
  const EngineObject* held = pick_up_active(world, target_id);
  if (held == nullptr) common::broken_invariant("recharge_target holds it");
  const common::TagId target_projectile = held->tag_id;
  const auto resolved = resolve_projectile_artifact(world, target_projectile);
  if (!resolved) return std::unexpected(resolved.error());
  if (!*resolved) common::broken_invariant("recharge_target has an artifact");
  const common::Bytes artifact = (*resolved)->bytes;
  const std::int16_t maximum = pick_up_artifact_maximum(artifact);

  std::int32_t amount = 1;
  if (projectile == target_projectile) {
    const std::int16_t* picked = pick_up_charges_slot(world, object_id);
    if (picked != nullptr && *picked != -1) {
      amount = *picked;
    } else {
      amount = artifact_initial_charges(artifact, host.rng(), kPickUpRechargeChargesSite);
    }
  }
  EngineObject* recharged = pick_up_active(world, target_id);
  const std::int32_t sum = amount + recharged->charges;
  recharged->charges = static_cast<std::int16_t>(std::min<std::int32_t>(sum, maximum));

  const AttackAiState* before = attack_ai_record(world, monster);
  if (before == nullptr || before->object_in_hand != **target) {
    AttackAiState& record = attack_ai_state_mut(world, monster);
    record.object_in_hand = **target;
    record.artifact = -1;
    const auto position = static_cast<std::size_t>(pick_up_active(world, target_id) - world.map_items.data());
    if (auto switched = switch_monster_artifact(world, monster, kSwitchFromObject, position, host); !switched) {
      return std::unexpected(switched.error());
    }
  }
  attack_ai_state_mut(world, monster).carried_flags |= kPickUpCarriedConsumed;

  if (world.gameplay_version < kPickUpSurplusVersion || sum <= maximum) {
    destroy_object(world, object_id);
    return flags;
  }
  if (std::int16_t* charges = pick_up_charges_slot(world, object_id)) {
    *charges = static_cast<std::int16_t>(sum - maximum);
  }
  const AttackAiState* record = attack_ai_record(world, monster);
  const Monster& m = pick_up_monster(world, monster);
  const auto mons_flags =
      common::be_or_zero<std::uint8_t>(pick_up_raw(pick_up_definition(world, m.definition_index)), kPickUpMonsFlagsByte);
  if ((mons_flags & kPickUpMonsKeepsInventory) != 0 && record != nullptr &&
      record->inventory_count < record->inventory_capacity) {
    restore_object(world, object_id);
    pick_up_into_inventory(attack_ai_state_mut(world, monster), static_cast<std::int16_t>(object_id));
    if (EngineObject* kept = pick_up_active(world, object_id)) pick_up_mark_taken(*kept);
  }
  return flags;
}

EngineResult<void> pick_up_objects_command(EngineWorld& world, std::span<const std::uint64_t> monsters,
                                           std::int16_t object_id, std::int16_t identifier, std::int32_t player,
                                           std::int16_t player_slot) {
  const std::vector<std::uint64_t> selected =
      select_monsters_for_player(world, monsters, player, static_cast<std::uint16_t>(player_slot));
  for (const std::uint64_t i : selected) {
    const auto candidate = find_carried_object(world, i, object_id, identifier, world.projectile_list.records.view(),
                                               world.converted_projectiles);
    if (!candidate) return std::unexpected(candidate.error());
    if (candidate->kind == kPickUpNotAvailable) continue;
    const auto chosen = choose_object_to_pick_up(world, i, *candidate);
    if (!chosen) return std::unexpected(chosen.error());
    if (*chosen == 0) continue;
    AttackAiState& record = attack_ai_state_mut(world, i);
    record.pick_up_target = PickUpTarget{object_id, identifier};
    Monster& m = world.monsters[i];
    m.body.object_flags &= ~kPickUpOrderFlag;
    m.flags = (m.flags & kPickUpStateKeep) | kPickUpStateSet;
    m.flags2 &= kPickUpBehaviourKeep;
    if (i < world.monster_motion_records.size() && world.monster_motion_records[i]) {
      world.monster_motion_records[i]->route_pending = 0;
    }
  }
  return {};
}

EngineResult<void> handle_pick_up_command(EngineWorld& world, std::int32_t player,
                                          std::span<const std::uint64_t> monsters, std::int16_t object_id,
                                          std::int16_t identifier) {
  if (player == -1) {
    return std::unexpected(
        EngineError{"handle_pick_up_command: queue_outgoing_command", kPickUpCommandWithoutPlayerSite});
  }
  const std::size_t limit = world.gameplay_version <= kPickUpFewUnitsVersion ? kPickUpFewUnits : kPickUpManyUnits;
  return pick_up_objects_command(world, monsters.first(std::min(monsters.size(), limit)), object_id, identifier,
                                 player, world.local_player);
}

EngineResult<std::uint32_t> pick_up_by_identifier(EngineWorld& world, std::uint64_t monster, std::int16_t identifier,
                                                  EngineHost& host) {
  if (identifier == 0) return std::uint32_t{0};
  const std::vector<WorldReferenceEntry> references = collect_sorted_world_refs(world);
  for (const WorldReferenceEntry& reference : references) {
    if (reference.serial_word != identifier || reference.model_state == kModelStateNoBody) continue;
    return could_pick_up(world, monster, static_cast<std::int32_t>(reference.model_handle), identifier, host);
  }
  return std::uint32_t{0};
}

}  // namespace tamarack::sim
