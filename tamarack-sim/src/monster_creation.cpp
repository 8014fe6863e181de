#include "tamarack/sim/monster_creation.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/map_attacks.hpp"
#include "tamarack/sim/monster_collision.hpp"
#include "tamarack/sim/monster_movement.hpp"
#include "tamarack/sim/object_sequence.hpp"
#include "tamarack/sim/spatial_grid.hpp"
#include "tamarack/sim/terrain_copies.hpp"
#include "tamarack/tag/collection.hpp"
#include "tamarack/tag/map_query.hpp"

namespace tamarack::sim {
namespace {

constexpr std::size_t kUnitTagMinSize = 8;
constexpr std::uint64_t kMarkerFacingOffset = 56 - 32;  // inside the marker's stored bytes 32..63

Monster& monster_at(EngineWorld& engine, std::uint64_t index, const char* what) {
  if (index >= engine.monsters.size()) common::broken_invariant(what);
  return engine.monsters[index];
}

bool any_monster_has_id(const EngineWorld& engine, std::uint32_t id) noexcept {
  return std::any_of(engine.monsters.begin(), engine.monsters.end(), [id](const Monster& m) { return m.id == id; });
}

void ground_on_view_grid(const SimWorld& world, MonsterExtras& extras) noexcept {
  if (!world.view_grid) return;
  extras.render_position.height =
      height_grid_at(*world.view_grid, extras.render_position.x, extras.render_position.z, HeightKind::Ground);
}

}  // namespace

BuiltModel build_bound_model(EngineWorld& engine, std::uint64_t m, const MovementDefinition& definition,
                             std::int32_t x, std::int32_t y, std::uint16_t facing) {
  BuiltModel built{build_monster_record(definition, x, y, facing), {}};
  MovementModel& model = built.model;
  const Monster& monster = engine.monsters[m];
  model.passability = monster.ground_passability;
  model.speed = monster.speed;
  model.binding = kBoundToMonster;
  model.monster_index = m;
  if (model.note && (model.note->site == kSpeedJitterNote || model.note->site == kPlacementBitNote)) model.note.reset();
  built.refreshed = refresh_carried_object_definition(engine, m, model);
  return built;
}

std::optional<common::TagId> attack_ai_unit_tag(const EngineWorld& engine, std::uint64_t monster) {
  const AttackAiState* record = attack_ai_record(engine, monster);
  if (record == nullptr || record->unit_code == 0) return std::nullopt;
  return common::TagId::from_be(record->unit_code);
}

RenderPoint placement_render_point(const tag::UnitPlacement& placement) noexcept {
  return RenderPoint{fixed16_from_float(placement.x), fixed16_from_float(placement.height),
                     fixed16_from_float(placement.z)};
}

std::uint16_t marker_facing(const tag::MeshMarker& marker) noexcept {
  return common::be_or_zero<std::uint16_t>(marker.extra, kMarkerFacingOffset);
}

namespace {

void bind_marker_unit_model(SimWorld& world, const MapData& data, std::uint64_t m, std::uint16_t id,
                          const tag::MeshMarker& marker) {
  EngineWorld& engine = world.engine;
  MonsterExtras* record = world.monster_extras.find(id);
  if (record == nullptr) {
    const std::vector<tag::UnitPlacement> placements = tag::mesh_unit_placements(data.mesh, 1.0f);
    const auto placement = std::find_if(placements.begin(), placements.end(),
                                        [id](const tag::UnitPlacement& p) { return p.identifier == id; });
    if (placement == placements.end()) return;
    const common::TagId unit = attack_ai_unit_tag(engine, m).value_or(placement->unit_tag);
    MonsterExtras fresh =
        new_monster_extras_record(id, unit, extras_team(engine.monsters[m].team), placement_render_point(*placement));
    ground_on_view_grid(world, fresh);
    record = &world.monster_extras.insert_or_assign(id, std::move(fresh));
  }
  copy_monster_values(*record, engine.monsters[m]);
  if (record->movement_model && record->movement_model->binding == kBoundToMonster &&
      record->movement_model->monster_index == m) {
    return;
  }

  std::string reason;
  std::optional<MovementDefinition> definition;
  if (const auto unit = tag::mesh_object_palette_tag(data.mesh, marker)) {
    auto loaded = load_movement_definition(data, *unit, nullptr, engine.gameplay_version);
    if (loaded) {
      definition = std::move(*loaded);
    } else {
      reason = std::move(loaded.error());
    }
  } else {
    reason = "no palette entry";
  }
  if (!definition) {
    record_engine_error(world, EngineError{fmt::format("make_monster_visible: monster {} has no movement model: {}", id,
                                                       reason),
                                           kMakeVisibleSite});
    return;
  }
  BuiltModel built = build_bound_model(engine, m, *definition, marker.x, marker.y, marker_facing(marker));
  if (!built.refreshed) record_engine_error(world, std::move(built.refreshed.error()));
  // The refresh may have grown the world's tables: find the record again.
  MonsterExtras* again = world.monster_extras.find(id);
  if (again == nullptr) common::broken_invariant("make_monster_visible: the unit's record went away");
  again->movement_model = std::move(built.model);
}

void new_monster_at_location(SimWorld& world, const MapData& data, std::uint64_t m, std::uint16_t id) {
  EngineWorld& engine = world.engine;
  const common::TagId definition_tag = attack_ai_unit_tag(engine, m).value_or(common::TagId{});
  const auto carried = engine.carried_unit_tags.find(m);
  const common::TagId body_tag = carried != engine.carried_unit_tags.end() ? carried->second : definition_tag;
  if (world.monster_extras.contains(id)) {
    record_engine_error(world, EngineError{fmt::format("new_monster_at_location: monster {} has the key of another unit", id),
                                           kNewMonsterSite});
    return;
  }
  if (data.mesh.markers.empty()) return;

  const Monster& monster = engine.monsters[m];
  tag::MeshMarker at = data.mesh.markers.front();
  at.x = monster.x;
  at.y = monster.y;
  at.height = monster.body.height;
  const tag::WorldPosition place = tag::mesh_object_world_position(data.mesh, at, 1.0f);
  MonsterExtras record = new_monster_extras_record(
      id, body_tag, extras_team(monster.team), RenderPoint{fixed16_from_float(place.x), 0, fixed16_from_float(place.z)});
  record.render_position.height = math::wrap_mul_i32(monster.body.height, 128);
  record.facing_512 = facing_512_of(monster.facing);
  copy_monster_values(record, monster);

  auto definition = load_movement_definition(data, definition_tag, &engine, engine.gameplay_version);
  if (!definition) {
    record_engine_error(world, EngineError{fmt::format("new_monster_at_location: monster {} has no movement model: {}", id,
                                                       definition.error()),
                                           kNewMonsterSite});
    return;
  }
  BuiltModel built = build_bound_model(engine, m, *definition, monster.x, monster.y, monster.facing);
  if (!built.refreshed) {
    record_engine_error(world, std::move(built.refreshed.error()));
    return;
  }
  record.movement_model = std::move(built.model);
  world.monster_extras.insert_or_assign(id, std::move(record));
}

std::string trace_points(std::span<const PathPoint> points) {
  std::string text;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i != 0) text += ';';
    text += fmt::format("{},{}", points[i].x, points[i].y);
  }
  return text;
}

}  // namespace

void construct_new_monsters(SimWorld& world) {
  if (!world.engine.map_data) return;
  const std::shared_ptr<const MapData> data = world.engine.map_data.share();
  const std::vector<std::uint64_t> pending = std::exchange(world.engine.pending_monsters, {});
  for (const std::uint64_t m : pending) {
    const std::uint16_t id = monster_at(world.engine, m, "a queued monster past the monster list").id;
    if (id == 0) continue;
    if (const auto marker = unit_marker_index(*data, id)) {
      bind_marker_unit_model(world, *data, m, id, data->mesh.markers[*marker]);
    } else {
      new_monster_at_location(world, *data, m, id);
    }
  }
}

void process_pending_constructions(SimWorld& world) {
  construct_new_monsters(world);
  EngineWorld& engine = world.engine;

  for (const std::uint64_t m : std::exchange(engine.passability_changes, {})) {
    const Monster& monster = monster_at(engine, m, "a recomputed passability past the monster list");
    if (monster.id == 0) continue;
    MonsterExtras* extras = world.monster_extras.find(monster.id);
    if (extras != nullptr && extras->movement_model) extras->movement_model->passability = monster.ground_passability;
  }

  refresh_terrain_copies(world);
  recycle_group_attack_orders(engine);

  const EngineHooks& hooks = tick_engine_hooks();
  for (const MovementOrder& order : std::exchange(engine.movement_orders, {})) {
    const std::uint16_t id = monster_at(engine, order.monster_index, "a movement order past the monster list").id;
    if (world.movement_trace_enabled == 1 && world.movement_trace) {
      world.movement_trace->push_back(fmt::format("W t={} m={} n={} pts={} flags={:#x} facing={:#x}", world.tick,
                                                  static_cast<std::int16_t>(id), order.points.size(),
                                                  trace_points(order.points), order.flags, order.facing));
    }
    if (id == 0) continue;
    MonsterExtras* extras = world.monster_extras.find(id);
    if (extras == nullptr || !extras->movement_model) continue;
    EngineHookContext context{engine, nullptr, world.rng(), nullptr, order.monster_index, world.tick};
    set_monster_path(context, hooks, *extras->movement_model, order.points, order.flags, order.facing, order.order_word);
    if (auto reset = reset_monster_motion(engine, order.monster_index, order.points, order.flags); !reset) {
      record_engine_error(world, std::move(reset.error()));
    }
  }
}

std::uint32_t insert_monster_extras(SimWorld& world, std::uint32_t id, common::TagId unit_tag, std::uint8_t team,
                                    RenderPoint position) {
  MonsterExtras record = new_monster_extras_record(id, unit_tag, team, position);
  ground_on_view_grid(world, record);
  world.monster_extras.insert_or_assign(id, std::move(record));
  return id;
}

void prune_monster_extras(SimWorld& world, std::span<const std::uint16_t> ids_before) {
  const EngineWorld& engine = world.engine;
  for (std::size_t i = 0; i < ids_before.size(); ++i) {
    const std::uint16_t v = ids_before[i];
    if (v == 0 || (i < engine.monsters.size() && engine.monsters[i].id == v)) continue;
    std::uint16_t e = v;
    for (const IdReassignment& pair : engine.id_reassignments) {
      if (e == pair.old_id && pair.old_id != 0 && pair.new_id != 0) e = pair.new_id;
    }
    if (e == 0 || !any_monster_has_id(engine, e)) world.monster_extras.erase(e);
    if (e != v && !any_monster_has_id(engine, v)) world.monster_extras.erase(v);
  }
}

void restore_monster_extras(SimWorld& world) {
  EngineWorld& engine = world.engine;
  for (std::uint64_t i = 0; i < engine.monsters.size(); ++i) {
    const std::uint16_t id = engine.monsters[i].id;
    if (id == 0) continue;
    const MonsterExtras* extras = world.monster_extras.find(id);
    if (extras == nullptr || !extras->movement_model) continue;
    const MovementModel& model = *extras->movement_model;
    set_monster_position(engine, i, model.x, model.y);
    Monster& monster = engine.monsters[i];
    monster.facing = model.facing;
    velocities_to_body(model, monster.body);
  }
}

std::expected<MovementDefinition, std::string> load_movement_definition(const MapData& data, common::TagId unit_tag,
                                                                       const EngineWorld* engine,
                                                                       std::int32_t gameplay_version) {
  const auto unit = tag_key_lookup(data.tags, kClassUnit, unit_tag);
  if (!unit || unit->size() < kUnitTagMinSize) {
    return std::unexpected(fmt::format("unit {} missing", common::fourcc_display(unit_tag)));
  }
  const common::TagId mons_id = common::TagId::from_bytes(unit->data());
  const common::TagId core_id = common::TagId::from_bytes(unit->data() + 4);
  const auto mons = tag_key_lookup(data.tags, kClassMonster, mons_id);
  if (!mons) return std::unexpected(fmt::format("mons {} missing", common::fourcc_display(mons_id)));
  const auto core = tag_key_lookup(data.tags, kClassCore, core_id);
  std::optional<common::TagId> named;
  if (core) {
    if (const auto reference = tag::collection_reference_read(*core)) named = reference->collection;
  }
  if (!named) return std::unexpected(fmt::format("core {} missing", common::fourcc_display(core_id)));
  const common::TagId collection = *named;

  SequenceTable built;
  std::span<const SequenceEntry> table;
  if (const SequenceTable* known = engine != nullptr ? engine->sequence_tables.find(collection) : nullptr) {
    table = *known;
  } else {
    const auto bytes = tag_key_lookup(data.tags, kClassCollection, collection);
    std::optional<std::vector<tag::SequenceHeader>> headers;
    if (bytes) {
      if (auto decoded = tag::collection_sequences_decode(*bytes)) headers = std::move(*decoded);
    }
    if (!headers) return std::unexpected(fmt::format("collection {} missing", common::fourcc_display(collection)));
    built = sequence_table_from_headers(*headers);
    if (auto postprocessed = build_object_table(data.mesh, TagTableSource(data.tags), collection, built); !postprocessed) {
      return std::unexpected(std::move(postprocessed.error().reason));
    }
    table = built;
  }
  auto definition = movement_definition_from_mons(mons_id, *mons, table, gameplay_version);
  if (!definition) return std::unexpected(std::move(definition.error().reason));
  return std::move(*definition);
}

}  // namespace tamarack::sim
