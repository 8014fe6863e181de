#include "tamarack/sim/view_queries.hpp"

#include <algorithm>

#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/monster_queries.hpp"
#include "tamarack/sim/object_snapshot.hpp"
#include "tamarack/sim/terrain_height.hpp"
#include "tamarack/sim/terrain_snapshot.hpp"
#include "tamarack/tag/mesh.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {

namespace {

constexpr std::uint32_t kViewSceneryShapeFlag = 0x400;
constexpr std::uint32_t kViewShapeFlagBit = 1u << 13;
constexpr std::uint8_t kViewSceneryShapeClass = 1;
constexpr std::uint16_t kViewScalePresent = 0x1;

std::uint16_t view_key_of(const BodyRecord& body) noexcept { return static_cast<std::uint16_t>(body.serial_word); }

// Insertion sort for short lists, a stable merge sort for long ones: both keep equal keys in
// list order, so the order is the same either way.
template <typename T, typename Before>
void view_stable_sort(std::vector<T>& items, Before before) {
  if (items.size() > kViewInsertionSortLimit) {
    std::stable_sort(items.begin(), items.end(), before);
    return;
  }
  for (std::size_t i = 1; i < items.size(); ++i) {
    for (std::size_t j = i; j > 0 && before(items[j], items[j - 1]); --j) std::swap(items[j], items[j - 1]);
  }
}

// The model state of a flight record: the values the tick found before any command ran.
void view_refresh_model(FlyingObjectView& view, const FlightSnapshot& snapshot) noexcept {
  BodyRecord& model = view.model;
  model.model_state = static_cast<std::uint8_t>(snapshot.block.state);
  model.sequence_index = snapshot.block.sequence;
  model.frame = snapshot.block.bytes[0];
  model.view = snapshot.block.bytes[1];
  model.mode = snapshot.block.bytes[2];
  model.object_flags = snapshot.block.word;
  model.sequence_flags = snapshot.block.last;
}

}  // namespace

void sort_views_by_key(std::vector<FlyingObjectView>& views) {
  view_stable_sort(views, [](const FlyingObjectView& a, const FlyingObjectView& b) { return a.key < b.key; });
}

std::optional<std::int32_t> world_ground_height_at(const SimWorld& world, std::int32_t x, std::int32_t y) noexcept {
  const TerrainMeshRecord* mesh = world.front.terrain_mesh_a ? world.front.terrain_mesh_a.get()
                                                              : world.front.terrain_mesh_b.get();
  if (mesh == nullptr) return std::nullopt;
  const auto width = static_cast<std::uint64_t>(std::max(mesh->columns, 0));
  const auto height = static_cast<std::uint64_t>(std::max(mesh->rows, 0));
  return interpolate_mesh_height(width, height, x, y, HeightKind::Ground, mesh->columns, mesh->cells);
}

std::optional<std::array<std::int32_t, 3>> unit_key_point(const SimWorld& world, std::uint32_t unit_id) {
  const MonsterExtras* extras = world.monster_extras.find(unit_id);
  if (extras == nullptr) return std::nullopt;
  const auto index = find_monster_by_id(world.engine, static_cast<std::uint16_t>(unit_id));
  if (!index) return std::nullopt;
  const BodyRecord& body = world.engine.monsters[*index].body;
  const std::span<const SequenceEntry> table = sequence_table_entry(world.engine, body.collection_id);
  if (body.sequence_index == kNoSequenceIndex || table.empty()) return std::nullopt;
  const SequenceEntry& entry = body.sequence_index < table.size() ? table[body.sequence_index] : table[0];
  const std::int32_t f = (extras->monster_values_set & kViewScalePresent) != 0 ? std::int32_t{extras->scale} : 256;
  return std::array<std::int32_t, 3>{math::asr_i32(math::wrap_mul_i32(entry.key_values[0], f), 8),
                                     math::asr_i32(math::wrap_mul_i32(entry.key_values[1], f), 8),
                                     math::trunc_div_i32(math::wrap_mul_i32(entry.key_values[2], f), 256)};
}

std::optional<WorldPoint> object_point_by_key(const SimWorld& world, std::uint32_t object_id, std::uint16_t key) {
  for (const ProjectileRecord& p : world.front.projectile_list.records) {
    if (p.state != kProjectileInactive && p.body.model_handle == object_id && view_key_of(p.body) == key) {
      return WorldPoint{p.x, p.y, p.z};
    }
  }
  const EngineWorld& engine = world.engine;
  for (const MapItem& item : engine.map_items) {
    if (item.body.model_handle == object_id && view_key_of(item.body) == key) {
      return WorldPoint{item.x, item.y, item.body.height};
    }
  }
  for (std::size_t i = 0; i < engine.monsters.size(); ++i) {
    const Monster& m = engine.monsters[i];
    if (m.body.model_handle != object_id || view_key_of(m.body) != key) continue;
    if (i < engine.monster_motion_records.size() && engine.monster_motion_records[i]) {
      const MovementModel& model = *engine.monster_motion_records[i];
      return WorldPoint{model.x, model.y, m.body.height};
    }
    if (m.id == 0) return std::nullopt;
    const std::optional<PathPoint> at = unit_view_point(world, m.id);
    if (!at) return std::nullopt;
    return WorldPoint{at->x, at->y, m.body.height};
  }
  return std::nullopt;
}

std::optional<std::span<const std::uint8_t>> projectile_definition_tag(const EngineWorld& engine,
                                                                      common::TagId definition) {
  const auto* found = engine.tag_tables.projectiles.find(definition);
  if (found == nullptr || *found == nullptr) return std::nullopt;
  return std::span<const std::uint8_t>((*found)->kept);
}

std::vector<FlyingObjectView> fade_views(const SimWorld& world) {
  const RenderTransform transform = render_transform(world);
  std::vector<FlyingObjectView> out;
  for (const GroupRecord& record : world.engine.group_records.records) {
    if (record.link != -1) continue;
    FlyingObjectView view = flight_view_record(
        transform, kViewFadeRecord, record.body, WorldPoint{record.x, record.y, record.body.height}, {},
        static_cast<std::uint16_t>(record.value), 0, record.body.object_flags);
    view.key = record.id;
    out.push_back(view);
  }
  sort_views_by_key(out);
  return out;
}

std::vector<FlyingObjectView> fade_record_views(const SimWorld& world) {
  std::vector<FlyingObjectView> out = fade_views(world);
  for (FlyingObjectView& view : out) {
    if (const FlightSnapshot* snapshot = world.engine.flight_records.find(view.model.model_handle)) {
      view_refresh_model(view, *snapshot);
    }
  }
  return out;
}

std::vector<FlyingObjectView> flying_views(const SimWorld& world) {
  const RenderTransform transform = render_transform(world);
  const std::vector<ProjectileRecord>& records = world.front.projectile_list.records;
  const std::vector<MapItem>& items = world.engine.map_items;
  std::vector<FlyingObjectView> out;
  out.reserve(records.size() + items.size());
  for (const ProjectileRecord& record : records) out.push_back(flying_record_view(transform, record));
  sort_views_by_key(out);
  for (const MapItem& item : items) {
    // An item at rest has no facing of its own.
    FlyingObjectView view = flight_view_record(transform, kViewItem, item.body,
                                               WorldPoint{item.x, item.y, item.body.height}, {}, 0, 0, item.flags);
    view.definition = item.tag_id.be();
    out.push_back(view);
  }
  return out;
}

std::vector<FlyingObjectView> flying_record_views(const SimWorld& world) {
  const RenderTransform transform = render_transform(world);
  std::vector<FlyingObjectView> out = flying_views(world);
  for (FlyingObjectView& view : out) {
    const FlightSnapshot* snapshot = world.engine.flight_records.find(view.model.model_handle);
    if (snapshot == nullptr) continue;
    const FlyingObjectView rebuilt = flight_view_record(transform, view.kind, view.model,
                                                        WorldPoint{snapshot->x, snapshot->y, snapshot->z},
                                                        view.velocity, view.facing, view.second_word, view.flag_word);
    view.point = rebuilt.point;
    view.view = rebuilt.view;
    view.heading = rebuilt.heading;
    view.pitch = rebuilt.pitch;
    view_refresh_model(view, *snapshot);
  }
  return out;
}

std::vector<CollisionShape> scenery_shapes(const EngineWorld& engine, std::span<const tag::MeshMarker> placements,
                                           std::size_t count) {
  struct Ordered {
    std::uint64_t shape_word;
    CollisionShape shape;
  };
  std::vector<Ordered> ordered;
  if (engine.sequence_tables.empty()) return {};
  for (const SceneryObject& object : engine.objects) {
    const BodyRecord& body = object.body;
    if (object.excluded != 0 || body.removed_marker != 0) continue;
    if (body.sequence_index == kNoSequenceIndex || (body.object_flags & kViewSceneryShapeFlag) == 0) continue;
    const std::span<const SequenceEntry> table = sequence_table_entry(engine, body.collection_id);
    if (table.empty()) continue;
    if (object.placement_index >= count || object.placement_index >= placements.size()) continue;
    const tag::MeshMarker& placement = placements[object.placement_index];
    const SequenceEntry& entry = body.sequence_index < table.size() ? table[body.sequence_index] : table[0];
    CollisionShape shape;
    shape.kind = kCollisionShapeKind;
    shape.word = 0;
    shape.key = body.model_handle;
    shape.x = placement.x;
    shape.y = placement.y;
    shape.z = placement.height;
    for (std::size_t k = 0; k < 3; ++k) {
      shape.extents[k] = static_cast<std::int16_t>(math::asr_i32(math::wrap_mul_i32(entry.key_values[k], body.scale), 8));
    }
    shape.flag = (body.object_flags & kViewShapeFlagBit) != 0 ? 1 : 0;
    shape.cls = kViewSceneryShapeClass;
    ordered.push_back(Ordered{object.serial, shape});
  }
  view_stable_sort(ordered, [](const Ordered& a, const Ordered& b) { return a.shape_word > b.shape_word; });
  std::vector<CollisionShape> out;
  out.reserve(ordered.size());
  for (const Ordered& o : ordered) out.push_back(o.shape);
  return out;
}

}  // namespace tamarack::sim
