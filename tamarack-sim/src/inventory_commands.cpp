#include "tamarack/sim/inventory_commands.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/artifact_switch.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/attack_orders.hpp"
#include "tamarack/sim/carried_objects.hpp"
#include "tamarack/sim/carried_use.hpp"
#include "tamarack/sim/client_calls.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/monster_damage.hpp"
#include "tamarack/sim/monster_movement.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/projectiles.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint8_t kInventoryChanged = 0x08;
constexpr std::uint8_t kInventoryThrowMode = 8;
constexpr std::uint8_t kInventoryAfterThrowMode = 6;
constexpr std::uint8_t kInventorySetArgument = 2;
constexpr std::int32_t kInventoryModeStepVersion = 1710;

// Artifact flags.
constexpr std::uint32_t kInventoryPassesCharges = 0x8;
constexpr std::uint32_t kInventoryUndroppable = 0x40;

constexpr common::TagId kInventoryEmptyHandCode("null");

Monster& inventory_monster(EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("inventory command for a monster past the list");
  return world.monsters[monster];
}

std::int16_t inventory_monster_id(EngineWorld& world, std::uint64_t monster) {
  return static_cast<std::int16_t>(inventory_monster(world, monster).id);
}

std::uint32_t inventory_widened(std::int16_t id) noexcept {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(id));
}

std::optional<std::size_t> inventory_active_position(const EngineWorld& world, std::int16_t id) {
  if (id == -1) return std::nullopt;
  const std::uint32_t wide = inventory_widened(id);
  for (std::size_t k = 0; k < world.map_items.size(); ++k) {
    if (world.map_items[k].object_id() == wide) return k;
  }
  return std::nullopt;
}

const EngineObject* inventory_active(const EngineWorld& world, std::int16_t id) {
  const auto at = inventory_active_position(world, id);
  return at ? &world.map_items[*at] : nullptr;
}


bool inventory_slot_holds(const EngineWorld& world, const AttackAiState& record, std::size_t slot,
                          common::TagId projectile) {
  const EngineObject* object = inventory_active(world, record.inventory[slot]);
  return object != nullptr && object->tag_id == projectile;
}

// The given slot when it is used and holds the projectile, else the first slot that does.
std::optional<std::size_t> inventory_choose_slot(const EngineWorld& world, const AttackAiState& record, std::int16_t slot,
                                                 common::TagId projectile) {
  const std::size_t used = inventory_slots_used(record);
  if (slot >= 0 && static_cast<std::size_t>(slot) < used &&
      inventory_slot_holds(world, record, static_cast<std::size_t>(slot), projectile)) {
    return static_cast<std::size_t>(slot);
  }
  for (std::size_t k = 0; k < used; ++k) {
    if (inventory_slot_holds(world, record, k, projectile)) return k;
  }
  return std::nullopt;
}


void inventory_take_active(EngineWorld& world, std::size_t at) {
  const std::uint32_t id = world.map_items[at].object_id();
  world.map_items.erase(world.map_items.begin() + static_cast<std::ptrdiff_t>(at));
  world.object_extras.erase(id);
}

// Before the hand changes, a monster throwing (mode 8) stops.
EngineResult<void> inventory_leave_throw(EngineWorld& world, std::uint64_t monster, EngineHost& host) {
  Monster& m = inventory_monster(world, monster);
  if (m.mode_state == kNoCurrentAttack || m.motion_mode != kInventoryThrowMode) return {};
  if (world.gameplay_version < kInventoryModeStepVersion) {
    m.motion_mode = kInventoryAfterThrowMode;
    if (monster < world.monster_motion_records.size() && world.monster_motion_records[monster]) {
      world.monster_motion_records[monster]->mode_copy = kInventoryAfterThrowMode;
    }
    return {};
  }
  return leave_motion_mode_8(world, monster, host.rng());
}

// The monsters a command names that its player may order: the first ids (30 up to gameplay 1300,
// else 126), found and owned by the commanding slot or its team.
std::vector<std::uint64_t> inventory_selected(EngineWorld& world, std::span<const std::uint16_t> ids,
                                              std::int16_t player_slot) {
  const std::vector<std::uint64_t> found = filter_valid_monster_ids(world, ids, order_unit_limit(world));
  return select_monsters_for_player(world, found, -1, static_cast<std::uint16_t>(player_slot));
}

EngineResult<void> inventory_switch_to_hand(EngineWorld& world, std::uint64_t monster, EngineHost& host) {
  const AttackAiState* record = attack_ai_record(world, monster);
  const std::int16_t in_hand = record != nullptr ? record->object_in_hand : std::int16_t{-1};
  if (const auto at = inventory_active_position(world, in_hand)) {
    return switch_monster_artifact(world, monster, kSwitchFromObject, *at, host);
  }
  return switch_monster_artifact(world, monster, kSwitchToBase, 0, host);
}

EngineResult<void> inventory_ready_one(EngineWorld& world, std::uint64_t monster, std::int16_t slot,
                                       std::optional<common::TagId> projectile, EngineHost& host) {
  if (!projectile) {
    if (auto left = inventory_leave_throw(world, monster, host); !left) return left;
    AttackAiState& record = attack_ai_state_mut(world, monster);
    record.object_in_hand = -1;
    if (record.artifact != -1) {
      if (auto switched = switch_monster_artifact(world, monster, kSwitchToBase, 0, host); !switched) return switched;
    }
  } else {
    std::int16_t chosen = -1;
    if (const AttackAiState* record = attack_ai_record(world, monster)) {
      if (const auto at = inventory_choose_slot(world, *record, slot, *projectile)) chosen = record->inventory[*at];
    }
    if (auto left = inventory_leave_throw(world, monster, host); !left) return left;
    attack_ai_state_mut(world, monster).object_in_hand = chosen;
    if (auto switched = inventory_switch_to_hand(world, monster, host); !switched) return switched;
  }
  attack_ai_state_mut(world, monster).carried_flags |= kInventoryChanged;
  return {};
}

// The new projectile of a dropped object, at the monster and owned by it; its flight record takes
// the object's identifier, and the charges when its artifact passes them on.
EngineResult<void> inventory_throw_down(EngineWorld& world, std::uint64_t monster, const EngineObject& dropped,
                                        bool passes_charges, EngineHost& host) {
  const Monster& m = world.monsters[monster];
  ProjectileRequest request;
  request.definition = dropped.tag_id;
  request.point = WorldPoint{m.x, m.y, m.body.height};
  request.owner = static_cast<std::uint16_t>(monster);
  const std::int16_t identifier = dropped.identifier();
  const std::int16_t charges = dropped.charges;
  const auto made = new_projectile(host, request);
  if (!made) return std::unexpected(made.error());
  if (!*made) return {};
  ProjectileRecord* record = host.projectile_mut(static_cast<std::int32_t>(**made));
  if (record == nullptr || record->state == kObjectGone) return {};
  record->body.serial_word = identifier;
  if (passes_charges) record->charges = charges;
  return {};
}

EngineResult<void> inventory_drop_one(EngineWorld& world, std::uint64_t monster, std::int16_t slot,
                                      std::optional<common::TagId> projectile, EngineHost& host) {
  const AttackAiState* record = attack_ai_record(world, monster);
  if (record == nullptr || inventory_slots_used(*record) == 0) return {};
  std::optional<std::size_t> at;
  if (!projectile) {
    if (record->object_in_hand == -1) return {};
    const std::size_t used = inventory_slots_used(*record);
    for (std::size_t k = 0; k < used && !at; ++k) {
      if (record->inventory[k] == record->object_in_hand) at = k;
    }
  } else {
    at = inventory_choose_slot(world, *record, slot, *projectile);
  }
  if (!at) return {};
  const std::int16_t id = record->inventory[*at];
  const EngineObject* object = inventory_active(world, id);
  if (object == nullptr) return {};
  const auto artifact_flags = object_artifact_flags(world, object->tag_id);
  if (!artifact_flags) return std::unexpected(artifact_flags.error());
  const std::uint32_t flags = artifact_flags->value_or(0);
  if ((flags & kInventoryUndroppable) != 0) return {};

  if (auto left = inventory_leave_throw(world, monster, host); !left) return left;
  const EngineObject* still = inventory_active(world, id);
  if (still == nullptr) return {};
  const EngineObject dropped = *still;
  if (auto thrown = inventory_throw_down(world, monster, dropped, (flags & kInventoryPassesCharges) != 0, host); !thrown) {
    return thrown;
  }
  if (attack_ai_state_mut(world, monster).object_in_hand == id) {
    world.monsters[monster].flags3 |= kOrderDroppedHand;
    attack_ai_state_mut(world, monster).object_in_hand = -1;
    if (auto switched = switch_monster_artifact(world, monster, kSwitchToBase, 0, host); !switched) return switched;
    attack_ai_state_mut(world, monster).carried_flags |= kInventoryChanged;
  }
  if (const auto position = inventory_active_position(world, id)) inventory_take_active(world, *position);
  remove_inventory_slot(attack_ai_state_mut(world, monster), *at);
  return refresh_speed_from_inventory(world, monster);
}

}  // namespace

EngineResult<void> leave_motion_mode_8(EngineWorld& world, std::uint64_t monster, EngineRng rng) {
  Monster& m = inventory_monster(world, monster);
  auto& slots = world.monster_motion_records;
  if (monster >= slots.size() || !slots[monster]) {
    // Nothing to re-enter the mode with: only the mode changes.
    m.motion_mode = kInventoryAfterThrowMode;
    return {};
  }
  MovementModel model = std::move(*slots[monster]);
  slots[monster].reset();
  std::optional<MapActions> pending = std::exchange(world.pending_commands, std::nullopt);
  EngineHookContext context{world, pending ? &*pending : nullptr, rng, nullptr, monster, 0};
  auto started = start_monster_mode(context, tick_engine_hooks(), model, kInventoryAfterThrowMode, kInventorySetArgument, 0);
  if (!world.pending_commands) world.pending_commands = std::move(pending);
  world.monster_motion_records[monster] = std::move(model);
  return started;
}

// Runs one command's per-monster step over its selected monsters; with a slot the projectile index
// must name a projectile, else the command does nothing.
template <typename Step>
EngineResult<void> inventory_command(EngineWorld& world, std::span<const std::uint16_t> monster_ids,
                                     std::uint16_t projectile_index, std::int16_t slot, std::int16_t player_slot,
                                     Step step) {
  const std::vector<std::uint64_t> monsters = inventory_selected(world, monster_ids, player_slot);
  if (monsters.empty()) return {};
  std::optional<common::TagId> projectile;
  if (slot != -1) {
    projectile = projectile_at_index(world, projectile_index);
    if (!projectile) return {};
  }
  for (const std::uint64_t monster : monsters) {
    if (auto done = step(monster, projectile); !done) return done;
  }
  return {};
}

EngineResult<void> ready_inventory_object(EngineWorld& world, std::span<const std::uint16_t> monster_ids,
                                          std::uint16_t projectile_index, std::int16_t slot, std::int16_t player_slot,
                                          EngineHost& host) {
  return inventory_command(world, monster_ids, projectile_index, slot, player_slot,
                           [&](std::uint64_t monster, const std::optional<common::TagId>& projectile) {
                             return inventory_ready_one(world, monster, slot, projectile, host);
                           });
}

EngineResult<void> drop_inventory_object(EngineWorld& world, std::span<const std::uint16_t> monster_ids,
                                         std::uint16_t projectile_index, std::int16_t slot, std::int16_t player_slot,
                                         EngineHost& host) {
  return inventory_command(world, monster_ids, projectile_index, slot, player_slot,
                           [&](std::uint64_t monster, const std::optional<common::TagId>& projectile) {
                             return inventory_drop_one(world, monster, slot, projectile, host);
                           });
}

EngineResult<void> unit_control_swap_object(EngineWorld& world, std::uint64_t monster, common::TagId projectile,
                                            EngineHost& host) {
  inventory_monster(world, monster);
  const AttackAiState* record = attack_ai_record(world, monster);
  if (record == nullptr || inventory_slots_used(*record) == 0) return {};
  if (projectile == kInventoryEmptyHandCode) {
    attack_ai_state_mut(world, monster).object_in_hand = -1;
    return switch_monster_artifact(world, monster, kSwitchToBase, 0, host);
  }
  const std::size_t used = inventory_slots_used(*record);
  for (std::size_t k = 0; k < used; ++k) {
    const std::int16_t id = record->inventory[k];
    const auto at = inventory_active_position(world, id);
    if (!at) {
      return std::unexpected(EngineError{
          fmt::format("unit_control 'swit': monster {}: inventory object {} isn't a projectile's at rest",
                      inventory_monster_id(world, monster), id),
          kSwapObjectNotAtRestSite});
    }
    const EngineObject& object = world.map_items[*at];
    if (object.state == kObjectAtRest && object.tag_id == projectile) {
      attack_ai_state_mut(world, monster).object_in_hand = id;
      return switch_monster_artifact(world, monster, kSwitchFromObject, *at, host);
    }
  }
  return {};
}

EngineResult<void> unit_control_remove_object(EngineWorld& world, std::uint64_t monster, common::TagId code) {
  inventory_monster(world, monster);
  const AttackAiState* found = attack_ai_record(world, monster);
  const std::int16_t o = found != nullptr ? found->object_in_hand : std::int16_t{-1};
  if (o != -1) {
    AttackAiState& record = attack_ai_state_mut(world, monster);
    const std::size_t used = inventory_slots_used(record);
    for (std::size_t k = 0; k < used; ++k) {
      if (record.inventory[k] == o) {
        remove_inventory_slot(record, k);
        break;
      }
    }
    if (world.gameplay_version < kInventoryModeStepVersion && record.artifact != -1) {
      return std::unexpected(EngineError{fmt::format("monster {}: remo's switch_monster_artifact({}) at gameplay <= 0x6ad",
                                                     inventory_monster_id(world, monster), common::fourcc_display(code)),
                                         kRemovalOldSwitchSite});
    }
    const auto at = inventory_active_position(world, o);
    if (!at) {
      return std::unexpected(EngineError{fmt::format("monster {}: the carried object isn't a projectile's at rest",
                                                     inventory_monster_id(world, monster)),
                                         kRemovedObjectNotAtRestSite});
    }
    inventory_take_active(world, *at);
    AttackAiState& now = attack_ai_state_mut(world, monster);
    now.object_in_hand = -1;
    if (now.artifact != -1) {
      if (auto refreshed = refresh_speed_from_inventory(world, monster); !refreshed) return refreshed;
    }
  }
  AttackAiState& record = attack_ai_state_mut(world, monster);
  record.carried_flags |= kInventoryChanged;
  record.artifact = -1;
  Monster& m = world.monsters[monster];
  if (m.mode_state == kSpecialAbilityAttack) m.mode_state = kNoCurrentAttack;
  return {};
}

}  // namespace tamarack::sim
