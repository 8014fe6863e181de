#include "tamarack/sim/engine_tick.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/carried_use.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/damage_states.hpp"
#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/monster_movement.hpp"
#include "tamarack/sim/object_sequence.hpp"
#include "tamarack/sim/projectile_groups.hpp"
#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/sim/spatial_grid.hpp"
#include "tamarack/sim/step_handlers.hpp"
#include "tamarack/sim/tag_ref.hpp"
#include "tamarack/tag/collection.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint32_t kCelebrationSite = 52;
constexpr std::uint32_t kCelebratesWithoutModelSite = 53;
constexpr std::uint32_t kEngagedWithoutModelSite = 116;
constexpr std::uint32_t kWalksWithoutModelSite = 472;
constexpr std::uint32_t kTooManyMonstersSite = 338;
constexpr std::uint32_t kConfusedWithoutModelSite = 259;
constexpr std::uint32_t kBadModeSite = 266;
constexpr std::uint32_t kOrderedWithoutModelSite = 270;
constexpr std::uint32_t kResetWithoutModelSite = 274;
constexpr std::uint32_t kOwnedTextSite = 276;
constexpr std::uint32_t kCollectionUnreadableSite = 71;
constexpr std::uint32_t kCollectionMissingSite = 72;
constexpr std::uint32_t kPathPlannedCode = 470;

// The monster's carried-object upkeep, run with its movement model back in its slot when the
// object in hand may change its definition (the switch works on the model there).
EngineResult<void> tick_carried_objects(TickContext& context, MovementModel* model, bool count_down) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  EngineWorldHost host(world, context.rng);
  const AttackAiState* record = attack_ai_record(world, i);
  const bool may_switch = record != nullptr && record->artifact != -1 && record->object_in_hand != -1;
  if (model == nullptr || !may_switch) return carried_object_tick(world, i, count_down, host);
  auto& slots = world.monster_motion_records;
  if (slots.size() <= i) slots.resize(i + 1);
  slots[i] = std::move(*model);
  auto ticked = carried_object_tick(world, i, count_down, host);
  if (slots[i]) {
    *model = std::move(*slots[i]);
    slots[i].reset();
  }
  return ticked;
}
constexpr std::uint32_t kPathPlannedFacingCode = 471;
constexpr std::uint64_t kGroupSpawnOffset = 516;
constexpr std::uint64_t kReserveMaximumOffset = 532;
constexpr std::uint64_t kReserveChangeOffset = 534;
constexpr std::int32_t kReserveVersion = 1300;
constexpr std::uint8_t kNoCelebrationClass = 5;
constexpr std::uint32_t kAttackAiOffFlags = bit(1) | bit(2) | bit(20) | bit(22) | bit(23) | bit(24);
constexpr std::uint8_t kReplayMode = 2;

bool live(const Monster& m) noexcept { return m.id != 0 && (m.flags & bit(30)) == 0; }

bool busy_mode(std::uint8_t mode) noexcept { return mode < 32 && ((kBusyModes >> mode) & 1u) != 0; }

Monster& monster_at(EngineWorld& world, std::uint64_t i) {
  if (i >= world.monsters.size()) common::broken_invariant("engine tick reaches a monster past the list");
  return world.monsters[i];
}

// The 'mons' bytes of the run-time map data's tag table for a definition.
std::optional<std::vector<std::uint8_t>> map_data_mons_bytes(const EngineWorld& world, common::TagId mons) {
  if (!world.map_data) return std::nullopt;
  return tag_key_lookup(world.map_data->tags, kClassMonster, mons);
}

// Spawns the projectile group a monster asked for (flags2 bit 22) once the game runs.
EngineResult<void> spawn_requested_group(EngineWorld& world, std::uint64_t i, EngineRng rng) {
  if ((monster_at(world, i).flags2 & bit(22)) == 0 || world.game_state == 0) return {};
  const common::TagId mons_id = monster_definition(world, i).mons_tag_id;
  if (const auto bytes = map_data_mons_bytes(world, mons_id)) {
    const std::optional<common::TagId> group = read_tag_ref(*bytes, kGroupSpawnOffset);
    if (group && world.tag_tables.projectile_groups.contains(*group)) {
      const Monster& m = monster_at(world, i);
      ProjectileGroupSpawn spawn;
      spawn.group = *group;
      spawn.owner_handle = m.body.model_handle;
      spawn.source_handle = m.body.model_handle;
      spawn.x = m.x;
      spawn.y = m.y;
      spawn.height = m.body.height;
      spawn.monster = i;
      EngineWorldHost host(world, rng);
      if (auto spawned = new_projectile_group(host, rng, spawn); !spawned) return spawned;
    }
  }
  monster_at(world, i).flags2 &= ~bit(22);
  return {};
}

// Copies into the model what the monster's body and record show this tick.
void refresh_model(const Monster& m, MovementModel& model) noexcept {
  velocities_from_body(model, m.body);
  model.frame_counter = m.body.ticks_per_frame;
  model.frame_length = m.body.tick_phase;
  model.step_flag = (m.body.sequence_flags & kSequenceEndReached) != 0;
  model.mode_copy = m.motion_mode;
}

// A monster without a movement model: only a plain idle one can be stepped.
EngineResult<void> step_without_model(TickContext& context) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  const Monster& m = monster_at(world, i);
  const auto ordered = std::any_of(world.movement_orders.begin(), world.movement_orders.end(),
                                   [i](const MovementOrder& order) { return order.monster_index == i; });
  if (ordered) {
    return std::unexpected(EngineError{
        fmt::format("monster {} ({}): ordered by a map action without a movement model", m.id, m.index),
        kOrderedWithoutModelSite});
  }
  if (m.motion_mode != 1) {
    return std::unexpected(
        EngineError{fmt::format("monster {} in mode {} without a movement model", m.id, m.motion_mode), kBadModeSite});
  }
  if ((m.flags & bit(6)) != 0) {
    return std::unexpected(EngineError{fmt::format("monster {} ({}): mode-1 reset without a movement model", m.id, m.index),
                                       kResetWithoutModelSite});
  }
  if ((m.flags2 & bit(8)) != 0) {
    return std::unexpected(EngineError{fmt::format("monster {} ({}): confused without a movement model", m.id, m.index),
                                       kConfusedWithoutModelSite});
  }
  if (auto ticked = tick_carried_objects(context, nullptr, true); !ticked) return ticked;
  Monster& now = monster_at(world, i);
  const std::span<const SequenceEntry> table = sequence_table_entry(world, now.body.collection_id);
  advance_sequence_frame(now.body, table);
  if (auto stepped = idle_stance_step(now, idle_sequence_word(monster_definition(world, i)), table, context.rng);
      !stepped) {
    return stepped;
  }
  if (monster_at(world, i).id != 0) tick_monster_reserve(world, i);
  return {};
}

// Pre-steps of modes 1 to 7: the flag-driven movement, then a requested reset to mode 1.
EngineResult<void> run_presteps(TickContext& context, const EngineHooks& hooks, MovementModel& model) {
  const std::uint32_t flags = context.monster_record().flags;
  EngineResult<void> moved;
  const std::span<const WorldReference> references;  // the world's sorted references arrive with unit placement
  if ((flags & bit(5)) != 0 && (flags & bit(14)) != 0) {
    moved = pickup_step(context, hooks, model, references);
  } else if ((flags & bit(5)) != 0 && (flags & bit(0)) != 0) {
    moved = follow_target_step(context, hooks, model);
  } else {
    moved = follow_path_step(context, hooks, model);
  }
  if (!moved) return moved;
  const std::uint32_t after = context.monster_record().flags;
  if ((after & bit(6)) == 0) return {};
  if (auto stopped = stop_monster(context, hooks, model); !stopped) return stopped;
  if ((after & bit(23)) != 0) {
    if (auto handled = strike_hook(context, model); !handled) return handled;
  }
  context.monster_record().flags &= ~(bit(6) | bit(12));
  return {};
}

EngineResult<void> run_motion_step(TickContext& context, const EngineHooks& hooks, MovementModel& model) {
  EngineWorld& world = context.world;
  Monster& m = context.monster_record();
  const std::uint8_t mode = m.motion_mode;
  switch (mode) {
    case 1: {
      const std::span<const SequenceEntry> table = sequence_table_entry(world, m.body.collection_id);
      return idle_stance_step(m, idle_sequence_word(monster_definition(world, context.monster)), table, context.rng);
    }
    case 2:
      return repeat_step(context, hooks, model);
    case 3:
      return count_step(context, hooks, model);
    case 4:
    case 5:
    case 6:
    case 7:
      model.value_copy = m.mode_state;
      return walk_step(context, hooks, model, world.terrain.get());
    case 10:
      return pickup_action_step(context, hooks, model, {});
    case 11:
    case 12:
    case 13:
    case 14:
      return tick_damage_state(context, model, mode);
    default:
      return combat_motion_step(context, model, mode);
  }
}

// Steps 6 to 9 of a monster with a movement model.
EngineResult<void> step_with_model(TickContext& context, MovementModel& model) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  const EngineHooks& hooks = tick_engine_hooks();
  {
    const Monster& m = context.monster_record();
    if (m.motion_mode < 1 || m.motion_mode > 15) {
      return std::unexpected(EngineError{fmt::format("monster {} in mode {}", m.id, m.motion_mode), kBadModeSite});
    }
    if (model.note && !(m.motion_mode == 1 && model.mode_copy == 1 && (m.flags & bit(5)) == 0)) {
      return std::unexpected(EngineError{fmt::format("monster {}: {}", m.id, model.note->reason), model.note->site});
    }
  }
  {
    Monster& m = context.monster_record();
    advance_sequence_frame(m.body, sequence_table_entry(world, m.body.collection_id));
    refresh_model(m, model);
  }

  if (context.monster_record().motion_mode <= 7) {
    if (auto pre = run_presteps(context, hooks, model); !pre) return pre;
  }

  const bool busy = busy_mode(context.monster_record().motion_mode);
  if (busy && model.countdown >= 0) model.countdown = static_cast<std::int16_t>(model.countdown - 1);
  const std::uint64_t definition_before = context.monster_record().definition_index;
  if (auto ticked = tick_carried_objects(context, &model, busy); !ticked) return ticked;
  if (context.monster_record().definition_index != definition_before) {
    if (auto refreshed = refresh_carried_object_definition(world, i, model); !refreshed) return refreshed;
  }
  if ((context.monster_record().flags2 & bit(8)) != 0) {
    if (auto confused = countdown_step(context, hooks, model); !confused) return confused;
  }
  if (auto stepped = run_motion_step(context, hooks, model); !stepped) return stepped;

  if (context.monster_record().id != 0) {
    set_monster_position(world, i, model.x, model.y);
    Monster& m = context.monster_record();
    m.facing = model.facing;
    velocities_to_body(model, m.body);
    tick_monster_reserve(world, i);
  }
  return {};
}

// One monster of the tick. A spawn error ends the tick before the model is taken; any other
// error after the model is back and the draws are counted.
EngineResult<void> update_monster(TickContext& context) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  const std::uint64_t drawn_before = context.rng.total();
  if (!live(monster_at(world, i))) return {};
  if (auto spawned = spawn_requested_group(world, i, context.rng); !spawned) return spawned;

  std::optional<MovementModel> model = std::move(world.monster_motion_records[i]);
  world.monster_motion_records[i].reset();
  const std::size_t pending_before = world.pending_monsters.size();

  EngineResult<void> result;
  {
    const Monster& m = monster_at(world, i);
    if (m.owned_text) {
      result = std::unexpected(EngineError{fmt::format("monster {} ({}): {}", m.id, m.index, *m.owned_text), kOwnedTextSite});
    } else if (!model) {
      result = step_without_model(context);
    } else {
      result = step_with_model(context, *model);
    }
  }

  const bool queued = std::find(world.pending_monsters.begin() + static_cast<std::ptrdiff_t>(pending_before),
                                world.pending_monsters.end(), i) != world.pending_monsters.end();
  if (monster_at(world, i).id != 0 && !queued) world.monster_motion_records[i] = std::move(model);
  const std::uint64_t drawn = context.rng.total() - drawn_before;
  if (drawn != 0) world.monster_draw_counts.push_back(MonsterDrawCount{i, static_cast<std::int64_t>(drawn)});
  return result;
}

EngineResult<void> celebrate(TickContext& context, std::optional<MovementModel>& model) {
  EngineWorld& world = context.world;
  if (!model) {
    return std::unexpected(EngineError{
        fmt::format("monster {} celebrates without a movement model", context.monster_record().id),
        kCelebratesWithoutModelSite});
  }
  const std::uint32_t r = engine_random(context.rng, kCelebrationSite);
  const auto length = static_cast<std::uint8_t>(30 + ((r * 5) >> 14));
  std::optional<MapActions> pending = std::move(world.pending_commands);
  world.pending_commands.reset();
  context.pending = pending ? &*pending : nullptr;
  const auto start = tick_engine_hooks().hook_monster_attack(context, *model, kReplayMode, 2, length);
  context.pending = nullptr;
  world.pending_commands = std::move(pending);
  if (!start) return std::unexpected(start.error());

  model->mode_copy = kReplayMode;
  clear_velocities(*model);
  if (start->sequence_changed) {
    model->frame_counter = start->frame_a;
    model->frame_length = start->frame_b;
    model->frame_counter_start = start->frame_a;
    model->step_flag = false;
  }
  model->path.clear();
  model->route_pending = 0;
  Monster& m = context.monster_record();
  m.flags &= ~(bit(5) | bit(7));
  m.flags2 &= ~bit(20);
  return {};
}

EngineResult<void> plan_walker_path(TickContext& context, MovementModel& model) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  const auto request = build_path_request(world, i, &model);
  if (!request) return std::unexpected(request.error());
  PathPlanState io;
  io.target = PathPoint{model.target_x, model.target_y};
  io.order_marker = model.route_marker;
  io.keep_walking = (context.monster_record().flags & bit(7)) != 0;
  io.second_flag = (context.monster_record().flags2 & bit(20)) != 0;
  auto planned = plan_monster_path(world, *request, model, io);
  if (!planned) return std::unexpected(planned.error());
  if (!*planned) return {};

  model.target_x = io.target.x;
  model.target_y = io.target.y;
  model.route_marker = io.order_marker;
  Monster& m = context.monster_record();
  m.flags = (m.flags & ~bit(7)) | (io.keep_walking ? bit(7) : 0);
  m.flags2 = (m.flags2 & ~bit(20)) | (io.second_flag ? bit(20) : 0);
  const std::int32_t dx = math::wrap_sub_i32(model.target_x, model.x);
  const std::int32_t dy = math::wrap_sub_i32(model.target_y, model.y);
  model.remaining = static_cast<std::int16_t>(math::hypot_saturating(dx, dy));
  const AttackAiState* record = attack_ai_record(world, i);
  const bool own_target = record != nullptr && record->target >= 0 && static_cast<std::uint64_t>(record->target) == i;
  const bool faces = ((m.flags & bit(3)) != 0 && !own_target) || (m.flags & bit(12)) == 0;
  const bool moved_target = dx != 0 || dy != 0;
  if (moved_target && faces) model.final_facing = math::math_arctan2(dx, dy);
  if (world.path_records) {
    PathRecord path;
    path.points = std::move((*planned)->points);
    path.monster_index = i;
    path.x = model.x;
    path.y = model.y;
    path.target_x = model.target_x;
    path.target_y = model.target_y;
    path.tick = context.tick;
    path.code = moved_target && faces ? kPathPlannedFacingCode : kPathPlannedCode;
    path.order_marker = model.route_marker;
    path.keep_walking = io.keep_walking ? 1 : 0;
    path.second_flag = io.second_flag ? 1 : 0;
    world.path_records->push_back(std::move(path));
  }
  return {};
}

// The periodic steps of one monster, its model taken out of its slot.
EngineResult<void> periodic_steps(TickContext& context, std::optional<MovementModel>& model) {
  EngineWorld& world = context.world;
  const std::uint64_t i = context.monster;
  if (!live(context.monster_record())) return {};
  {
    const Monster& m = context.monster_record();
    const std::uint8_t mode = m.motion_mode;
    if (m.team == world.winner && (m.flags & bit(25)) == 0 &&
        monster_definition(world, i).monster_class != kNoCelebrationClass &&
        (mode == 1 || mode == 4 || mode == 5 || mode == 6)) {
      if (auto celebrated = celebrate(context, model); !celebrated) return celebrated;
    }
  }
  const Monster& m = context.monster_record();
  if (live(m) && (m.motion_mode == 4 || m.motion_mode == 6)) {
    if ((m.flags & bit(0)) != 0) {
      if (!model) {
        return std::unexpected(EngineError{fmt::format("monster {} engaged without a movement model", m.id),
                                           kEngagedWithoutModelSite});
      }
      const auto asks = attack_ai_engaged_step(world, i, *model);
      if (!asks) return std::unexpected(asks.error());
      if (*asks) context.monster_record().flags |= bit(5);
    } else if (!model) {
      return std::unexpected(
          EngineError{fmt::format("monster {} walks without a movement model", m.id), kWalksWithoutModelSite});
    } else if ((m.flags & bit(14)) != 0) {
      context.monster_record().flags |= bit(5);
    } else if (auto planned = plan_walker_path(context, *model); !planned) {
      return planned;
    }
  }
  return run_monster_attack_ai(world, i, model ? &*model : nullptr);
}

}  // namespace

EngineResult<void> engine_tick(EngineWorld& world, EngineRng rng, TickState* tick_state, std::uint32_t tick,
                               WorldTickHost* host) {
  // The walking modes of the movement code take the tick state; none of this tick's steps does.
  static_cast<void>(tick_state);
  world.monster_draw_counts.clear();
  if (world.monster_motion_records.size() < world.monsters.size()) world.monster_motion_records.resize(world.monsters.size());
  rebuild_spatial_grid(world);
  if (auto periodic = periodic_monster_pass(world, tick, rng, host); !periodic) {
    finish_spatial_grid(world);
    return periodic;
  }

  std::optional<MapActions> pending = std::move(world.pending_commands);
  world.pending_commands.reset();
  TickContext context{world, pending ? &*pending : nullptr, rng, host, 0, tick};
  EngineResult<void> result;
  const std::uint64_t count = world.monsters.size();
  for (std::uint64_t i = 0; i < count; ++i) {
    context.monster = i;
    result = update_monster(context);
    if (!result) break;
  }
  finish_spatial_grid(world);
  world.pending_commands = std::move(pending);
  return result;
}

EngineResult<void> periodic_monster_pass(EngineWorld& world, std::uint32_t tick, EngineRng rng, WorldTickHost* host) {
  TickContext context{world, nullptr, rng, host, 0, tick};
  for (std::uint64_t i = tick % kPeriodicGroups; i < world.monsters.size(); i += kPeriodicGroups) {
    context.monster = i;
    if (live(world.monsters[i])) world.monsters[i].body.object_flags &= ~bit(25);
    std::optional<MovementModel> model;
    const bool has_slot = i < world.monster_motion_records.size();
    if (has_slot) {
      model = std::move(world.monster_motion_records[i]);
      world.monster_motion_records[i].reset();
    }
    const EngineResult<void> result = periodic_steps(context, model);
    if (has_slot) world.monster_motion_records[i] = std::move(model);
    if (!result) return result;
  }
  return {};
}

EngineResult<PathRequest> build_path_request(const EngineWorld& world, std::uint64_t monster,
                                             const MovementModel* model) {
  if (world.monsters.size() > kMaxMonsterSlots) {
    return std::unexpected(EngineError{"more monsters than path records (new_datum can fail)", kTooManyMonstersSite});
  }
  if (monster >= world.monsters.size()) common::broken_invariant("path request of a monster past the list");
  const Monster& m = world.monsters[monster];
  const AttackAiState* record = attack_ai_record(world, monster);
  PathRequest request;
  request.flags = std::uint64_t{m.flags} | (std::uint64_t{m.flags2} << 32);
  request.monster = static_cast<std::uint16_t>(monster);
  request.definition = static_cast<std::uint16_t>(m.definition_index);
  request.model_handle = static_cast<std::uint16_t>(m.body.model_handle);
  request.target = record != nullptr ? static_cast<std::uint16_t>(record->target) : 0xFFFF;
  request.target_value = record != nullptr ? static_cast<std::uint32_t>(record->target_data) : 0;
  request.altitude = m.altitude;
  request.team = static_cast<std::uint8_t>(m.team);
  request.shape = monster_shape_record(world, monster);
  if (model != nullptr) {
    request.order_word = model->arrival_action;
    request.mode = model->mode_copy;
    request.shape.x = model->x;
    request.shape.y = model->y;
    request.shape.facing = model->facing;
  }
  return request;
}

void tick_monster_reserve(EngineWorld& world, std::uint64_t monster) {
  const MonsterDefinition& definition = monster_definition(world, monster);
  const std::size_t size = definition.raw.size();
  if (size < kReserveChangeOffset) return;
  const std::int32_t maximum = definition_tag_be16(definition, kReserveMaximumOffset);
  if (maximum == 0) return;
  const std::int32_t change =
      size >= kReserveChangeOffset + 2 ? static_cast<std::int16_t>(definition_tag_be16(definition, kReserveChangeOffset)) : 0;
  const std::uint32_t flags2 = monster_at(world, monster).flags2;
  AttackAiState& record = attack_ai_state_mut(world, monster);
  const std::int32_t counter = record.charge;
  std::int32_t next = counter;
  if (world.gameplay_version > kReserveVersion) {
    if ((flags2 & bit(25)) != 0) return;
    if (change >= 1 && counter < maximum) next = std::min(counter + change, maximum);
    if (change < 0 && counter > 0) next = std::max(counter + change, 0);
  } else if (counter < maximum) {
    next = std::min(counter + change, maximum);
  }
  record.charge = static_cast<std::int16_t>(next);
}

EngineResult<void> run_monster_attack_ai(EngineWorld& world, std::uint64_t monster, const MovementModel* model) {
  const Monster& m = monster_at(world, monster);
  if (m.motion_mode == 2 || m.motion_mode == 3 || m.motion_mode == 7) return {};
  if ((m.flags & kAttackAiOffFlags) != 0 || (m.flags2 & bit(3)) != 0) return {};
  MotionPoint reference;
  if (model != nullptr) {
    reference = MotionPoint{model->x, model->y, model->countdown, static_cast<std::int16_t>(model->arrival_action),
                            model->facing, model->final_facing};
  } else {
    reference = MotionPoint{m.x, m.y, 0, m.speed, m.facing, 0};
  }
  const auto target = attack_ai_pick_target(world, monster, kTargetSearchAutomatic, reference);
  if (!target) return std::unexpected(target.error());
  if (*target < 0) return {};
  const auto planned = attack_ai_plan(world, monster, static_cast<std::uint64_t>(*target), kEngageTickOptions);
  if (!planned) return std::unexpected(planned.error());
  return {};
}

EngineResult<void> load_model_sequences(EngineWorld& world, const SimTagSource& source, common::TagId collection) {
  if (world.sequence_tables.contains(collection)) return {};
  const std::optional<TagBytes> bytes = source.fetch(kClassCollection, collection);
  if (!bytes) {
    return std::unexpected(
        EngineError{fmt::format("collection {} missing", common::fourcc_display(collection)), kCollectionMissingSite});
  }
  const auto headers = tag::collection_sequences_decode(*bytes);
  if (!headers) {
    return std::unexpected(EngineError{
        fmt::format("collection {}: {}", common::fourcc_display(collection), headers.error().message()),
        kCollectionUnreadableSite});
  }
  world.sequence_tables.insert_or_assign(collection, sequence_table_from_headers(*headers));
  if (const auto frames = tag::sequence_footprints(*bytes)) {
    std::vector<std::vector<SequenceFrame>> lists;
    lists.reserve(frames->size());
    for (const auto& sequence : *frames) {
      std::vector<SequenceFrame>& list = lists.emplace_back();
      list.reserve(sequence.size());
      for (const tag::FrameFootprint& f : sequence) {
        list.push_back(SequenceFrame{f.radius, static_cast<std::uint16_t>(f.offset), static_cast<std::uint16_t>(f.height)});
      }
    }
    world.frame_lists.insert_or_assign(collection, std::move(lists));
  }
  return {};
}

}  // namespace tamarack::sim
