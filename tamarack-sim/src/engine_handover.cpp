#include "tamarack/sim/engine_handover.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/detached_world_run.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/engine_tick.hpp"
#include "tamarack/sim/group_orders.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/monster_collision.hpp"
#include "tamarack/sim/monster_creation.hpp"
#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/render_space.hpp"
#include "tamarack/sim/terrain_copies.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint32_t kWalksFlag = 1u << 5;  // monster flags: walking a path
constexpr std::uint16_t kSurfaceFlag = 0x04;   // extras flag word: the unit stands on the surface

// Runs `operation` on the engine part moved out of the world with the world's generator lent to
// it: the world holds an empty engine and a zero generator meanwhile, so that a run nested inside
// engine code can put the world together around the caller's parts.
template <typename Operation>
decltype(auto) with_engine_and_generator(SimWorld& world, Operation&& operation) {
  EngineWorld engine = std::exchange(world.engine, engine_stand_in());
  std::uint32_t state = std::exchange(world.rng_state, 0);
  DrawCounts counts = std::exchange(world.draw_counts, DrawCounts{});
  std::uint64_t total = std::exchange(world.draw_total, 0);
  const auto put_back = [&] {
    world.rng_state = state;
    world.draw_counts = std::move(counts);
    world.draw_total = total;
    world.engine = std::move(engine);
  };
  auto result = std::forward<Operation>(operation)(engine, EngineRng(state, counts, total));
  put_back();
  return result;
}

// The unit ids before a step, written into the world's scratch list taken out for the step; the
// step gives it back with give_back_ids, so a warm tick reuses its room.
std::vector<std::uint16_t> take_monster_ids(SimWorld& world) {
  std::vector<std::uint16_t> ids = std::exchange(world.ids_scratch, {});
  ids.clear();
  for (const Monster& m : world.engine.monsters) ids.push_back(m.id);
  return ids;
}

void give_back_ids(SimWorld& world, std::vector<std::uint16_t>&& ids) { world.ids_scratch = std::move(ids); }

void collect_states(SimWorld& world) {
  collect_monster_extras(world.engine.monsters, world.monster_extras, world.engine.monster_motion_records);
}

void forget_removed_records(SimWorld& world) {
  for (const std::uint32_t id : world.engine.removed_record_ids) world.record_states.erase(id);
  world.engine.removed_record_ids.clear();
}

void apply_id_changes(SimWorld& world) {
  for (const IdReassignment& pair : world.engine.id_reassignments) {
    if (pair.old_id == 0 || pair.new_id == 0 || world.monster_extras.contains(pair.new_id)) continue;
    MonsterExtras* old = world.monster_extras.find(pair.old_id);
    if (old == nullptr) continue;
    MonsterExtras moved = std::move(*old);
    world.monster_extras.erase(pair.old_id);
    moved.monster_id = pair.new_id;
    world.monster_extras.insert_or_assign(pair.new_id, std::move(moved));
  }
}

// What the engine step notes about the world before it writes the states back.
struct WriteBackView {
  RenderTransform transform;
  bool transform_present = false;
  bool error_held = false;
};

// The unit's class code after the step: the engine's override for the monster, else its
// attack-AI record's unit, else unchanged.
void refresh_class_code(const EngineWorld& engine, std::uint64_t monster, MonsterExtras& extras) {
  const auto carried = engine.carried_unit_tags.find(monster);
  if (carried != engine.carried_unit_tags.end() && carried->second.be() != 0) {
    extras.class_code = carried->second;
    return;
  }
  const AttackAiState* record = attack_ai_record(engine, monster);
  if (record != nullptr && record->unit_code != 0) extras.class_code = common::TagId::from_be(record->unit_code);
}

// Writes each saved state back into its unit's extras: always the movement model; with a view,
// also where and how the client shows the unit.
void write_back_states(SimWorld& world, const WriteBackView* view) {
  EngineWorld& engine = world.engine;
  std::vector<std::optional<MovementModel>>& states = engine.monster_motion_records;
  const std::size_t count = std::min(states.size(), engine.monsters.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (!states[i]) continue;
    const std::uint16_t id = engine.monsters[i].id;
    if (id == 0) continue;
    MonsterExtras* extras = world.monster_extras.find(id);
    if (extras == nullptr) continue;
    // The list is emptied after the walk: the slot is left as the move leaves it.
    extras->movement_model = std::move(states[i]);
    if (view == nullptr) continue;

    const MovementModel& model = *extras->movement_model;
    const bool has_monster = model.binding == kBoundToMonster && model.monster_index < engine.monsters.size() &&
                             engine.monsters[model.monster_index].id == id;
    const bool walks = has_monster && (engine.monsters[model.monster_index].flags & kWalksFlag) != 0;
    const RenderPoint at = world_to_view(view->transform, model.x, model.y);
    extras->render_position.x = at.x;
    extras->render_position.z = at.z;
    if (has_monster) {
      const std::uint64_t m = model.monster_index;
      const Monster& monster = engine.monsters[m];
      const std::int32_t height =
          view->error_held ? monster_media_depth(engine, m, model.x, model.y, monster.body.height).height : monster.body.height;
      extras->render_position.height = math::wrap_mul_i32(height, 128);
      refresh_class_code(engine, m, *extras);
      if (extras->copies_model_state != 0) extras->model_state_word = monster.body.model_state;
    } else if (view->transform_present) {
      const HeightKind kind = (extras->flag_word & kSurfaceFlag) != 0 ? HeightKind::Surface : HeightKind::Ground;
      extras->render_position.height = height_grid_at(*world.view_grid, at.x, at.z, kind);
    }
    extras->facing_512 = facing_512_of(model.facing);
    std::uint8_t& state = extras->engagement_state;
    if (walks || model.mode_copy != 1) {
      if (state <= kEngagementMoving) state = kEngagementMoving;
    } else if (state == kEngagementMoving) {
      state = kEngagementIdle;
    }
  }
}

// Steps 11 and 12 of the engine step, or of a re-keying without the view.
void write_back_and_build(SimWorld& world, const WriteBackView* view) {
  apply_id_changes(world);
  write_back_states(world, view);
  world.engine.monster_motion_records.clear();
  construct_new_monsters(world);
}

// The ids of the extras listed for the map actions, ascending as signed 16-bit numbers.
std::vector<std::uint16_t> listed_units(const MonsterExtrasMap& extras) {
  std::vector<std::uint16_t> ids;
  for (const auto& [id, entry] : extras) {
    if (entry.listing == 1) ids.push_back(static_cast<std::uint16_t>(id));
  }
  std::sort(ids.begin(), ids.end(), [](std::uint16_t a, std::uint16_t b) {
    return static_cast<std::int16_t>(a) < static_cast<std::int16_t>(b);
  });
  return ids;
}

std::optional<std::uint64_t> first_monster_with_id(const EngineWorld& engine, std::uint32_t id) {
  if (id == 0) return std::nullopt;
  for (std::uint64_t i = 0; i < engine.monsters.size(); ++i) {
    if (engine.monsters[i].id == id) return i;
  }
  return std::nullopt;
}

// The steps after an engine call that leaves the lists in the engine part: lists back, events,
// ids re-keyed, vanished units pruned; the pairs of this step are spent then.
void finish_engine_call(SimWorld& world, std::uint32_t tick, std::span<const std::uint16_t> ids_before) {
  return_engine_lists(world);
  emit_engine_notices(world, tick);
  rekey_monster_extras(world);
  prune_monster_extras(world, ids_before);
  world.engine.id_reassignments.clear();
}

}  // namespace

void take_engine_lists(SimWorld& world) {
  world.engine.projectile_list = std::exchange(world.front.projectile_list, ProjectileList{});
  world.engine.solid_objects.clear();
}

void return_engine_lists(SimWorld& world) {
  world.front.projectile_list = std::exchange(world.engine.projectile_list, ProjectileList{});
  forget_removed_records(world);
  refresh_solid_objects(world);
}

namespace {

template <typename Record>
void add_solid(EngineWorld& engine, const Record& record, std::uint8_t source) {
  if (record.body.model_state != kModelStateNormal) return;
  if ((record.flags & (kProjectileSolid | kProjectilePassing)) != kProjectileSolid) return;
  SolidObject solid;
  solid.serial = record.serial;
  solid.x = record.x;
  solid.y = record.y;
  solid.flags = record.flags;
  solid.z = record.z;
  solid.handle = static_cast<std::uint16_t>(record.body.model_handle);
  solid.words = record.solid_words;
  solid.word = record.solid_word;
  solid.model_state = record.body.model_state;
  solid.source = source;
  if (record.body.sequence_index != kNoSequenceIndex) {
    const SequenceTable* table = engine.sequence_tables.find(record.body.collection_id);
    if (table != nullptr && !table->empty()) {
      const std::size_t at = record.body.sequence_index < table->size() ? record.body.sequence_index : 0;
      const SequenceEntry& sequence = (*table)[at];
      const auto scale = static_cast<std::uint32_t>(record.body.scale);
      for (std::size_t k = 0; k < 3; ++k) {
        const auto size = static_cast<std::uint16_t>(sequence.key_values[k]);
        solid.extents[k] = static_cast<std::uint16_t>((scale * size) >> 8);
      }
    }
  }
  engine.solid_objects.push_back(solid);
}

}  // namespace

void refresh_solid_objects(SimWorld& world) {
  EngineWorld& engine = world.engine;
  engine.solid_objects.clear();
  engine.solid_objects_stale = 0;
  for (const ProjectileRecord& record : world.front.projectile_list.records) add_solid(engine, record, kSolidFromList);
  for (const ConvertedProjectile& record : engine.converted_projectiles) add_solid(engine, record, kSolidFromHandoff);
}

void emit_engine_notices(SimWorld& world, std::uint32_t tick) {
  for (const ProjectileGroupLaunch& launch : std::exchange(world.engine.group_launches, {})) {
    world.front.world_events.push_back(WorldEvent{
        tick, ProjectileGroupLaunched{launch.group, launch.flags, launch.object,
                                      EventPoint{launch.point.x, launch.point.y, launch.point.z}, launch.media_height}});
  }
  for (ProjectileRecord& record : world.front.projectile_list.records) {
    if (record.sequence_number != 0) continue;
    world.event_sequence += 1;
    record.sequence_number = world.event_sequence;
    record.stamp_tick = tick;
  }
}

void rekey_monster_extras(SimWorld& world) { write_back_and_build(world, nullptr); }

void run_engine_step(SimWorld& world, std::uint32_t tick) {
  std::vector<std::uint16_t> ids_before = take_monster_ids(world);
  collect_states(world);

  std::optional<TickState> tick_state = std::exchange(world.tick_state, std::nullopt);
  DetachedWorldRun host(world);
  const EngineResult<void> ticked = with_engine_and_generator(world, [&](EngineWorld& engine, EngineRng rng) {
    // The projectile list rides into the engine part for the call.
    std::swap(world.front.projectile_list, engine.projectile_list);
    EngineResult<void> result = engine_tick(engine, rng, tick_state ? &*tick_state : nullptr, tick, &host);
    std::swap(world.front.projectile_list, engine.projectile_list);
    return result;
  });
  if (!ticked) record_engine_error(world, ticked.error());
  forget_removed_records(world);
  world.tick_state = std::move(tick_state);

  emit_engine_notices(world, tick);
  refresh_solid_objects(world);
  WriteBackView view;
  view.transform = render_transform(world);
  view.transform_present = world.view_grid.has_value();
  view.error_held = world.engine_error.has_value();
  write_back_and_build(world, &view);
  prune_monster_extras(world, ids_before);
  world.engine.id_reassignments.clear();
  give_back_ids(world, std::move(ids_before));
}

void run_map_action_step(SimWorld& world, std::uint32_t tick) {
  // The map actions work on every 32nd tick only; between those the step has nothing to hand.
  if ((tick & 31) != 0) return;
  restore_monster_extras(world);
  std::vector<std::uint16_t> ids_before = take_monster_ids(world);
  collect_states(world);
  take_engine_lists(world);
  world.engine.extra_state_units = listed_units(world.monster_extras);
  const EngineResult<void> stepped = with_engine_and_generator(
      world, [tick](EngineWorld& engine, EngineRng rng) { return run_map_actions_tick(engine, tick, rng); });
  finish_engine_call(world, tick, ids_before);
  give_back_ids(world, std::move(ids_before));
  if (!stepped) record_engine_error(world, stepped.error());
}

void run_flag_step(SimWorld& world, std::uint32_t tick, const FlagUpdate& update) {
  restore_monster_extras(world);
  std::vector<std::uint16_t> ids_before = take_monster_ids(world);
  collect_states(world);
  take_engine_lists(world);
  with_engine_and_generator(world, [&](EngineWorld& engine, EngineRng rng) {
    update(engine, tick, tick + 1, rng);
    return 0;
  });
  std::optional<EngineError> left = std::exchange(world.engine.pending_warning, std::nullopt);
  finish_engine_call(world, tick, ids_before);
  give_back_ids(world, std::move(ids_before));
  if (left) record_engine_error(world, std::move(*left));
  process_pending_constructions(world);
}

void order_group_with_extras(SimWorld& world, std::span<const std::uint32_t> unit_ids,
                             std::span<const PathPoint> waypoints, const MovementHeader& header, std::int8_t player,
                             std::optional<PathPoint> centre) {
  if (world.engine_error) restore_monster_extras(world);
  collect_states(world);
  std::vector<std::uint64_t> monsters;
  for (const std::uint32_t id : unit_ids) {
    if (const auto m = first_monster_with_id(world.engine, id)) monsters.push_back(*m);
  }
  constexpr std::int32_t kPlayerSource = -1;
  const std::uint64_t flags = movement_order_flags(header);
  const EngineResult<void> ordered =
      centre ? command_monster_group_centred(world.engine, monsters, waypoints, flags, kPlayerSource, player, *centre)
             : command_monster_group(world.engine, monsters, waypoints, flags, kPlayerSource, player);
  rekey_monster_extras(world);
  if (!ordered) {
    record_engine_error(world, ordered.error());
    process_pending_constructions(world);
    return;
  }
  process_pending_constructions(world);
  if (world.monster_extras.empty()) return;
  for (const std::uint32_t id : unit_ids) {
    MonsterExtras* extras = world.monster_extras.find(id);
    if (extras == nullptr || !extras->movement_model) continue;
    const auto m = first_monster_with_id(world.engine, id);
    const bool walks = m && (world.engine.monsters[*m].flags & kWalksFlag) != 0;
    if (walks || extras->movement_model->mode_copy != 1) extras->engagement_state = kEngagementMoving;
  }
}

}  // namespace tamarack::sim
