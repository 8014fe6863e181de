#include "tamarack/sim/object_snapshot.hpp"

#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/monster_movement.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/object_sequence.hpp"
#include "tamarack/sim/render_space.hpp"

namespace tamarack::sim {

namespace {

constexpr std::uint32_t kNoSnapshotIndex = 0xFFFF;

}  // namespace

ObjectSnapshot object_snapshot(std::uint8_t kind, const BodyRecord& body, std::int32_t x, std::int32_t y,
                               std::int32_t height, std::uint32_t flags, std::int16_t value, std::uint32_t extra) {
  return ObjectSnapshot{kind, body, x, y, height, flags, value, extra, -1, std::nullopt};
}

ObjectSnapshot projectile_snapshot(const ProjectileRecord& projectile) {
  return object_snapshot(projectile.body.kind, projectile.body, projectile.x, projectile.y, projectile.body.height, 0,
                         0, 0);
}

ObjectSnapshot monster_model_instance(const EngineWorld& world, std::uint64_t monster, std::int32_t x, std::int32_t y,
                                      std::uint16_t facing) {
  if (monster >= world.monsters.size()) common::broken_invariant("snapshot of a monster past the list");
  const BodyRecord& body = world.monsters[monster].body;
  ObjectSnapshot snapshot = object_snapshot(kBodyMonster, body, x, y, body.height, 0, static_cast<std::int16_t>(facing),
                                            static_cast<std::uint32_t>(monster));
  const std::span<const SequenceEntry> table = sequence_table_entry(world, body.collection_id);
  const bool listed = body.sequence_index != kNoSequenceIndex && body.sequence_index < table.size();
  snapshot.key_point = listed ? sequence_key_point(body, table) : std::nullopt;
  if (!snapshot.key_point) snapshot.key_point = std::array<std::int16_t, 3>{};
  return snapshot;
}

std::optional<PathPoint> unit_view_point(const SimWorld& world, std::uint32_t id) {
  const MonsterExtras* extras = world.monster_extras.find(id);
  if (extras == nullptr) return std::nullopt;
  if (extras->movement_model) return PathPoint{extras->movement_model->x, extras->movement_model->y};
  return view_point_to_world(world, extras->render_position);
}

std::optional<ObjectSnapshot> monster_state_snapshot(const SimWorld& world, std::uint16_t id) {
  const auto found = find_monster_by_id(world.engine, id);
  if (!found) return std::nullopt;
  const MonsterExtras* extras = world.monster_extras.find(id);
  const std::optional<PathPoint> at = unit_view_point(world, id);
  if (extras == nullptr || !at) return std::nullopt;
  const Monster& m = world.engine.monsters[*found];
  ObjectSnapshot snapshot = monster_model_instance(world.engine, *found, at->x, at->y, m.facing);
  if (extras->movement_model) {
    velocities_to_body(*extras->movement_model, snapshot.body);
  } else {
    snapshot.body.motion_value_a = 0;
    snapshot.body.motion_value_b = 0;
  }
  return snapshot;
}

std::optional<ObjectSnapshot> object_model_instance(const EngineWorld& world, std::uint32_t model_handle) {
  for (const MapItem& item : world.map_items) {
    if (item.body.kind == kBodyHittableItem && item.body.model_handle == model_handle) {
      return object_snapshot(kBodyHittableItem, item.body, item.x, item.y, item.body.height, item.flags, 0,
                             kNoSnapshotIndex);
    }
  }
  return std::nullopt;
}

ObjectSnapshot fade_record_likeness(const EngineWorld& world, const GroupRecord& record) {
  BodyRecord body;
  body.model_handle = record.body.model_handle;
  body.collection_id = record.body.collection_id;
  body.sequence_index = record.body.sequence_index;
  body.frame = record.body.frame;
  body.model_state = kModelStateNormal;
  ObjectSnapshot snapshot = object_snapshot(0, body, record.x, record.y, record.body.height, 0, 0, 0);
  snapshot.key_point = sequence_key_point(record.body, sequence_table_entry(world, record.body.collection_id))
                           .value_or(std::array<std::int16_t, 3>{});
  return snapshot;
}

}  // namespace tamarack::sim
