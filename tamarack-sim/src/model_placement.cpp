#include "tamarack/sim/model_placement.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/engine_services.hpp"
#include "tamarack/sim/model_ground.hpp"
#include "tamarack/sim/models.hpp"
#include "tamarack/sim/monster_upkeep.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/unit_placement.hpp"
#include "tamarack/tag/geometry.hpp"
#include "tamarack/tag/mesh.hpp"
#include "tamarack/tag/model_hit.hpp"

namespace tamarack::sim {

namespace {

using common::TagId;
using common::fourcc_display;

constexpr TagId kClassAnimation("anim");

thread_local std::optional<std::vector<ModelTraceEntry>> model_trace;

void model_trace_push(ModelTraceEntry entry) {
  if (model_trace) model_trace->push_back(std::move(entry));
}

EngineError placement_error(std::string reason) { return EngineError{std::move(reason), kModelSite}; }

const SimTagSource& placement_source(const MapLoadContext& context) {
  if (context.tag_source == nullptr || context.mesh == nullptr) {
    common::broken_invariant("model placement without a mesh or tag source");
  }
  return *context.tag_source;
}

// The placed object's orientation words (pitch, yaw or facing, third).
std::uint16_t orientation_word(const tag::MeshMarker& marker, std::size_t k) {
  return common::be_or_zero<std::uint16_t>(marker.extra, 22 + 2 * k);
}

WorldPoint marker_position(const tag::MeshMarker& marker) { return WorldPoint{marker.x, marker.y, marker.height}; }

void refresh_cells(EngineWorld& engine, const std::vector<GridCell>& cells) {
  for (const GridCell& cell : cells) refresh_monster_passability(engine, cell.column, cell.row);
}

ModelInstance& instance_at(EngineWorld& engine, std::uint64_t i) {
  if (i >= engine.model_animations.instances.size()) common::broken_invariant("model instance outside the list");
  return engine.model_animations.instances[i];
}

const AnimationFrameModel* frame_of(const ModelInstance& instance, std::uint64_t frame) {
  if (!instance.animation || frame >= instance.animation->frames.size()) return nullptr;
  return &instance.animation->frames[frame];
}

struct PlacedModelTags {
  TagId geom_id;
  TagBytes geom;
  std::shared_ptr<const ModelShape> shape;
};

// A placed model's geometry and shape; `label` names the placement in the errors. A model tag
// too short to name its geometry fails as the other model errors do.
EngineResult<PlacedModelTags> read_placed_model(const SimTagSource& source, const TagBytes& mode, const std::string& label) {
  const auto geom_word = tag_u32_at(mode, 4);
  if (!geom_word) return std::unexpected(placement_error(fmt::format("{}: {}", label, geom_word.error())));
  const TagId geom_id = TagId::from_be(*geom_word);
  auto geom = source.fetch(kClassGeometry, geom_id);
  if (!geom) return std::unexpected(placement_error(fmt::format("geom {} missing", fourcc_display(geom_id))));
  auto shape = read_model_shape(mode, *geom);
  if (!shape) return std::unexpected(placement_error(fmt::format("{}: {}", label, shape.error())));
  return PlacedModelTags{geom_id, std::move(*geom), std::make_shared<const ModelShape>(std::move(*shape))};
}

}  // namespace

ModelRecord new_geometry_instance(std::shared_ptr<const ModelShape> shape,
                                  std::shared_ptr<const tag::ModelHitMesh> hit_shape, std::uint16_t model_key,
                                  const ModelPlacement& placement) {
  ModelRecord record;
  const WorldPoint& p = placement.position;
  if (hit_shape) {
    const tag::ModelHitBox box = tag::model_hit_oriented_box({p.x, p.y, p.z}, placement.pitch, placement.yaw, *hit_shape);
    record.corner_a = WorldPoint{box.corner_a[0], box.corner_a[1], box.corner_a[2]};
    record.corner_b = WorldPoint{box.corner_b[0], box.corner_b[1], box.corner_b[2]};
    record.orientation = box.basis;
    record.inverse_orientation = box.basis_t;
  }
  record.position = p;
  record.shape = std::move(shape);
  record.hit_shape = std::move(hit_shape);
  record.model_key = model_key;
  record.state_current = placement.state_word;
  record.state_target = placement.state_word;
  record.scale_word = 512;
  record.turn_words = {placement.pitch, placement.yaw};
  record.instance_index = placement.instance_index;
  record.geometry_key = placement.geometry_key;
  record.multi_frame = placement.multi_frame;
  return record;
}

EngineResult<void> add_model_record(EngineWorld& engine, std::span<const std::uint8_t> geom_bytes, TagId geom_id,
                                    std::shared_ptr<const ModelShape> shape, const ModelPlacement& placement) {
  auto geometry = tag::geometry_decode(geom_bytes);
  if (!geometry) return std::unexpected(placement_error(fmt::format("geom {}: {}", fourcc_display(geom_id), geometry.error().message())));
  auto hit_shape = std::make_shared<const tag::ModelHitMesh>(tag::model_hit_mesh(*geometry));
  const std::uint16_t key = next_model_key(engine.model_key_counter);
  if (!engine.geometry_cache.contains(geom_id)) engine.geometry_cache.insert_or_assign(geom_id, geometry_vertex_pairs(*geometry));
  engine.model_records.push_back(new_geometry_instance(std::move(shape), std::move(hit_shape), key, placement));
  return {};
}

void remove_model_record(EngineWorld& engine, std::uint16_t model_id) {
  if (model_id < engine.model_records.size()) {
    ModelRecord& record = engine.model_records[model_id];
    Terrain& terrain = engine.terrain.mut();
    if (record.shape) {
      std::vector<GridCell> changed;
      for (const ModelAnchor& entry : record.shape->anchors) {
        if (auto cell = restore_model_cell(terrain, record.position, record.orientation, *record.shape, entry)) {
          changed.push_back(*cell);
        }
      }
      refresh_cells(engine, changed);
    }
    Terrain& ground = engine.terrain.mut();
    if (ground.width > 0 && ground.height > 0 &&
        ground.model_owners.size() >= static_cast<std::size_t>(ground.width) * static_cast<std::size_t>(ground.height)) {
      const auto span_of = [](std::int32_t a, std::int32_t b, std::int32_t size) {
        const std::int32_t lo = std::clamp(std::min(a, b) >> 9, 0, size - 1);
        const std::int32_t hi = std::clamp((std::max(a, b) - 1) >> 9, 0, size - 1);
        return std::pair{lo, hi};
      };
      const auto [c0, c1] = span_of(record.corner_a.x, record.corner_b.x, ground.width);
      const auto [r0, r1] = span_of(record.corner_a.y, record.corner_b.y, ground.height);
      for (std::int32_t row = r0; row <= r1; ++row) {
        for (std::int32_t column = c0; column <= c1; ++column) {
          ground.model_owners[static_cast<std::size_t>(row) * static_cast<std::size_t>(ground.width) +
                              static_cast<std::size_t>(column)] = -1;
        }
      }
    }
    engine.terrain_changed = 1;
    record.model_key = 0;
  }
  if (engine.gameplay_version > 1715) {
    for (ModelInstance& instance : engine.model_animations.instances) {
      if (instance.model_id == model_id) instance.model_id = kNoModel;
    }
  }
  release_model_id(engine.model_animations, static_cast<std::int16_t>(model_id));
}

void undo_model_record(EngineWorld& engine, std::uint16_t model_id, std::uint64_t& model_counter) {
  remove_model_record(engine, model_id);
  std::erase(engine.model_animations.free_model_ids, static_cast<std::int16_t>(model_id));
  if (model_id < engine.model_records.size()) engine.model_records.resize(model_id);
  model_counter = model_id;
}

EngineResult<void> place_model_marker(MapLoadContext& context, EngineWorld& engine, const tag::MeshMarker& marker,
                                      std::uint64_t& model_counter) {
  const SimTagSource& source = placement_source(context);
  const tag::MarkerPaletteEntry* entry = palette_entry_of_kind(*context.mesh, marker);
  if (entry == nullptr) return {};
  const TagId mode_id = entry->tag_id;
  const auto mode = source.fetch(kClassModel, mode_id);
  if (!mode) return {};
  auto tags = read_placed_model(source, *mode, fmt::format("mode {}", fourcc_display(mode_id)));
  if (!tags) return std::unexpected(std::move(tags.error()));
  const TagId geom_id = tags->geom_id;
  const TagBytes* geom = &tags->geom;
  const std::shared_ptr<const ModelShape>& shared = tags->shape;

  const auto model_id = static_cast<std::uint16_t>(model_counter);
  model_counter += 1;
  ModelPlacement placement;
  placement.position = marker_position(marker);
  placement.pitch = orientation_word(marker, 0);
  placement.yaw = orientation_word(marker, 1);
  placement.state_word = orientation_word(marker, 2);
  if (auto added = add_model_record(engine, *geom, geom_id, shared, placement); !added) return added;

  const ModelFootprint footprint = model_footprint(engine.terrain.mut(), static_cast<std::int16_t>(model_id),
                                                   placement.position, placement.pitch, placement.yaw, *shared,
                                                   context.settings.gameplay_version);
  refresh_cells(engine, footprint.cells);
  if (!footprint.overlap) {
    stamp_model_heights(engine.terrain.mut(), placement.position, placement.pitch, placement.yaw, *shared);
    link_model_to_marker(engine, model_id, static_cast<std::int16_t>(marker.identifier));
  }
  return {};
}

EngineResult<void> place_animation_marker(MapLoadContext& context, EngineWorld& engine, std::uint64_t placement_index,
                                          const tag::MeshMarker& marker, std::uint64_t& model_counter, EngineRng rng) {
  const SimTagSource& source = placement_source(context);
  const tag::MarkerPaletteEntry* entry = palette_entry_of_kind(*context.mesh, marker);
  if (entry == nullptr) return {};
  const TagId anim_id = entry->tag_id;
  const auto anim = source.fetch(kClassAnimation, anim_id);
  if (!anim) return {};
  auto loaded = load_model_animation(*anim, source);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  auto animation = std::make_shared<const ModelAnimation>(std::move(*loaded));

  std::uint64_t start = 0;
  std::int32_t count = 0;
  std::uint8_t random_start = 0;
  if (anim->size() >= 6) {
    count = common::be_or_zero<std::int16_t>(*anim, 4);
    random_start = (*anim)[3] & kAnimationRandomStart;
    if (count > 0 && random_start != 0) {
      start = (std::uint64_t{engine_random(rng, kAnimationStartSite)} * static_cast<std::uint64_t>(count)) >> 16;
    }
  }
  if (anim->size() < 16 * start + 16) {
    return std::unexpected(
        EngineError{fmt::format("anim {}: frame {} outside the tag", fourcc_display(anim_id), start), kAnimationFrameSite});
  }
  const TagId mode_id = TagId::from_bytes(anim->data() + 16 * start + 12);
  const WorldPoint position = marker_position(marker);
  const auto facing = static_cast<std::int16_t>(orientation_word(marker, 1));

  std::uint16_t model_id = kNoModel;
  if (const auto mode = source.fetch(kClassModel, mode_id)) {
    auto tags = read_placed_model(source, *mode, fmt::format("anim {}", fourcc_display(anim_id)));
    if (!tags) return std::unexpected(std::move(tags.error()));
    const TagId geom_id = tags->geom_id;
    const TagBytes* geom = &tags->geom;
    const std::shared_ptr<const ModelShape>& shared = tags->shape;

    model_id = static_cast<std::uint16_t>(model_counter);
    model_counter += 1;
    ModelPlacement placement;
    placement.position = position;
    placement.yaw = static_cast<std::uint16_t>(facing);
    placement.state_word = start < animation->frames.size() ? animation->frames[start].variant : 0;
    placement.instance_index = static_cast<std::int16_t>(engine.model_animations.instances.size());
    placement.geometry_key = geom_id;
    placement.multi_frame = count > 1 ? 1 : 0;
    if (auto added = add_model_record(engine, *geom, geom_id, shared, placement); !added) return added;
    const ModelFootprint footprint = model_footprint(engine.terrain.mut(), static_cast<std::int16_t>(model_id), position,
                                                     0, placement.yaw, *shared, context.settings.gameplay_version);
    refresh_cells(engine, footprint.cells);
    if (footprint.overlap) {
      undo_model_record(engine, model_id, model_counter);
      model_id = kNoModel;
    } else {
      stamp_model_heights(engine.terrain.mut(), position, 0, placement.yaw, *shared);
    }
  }

  add_model_instance(engine.model_animations, placement_index, static_cast<std::int16_t>(marker.identifier), animation,
                     start, position, facing, model_id);
  const std::uint64_t added = engine.model_animations.instances.size() - 1;
  if (random_start == 0 && engine.model_animations.instances[added].playing != 0) {
    fire_model_event(engine.model_animations, added, 0);
  }
  return {};
}

EngineResult<void> step_model_animation(EngineWorld& engine, std::uint64_t i) {
  model_trace_push({0, static_cast<std::int64_t>(i)});
  ModelInstance& instance = instance_at(engine, i);
  const std::uint64_t frames = instance.animation ? instance.animation->frames.size() : 0;
  const std::uint64_t old = instance.frame;
  const ModelFrameStep step = next_model_frame(instance, frames);
  instance.frame = step.frame;
  instance.forward = step.forward;
  instance.playing = step.playing;
  instance.tick_counter = 0;
  if (auto changed = change_model_frame(engine, i, old); !changed) return changed;
  if (step.end_event) fire_model_event(engine.model_animations, i, *step.end_event);
  return {};
}

EngineResult<void> set_model_frame(EngineWorld& engine, std::uint64_t i, std::uint64_t frame) {
  ModelInstance& instance = instance_at(engine, i);
  const std::uint64_t old = instance.frame;
  instance.frame = frame;
  instance.tick_counter = 0;
  return change_model_frame(engine, i, old);
}

EngineResult<void> change_model_frame(EngineWorld& engine, std::uint64_t i, std::uint64_t old_frame) {
  const ModelInstance snapshot = instance_at(engine, i);
  const std::uint64_t new_frame = snapshot.frame;
  model_trace_push({1, snapshot.playing, snapshot.forward + 2 * snapshot.ping_pong + 4 * snapshot.looping, snapshot.model_id,
         static_cast<std::int64_t>(i), static_cast<std::int64_t>(old_frame), static_cast<std::int64_t>(new_frame)});
  if (old_frame == new_frame) return {};
  const AnimationFrameModel* before = frame_of(snapshot, old_frame);
  const AnimationFrameModel* after = frame_of(snapshot, new_frame);
  if (before != nullptr && after != nullptr && before->model_id == after->model_id && before->variant != after->variant) {
    return {};
  }
  if (snapshot.model_id != kNoModel) {
    model_trace_push({2, snapshot.model_id});
    remove_model_record(engine, snapshot.model_id);
  }

  std::uint16_t model_id = kNoModel;
  if (after != nullptr && after->state != kFrameModelMissing && after->shape) {
    model_id = take_model_id(engine.model_animations, engine.model_records.size());
    const std::uint16_t key = next_model_key(engine.model_key_counter);
    ModelPlacement placement;
    placement.position = WorldPoint{snapshot.x, snapshot.y, snapshot.z};
    placement.yaw = static_cast<std::uint16_t>(snapshot.facing);
    placement.state_word = after->variant;
    placement.instance_index = static_cast<std::int16_t>(i);
    placement.geometry_key = after->geometry_id;
    placement.multi_frame = 1;
    ModelRecord record = new_geometry_instance(after->shape, after->hit_shape, key, placement);
    if (after->geometry_id && !engine.geometry_cache.contains(*after->geometry_id) && after->vertex_pairs) {
      engine.geometry_cache.insert_or_assign(*after->geometry_id, *after->vertex_pairs);
    }
    if (model_id < engine.model_records.size()) {
      engine.model_records[model_id] = std::move(record);
    } else {
      engine.model_records.push_back(std::move(record));
    }
    const ModelFootprint footprint = model_footprint(engine.terrain.mut(), static_cast<std::int16_t>(model_id),
                                                     placement.position, 0, placement.yaw, *after->shape,
                                                     engine.gameplay_version);
    engine.terrain_changed = 1;
    refresh_cells(engine, footprint.cells);
    if (footprint.overlap) {
      remove_model_record(engine, model_id);
      model_id = kNoModel;
    } else {
      stamp_model_heights(engine.terrain.mut(), placement.position, 0, placement.yaw, *after->shape);
    }
  }
  model_trace_push({3, model_id});
  instance_at(engine, i).model_id = model_id;
  return {};
}

EngineResult<void> step_held_model_animation(ModelAnimations& animations, std::size_t i, EngineWorld& engine) {
  std::swap(engine.model_animations, animations);
  auto stepped = step_model_animation(engine, i);
  std::swap(engine.model_animations, animations);
  return stepped;
}

EngineResult<void> step_model_animations(EngineWorld& engine, HeldModelAnimationStep step) {
  ModelAnimations list = std::move(engine.model_animations);
  engine.model_animations = ModelAnimations{};
  EngineResult<void> stepped;
  for (std::size_t i = 0; i < list.instances.size() && stepped; ++i) {
    ModelInstance& instance = list.instances[i];
    if (instance.playing == 0) continue;
    instance.tick_counter = static_cast<std::uint16_t>(instance.tick_counter + 1);
    const std::uint16_t period = instance.animation ? instance.animation->animation.ticks_per_frame : 0;
    if (instance.tick_counter <= period) continue;
    instance.tick_counter = 0;
    if (instance.animation && instance.animation->frames.size() >= 2) stepped = step(list, i, engine);
  }
  engine.model_animations = std::move(list);
  return stepped;
}

EngineResult<std::optional<SegmentModelHit>> segment_model_hit(const Terrain& grid, std::span<const ModelRecord> records,
                                                               const tag::Point32& from, const tag::Point32& to,
                                                               std::int32_t flag) {
  return segment_model_hit(ModelOwnerGrid{grid.width, grid.height, grid.model_owners}, records, from, to, flag);
}

EngineResult<std::optional<SegmentModelHit>> segment_model_hit(const ModelOwnerGrid& grid,
                                                               std::span<const ModelRecord> records,
                                                               const tag::Point32& from, const tag::Point32& to,
                                                               std::int32_t flag) {
  const auto span_of = [](std::int32_t a, std::int32_t b, std::int32_t size) {
    const std::int64_t lo = std::max<std::int64_t>(0, std::min(a, b) >> 9);
    const std::int64_t hi = std::min<std::int64_t>((std::int64_t{std::max(a, b)} + 511) >> 9, std::int64_t{size} - 1);
    return std::pair{lo, hi};
  };
  const auto [c0, c1] = span_of(from[0], to[0], grid.width);
  const auto [r0, r1] = span_of(from[1], to[1], grid.height);
  std::vector<std::int16_t> candidates;
  for (std::int64_t row = r0; row <= r1; ++row) {
    for (std::int64_t column = c0; column <= c1; ++column) {
      const auto index = static_cast<std::uint64_t>(column + row * grid.width);
      if (index >= grid.owners.size()) continue;
      const std::int16_t owner = grid.owners[index];
      if (owner != -1 && std::find(candidates.begin(), candidates.end(), owner) == candidates.end()) candidates.push_back(owner);
    }
  }
  // The engine's model-segment test picks the nearest candidate; its precise hit uses the flag.
  std::vector<ModelRecord> tested;
  tested.reserve(candidates.size());
  for (const std::int16_t candidate : candidates) {
    const auto id = static_cast<std::uint16_t>(candidate);
    if (id >= records.size()) {
      return std::unexpected(EngineError{fmt::format("no record of model {}", candidate), kNoModelRecordSite});
    }
    tested.push_back(records[id]);
  }
  const ModelSegmentHit nearest =
      nearest_model_hit(tested, WorldPoint{from[0], from[1], from[2]}, WorldPoint{to[0], to[1], to[2]});
  std::optional<SegmentModelHit> best;
  if (nearest.found) {
    const auto id = static_cast<std::uint16_t>(candidates[nearest.model]);
    const ModelRecord& record = records[id];
    if (auto hit = tag::model_hit_probe(model_record_box(record), *record.hit_shape, from, to, flag, 0)) {
      best = SegmentModelHit{id, *hit};
    }
  }
  // The model-query trace of the map-action code is written when that code arrives.
  return best;
}

void model_trace_enable() {
  if (!model_trace) model_trace.emplace();
}

void model_trace_disable() noexcept { model_trace.reset(); }

std::vector<ModelTraceEntry> model_trace_take() {
  if (!model_trace) return {};
  return std::exchange(*model_trace, {});
}

}  // namespace tamarack::sim
