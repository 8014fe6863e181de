#include "tamarack/sim/monster_deaths.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/monster_damage.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/monster_removal.hpp"
#include "tamarack/sim/new_bodies.hpp"
#include "tamarack/sim/record_list.hpp"
#include "tamarack/sim/tag_ref.hpp"

namespace tamarack::sim {

namespace {

constexpr std::uint64_t kSpecialDeathOffset = 60;
constexpr std::uint64_t kFirstDeathOffset = 404;
constexpr std::uint64_t kSecondDeathOffset = 420;
constexpr std::uint64_t kInventoryOffset = 492;
constexpr std::uint32_t kQuietDeathStatus = 0x02000000;  // flags2: no effect for a mode-13 death
constexpr std::uint32_t kSpawnMode13 = 20;
constexpr std::uint32_t kSpawnMode11 = 16;
constexpr std::uint32_t kStepShapeFlag = 0x0200;
constexpr std::uint32_t kStepNoImpulseFlag = 0x1000;
constexpr std::uint32_t kStepShapeSpawn = 0x20;
constexpr std::uint32_t kStepType10Spawn = 0x100;
constexpr std::uint32_t kStepType8Spawn = 8;
constexpr std::uint16_t kSpecialHitKind = 41;
constexpr std::int64_t kImpulseLimit = 0x100000;
constexpr std::int32_t kImpulseCap = 256;
constexpr std::size_t kHeldSlots = 9;
constexpr std::uint8_t kItemAtRest = kBodyHittableItem;
constexpr std::uint32_t kItemLeavesAtOnce = 0x400;
constexpr std::uint32_t kItemBursts = 0x20000 | 0x40000;
constexpr std::uint32_t kHeldClassOne = 1;
constexpr std::uint32_t kFadeOutClear = 0xC0010000u;
constexpr std::uint32_t kFadeObjectClear = 0xC0210000u;
constexpr std::uint32_t kFadeObjectSet = 0x200000;
constexpr std::uint32_t kFadeStampStep = 0x10000;
constexpr std::uint8_t kFadedFlag = 0x20;  // of the attack-AI record
constexpr std::int32_t kFadeOutTicks = 30;
constexpr std::uint16_t kGroupWordBit = 0x8000;
constexpr std::uint16_t kGroupCounterMask = 0x7FFF;
constexpr std::uint8_t kHeldMode = 14;
constexpr std::uint8_t kStaggerMode = 13;
constexpr std::uint8_t kFallMode = 11;
constexpr std::uint8_t kFadingMode = 15;

Monster& dying_monster(EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("monster death: monster past the list");
  return world.monsters[monster];
}

bool quiet_stagger(const Monster& m) noexcept {
  return m.motion_mode == kStaggerMode && (m.flags2 & kQuietDeathStatus) == 0;
}

std::optional<common::TagId> death_tag_ref(const MonsterDefinition& definition, std::uint64_t offset) {
  return read_tag_ref(common::Bytes(definition.raw), offset);
}

EngineResult<void> spawn_group(EngineHookContext& context, GroupRequest request, common::TagId group) {
  request.group = group;
  EngineWorldHost host(context.world, context.rng);
  return new_projectile_group(host, request);
}

EngineResult<void> spawn_mode_13_group(EngineHookContext& context, const GroupRequest& spawn) {
  if (!context.world.tag_tables.projectile_groups.contains(kMode13DeathGroup)) return {};
  return spawn_group(context, spawn, kMode13DeathGroup);
}

// The carried-object code's item launches; until it comes nothing is launched, no holder takes an
// item over and a dropped item stays listed.
EngineResult<std::optional<std::int32_t>> launch_item_group(EngineHookContext&, const GroupRequest&, common::TagId,
                                                            std::int32_t) {
  return std::optional<std::int32_t>{};
}
EngineResult<std::optional<std::int32_t>> launch_item_again(EngineHookContext&, const GroupRequest&, common::TagId) {
  return std::optional<std::int32_t>{};
}
EngineResult<bool> launch_inventory_projectile(EngineHookContext&, common::TagId, common::TagId, std::uint8_t,
                                               const GroupRequest&) {
  return false;
}
EngineResult<void> drop_carried_item(EngineHookContext&, std::int32_t) { return {}; }

std::vector<MapItem>::iterator find_item(EngineWorld& world, std::int32_t item) {
  return std::ranges::find_if(world.map_items, [item](const MapItem& entry) {
    return entry.body.model_handle == static_cast<std::uint32_t>(item);
  });
}

std::vector<MapItem>::iterator find_item_at_rest(EngineWorld& world, std::int32_t item) {
  return std::ranges::find_if(world.map_items, [item](const MapItem& entry) {
    return entry.body.model_handle == static_cast<std::uint32_t>(item) && entry.body.kind == kItemAtRest;
  });
}

EngineError not_at_rest(const Monster& m, std::int32_t item) {
  return EngineError{fmt::format("sub_50e950: {} holds object {}, not a projectile at rest", m.id, item),
                     kHeldObjectNotAtRestSite};
}

// The spawn record of a death: the flags of its mode, from the monster's object at `point`.
GroupRequest death_spawn(const Monster& m, WorldPoint point, std::int32_t impulse) {
  GroupRequest spawn;
  if (quiet_stagger(m)) {
    spawn.flags = kSpawnMode13;
  } else if (m.motion_mode == kFallMode) {
    spawn.flags = kSpawnMode11;
  }
  spawn.source_object = m.body.model_handle;
  spawn.point = point;
  spawn.aim_length = impulse;
  return spawn;
}

EngineResult<void> launch_inventory(EngineHookContext& context, GroupRequest spawn) {
  EngineWorld& world = context.world;
  const MonsterDefinition& definition = monster_definition(world, context.monster);
  const std::optional<common::TagId> projectile = death_tag_ref(definition, kInventoryOffset);
  if (!projectile) return {};
  spawn.aim_length = std::max(spawn.aim_length, kLeastDropImpulse);
  AttackAiState& record = attack_ai_state_mut(world, context.monster);
  const auto launched =
      launch_inventory_projectile(context, definition.mons_tag_id, *projectile, record.consumed_count, spawn);
  if (!launched) return std::unexpected(launched.error());
  if (*launched) attack_ai_state_mut(world, context.monster).consumed_count = 0;
  return {};
}

// The held slots in order (skipping the main object), then the main object.
EngineResult<void> release_all_held(EngineHookContext& context, const GroupRequest& spawn, HeldRelease how) {
  EngineWorld& world = context.world;
  const std::uint64_t m = context.monster;
  const auto slots = static_cast<std::size_t>(std::clamp<int>(attack_ai_state_mut(world, m).inventory_count, 0, kHeldSlots));
  for (std::size_t k = 0; k < slots; ++k) {
    const AttackAiState& record = attack_ai_state_mut(world, m);
    const std::int16_t item = record.inventory[k];
    if (item == -1 || item == record.object_in_hand) continue;
    const auto released = release_held_object(context, spawn, item, how);
    if (!released) return std::unexpected(released.error());
    if (*released) attack_ai_state_mut(world, m).inventory[k] = -1;
  }
  const std::int16_t main = attack_ai_state_mut(world, m).object_in_hand;
  if (main == -1) return {};
  const auto released = release_held_object(context, spawn, main, how);
  if (!released) return std::unexpected(released.error());
  if (*released) attack_ai_state_mut(world, m).object_in_hand = -1;
  return {};
}

// A fading copy of the monster's drawing state under the record id.
GroupRecord fade_record(const EngineWorld& world, const Monster& m, std::uint32_t record_id, std::uint16_t group_word,
                        std::uint32_t flags, std::int32_t duration) {
  GroupRecord record;
  record.body = m.body;
  record.body.kind = kFadeRecordKind;
  record.body.model_handle = record_id;
  record.body.serial_word = static_cast<std::int16_t>(group_word);
  record.body.object_flags = flags;
  record.id = lowest_free_serial(world);
  record.x = m.x;
  record.y = m.y;
  record.countdown = static_cast<std::int16_t>(duration);
  record.fading = duration != 0 ? 1 : 0;
  return record;
}

void append_fade_record(EngineWorld& world, GroupRecord record) {
  record_list_add(world.group_records.ids, record.id);
  world.group_records.records.push_back(std::move(record));
}

std::uint32_t mode_byte_bit(const Monster& m) noexcept { return std::uint32_t{m.chance_flag} << 17; }

}  // namespace

// The serial a new fade record takes: the lowest that no holder, fade record, projectile or
// flown id uses.
std::uint16_t lowest_free_serial(const EngineWorld& world) {
  RecordIdSet used;
  std::vector<std::uint32_t> wide;
  const auto mark = [&](std::uint32_t id) {
    if (id < kRecordListIds) {
      used.set(id);
    } else {
      wide.push_back(id);
    }
  };
  for (const ObjectHolder& holder : world.object_holders) mark(static_cast<std::uint32_t>(holder.holder_id));
  for (const GroupRecord& record : world.group_records.records) mark(record.id);
  for (const ProjectileRecord& record : world.projectile_list.records) mark(record.id);
  for (const std::uint32_t id : world.flown_ids.ids) mark(id);
  std::uint32_t serial = used.first_clear();
  if (serial == kRecordListIds) {
    std::ranges::sort(wide);
    for (const std::uint32_t id : wide) {
      if (id == serial) ++serial;
    }
  }
  return static_cast<std::uint16_t>(serial);
}

std::uint16_t take_group_word(EngineWorld& world) {
  const auto word = static_cast<std::uint16_t>(world.fade_group_counter | kGroupWordBit);
  world.fade_group_counter = static_cast<std::uint16_t>((world.fade_group_counter + 1) & kGroupCounterMask);
  return word;
}

EngineResult<void> monster_death(EngineHookContext& context, std::int32_t death_kind, WorldPoint point,
                                 std::int32_t impulse) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  Monster& m = dying_monster(world, i);
  if (m.motion_mode == kHeldMode) m.recovery_mode = 0;
  const GroupRequest spawn = death_spawn(m, point, impulse);

  const MonsterDefinition& definition = monster_definition(world, i);
  const auto special = death_tag_ref(definition, kSpecialDeathOffset);
  const auto first = death_tag_ref(definition, kFirstDeathOffset);
  const auto second = death_tag_ref(definition, kSecondDeathOffset);
  std::optional<common::TagId> effect;
  if (death_kind == kDeathKindSpecial) {
    effect = special;
  } else if (death_kind == kDeathKindViolent) {
    effect = first ? first : second;
  } else if (death_kind == kDeathKindOrdinary) {
    effect = second ? second : first;
  }
  if (effect) {
    if (auto spawned = spawn_group(context, spawn, *effect); !spawned) return spawned;
  }
  if (quiet_stagger(world.monsters[i])) {
    if (auto spawned = spawn_mode_13_group(context, spawn); !spawned) return spawned;
  }
  if (auto launched = launch_inventory(context, spawn); !launched) return launched;
  if (auto released = release_all_held(context, spawn, HeldRelease::RemoveItem); !released) return released;
  return kill_monster(context, find_monster_map_record(world, i));
}

EngineResult<void> monster_death(MapActionContext& context, std::uint64_t monster, std::int32_t death_kind,
                                 WorldPoint point, std::int32_t impulse) {
  EngineWorld& world = context.engine;
  EngineHookContext hook{world,   world.pending_commands ? &*world.pending_commands : nullptr,
                         context.rng, nullptr, monster, static_cast<std::uint32_t>(context.tick)};
  return monster_death(hook, death_kind, point, impulse);
}

std::uint32_t death_step_spawn_flags(const Monster& monster, const DeathStepHit& hit) noexcept {
  std::uint32_t flags = 0;
  if (quiet_stagger(monster)) {
    flags = kSpawnMode13;
  } else if (monster.motion_mode == kFallMode) {
    flags = kSpawnMode11;
  }
  if ((hit.definition_flags & kStepShapeFlag) != 0) flags += kStepShapeSpawn;
  if (hit.damage_type == 10) flags += kStepType10Spawn;
  if (hit.damage_type == 8 || (hit.damage_type == 9 && hit.hit_kind != kSpecialHitKind)) flags += kStepType8Spawn;
  return flags;
}

std::int32_t death_step_impulse(const DeathStepHit& hit) noexcept {
  if ((hit.definition_flags & kStepNoImpulseFlag) != 0) return 0;
  const std::int64_t product = std::int64_t{hit.impulse} * hit.impulse_factor;
  if (product < kImpulseLimit) return static_cast<std::int32_t>(product >> 12);
  return kImpulseCap;
}

namespace {

struct StepMonster {
  std::uint64_t index = 0;
  GroupRequest spawn;
};

// The monster of a step by id with its spawn record; none when no monster has the id.
EngineResult<std::optional<StepMonster>> step_monster(EngineHookContext& context, std::uint16_t monster_id,
                                                      const DeathStepHit& hit, std::uint32_t site,
                                                      std::int32_t least_impulse) {
  EngineWorld& world = context.world;
  const auto found = find_monster_by_id(world, monster_id);
  if (!found) return std::optional<StepMonster>{};
  const Monster& m = world.monsters[*found];
  if (m.body.model_state == kModelStateNoBody) {
    return std::unexpected(EngineError{fmt::format("kill_monster: unit {} has no engine object", monster_id), site});
  }
  StepMonster step{*found, death_spawn(m, hit.point, std::max(death_step_impulse(hit), least_impulse))};
  step.spawn.flags = death_step_spawn_flags(m, hit);
  return std::optional<StepMonster>{step};
}

}  // namespace

EngineResult<void> spawn_death_group_by_id(EngineHookContext& context, std::uint16_t monster_id,
                                           const DeathStepHit& hit) {
  const auto step = step_monster(context, monster_id, hit, kDeathGroupWithoutObjectSite, 0);
  if (!step) return std::unexpected(step.error());
  if (!*step || !quiet_stagger(context.world.monsters[(*step)->index])) return {};
  EngineHookContext own = context.bound_to((*step)->index);
  return spawn_mode_13_group(own, (*step)->spawn);
}

EngineResult<void> release_held_objects_by_id(EngineHookContext& context, std::uint16_t monster_id,
                                              const DeathStepHit& hit) {
  const auto step = step_monster(context, monster_id, hit, kHeldObjectsWithoutObjectSite, kLeastDropImpulse);
  if (!step) return std::unexpected(step.error());
  if (!*step) return {};
  EngineHookContext own = context.bound_to((*step)->index);
  return release_all_held(own, (*step)->spawn, HeldRelease::CarriedObjectStep);
}

EngineResult<void> launch_inventory_by_id(EngineHookContext& context, std::uint16_t monster_id,
                                          const DeathStepHit& hit) {
  const auto step = step_monster(context, monster_id, hit, kInventoryWithoutObjectSite, kLeastDropImpulse);
  if (!step) return std::unexpected(step.error());
  if (!*step) return {};
  EngineHookContext own = context.bound_to((*step)->index);
  return launch_inventory(own, (*step)->spawn);
}

// The class of an item's projectile comes with the carried-object code, which lays it out; until
// then every item is of class 0 and goes back into flight.
EngineResult<HeldItemDefinition> item_projectile_definition(const EngineWorld&, common::TagId) {
  return HeldItemDefinition{};
}

EngineResult<bool> release_held_object(EngineHookContext& context, const GroupRequest& spawn, std::int32_t item,
                                       HeldRelease how) {
  EngineWorld& world = context.world;
  const auto found = find_item_at_rest(world, item);
  if (found == world.map_items.end()) return std::unexpected(not_at_rest(dying_monster(world, context.monster), item));
  const auto definition = item_projectile_definition(world, found->tag_id);
  if (!definition) return std::unexpected(definition.error());
  return release_held_item(context, spawn, item, *definition, how);
}

EngineResult<bool> release_held_item(EngineHookContext& context, const GroupRequest& spawn, std::int32_t item,
                                     const HeldItemDefinition& definition, HeldRelease how) {
  EngineWorld& world = context.world;
  const auto found = find_item_at_rest(world, item);
  if (found == world.map_items.end()) return std::unexpected(not_at_rest(dying_monster(world, context.monster), item));
  const common::TagId projectile = found->tag_id;
  const std::int32_t word = found->marker_word;

  if (definition.item_class == kHeldClassOne) {
    const bool bursts = world.gameplay_version >= kHeldGroupVersion && (definition.flags & kItemBursts) == kItemBursts;
    if (bursts) {
      if (auto launched = launch_item_group(context, spawn, projectile, word); !launched) {
        return std::unexpected(launched.error());
      }
    }
    if (bursts || (definition.flags & kItemLeavesAtOnce) != 0) {
      if (how == HeldRelease::CarriedObjectStep) {
        if (auto dropped = drop_carried_item(context, item); !dropped) return std::unexpected(dropped.error());
        return true;
      }
      const auto still = find_item(world, item);
      if (still == world.map_items.end()) {
        return std::unexpected(
            EngineError{fmt::format("delete_object: object {} isn't at rest", item), kDeleteObjectNotAtRestSite});
      }
      world.free_model_handles.insert(still->body.model_handle);
      world.map_items.erase(still);
      return true;
    }
  }

  const auto holder = launch_item_again(context, spawn, projectile);
  if (!holder) return std::unexpected(holder.error());
  if (*holder) {
    if (auto replaced = replace_object(world, item, **holder); !replaced) return std::unexpected(replaced.error());
  }
  return false;
}

EngineResult<void> replace_object(EngineWorld& world, std::int32_t item, std::int32_t holder_id) {
  const auto found = find_item(world, item);
  if (found == world.map_items.end()) {
    return std::unexpected(EngineError{fmt::format("replace_object: object {} isn't at rest", item), kReplaceObjectSite});
  }
  const auto holder = std::ranges::find_if(world.object_holders, [holder_id](const ObjectHolder& h) {
    return h.item != -1 && h.holder_id == holder_id;
  });
  if (holder == world.object_holders.end()) {
    return std::unexpected(
        EngineError{fmt::format("replace_object: record {} has no object", holder_id), kReplaceObjectSite});
  }
  const std::uint16_t word = found->marker_word;
  world.map_items.erase(found);
  world.free_model_handles.insert(static_cast<std::uint32_t>(holder->item));
  holder->item = item;
  holder->item_word = word;
  return {};
}

EngineResult<void> fade_monster_out(EngineHookContext& context) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  Monster& m = dying_monster(world, i);
  if (m.motion_mode == kStaggerMode || (m.flags & kMonsterRemoved) != 0) return {};
  m.motion_mode = kFadingMode;
  const std::uint16_t id = m.id;
  const std::uint32_t record_id = take_model_handle(world);
  const std::uint16_t group_word = take_group_word(world);
  const std::uint32_t r = engine_random(context.rng, kFadeDurationSite);
  if (m.deleted != 0) {
    world.free_model_handles.insert(record_id);
  } else {
    const std::int32_t duration = static_cast<std::int32_t>((r * kFadeOutTicks) >> 16) + kFadeOutTicks;
    GroupRecord record =
        fade_record(world, m, record_id, group_word, (m.body.object_flags & ~kFadeOutClear) + mode_byte_bit(m), duration);
    world.fade_counter += 1;
    const std::uint64_t stamp = m.creation_stamp >= kFadeStampStep ? m.creation_stamp - kFadeStampStep : 0;
    record.serial = stamp + world.fade_counter;
    append_fade_record(world, std::move(record));
  }
  if (auto killed = kill_monster(context, find_monster_map_record(world, i)); !killed) return killed;
  for (WatchEntry& watch : world.watch_list) {
    if (watch.key == static_cast<std::int16_t>(id)) {
      watch.active = 0;
      break;
    }
  }
  return {};
}

EngineResult<void> fade_object(EngineWorld& world, std::uint64_t monster, std::uint8_t kind, std::int32_t ticks) {
  if (world.gameplay_version < kFadeFirstVersion) {
    return std::unexpected(EngineError{fmt::format("fade_object of gameplay {:#x}", world.gameplay_version), kFadeOfGameplaySite});
  }
  Monster& m = dying_monster(world, monster);
  drop_linked_fade_record(world, monster);
  const std::uint32_t record_id = take_model_handle(world);
  const std::uint16_t group_word = take_group_word(world);
  if (m.deleted != 0) {
    world.free_model_handles.insert(record_id);
  } else {
    const std::uint32_t flags = ((m.body.object_flags & ~kFadeObjectClear) + mode_byte_bit(m)) | kFadeObjectSet;
    GroupRecord record = fade_record(world, m, record_id, group_word, flags, ticks);
    record.link = static_cast<std::int64_t>(monster);
    record.serial = 0;
    append_fade_record(world, std::move(record));
  }
  attack_ai_state_mut(world, monster).engine_value |= kFadedFlag;
  world.monsters[monster].recovery_mode = kind;
  return {};
}

}  // namespace tamarack::sim
