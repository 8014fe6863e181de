#include "tamarack/sim/unit_hits.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/detached_world_run.hpp"
#include "tamarack/sim/engine_handover.hpp"
#include "tamarack/sim/monster_deaths.hpp"
#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/monster_removal.hpp"
#include "tamarack/sim/unit_hit_points.hpp"
#include "tamarack/sim/world_events.hpp"

namespace tamarack::sim {
namespace {

// The projectile definition flag that asks the damage code for effect flag 2.
constexpr std::uint32_t kUnitHitEffectTwoFlag = 0x4000000;
constexpr std::uint8_t kUnitHitEffectTwo = 2;
constexpr std::uint8_t kUnitHitShowEffect = 0x01;
constexpr std::uint8_t kUnitHitReactionMode = 15;
constexpr std::uint8_t kUnitHitHeldMode = 14;

// The extras entry of unit id `id`, tried first at `next` (the map keeps its insertion order,
// which follows the unit list in practice, so a walk over the units mostly finds each entry just
// after the previous one), else looked up. `next` moves past the entry found.
MonsterExtras* unit_hit_extras_at(MonsterExtrasMap& extras, std::uint16_t id, std::size_t& next) {
  if (next < extras.size()) {
    auto& entry = *(extras.begin() + static_cast<std::ptrdiff_t>(next));
    if (entry.first == id) {
      ++next;
      return &entry.second;
    }
  }
  MonsterExtras* found = extras.find(id);
  if (found != nullptr) {
    // The entries are one vector of (id, extras) pairs: the position follows from the address.
    const auto* first = reinterpret_cast<const std::byte*>(&extras.begin()->second);
    next = static_cast<std::size_t>(reinterpret_cast<const std::byte*>(found) - first) / sizeof(*extras.begin()) + 1;
  }
  return found;
}

// The engine's movement-model list rebuilt from the extras under collect_monster_extras' rule,
// each model moved out of its extras rather than copied: the write-back after the call moves it
// in again, so a model the call drops is gone from the extras too.
void lend_movement_models(SimWorld& world) {
  std::vector<std::optional<MovementModel>>& slots = world.engine.monster_motion_records;
  slots.clear();
  slots.reserve(world.engine.monsters.size());
  std::size_t next = 0;
  for (const Monster& m : world.engine.monsters) {
    MonsterExtras* entry = m.id != 0 ? unit_hit_extras_at(world.monster_extras, m.id, next) : nullptr;
    if (entry != nullptr && entry->vitality > 0 && entry->engagement_state != kEngagementLeftAlone &&
        entry->movement_model) {
      slots.emplace_back(std::move(entry->movement_model));
      entry->movement_model.reset();
    } else {
      slots.emplace_back();
    }
  }
}

// The write-back of rekey_monster_extras when the engine changed no ids (it then has nothing to
// move between entries first): each model goes back to the extras of its unit's id, found by
// position, and the list is emptied. With id changes pending the re-keying does all of it.
void unit_hit_return_models(SimWorld& world) {
  EngineWorld& engine = world.engine;
  if (!engine.id_reassignments.empty()) return;
  std::vector<std::optional<MovementModel>>& slots = engine.monster_motion_records;
  const std::size_t count = std::min(slots.size(), engine.monsters.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!slots[i]) continue;
    const std::uint16_t id = engine.monsters[i].id;
    if (id == 0) continue;
    if (MonsterExtras* entry = unit_hit_extras_at(world.monster_extras, id, next)) {
      entry->movement_model = std::move(slots[i]);
    }
  }
  slots.clear();
}

// The engine's event records of the call become world events in their order, those written
// without a tick stamped with the call's; the end marker ends the valid records.
void unit_hit_drain_engine_events(SimWorld& world, std::uint32_t tick) {
  std::vector<WorldEvent>& events = world.front.world_events;
  for (WorldEvent& event : std::exchange(world.engine.engine_events, {})) {
    const std::uint8_t kind = event.kind();
    if (kind == kEventListEndKind) break;
    if (event_kind_without_tick(kind)) event.tick = tick;
    events.push_back(std::move(event));
  }
}

// Runs one engine operation on the unit at `unit` with the whole engine state moved out of the
// world: the movement models lent by the extras, the solid-object list refilled and the
// projectile list handed to the engine part, which leaves with the generator and its draw counts
// (the world holds a stand-in engine, state 0 and no counts meanwhile). The unit's movement model
// is lent to the operation and goes back unless the unit lost its id or was queued anew. Every
// path puts everything back and runs the post-engine steps before the result is returned.
template <typename Operation>
EngineResult<void> unit_hit_engine_call(SimWorld& world, std::uint32_t tick, MapActions* model, std::uint64_t unit,
                                        Operation&& operation) {
  lend_movement_models(world);
  refresh_solid_objects(world);
  world.engine.projectile_list = std::exchange(world.front.projectile_list, ProjectileList{});

  EngineWorld engine = std::exchange(world.engine, engine_stand_in());
  std::uint32_t state = std::exchange(world.rng_state, 0);
  DrawCounts counts = std::exchange(world.draw_counts, DrawCounts{});
  std::uint64_t total = std::exchange(world.draw_total, 0);

  std::optional<MovementModel> mover;
  if (unit < engine.monster_motion_records.size()) mover = std::exchange(engine.monster_motion_records[unit], std::nullopt);
  const std::size_t queued_before = engine.pending_monsters.size();

  DetachedWorldRun host(world);
  EngineHookContext context{engine, model, EngineRng(state, counts, total), &host, unit, tick};
  EngineResult<void> result = std::forward<Operation>(operation)(context, mover ? &*mover : nullptr);

  const std::span<const std::uint64_t> queued =
      std::span<const std::uint64_t>(engine.pending_monsters).subspan(std::min(queued_before, engine.pending_monsters.size()));
  const bool keeps_model = unit < engine.monsters.size() && engine.monsters[unit].id != 0 &&
                           std::ranges::find(queued, unit) == queued.end();
  if (keeps_model && (mover || unit < engine.monster_motion_records.size())) {
    if (unit >= engine.monster_motion_records.size()) engine.monster_motion_records.resize(unit + 1);
    engine.monster_motion_records[unit] = std::move(mover);
  }

  world.rng_state = state;
  world.draw_counts = std::move(counts);
  world.draw_total = total;
  world.engine = std::move(engine);
  // The post-engine steps: the engine's events (its group launches, then its records) reach the
  // world before the caller reports the hit; the solid objects are rebuilt; the ids re-keyed.
  return_engine_lists(world);
  emit_engine_notices(world, tick);
  unit_hit_drain_engine_events(world, tick);
  unit_hit_return_models(world);
  rekey_monster_extras(world);
  return result;
}

Monster& hit_unit_at(SimWorld& world, std::uint64_t unit) {
  if (unit >= world.engine.monsters.size()) common::broken_invariant("a unit hit past the unit list");
  return world.engine.monsters[unit];
}

std::uint16_t reported_unit_id(SimWorld& world, std::uint64_t unit, const UnitHitCall& call) {
  const std::uint16_t id = hit_unit_at(world, unit).id;
  return id != 0 ? id : call.unit_id;
}

// The hit, its report, and the hit effect the impact asked for (none when bit 0 is clear).
template <typename Operation>
EngineResult<std::optional<GroupReport>> run_unit_hit(SimWorld& world, std::uint32_t tick, MapActions* model,
                                                      std::uint64_t unit, DamageImpact& impact, const UnitHitCall& call,
                                                      Operation&& operation) {
  const std::int32_t before = hit_unit_at(world, unit).body.vitality;
  const EngineResult<void> hit = unit_hit_engine_call(world, tick, model, unit, std::forward<Operation>(operation));
  if (!hit) return std::unexpected(hit.error());
  if (auto reported = report_unit_hit(world, tick, unit, impact, before, call, model); !reported) {
    return std::unexpected(reported.error());
  }
  if ((impact.effect_flags & kUnitHitShowEffect) == 0) return std::optional<GroupReport>{};
  return std::optional<GroupReport>{GroupReport{impact.effect_present, impact.effect_tag}};
}

}  // namespace

EngineResult<GroupReport> hit_unit_with_projectile(SimWorld& world, std::uint32_t tick, const ProjectileRecord& record,
                                                   std::uint32_t definition_flags,
                                                   const tag::DamageDefinition& definition, std::uint16_t unit_id,
                                                   std::uint16_t charge_word, float charge_ratio) {
  // The engine model comes from the world's own slot, else from the engine part's (made for this
  // tick then); it goes back into the world's slot while a nested run holds the world together.
  std::optional<MapActions> model;
  std::uint32_t model_tick = tick;
  if (world.detached_actions) {
    model = std::exchange(world.detached_actions, std::nullopt);
    model_tick = world.detached_context;
  } else if (world.engine.pending_commands) {
    model = std::exchange(world.engine.pending_commands, std::nullopt);
  } else {
    return std::unexpected(EngineError{"no engine model", kUnitHitSite});
  }
  const auto put_model_back = [&] {
    if (world.nested_run != 0) {
      world.detached_actions = std::move(model);
      world.detached_context = model_tick;
    } else {
      world.engine.pending_commands = std::move(model);
    }
  };

  const auto found = find_monster_by_id(world.engine, unit_id);
  if (!found) {
    put_model_back();
    return std::unexpected(EngineError{fmt::format("unit {} is no engine monster", unit_id), kUnitHitSite});
  }

  const std::vector<Monster>& monsters = world.engine.monsters;
  DamageImpact impact;
  impact.hit_point = WorldPoint{record.x, record.y, record.z};
  impact.force_factor = charge_ratio;
  impact.unit_row = static_cast<std::int16_t>(record.flight.ownership[1]);
  impact.attacker_index = static_cast<std::int16_t>(record.flight.ownership[0]);
  const bool owner_listed =
      impact.attacker_index >= 0 && static_cast<std::size_t>(impact.attacker_index) < monsters.size();
  impact.attacker_id =
      owner_listed ? static_cast<std::int16_t>(monsters[static_cast<std::size_t>(impact.attacker_index)].id) : 0;
  impact.force_x = static_cast<std::int16_t>(record.velocity[0]);
  impact.force_y = static_cast<std::int16_t>(record.velocity[1]);
  impact.force_z = static_cast<std::int16_t>(record.velocity[2]);
  impact.force_magnitude = static_cast<std::int16_t>(record.flight.ownership[3]);
  impact.stun_source = static_cast<std::int16_t>(charge_word);
  impact.effect_flags = (definition_flags & kUnitHitEffectTwoFlag) != 0 ? kUnitHitEffectTwo : 0;

  const UnitHitCall call{unit_id, record.flight.ownership[1], record.tag_id, definition,
                         WorldPoint{record.x, record.y, record.z}};
  const auto hit = run_unit_hit(world, tick, &*model, *found, impact, call,
                                [&](EngineHookContext& context, MovementModel* mover) {
                                  return cause_damage(context, mover, definition, impact);
                                });
  put_model_back();
  if (!hit) return std::unexpected(hit.error());
  return hit->value_or(GroupReport{kNoGroupReport, {}});
}

EngineResult<GroupReport> hit_unit_with_area_damage(SimWorld& world, std::uint32_t tick, const DamageRequest& request,
                                                    const DamageDefinition& definition, std::uint32_t unit_id,
                                                    std::int16_t amount, std::int16_t impulse) {
  const auto short_id = static_cast<std::uint16_t>(unit_id);
  const auto found = find_monster_by_id(world.engine, short_id);
  if (!found) return GroupReport{};

  // The area hit always takes the engine part's model (none is fine) and gives it back there.
  std::optional<MapActions> model = std::exchange(world.engine.pending_commands, std::nullopt);

  const DamageSource& source = request.source;
  DamageImpact impact;
  impact.hit_point = WorldPoint{request.x, request.y, request.z};
  impact.force_factor = source.charge_ratio;
  impact.unit_row = static_cast<std::int16_t>(source.owner_word);
  impact.attacker_index = static_cast<std::int16_t>(source.owner_index);
  impact.attacker_id = static_cast<std::int16_t>(source.owner_id);
  impact.force_x = source.velocity[0];
  impact.force_y = source.velocity[1];
  impact.force_z = source.velocity[2];
  impact.stun_strength = impulse;
  impact.amount = amount;
  impact.effect_flags = static_cast<std::uint8_t>(source.flag_word);
  impact.stun_source = static_cast<std::int16_t>(source.charge_word);

  const UnitHitCall call{short_id, request.attacker, request.definition_id, definition,
                         WorldPoint{request.x, request.y, request.z}};
  const auto hit = run_unit_hit(world, tick, model ? &*model : nullptr, *found, impact, call,
                                [&](EngineHookContext& context, MovementModel* mover) {
                                  return resolve_monster_damage(context, mover, definition, impact);
                                });
  world.engine.pending_commands = std::move(model);
  if (!hit) return std::unexpected(hit.error());
  return hit->value_or(GroupReport{});
}

EngineResult<void> report_unit_hit(SimWorld& world, std::uint32_t tick, std::uint64_t unit, const DamageImpact& impact,
                                   std::int32_t hit_before, const UnitHitCall& call, MapActions* model) {
  const std::uint16_t id = reported_unit_id(world, unit, call);
  const std::int32_t after = hit_unit_at(world, unit).body.vitality;
  if (MonsterExtras* extras = world.monster_extras.find(id)) {
    extras->vitality = static_cast<Fixed16>(static_cast<std::uint32_t>(after) << 16);
  }
  const std::int32_t amount = math::wrap_sub_i32(hit_before, after);
  std::vector<WorldEvent>& events = world.front.world_events;
  events.push_back(WorldEvent{tick, UnitDamaged{id, call.attacker, call.definition_id, call.definition.type(), amount,
                                                hit_before, after, impact.killed != 0}});
  if (impact.killed == 0) {
    if (hit_unit_at(world, unit).motion_mode == kUnitHitReactionMode) {
      world.front.world_events.push_back(WorldEvent{tick, HitReaction{id}});
    }
    return {};
  }
  if (auto handled = handle_unit_killed(world, tick, unit, impact, amount, call, model); !handled) return handled;
  world.front.world_events.push_back(WorldEvent{tick, UnitKilled{id, call.attacker, impact.death_kind}});
  if (!find_monster_by_id(world.engine, id)) world.monster_extras.erase(id);
  return {};
}

EngineResult<void> handle_unit_killed(SimWorld& world, std::uint32_t tick, std::uint64_t unit, const DamageImpact& impact,
                                      std::int32_t amount, const UnitHitCall& call, MapActions* model) {
  Monster& dying = hit_unit_at(world, unit);
  if (dying.motion_mode == kUnitHitHeldMode) dying.recovery_mode = 0;
  const std::uint16_t id = reported_unit_id(world, unit, call);

  if (auto spawned = spawn_death_group(world, tick, id, impact.death_kind, call.definition, amount, call.point, true);
      !spawned) {
    return spawned;
  }
  const DeathStepHit hit{call.definition.flags(), call.definition.type(), call.definition.impulse_factor(), amount,
                         impact.death_kind, call.point};
  const EngineResult<void> stepped =
      unit_hit_engine_call(world, tick, model, unit, [&](EngineHookContext& context, MovementModel*) -> EngineResult<void> {
        if (auto done = spawn_death_group_by_id(context, id, hit); !done) return done;
        if (auto done = launch_inventory_by_id(context, id, hit); !done) return done;
        return release_held_objects_by_id(context, id, hit);
      });
  if (!stepped) return stepped;
  return remove_killed_unit(world, tick, model, unit);
}

EngineResult<void> remove_killed_unit(SimWorld& world, std::uint32_t tick, MapActions* model, std::uint64_t unit) {
  hit_unit_at(world, unit);
  const MonsterMapRecord record = find_monster_map_record(world.engine, unit);
  return unit_hit_engine_call(world, tick, model, unit,
                              [&](EngineHookContext& context, MovementModel*) { return kill_monster(context, record); });
}

}  // namespace tamarack::sim
