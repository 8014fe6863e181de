#include "tamarack/sim/carried_use.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/artifact_switch.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/carried_objects.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint8_t kUseChanged = 0x08;
constexpr std::uint8_t kUseThrowMode = 8;
constexpr std::size_t kUseSlots = 9;

// Artifact flags.
constexpr std::uint32_t kUseReportsSpent = 0x2;
constexpr std::uint32_t kUsePassesCharges = 0x8;
constexpr std::uint32_t kUseTimed = 0x80;
constexpr std::uint32_t kUseSparesOrdinaryAttacks = 0x4000;
constexpr std::uint32_t kUseSpecialSpends = 0x200000;

constexpr std::int32_t kUseInventoryVersion = 1301;
constexpr std::int32_t kUseSameKindVersion = 1501;
constexpr std::int32_t kUseOneSecondVersion = 1511;
constexpr std::int32_t kUseKeepLastVersion = 1600;
constexpr std::int32_t kUseLateVersion = 1831;
constexpr std::int32_t kTicksPerSecond = 30;

Monster& use_monster(EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("carried object use of a monster past the list");
  return world.monsters[monster];
}

std::int16_t use_monster_id(EngineWorld& world, std::uint64_t monster) {
  return static_cast<std::int16_t>(use_monster(world, monster).id);
}

// Commands and records name objects by the low 16 bits of their ids, sign-extended.
std::uint32_t use_widened(std::int16_t id) noexcept { return static_cast<std::uint32_t>(static_cast<std::int32_t>(id)); }

EngineObject* use_active(EngineWorld& world, std::int16_t id) {
  const std::uint32_t wide = use_widened(id);
  for (EngineObject& o : world.map_items) {
    if (o.object_id() == wide) return &o;
  }
  return nullptr;
}

std::optional<std::size_t> use_active_position(const EngineWorld& world, std::int16_t id) {
  const std::uint32_t wide = use_widened(id);
  for (std::size_t k = 0; k < world.map_items.size(); ++k) {
    if (world.map_items[k].object_id() == wide) return k;
  }
  return std::nullopt;
}


std::optional<std::size_t> use_slot_of(const AttackAiState& record, std::int16_t id) {
  const std::size_t used = inventory_slots_used(record);
  for (std::size_t k = 0; k < used; ++k) {
    if (record.inventory[k] == id) return k;
  }
  return std::nullopt;
}


// An artifact index past the list (a record from older data) reads as an artifact without flags.
std::uint32_t use_artifact_flags(const EngineWorld& world, std::int16_t artifact) {
  const auto& artifacts = world.tag_tables.artifacts;
  if (artifact < 0 || static_cast<std::size_t>(artifact) >= artifacts.size()) return 0;
  return common::be_or_zero<std::uint32_t>(common::Bytes(artifacts[static_cast<std::size_t>(artifact)].bytes), 0);
}

bool use_definition_switched(const Monster& m, const AttackAiState& record) noexcept {
  return record.definition_override && *record.definition_override != m.definition_index;
}

// Takes the object's first active record out (with its extras); a record marked gone never
// stays in the list.
bool use_take_active(EngineWorld& world, std::int16_t id) {
  const std::uint32_t wide = use_widened(id);
  const auto found = std::find_if(world.map_items.begin(), world.map_items.end(),
                                  [wide](const EngineObject& o) { return o.object_id() == wide; });
  if (found == world.map_items.end()) return false;
  if (found->carried == kObjectGone) common::broken_invariant("a gone object in the active list");
  world.map_items.erase(found);
  world.object_extras.erase(wide);
  return true;
}

EngineError use_error(EngineWorld& world, std::uint64_t monster, std::string_view what, std::uint32_t site) {
  return EngineError{fmt::format("monster {}: {}", use_monster_id(world, monster), what), site};
}

void use_drop_special_attack(Monster& m) noexcept {
  if (m.mode_state == kSpecialAbilityAttack) m.mode_state = kNoCurrentAttack;
}

// The flight record of a launched object takes its identifier, and the charges of an artifact
// that passes them on.
EngineResult<void> use_mark_flight_record(EngineWorld& world, std::uint64_t monster, const EngineObject& thrown,
                                          std::int32_t flight_id) {
  auto& records = world.projectile_list.records;
  const auto found = std::find_if(records.begin(), records.end(),
                                  [flight_id](const ProjectileRecord& p) { return std::int64_t{p.id} == flight_id; });
  if (found == records.end()) {
    return std::unexpected(
        use_error(world, monster, fmt::format("new_projectile's record {} isn't there", flight_id), kLaunchedRecordMissingSite));
  }
  const auto artifact = resolve_projectile_artifact(world, found->tag_id);
  if (!artifact) return std::unexpected(artifact.error());
  if (found->state == kObjectGone) return {};
  found->body.serial_word = thrown.identifier();
  if (*artifact && (common::be_or_zero<std::uint32_t>((*artifact)->bytes, 0) & kUsePassesCharges) != 0) {
    found->charges = thrown.charges;
  }
  return {};
}

}  // namespace

std::size_t inventory_slots_used(const AttackAiState& record) noexcept {
  return static_cast<std::size_t>(std::clamp<std::int32_t>(record.inventory_count, 0, kUseSlots));
}

void remove_inventory_slot(AttackAiState& record, std::size_t at) {
  const std::size_t used = inventory_slots_used(record);
  for (std::size_t k = at; k + 1 < used; ++k) record.inventory[k] = record.inventory[k + 1];
  if (used > 0) record.inventory[used - 1] = -1;
  record.inventory_count = static_cast<std::int8_t>(used > 0 ? used - 1 : 0);
}

EngineResult<bool> spend_carried_charge(EngineWorld& world, std::uint64_t monster, std::uint8_t attack) {
  const Monster& m = use_monster(world, monster);
  const AttackAiState* record = attack_ai_record(world, monster);
  if (record == nullptr || record->artifact == -1 || record->object_in_hand == -1) return false;
  const std::uint32_t flags = use_artifact_flags(world, record->artifact);
  const bool switched = m.mode_state == kSpecialAbilityAttack || use_definition_switched(m, *record);
  const bool other_attack = attack != kSpecialAbilityAttack;
  const bool special_spends = (flags & kUseSpecialSpends) != 0 && !other_attack && world.gameplay_version >= kUseLateVersion;
  if (!switched && !special_spends) return false;

  EngineObject* object = use_active(world, record->object_in_hand);
  if (object == nullptr) {
    return std::unexpected(use_error(world, monster, "the special ability's object isn't a projectile's", kSpecialObjectMissingSite));
  }
  if (object->charges > 0) {
    if (switched && other_attack && (flags & kUseSparesOrdinaryAttacks) != 0) return false;
    object->charges = static_cast<std::int16_t>(object->charges - 1);
    attack_ai_state_mut(world, monster).carried_flags |= kUseChanged;
  }
  return (flags & kUseReportsSpent) != 0 && object->charges == 0;
}

EngineResult<bool> release_launched_object(EngineWorld& world, std::uint64_t monster, bool launched,
                                           std::int32_t flight_id) {
  use_monster(world, monster);
  const std::int32_t version = world.gameplay_version;
  const AttackAiState* found = attack_ai_record(world, monster);
  const std::int16_t o = found != nullptr ? found->object_in_hand : std::int16_t{-1};

  if (o != -1) {
    const EngineObject* thrown = use_active(world, o);
    if (thrown == nullptr) {
      return std::unexpected(use_error(world, monster, "the carried object isn't a projectile's at rest", kLaunchedObjectNotAtRestSite));
    }
    if (launched) {
      if (auto marked = use_mark_flight_record(world, monster, *thrown, flight_id); !marked) return std::unexpected(marked.error());
    }
  }

  if (found != nullptr && found->inventory_count != 0) {
    AttackAiState& record = attack_ai_state_mut(world, monster);
    const std::optional<std::size_t> own = version >= kUseInventoryVersion ? use_slot_of(record, o) : std::nullopt;
    if (own) {
      if (o == -1) {
        return std::unexpected(use_error(world, monster, "an empty inventory slot taken as the carried object", kLaunchedEmptySlotSite));
      }
      std::size_t next = *own;
      if (version >= kUseSameKindVersion) {
        const EngineObject* held = use_active(world, o);
        if (held == nullptr) {
          return std::unexpected(use_error(world, monster, "the carried object isn't a projectile's at rest", kLaunchedHandNotAtRestSite));
        }
        const common::TagId kind = held->tag_id;
        const std::size_t used = inventory_slots_used(record);
        for (std::size_t k = 0; k < used; ++k) {
          if (k == *own) continue;
          const EngineObject* other = use_active(world, record.inventory[k]);
          if (other == nullptr) {
            return std::unexpected(use_error(world, monster,
                                             fmt::format("inventory object {} isn't a projectile's at rest", record.inventory[k]),
                                             kLaunchedInventoryNotAtRestSite));
          }
          if (other->tag_id == kind) {
            next = k < *own ? k : k - 1;  // where it stands once the thrown one is out
            break;
          }
        }
      }
      remove_inventory_slot(record, *own);
      const std::int32_t count = record.inventory_count;
      next = std::min<std::size_t>(next, count > 0 ? static_cast<std::size_t>(count - 1) : 0);
      if (count == 0) {
        if (auto removed = remove_launched_object(world, monster, o); !removed) return std::unexpected(removed.error());
        AttackAiState& now = attack_ai_state_mut(world, monster);
        if (now.object_in_hand == o) {
          now.object_in_hand = -1;
          now.artifact = -1;
        }
      } else {
        if (version >= kUseLateVersion) {
          if (auto removed = remove_launched_object(world, monster, o); !removed) return std::unexpected(removed.error());
        }
        // The artifact follows with the re-switch the attack code runs next.
        AttackAiState& now = attack_ai_state_mut(world, monster);
        now.object_in_hand = now.inventory[next];
      }
    }
  } else if (o != -1) {
    use_take_active(world, o);
    AttackAiState& record = attack_ai_state_mut(world, monster);
    record.object_in_hand = -1;
    record.artifact = -1;
  }

  const Monster& m = world.monsters[monster];
  if (m.motion_mode != kUseThrowMode) return false;
  const AttackAiState* after = attack_ai_record(world, monster);
  if (after != nullptr && after->inventory_count != 0 && after->object_in_hand != -1) return true;
  return version >= kUseLateVersion && after != nullptr && after->object_in_hand == -1 && use_definition_switched(m, *after);
}

EngineResult<void> remove_launched_object(EngineWorld& world, std::uint64_t monster, std::int32_t object_id) {
  const auto wide = static_cast<std::uint32_t>(object_id);
  const auto found = std::find_if(world.map_items.begin(), world.map_items.end(),
                                  [wide](const EngineObject& o) { return o.object_id() == wide; });
  if (found == world.map_items.end()) {
    return std::unexpected(use_error(world, monster, fmt::format("the launched object {} isn't a projectile's at rest", object_id),
                                     kLaunchedObjectMissingSite));
  }
  if (found->carried == kObjectGone) common::broken_invariant("a gone object in the active list");
  world.map_items.erase(found);
  world.object_extras.erase(wide);
  return {};
}

EngineResult<void> carried_object_tick(EngineWorld& world, std::uint64_t monster, bool count_down, EngineHost& host) {
  use_monster(world, monster);
  if (world.gameplay_version < kUseInventoryVersion) return {};
  if (count_down) {
    AttackAiState& record = attack_ai_state_mut(world, monster);
    if (record.artifact_timer != 0) record.artifact_timer -= 1;
  }
  const AttackAiState* record = attack_ai_record(world, monster);
  if (record == nullptr || record->artifact == -1 || record->object_in_hand == -1) return {};
  const std::int32_t timer = record->artifact_timer;
  if (timer == 0) {
    const std::int16_t artifact = record->artifact;
    if ((use_artifact_flags(world, artifact) & kUseTimed) != 0) {
      return expire_object_in_hand(world, monster, host);
    }
    return {};
  }
  if (timer < 0) return {};
  EngineObject* object = use_active(world, record->object_in_hand);
  if (object == nullptr) return {};
  const std::int32_t seconds = timer / kTicksPerSecond;
  const std::int16_t before = object->seconds_left;
  std::int32_t shown = seconds;
  if (shown == 0) shown = world.gameplay_version >= kUseOneSecondVersion ? 1 : 0;
  object->seconds_left = static_cast<std::int16_t>(shown);
  if (before != seconds) attack_ai_state_mut(world, monster).carried_flags |= kUseChanged;
  return {};
}

EngineResult<void> expire_object_in_hand(EngineWorld& world, std::uint64_t monster, EngineHost& host) {
  use_monster(world, monster);
  const std::int32_t version = world.gameplay_version;
  const AttackAiState* found = attack_ai_record(world, monster);
  if (found != nullptr && found->object_in_hand != -1) {
    AttackAiState& record = attack_ai_state_mut(world, monster);
    const std::int16_t o = record.object_in_hand;
    const std::optional<std::size_t> own = use_slot_of(record, o);
    if (own) remove_inventory_slot(record, *own);
    const std::int32_t count = record.inventory_count;
    std::int16_t next = o;
    if (count < 1) {
      next = version >= kUseKeepLastVersion ? o : std::int16_t{-1};
    } else {
      const std::size_t at = std::min<std::size_t>(own.value_or(static_cast<std::size_t>(count)), static_cast<std::size_t>(count - 1));
      next = record.inventory[at];
    }
    if (next != o) {
      use_take_active(world, o);
      AttackAiState& now = attack_ai_state_mut(world, monster);
      now.object_in_hand = next;
      now.artifact = -1;
    }
  }
  if (version >= kUseInventoryVersion) {
    const AttackAiState* now = attack_ai_record(world, monster);
    const std::int16_t in_hand = now != nullptr ? now->object_in_hand : std::int16_t{-1};
    const std::optional<std::size_t> position = in_hand != -1 ? use_active_position(world, in_hand) : std::nullopt;
    auto switched = position ? switch_monster_artifact(world, monster, kSwitchFromObject, *position, host)
                             : switch_monster_artifact(world, monster, kSwitchToBase, 0, host);
    if (!switched) return switched;
  }
  attack_ai_state_mut(world, monster).carried_flags |= kUseChanged;
  use_drop_special_attack(world.monsters[monster]);
  return {};
}

}  // namespace tamarack::sim
