#include "tamarack/sim/artifact_switch.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/carried_objects.hpp"
#include "tamarack/sim/carried_use.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/monster_movement.hpp"
#include "tamarack/sim/tag_ref.hpp"
#include "tamarack/sim/world_events.hpp"

namespace tamarack::sim {
namespace {

// Artifact flags the switch reads.
constexpr std::uint32_t kSwitchArtifactSwitches = 0x4;
constexpr std::uint32_t kSwitchArtifactOwnerOnly = 0x10;
constexpr std::uint32_t kSwitchArtifactExclusive = 0x20;
constexpr std::uint32_t kSwitchArtifactTimed = 0x80;
constexpr std::uint32_t kSwitchArtifactOwnerKin = 0x100;
constexpr std::uint32_t kSwitchArtifactInventorySpeed = 0x1000 | kSwitchArtifactSwitches;

// Artifact tag offsets.
constexpr std::uint64_t kSwitchOwnerOffset = 4;
constexpr std::uint64_t kSwitchDurationOffset = 50;
constexpr std::uint64_t kSwitchMonsterOffset = 152;
// Monster tag offsets: the collection reference and the charge cap.
constexpr std::uint64_t kSwitchCollectionOffset = 4;
constexpr std::uint64_t kSwitchChargeCapOffset = 532;

// Gameplay versions: the stored artifact survives a switch up to 1720, remapped appearances
// come after it; definition changes need 1710; the re-switch runs after 1300.
constexpr std::int32_t kSwitchStoredArtifactLastVersion = 1720;
constexpr std::int32_t kSwitchRemapAppearanceLastOldVersion = 1720;
constexpr std::int32_t kSwitchChangeFirstVersion = 1710;
constexpr std::int32_t kSwitchOrderFlagExceptionVersion = 1710;
constexpr std::int32_t kSwitchReswitchLastOldVersion = 1300;

constexpr std::uint32_t kSwitchAppearanceSaved = 0x10000000;  // behaviour flags
constexpr std::uint8_t kSwitchCarriedChanged = 0x08;
constexpr std::uint8_t kSwitchAppearanceSwitched = 0x20;
constexpr std::uint32_t kSwitchDefinitionOrderFlag = 0x4;  // of the definition's flags word
constexpr std::uint8_t kSwitchDefinitionHighFlag = 0x10;   // of the definition's flag byte at 409
constexpr std::uint32_t kSwitchOrderFlagLow = 0x800;
constexpr std::uint32_t kSwitchOrderFlagHigh = 0x1000;
constexpr std::uint8_t kSwitchKeepModeValue = 1;
constexpr std::int32_t kSwitchTicksPerSecond = 30;

std::int16_t switch_monster_id(const EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("artifact switch of a monster past the list");
  return static_cast<std::int16_t>(world.monsters[monster].id);
}

const MonsterDefinition& switch_definition(const EngineWorld& world, std::uint64_t index) {
  if (index >= world.definitions.size()) common::broken_invariant("artifact switch reaches a definition past the list");
  return world.definitions[index];
}

common::Bytes switch_raw(const MonsterDefinition& definition) noexcept {
  return common::Bytes(definition.raw.data(), definition.raw.size());
}

// The first loaded definition with the tag id.
std::optional<std::uint64_t> switch_loaded_definition(const EngineWorld& world, common::TagId id) noexcept {
  for (std::uint64_t i = 0; i < world.definitions.size(); ++i) {
    if (world.definitions[i].mons_tag_id == id) return i;
  }
  return std::nullopt;
}

// The artifact an index names; none for -1 or an index past the list.
const ArtifactTag* switch_artifact_at(const EngineWorld& world, std::int16_t index) noexcept {
  if (index < 0 || static_cast<std::size_t>(index) >= world.tag_tables.artifacts.size()) return nullptr;
  return &world.tag_tables.artifacts[static_cast<std::size_t>(index)];
}

std::uint32_t switch_artifact_flags(common::Bytes artifact) noexcept {
  return common::be_or_zero<std::uint32_t>(artifact, 0);
}

// The position in the active list of the object an inventory or hand slot names.
std::optional<std::size_t> switch_active_position(const EngineWorld& world, std::int16_t object) noexcept {
  const auto id = static_cast<std::uint32_t>(static_cast<std::int32_t>(object));
  for (std::size_t k = 0; k < world.map_items.size(); ++k) {
    if (world.map_items[k].object_id() == id) return k;
  }
  return std::nullopt;
}

std::uint64_t switch_base_definition(const EngineWorld& world, std::uint64_t monster) {
  const AttackAiState* record = attack_ai_record(world, monster);
  if (record != nullptr && record->definition_override) return *record->definition_override;
  return world.monsters[monster].definition_index;
}

EngineError switch_without_monster(std::int16_t monster_id) {
  return EngineError{fmt::format("monster {}: an artifact of flag 4 without +0x98's mons", monster_id),
                     kSwitchWithoutMonsterSite};
}

EngineError switch_without_model(std::int16_t monster_id) {
  return EngineError{fmt::format("monster {}: a definition change of a monster without its movement model", monster_id),
                     kSwitchWithoutModelSite};
}

// Two monster tags of one kind: the same 4 bytes at offset 4, or both too short to hold them.
bool switch_tags_of_one_kind(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) noexcept {
  constexpr std::size_t kKindEnd = 8;
  const bool a_short = a.size() < kKindEnd;
  const bool b_short = b.size() < kKindEnd;
  if (a_short || b_short) return a_short && b_short;
  return std::equal(a.begin() + 4, a.begin() + kKindEnd, b.begin() + 4);
}

// Whether an artifact bound to an owner lets a monster of the base definition switch.
EngineResult<bool> switch_owner_allows(const EngineWorld& world, std::int16_t monster_id, common::Bytes artifact,
                                       std::uint32_t flags, std::uint64_t base) {
  if ((flags & kSwitchArtifactOwnerOnly) == 0) return true;
  const auto owner = read_tag_ref(artifact, kSwitchOwnerOffset);
  if (!owner) return true;
  const MonsterDefinition& own = switch_definition(world, base);
  if (own.mons_tag_id == *owner) return true;
  if ((flags & kSwitchArtifactOwnerKin) == 0) return false;
  const auto loaded = switch_loaded_definition(world, *owner);
  if (!loaded) {
    return std::unexpected(EngineError{fmt::format("monster {}: the artifact's monster {} isn't loaded", monster_id,
                                                   common::fourcc_display(*owner)),
                                       kSwitchOwnerNotLoadedSite});
  }
  return switch_tags_of_one_kind(world.definitions[*loaded].raw, own.raw);
}

// Per definition the index of its first monster in list order (-1 none); free slots count for
// no definition.
void switch_rebuild_first_monsters(EngineWorld& world) {
  std::vector<std::int16_t>& table = world.first_monster_by_definition;
  table.assign(world.definitions.size(), -1);
  for (std::size_t i = 0; i < world.monsters.size(); ++i) {
    const Monster& m = world.monsters[i];
    if (m.id == 0 || m.definition_index >= table.size()) continue;
    std::int16_t& entry = table[m.definition_index];
    if (entry == -1) entry = static_cast<std::int16_t>(i);
  }
}

SavedAppearance switch_current_appearance(const Monster& m) noexcept {
  return SavedAppearance{m.body.collection_id.be(), m.presentation.appearance_flag, m.presentation.bytes,
                         m.presentation.word};
}

void switch_show_remap(EngineWorld& world, std::uint64_t monster, const SavedAppearance& saved,
                       const AppearanceRemap& remap, common::TagId collection) {
  world.saved_appearances.insert_or_assign(monster, saved);
  Monster& m = world.monsters[monster];
  m.presentation.appearance_flag = 1;
  m.presentation.bytes = remap.value;
  m.body.collection_id = collection;
  m.presentation.word = 0;
  m.flags2 |= kSwitchAppearanceSaved;
  attack_ai_state_mut(world, monster).carried_flags |= kSwitchAppearanceSwitched;
}

// Step 9 of a definition change: the saved appearance comes back, and a remapped one is shown.
void switch_update_appearance(EngineWorld& world, std::uint64_t monster, std::optional<common::TagId> t_collection,
                              const std::optional<ArtifactAppearance>& remap, common::TagId remap_collection) {
  Monster& m = world.monsters[monster];
  if ((m.flags2 & kSwitchAppearanceSaved) == 0) {
    if (remap) switch_show_remap(world, monster, switch_current_appearance(m), remap->remap, remap_collection);
    return;
  }
  std::optional<SavedAppearance> taken;
  if (auto node = world.saved_appearances.extract(monster)) taken = node.mapped();
  if (taken) {
    m.presentation.appearance_flag = taken->flag_byte;
    m.presentation.bytes = taken->value;
    m.presentation.word = taken->word;
    m.body.collection_id = t_collection ? *t_collection : common::TagId::from_be(taken->collection);
  } else if (t_collection) {
    m.body.collection_id = *t_collection;
  }
  m.flags2 &= ~kSwitchAppearanceSaved;
  attack_ai_state_mut(world, monster).carried_flags |= kSwitchAppearanceSwitched;
  if (remap) {
    const SavedAppearance saved = taken ? *taken : switch_current_appearance(world.monsters[monster]);
    switch_show_remap(world, monster, saved, remap->remap, remap_collection);
  }
}

// The definition change of monster `monster` to definition `target`.
EngineResult<void> switch_change_definition(EngineWorld& world, std::uint64_t monster, std::uint64_t target,
                                            EngineRng rng) {
  const std::int16_t monster_id = switch_monster_id(world, monster);
  const std::int32_t version = world.gameplay_version;
  if (version < kSwitchChangeFirstVersion) {
    return std::unexpected(
        EngineError{fmt::format("monster {}: a definition change at gameplay <= 0x6ad", monster_id),
                    kSwitchChangeTooOldSite});
  }
  // Copied now: re-entering the mode at the end may add definitions to the world.
  const MonsterDefinition& definition = switch_definition(world, target);
  const common::TagId target_id = definition.mons_tag_id;
  const std::optional<common::TagId> t_collection = read_tag_ref(switch_raw(definition), kSwitchCollectionOffset);
  const auto target_speed = static_cast<std::int16_t>(definition.speed);
  const std::uint16_t charge_cap = definition_tag_be16(definition, kSwitchChargeCapOffset);
  const std::uint32_t target_flags = definition.flags;
  const std::uint8_t target_flag_byte = definition.placement_byte;
  const std::optional<common::TagId> target_effect = definition.third_reference;

  // The collection the new movement values are read with.
  common::TagId collection = world.monsters[monster].body.collection_id;
  if ((world.monsters[monster].flags2 & kSwitchAppearanceSaved) != 0) {
    if (t_collection) {
      collection = *t_collection;
    } else if (const auto saved = world.saved_appearances.find(monster); saved != world.saved_appearances.end()) {
      collection = common::TagId::from_be(saved->second.collection);
    }
  }
  std::optional<ArtifactAppearance> remap;
  if (version > kSwitchRemapAppearanceLastOldVersion) {
    if (const ArtifactTag* artifact = switch_artifact_at(world, attack_ai_view(world, monster).artifact)) {
      const common::Bytes bytes(artifact->bytes.data(), artifact->bytes.size());
      const auto reference = read_tag_ref(bytes, kSwitchMonsterOffset);
      if ((switch_artifact_flags(bytes) & kArtifactRemapsMonster) != 0 && reference) {
        remap = artifact_appearance(world, monster, *reference);
        if (remap) collection = t_collection ? *t_collection : common::TagId::from_be(remap->remap.collection);
      }
    }
  }

  auto values = movement_values_for_definition(world, target, collection);
  if (!values) {
    return std::unexpected(EngineError{fmt::format("monster {}: a definition change to {}: {}", monster_id,
                                                   common::fourcc_display(target_id), values.error().reason),
                                       kDefinitionChangeSite});
  }

  MovementModel model;
  if (monster < world.monster_motion_records.size()) {
    std::optional<MovementModel>& slot = world.monster_motion_records[monster];
    if (!slot) return std::unexpected(switch_without_model(monster_id));
    model = std::move(*slot);
    slot.reset();
  } else {
    const Monster& m = world.monsters[monster];
    if (m.motion_mode != 1) {
      return std::unexpected(EngineError{
          fmt::format("monster {}: a definition change of a monster without its movement model in mode {}", monster_id,
                      m.motion_mode),
          kSwitchWithoutModelSite});
    }
    // Built as monster creation builds one; the definition values come with the change below.
    model = build_monster_record(*values, m.x, m.y, m.facing);
    model.passability = m.ground_passability;
    model.speed = m.speed;
    model.binding = kBoundToMonster;
    model.monster_index = monster;
    if (model.note && (model.note->site == kSpeedJitterNote || model.note->site == kPlacementBitNote)) model.note.reset();
  }

  {
    AttackAiState& record = attack_ai_state_mut(world, monster);
    Monster& m = world.monsters[monster];
    const std::uint64_t base = record.definition_override.value_or(m.definition_index);
    m.definition_index = target;
    record.definition_override = base != target ? std::optional<std::uint64_t>(base) : std::nullopt;
  }
  if (world.spatial_grid.active != 0) switch_rebuild_first_monsters(world);
  {
    AttackAiState& record = attack_ai_state_mut(world, monster);
    world.monsters[monster].speed = target_speed;
    record.charge = static_cast<std::int16_t>(std::min<std::int32_t>(record.charge, charge_cap));
  }
  switch_update_appearance(world, monster, t_collection, remap, collection);
  {
    Monster& m = world.monsters[monster];
    if ((target_flags & kSwitchDefinitionOrderFlag) != 0) {
      m.flags3 |= kSwitchOrderFlagLow | kSwitchOrderFlagHigh;
    } else {
      m.flags3 &= ~(kSwitchOrderFlagLow | kSwitchOrderFlagHigh);
    }
    if ((target_flag_byte & kSwitchDefinitionHighFlag) != 0 && version != kSwitchOrderFlagExceptionVersion) {
      m.flags3 |= kSwitchOrderFlagHigh;
    }
  }
  clear_engagement(world, monster);
  if (world.monster_effects.erase(monster) != 0) {
    world.engine_events.push_back(WorldEvent{0, MonsterAmbientLocalGroupOff{static_cast<std::uint32_t>(monster)}});
  }
  {
    const Monster& m = world.monsters[monster];
    const bool live = m.id != 0 && (m.flags & kMonsterRemoved) == 0;
    if (live && target_effect) world.monster_effects.insert_or_assign(monster, *target_effect);
  }

  model.header = std::move(*values);
  model.tag_flag_3 = static_cast<std::uint8_t>((model.header.tag_flags >> 3) & 1);
  model.walk_turn_flag = model.header.walk_turn_flag ? 1 : 0;
  if (monster >= world.monster_motion_records.size()) world.monster_motion_records.resize(monster + 1);
  world.monster_motion_records[monster] = std::move(model);

  if (auto refreshed = refresh_speed_from_inventory(world, monster); !refreshed) return refreshed;

  const std::uint8_t mode = world.monsters[monster].motion_mode;
  if (in_damage_state_mode(mode)) return {};
  if (mode == 0 || mode > 15) {
    return std::unexpected(
        EngineError{fmt::format("monster {}: a definition change in mode {}", monster_id, mode),
                    kSwitchChangeInModeSite});
  }
  std::optional<MovementModel>& slot = world.monster_motion_records[monster];
  if (!slot) return std::unexpected(switch_without_model(monster_id));
  MovementModel moved = std::move(*slot);
  slot.reset();
  auto reentered = reenter_motion_mode(world, monster, moved, mode, rng);
  world.monster_motion_records[monster] = std::move(moved);
  return reentered;
}

}  // namespace

EngineResult<void> reenter_motion_mode(EngineWorld& world, std::uint64_t monster, MovementModel& model,
                                       std::uint8_t mode, EngineRng rng) {
  std::optional<MapActions> pending = std::exchange(world.pending_commands, std::nullopt);
  EngineHookContext context{world, pending ? &*pending : nullptr, rng, nullptr, monster, 0};
  const auto start = tick_engine_hooks().hook_monster_attack(context, model, mode, kSwitchKeepModeValue, 0);
  world.pending_commands = std::move(pending);
  if (!start) return std::unexpected(start.error());
  record_mode_start(model, mode, *start);
  return {};
}

EngineResult<void> switch_monster_artifact(EngineWorld& world, std::uint64_t monster, std::uint8_t source,
                                           std::size_t position, EngineHost& host) {
  const std::int16_t monster_id = switch_monster_id(world, monster);
  const std::int32_t version = world.gameplay_version;
  std::int16_t stored = -1;
  if (version <= kSwitchStoredArtifactLastVersion) {
    if (const AttackAiState* record = attack_ai_record(world, monster)) stored = record->artifact;
  }
  attack_ai_state_mut(world, monster).carried_flags |= kSwitchCarriedChanged;
  std::uint64_t target = switch_base_definition(world, monster);

  if (source == kSwitchFromObject && position < world.map_items.size() &&
      world.map_items[position].state == kObjectAtRest) {
    auto resolved = resolve_projectile_artifact(world, world.map_items[position].tag_id);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    if (*resolved) {
      const ResolvedArtifact& artifact = **resolved;
      const common::Bytes bytes = artifact.bytes;
      const std::uint32_t flags = switch_artifact_flags(bytes);
      std::int16_t initial = 0;
      if (world.map_items[position].charges == -1) initial = artifact_initial_charges(bytes, host.rng(), kSwitchInitialChargesSite);

      std::optional<common::TagId> switch_to;
      if ((flags & kSwitchArtifactSwitches) != 0) {
        const bool named = read_tag_ref(bytes, kSwitchMonsterOffset).has_value();
        const std::optional<common::TagId> remapped = remap_artifact_monster(world, bytes);
        const bool checked = !named || (remapped && switch_loaded_definition(world, *remapped));
        if (checked) {
          const auto allowed = switch_owner_allows(world, monster_id, bytes, flags, target);
          if (!allowed) return std::unexpected(allowed.error());
          if (*allowed) {
            if (!remapped) return std::unexpected(switch_without_monster(monster_id));
            switch_to = remapped;
          }
        }
      }

      EngineObject& object = world.map_items[position];
      if (object.charges == -1) object.charges = initial;
      if (object.seconds_left < 1) object.seconds_left = common::be_or_zero<std::int16_t>(bytes, kSwitchDurationOffset);
      if (switch_to) {
        const auto found = switch_loaded_definition(world, *switch_to);
        if (!found) return std::unexpected(switch_without_monster(monster_id));
        target = *found;
        if ((flags & kSwitchArtifactTimed) != 0) {
          attack_ai_state_mut(world, monster).artifact_timer = std::int32_t{object.seconds_left} * kSwitchTicksPerSecond;
        }
      }
      stored = artifact.index;
    }
  }
  attack_ai_state_mut(world, monster).artifact = stored;

  if (world.monsters[monster].definition_index != target) {
    if (auto changed = switch_change_definition(world, monster, target, host.rng()); !changed) return changed;
  } else {
    if (auto refreshed = refresh_speed_from_inventory(world, monster); !refreshed) return refreshed;
    if (version < kSwitchChangeFirstVersion) {
      if (const ArtifactTag* artifact = switch_artifact_at(world, stored)) {
        const common::Bytes bytes(artifact->bytes.data(), artifact->bytes.size());
        if ((switch_artifact_flags(bytes) & kSwitchArtifactSwitches) != 0) {
          const bool named = read_tag_ref(bytes, kSwitchMonsterOffset).has_value();
          const std::optional<common::TagId> remapped = remap_artifact_monster(world, bytes);
          if (!named || (remapped && switch_loaded_definition(world, *remapped))) {
            return std::unexpected(EngineError{
                fmt::format("monster {}: switch_monster_artifact's artifact branch at gameplay <= 0x6ad", monster_id),
                kSwitchArtifactTooOldSite});
          }
        }
      }
    }
  }

  AttackAiState& record = attack_ai_state_mut(world, monster);
  if (record.object_in_hand == -1) record.artifact = -1;
  return {};
}

EngineResult<void> reswitch_after_hand_change(EngineWorld& world, std::uint64_t monster, EngineHost& host) {
  const std::int16_t monster_id = switch_monster_id(world, monster);
  if (world.gameplay_version > kSwitchReswitchLastOldVersion) {
    const std::int16_t in_hand = attack_ai_view(world, monster).object_in_hand;
    if (in_hand != -1) {
      const auto position = switch_active_position(world, in_hand);
      if (!position) {
        return std::unexpected(EngineError{
            fmt::format("monster {}: the carried object isn't a projectile's at rest", monster_id),
            kSwitchInHandNotActiveSite});
      }
      if (auto switched = switch_monster_artifact(world, monster, kSwitchFromObject, *position, host); !switched) {
        return switched;
      }
    } else if (auto switched = switch_monster_artifact(world, monster, kSwitchToBase, 0, host); !switched) {
      return switched;
    }
  }
  attack_ai_state_mut(world, monster).carried_flags |= kSwitchCarriedChanged;
  Monster& m = world.monsters[monster];
  if (m.mode_state == kSpecialAbilityAttack) m.mode_state = kNoCurrentAttack;
  return {};
}

EngineResult<void> refresh_speed_from_inventory(EngineWorld& world, std::uint64_t monster) {
  const std::int16_t monster_id = switch_monster_id(world, monster);
  const AttackAiState* record = attack_ai_record(world, monster);
  if (record == nullptr || record->inventory_count == 0) return {};
  if (record->object_in_hand != -1) {
    const ArtifactTag* artifact = switch_artifact_at(world, record->artifact);
    if (artifact != nullptr && (switch_artifact_flags(common::Bytes(artifact->bytes.data(), artifact->bytes.size())) &
                                kSwitchArtifactExclusive) != 0) {
      return {};
    }
  }
  std::int16_t value = world.monsters[monster].speed;
  const std::int32_t count = std::clamp<std::int32_t>(record->inventory_count, 0, 9);
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int16_t object = record->inventory[static_cast<std::size_t>(k)];
    const auto position = switch_active_position(world, object);
    if (!position) {
      return std::unexpected(EngineError{
          fmt::format("monster {}: inventory object {} isn't a projectile's at rest", monster_id, object),
          kSwitchInventoryNotActiveSite});
    }
    const auto resolved = resolve_projectile_artifact(world, world.map_items[*position].tag_id);
    if (!resolved) return std::unexpected(resolved.error());
    if (!*resolved) continue;
    const common::Bytes bytes = (*resolved)->bytes;
    if ((switch_artifact_flags(bytes) & kSwitchArtifactInventorySpeed) != kSwitchArtifactInventorySpeed) continue;
    const std::optional<common::TagId> switch_to = remap_artifact_monster(world, bytes);
    if (!switch_to) {
      return std::unexpected(EngineError{
          fmt::format("monster {}: an inventory artifact of flags 0x1004 without +0x98", monster_id),
          kSwitchInventorySpeedWithoutMonsterSite});
    }
    if (const auto loaded = switch_loaded_definition(world, *switch_to)) {
      const auto speed = static_cast<std::int16_t>(world.definitions[*loaded].speed);
      if (speed <= value) value = speed;
    }
  }
  world.monsters[monster].speed = value;
  if (monster < world.monster_motion_records.size() && world.monster_motion_records[monster]) {
    world.monster_motion_records[monster]->speed = value;
  }
  return {};
}

std::optional<ArtifactAppearance> artifact_appearance(const EngineWorld& world, std::uint64_t monster,
                                                      common::TagId monster_tag) {
  if (monster >= world.monsters.size()) common::broken_invariant("artifact appearance of a monster past the list");
  const auto found = world.appearance_remaps.find(monster_tag);
  if (found == world.appearance_remaps.end()) return std::nullopt;
  const std::int16_t owner = world.monsters[monster].owner;
  if (!world.appearance_remap_players.contains({monster_tag.be(), owner})) return std::nullopt;
  return ArtifactAppearance{monster_tag, found->second};
}

}  // namespace tamarack::sim
