#include "tamarack/sim/monster_removal.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/monster_modes.hpp"
#include "tamarack/sim/monster_movement.hpp"
#include "tamarack/sim/ownership.hpp"
#include "tamarack/sim/players.hpp"
#include "tamarack/sim/record_list.hpp"
#include "tamarack/sim/spatial_grid.hpp"
#include "tamarack/sim/visibility.hpp"

namespace tamarack::sim {

namespace {

// Flag words (`flags` the state flags, `flags2` the status flags).
constexpr std::uint32_t kTargeting = 0x8;
constexpr std::uint32_t kMarkerFadesBackIn = 0x100;
constexpr std::int32_t kFadesBackInVersion = 1301;
constexpr std::uint32_t kEngagedKeep = 0x10;
constexpr std::uint32_t kPursuing = 0x4;
constexpr std::uint32_t kRetargetStatusClear = 0x208020;
constexpr std::uint32_t kRetargetKeepWith10 = 0xDF5E7FF1u;
constexpr std::uint32_t kRetargetKeepWithout10 = 0xDF5E7FE0u;
constexpr std::uint32_t kRetargetSet = 0x8000;
constexpr std::uint32_t kSecondTargetStatus = 0x04000000;
constexpr std::uint32_t kPromotionStatusClear = 0x0C240600;
constexpr std::uint32_t kPromotionKeep = 0x5F063E40;
constexpr std::uint32_t kPromotionSet = 0x802F;
constexpr std::uint32_t kPromotionFromStatus = 0x800000;
constexpr std::uint32_t kStartedSequence = 0x800000;  // of the body's flags
constexpr std::uint32_t kIdleClear = 0xA0;
constexpr std::uint32_t kIdleStatusClear = 0x100000;
constexpr std::uint32_t kWaypointFlag = 0x1000;
constexpr std::uint32_t kWaypointStatus = 0x4000;
constexpr std::uint32_t kMadeAgainBlocked = 0x1000;  // flags2: marked not to come back
constexpr std::uint32_t kMarkerUnitFlag = 0x10000000;
constexpr std::uint32_t kMadeAgainKeep = 0xEFFFFFBFu;
constexpr std::uint32_t kMadeAgainSet = 0x40;
constexpr std::uint32_t kKeptStatus = 0x2;
constexpr std::uint16_t kTeamOut = 0x1;
constexpr std::uint8_t kPursuitBit = 0x40;
constexpr std::uint8_t kIdleAction = 1;
constexpr std::uint8_t kRepeatMode = 2;
constexpr std::int32_t kMadeAgainVersion = 1300;
constexpr std::uint16_t kSearchNear = 1;
constexpr std::uint16_t kSearchFar = 2;
constexpr std::uint16_t kPlanKind = 0;
constexpr std::uint64_t kMarkerFacingOffset = 24;
constexpr std::uint64_t kMarkerWordOffset = 26;

Monster& removal_monster(EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("monster removal: monster past the list");
  return world.monsters[monster];
}

std::optional<MovementModel>* movement_slot(EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monster_motion_records.size() || !world.monster_motion_records[monster]) return nullptr;
  return &world.monster_motion_records[monster];
}

// Modes that keep a monster busy: it does not go idle when its target goes.
bool keeps_mode(std::uint8_t mode) noexcept { return mode == 8 || (mode >= 10 && mode <= 16); }

MotionPoint search_reference(EngineWorld& world, std::uint64_t i) {
  MotionPoint reference;
  if (const auto* slot = movement_slot(world, i)) {
    const MovementModel& model = **slot;
    reference.x = model.x;
    reference.y = model.y;
    reference.lead = model.countdown;
    reference.facing = model.facing;
    reference.heading = model.final_facing;
  } else {
    const Monster& m = world.monsters[i];
    reference.x = m.x;
    reference.y = m.y;
    reference.facing = m.facing;
    reference.heading = m.formation_facing;
  }
  return reference;
}

// The order a model carries is dropped with its pending route.
void clear_model_order(MovementModel& model) noexcept {
  model.path.clear();
  model.route_pending = 0;
}

// Action 1 on the monster's movement model, or on a temporary one built from its definition when
// it has none.
EngineResult<void> go_idle(EngineHookContext& context, std::uint64_t i) {
  EngineWorld& world = context.world;
  EngineHookContext own = context.bound_to(i);
  if (auto* slot = movement_slot(world, i)) {
    MovementModel model = std::move(**slot);
    slot->reset();
    const auto start = tick_engine_hooks().hook_monster_attack(own, model, kIdleAction, kRepeatMode, 0);
    if (start) record_mode_start(model, kIdleAction, *start);
    clear_model_order(model);
    world.monster_motion_records[i] = std::move(model);
    if (!start) return std::unexpected(start.error());
    Monster& m = world.monsters[i];
    m.flags &= ~kIdleClear;
    m.flags2 &= ~kIdleStatusClear;
    return {};
  }
  const MonsterDefinition& definition = monster_definition(world, i);
  const Monster& m = world.monsters[i];
  auto header = movement_definition_from_mons(definition.mons_tag_id, common::Bytes(definition.raw),
                                              sequence_table_entry(world, m.body.collection_id),
                                              world.gameplay_version);
  if (!header) return std::unexpected(header.error());
  MovementModel model = build_monster_record(*header, m.x, m.y, m.facing);
  model.binding = kBoundToMonster;
  model.monster_index = i;
  const auto start = tick_engine_hooks().hook_monster_attack(own, model, kIdleAction, kRepeatMode, 0);
  if (!start) return std::unexpected(start.error());
  record_mode_start(model, kIdleAction, *start);
  Monster& after = world.monsters[i];
  after.motion_mode = model.mode_copy;
  after.x = model.x;
  after.y = model.y;
  after.facing = model.facing;
  return {};
}

// A monster whose target was the released one chooses again, takes its second target, or goes
// idle.
EngineResult<void> retarget(EngineHookContext& context, std::uint64_t i) {
  EngineWorld& world = context.world;
  const std::uint32_t old_flags = world.monsters[i].flags;
  const std::uint32_t old_status = world.monsters[i].flags2;
  const MotionPoint reference = search_reference(world, i);
  auto found = attack_ai_pick_target(world, i, kSearchNear, reference);
  if (found && *found < 0) found = attack_ai_pick_target(world, i, kSearchFar, reference);
  if (!found) return std::unexpected(found.error());
  const std::optional<std::uint64_t> target =
      *found < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(*found));
  {
    Monster& m = world.monsters[i];
    m.flags2 &= ~kRetargetStatusClear;
    m.flags = (m.flags & ((m.flags & kEngagedKeep) != 0 ? kRetargetKeepWith10 : kRetargetKeepWithout10)) | kRetargetSet;
  }
  AttackAiState& record = attack_ai_state_mut(world, i);
  record.target = -1;

  const std::int16_t second = record.ordered_target;
  if (second >= 0 && static_cast<std::uint64_t>(second) < world.monsters.size() &&
      world.monsters[static_cast<std::uint64_t>(second)].id != 0 &&
      ((old_status & kSecondTargetStatus) != 0 || !monsters_are_friendly(world, i, static_cast<std::uint64_t>(second)))) {
    record.target = second;
    record.ordered_target = -1;
    if (auto flushed = flush_pending_order(world, i); !flushed) return flushed;
    if (auto* slot = movement_slot(world, i)) clear_model_order(**slot);
    Monster& m = world.monsters[i];
    m.body.object_flags &= ~kStartedSequence;
    m.flags2 &= ~kPromotionStatusClear;
    m.flags = (m.flags & kPromotionKeep) + kPromotionFromStatus * ((old_status & kSecondTargetStatus) != 0 ? 1u : 0u) +
              kPromotionSet;
    return {};
  }

  if (target) {
    const auto planned = attack_ai_plan(world, i, *target, kPlanKind);
    if (!planned) return std::unexpected(planned.error());
    if (*planned != 0) {
      if ((old_flags & kPursuing) != 0 && (definition_traits(monster_definition(world, i)).pursuit & kPursuitBit) != 0) {
        world.monsters[i].flags |= kPursuing;
      }
      return {};
    }
  }

  if (!keeps_mode(world.monsters[i].motion_mode)) {
    if (auto idle = go_idle(context, i); !idle) return idle;
  }
  Monster& m = world.monsters[i];
  m.flags &= ~kWaypointFlag;
  m.flags2 &= ~kWaypointStatus;
  return flush_pending_order(world, i);
}

// The marker of a monster with its stored place (from an earlier death) applied.
tag::MeshMarker marker_with_stored_place(const EngineWorld& world, tag::MeshMarker marker) {
  const auto stored = world.marker_positions.find(marker.identifier);
  if (stored == world.marker_positions.end()) return marker;
  marker.x = stored->second.x;
  marker.y = stored->second.y;
  marker.height = stored->second.z;
  common::store_be<std::uint16_t>(marker.extra.data() + kMarkerFacingOffset, stored->second.facing);
  common::store_be<std::uint16_t>(marker.extra.data() + kMarkerWordOffset, stored->second.word);
  return marker;
}

MapActions* map_action_list(EngineHookContext& context) {
  if (context.pending != nullptr) return context.pending;
  return context.world.pending_commands ? &*context.world.pending_commands : nullptr;
}

}  // namespace

std::uint16_t MonsterMapRecord::word() const noexcept {
  return common::be_or_zero<std::uint16_t>(common::Bytes(marker.extra), kMarkerWordOffset);
}

MonsterMapRecord find_monster_map_record(const EngineWorld& world, std::uint64_t monster) {
  if (monster >= world.monsters.size()) common::broken_invariant("find_monster_map_record: monster past the list");
  MonsterMapRecord record;
  const std::uint16_t id = world.monsters[monster].id;
  if (!world.map_data || id == 0) return record;
  const MapData& data = *world.map_data;
  const auto index = unit_marker_index(data, id);
  if (!index || *index >= data.mesh.markers.size()) return record;
  record.kind = 1;
  record.marker = marker_with_stored_place(world, data.mesh.markers[*index]);
  return record;
}

EngineResult<void> release_monster_references(EngineHookContext& context) {
  EngineWorld& world = context.world;
  const std::uint64_t m = context.monster;
  const std::uint16_t id = removal_monster(world, m).id;
  for (ObjectHolder& holder : world.object_holders) {
    if (holder.carrier_index >= 0 && static_cast<std::uint64_t>(holder.carrier_index) == m) holder.carrier_index = -1;
    if (id != 0 && holder.carrier_id == std::uint32_t{id}) {
      holder.item = -1;
      holder.carrier_id.reset();
    }
  }
  if (world.gameplay_version >= kReleaseGuardsVersion) {
    for (GuardEntry& guard : world.guard_entries) {
      if (guard.present != 0 && guard.monster >= 0 && static_cast<std::uint64_t>(guard.monster) == m) {
        guard.monster = -1;
        guard.follower = -1;
      }
    }
  }
  const auto is_m = [m](std::int16_t index) { return index >= 0 && static_cast<std::uint64_t>(index) == m; };
  for (std::uint64_t i = 0; i < world.monsters.size(); ++i) {
    if (i == m || world.monsters[i].id == 0) continue;
    AttackAiState& record = attack_ai_state_mut(world, i);
    if (is_m(record.threat)) record.threat = -1;
    if (is_m(record.ordered_target)) record.ordered_target = -1;
    Monster& other = world.monsters[i];
    if ((other.flags & kTargeting) == 0) continue;
    if ((other.flags & kMonsterRemoved) != 0 && is_m(record.target)) {
      record.target = -1;
      other.flags &= ~kTargeting;
      if ((other.flags & kEngagedKeep) == 0) other.flags &= ~kMonsterEngaged;
      continue;
    }
    if (!is_m(record.target)) continue;
    if (auto chosen = retarget(context, i); !chosen) return chosen;
  }
  return {};
}

void drop_linked_fade_record(EngineWorld& world, std::uint64_t monster) {
  GroupRecords& fades = world.group_records;
  const auto fade = std::ranges::find_if(fades.records, [monster](const GroupRecord& r) {
    return r.link >= 0 && static_cast<std::uint64_t>(r.link) == monster;
  });
  if (fade == fades.records.end()) return;
  const GroupRecord removed = record_list_remove_inline(fades, static_cast<std::size_t>(fade - fades.records.begin()));
  world.free_model_handles.insert(removed.body.model_handle);
}

EngineResult<void> delete_monster(EngineHookContext& context) {
  EngineWorld& world = context.world;
  const std::uint64_t m = context.monster;
  removal_monster(world, m);
  if (auto released = release_monster_references(context); !released) return released;

  drop_linked_fade_record(world, m);

  if (world.gameplay_version >= kDeleteBindingsVersion) {
    std::erase_if(world.monster_values, [m](const MonsterValue& entry) { return entry.monster == m; });
    const auto binding = world.behaviour_actions.find(m);
    if (binding != world.behaviour_actions.end()) {
      MapActions* actions = map_action_list(context);
      if (actions == nullptr) {
        return std::unexpected(EngineError{
            fmt::format("delete_monster: {} has a map action, but the stage has none", world.monsters[m].id),
            kDeleteMapActionWithoutListSite});
      }
      if (binding->second < actions->actions.size()) actions->actions[binding->second].flags &= ~kMapActionActive;
      world.behaviour_actions.erase(binding);
    }
  }

  // The carried-object bookkeeping of the monster goes with the carried-object code.

  if (world.ambient_group_monsters.erase(m) != 0) {
    world.engine_events.push_back(WorldEvent{0, MonsterAmbientLocalGroupOff{static_cast<std::uint32_t>(m)}});
  }
  SpatialGrid& grid = world.spatial_grid;
  if (grid.active != 0 && m < grid.cell_of.size()) unlink_grid_monster(grid, m);

  Monster& monster = world.monsters[m];
  monster.id = 0;
  monster.deleted = 1;
  world.free_model_handles.insert(monster.body.model_handle);
  if (m < world.monster_motion_records.size()) world.monster_motion_records[m].reset();
  return {};
}

EngineResult<void> kill_monster(EngineHookContext& context, const MonsterMapRecord& record) {
  EngineWorld& world = context.world;
  const std::uint64_t m = context.monster;
  const Monster& before = removal_monster(world, m);
  const std::uint32_t old_flags = before.flags;
  const std::uint32_t old_status = before.flags2;
  const std::uint16_t id = before.id;
  const std::int16_t owner = before.owner;
  const std::int16_t team = before.team;
  const std::uint32_t options = world.game_options;
  const std::uint32_t marker_flags = record.marker.flags;

  if (record.kind == 1 && (marker_flags & kMarkerKeepsPlace) != 0 && (marker_flags & kMarkerMadeAgain) != 0) {
    world.marker_positions.insert_or_assign(
        record.marker.identifier,
        MarkerPosition{before.x, before.y, before.body.height, before.facing, record.word()});
  }

  const bool blocked = (old_status & kMadeAgainBlocked) != 0;
  const bool made_again = (marker_flags & kMarkerMadeAgain) != 0
                              ? (!blocked || world.gameplay_version >= kMadeAgainAlwaysVersion)
                              : ((options & kOptionMonstersMadeAgain) != 0 && !blocked);

  if (auto deleted = delete_monster(context); !deleted) return deleted;
  if (world.gameplay_version < kMadeAgainVersion || !made_again) return {};

  const auto& teams = world.players_record.teams;
  if (team < 0 || static_cast<std::size_t>(team) >= teams.size()) {
    return std::unexpected(
        EngineError{fmt::format("kill_monster: {} made again, of team {}, which isn't a team", id, team),
                    kMadeAgainNotATeamSite});
  }
  const TeamEntry& entry = teams[static_cast<std::size_t>(team)];
  if (entry.members == 0 || (entry.flags & kTeamOut) != 0 || record.kind == 0) return {};

  if ((options & kOptionMonstersMadeAgain) != 0 || (marker_flags & kMarkerRestoredLater) == 0) {
    if (!world.map_data) {
      return std::unexpected(EngineError{fmt::format("kill_monster: {} made again without the load's markers", id),
                                         kMadeAgainWithoutMarkersSite});
    }
    const std::shared_ptr<const MapData> data = world.map_data.share();
    const auto placed = place_marker_unit(world, *data, record.marker, context.rng);
    if (!placed) return std::unexpected(placed.error());
    if (!*placed) return {};
    Monster& fresh = world.monsters[**placed];
    fresh.flags = (fresh.flags & kMadeAgainKeep) + (old_flags & kMarkerUnitFlag) + kMadeAgainSet;
    fresh.flags2 = (fresh.flags2 & ~kKeptStatus) | (old_status & kKeptStatus);
    // A changed marker-unit bit reaches the counts with the carried-object code.
    if (auto given = detach_monster(world, **placed, owner, 0); !given) return given;
    // The unit comes back in sight; a record with flag 0x100 (from version 1301) fades it in. Its
    // unit stands again, so the marker no longer counts as disabled: a second one is never made.
    world.marker_states[record.marker.identifier] &= static_cast<std::uint8_t>(~1u);
    const bool without_effect =
        (marker_flags & kMarkerFadesBackIn) == 0 || world.gameplay_version < kFadesBackInVersion;
    const auto shown = make_monster_visible(world, record.marker.identifier,
                                            without_effect ? kVisibilityNoEffect : std::uint16_t{1}, context.rng,
                                            context.tick);
    if (!shown) return std::unexpected(shown.error());
    return {};
  }

  for (WatchEntry& watch : world.watch_list) {
    if (watch.key == static_cast<std::int16_t>(record.marker.identifier)) watch.active = 0;
  }
  if (world.gameplay_version >= kDeleteBindingsVersion) {
    world.deferred_restores.push_back(DeferredRestore{record.marker.identifier, owner});
  }
  return {};
}

}  // namespace tamarack::sim
