#pragma once
// Placed models and their animations at map load and during play: a model's record built from
// its geometry, the static and animated placements of the mesh, frame steps and frame changes
// that swap an animated model's geometry, and the removal that gives its ground back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/model_tag.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/model_hit.hpp"

namespace tamarack::tag {
struct MeshMarker;
}  // namespace tamarack::tag

namespace tamarack::sim {

inline constexpr std::uint32_t kModelSite = 252;
inline constexpr std::uint32_t kAnimationFrameSite = 244;
inline constexpr std::uint32_t kAnimationStartSite = 243;

// Where and how a model record stands.
struct ModelPlacement {
  WorldPoint position;
  std::uint16_t pitch = 0;
  std::uint16_t yaw = 0;
  std::uint16_t state_word = 0;  // both state words
  std::int16_t instance_index = -1;
  std::optional<common::TagId> geometry_key;
  std::uint8_t multi_frame = 0;
};

// The record of a model: its box, position and orientations from the hit shape, the shape, the
// key, the placement's words and the constant scale 512.
ModelRecord new_geometry_instance(std::shared_ptr<const ModelShape> shape,
                                  std::shared_ptr<const tag::ModelHitMesh> hit_shape, std::uint16_t model_key,
                                  const ModelPlacement& placement);

// Decodes the geometry and appends a record for it (its index is the model id); the geometry's
// vertex pairs are cached by tag id. "geom {}: {}" (252).
EngineResult<void> add_model_record(EngineWorld& engine, std::span<const std::uint8_t> geom_bytes,
                                    common::TagId geom_id, std::shared_ptr<const ModelShape> shape,
                                    const ModelPlacement& placement);

// Takes an overlapping model back: its ground is restored, its id is not kept free, the records
// from it on are dropped and the counter returns to its id.
void undo_model_record(EngineWorld& engine, std::uint16_t model_id, std::uint64_t& model_counter);

// Gives the ground under a model back and frees its id (its record stays, with key 0).
void remove_model_record(EngineWorld& engine, std::uint16_t model_id);

// The kind-6 placement: a static model. "geom {} missing", "mode {}: {}" (252).
EngineResult<void> place_model_marker(MapLoadContext& context, EngineWorld& engine, const tag::MeshMarker& marker,
                                      std::uint64_t& model_counter);

// The kind-11 placement: an animated model with its instance. "geom {} missing", "anim {}: {}"
// (252), "anim {}: frame {} outside the tag" (244), and the animation reader's errors.
EngineResult<void> place_animation_marker(MapLoadContext& context, EngineWorld& engine, std::uint64_t placement_index,
                                          const tag::MeshMarker& marker, std::uint64_t& model_counter, EngineRng rng);

// One frame step of instance `i` (an index inside the instances), with its end event.
EngineResult<void> step_model_animation(EngineWorld& engine, std::uint64_t i);
// Jumps instance `i` to `frame`.
EngineResult<void> set_model_frame(EngineWorld& engine, std::uint64_t i, std::uint64_t frame);
// Swaps instance `i`'s geometry from `old_frame`'s to its current frame's.
EngineResult<void> change_model_frame(EngineWorld& engine, std::uint64_t i, std::uint64_t old_frame);

// One frame step of instance `i` of `animations`, which its caller holds apart from the engine.
using HeldModelAnimationStep = EngineResult<void> (*)(ModelAnimations& animations, std::size_t i,
                                                      EngineWorld& engine);
// `step_model_animation` for animations held apart: puts them back around the step.
EngineResult<void> step_held_model_animation(ModelAnimations& animations, std::size_t i, EngineWorld& engine);

// The tick's pass over the playing instances, with the animations held apart from the engine
// meanwhile: each steps a frame (through `step`) every ticks-per-frame + 1 ticks, never with
// fewer than two frames; the first error ends the pass.
EngineResult<void> step_model_animations(EngineWorld& engine, HeldModelAnimationStep step = step_held_model_animation);

inline constexpr std::uint32_t kNoModelRecordSite = 312;

struct SegmentModelHit {
  std::uint64_t model = 0;  // the model id
  tag::ModelHit hit;

  friend bool operator==(const SegmentModelHit&, const SegmentModelHit&) = default;
};

// The nearest placed model the segment meets, looked up through the model-owner grid over the
// segment's cell rectangle (clamped to the grid); `flag` is the probe's mode. "no record of model
// {}" (312) for a grid cell naming a model past the records.
EngineResult<std::optional<SegmentModelHit>> segment_model_hit(const Terrain& grid, std::span<const ModelRecord> records,
                                                               const tag::Point32& from, const tag::Point32& to,
                                                               std::int32_t flag);
// The same over any per-cell model index of that size (a terrain mesh's copy, say).
struct ModelOwnerGrid {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::span<const std::int16_t> owners;
};
EngineResult<std::optional<SegmentModelHit>> segment_model_hit(const ModelOwnerGrid& grid,
                                                               std::span<const ModelRecord> records,
                                                               const tag::Point32& from, const tag::Point32& to,
                                                               std::int32_t flag);

// The calling thread's model-animation trace (absent by default): (0, i) per step; (1, playing,
// modes, model id, i, old, new) per frame change; (2, id) per removal in it; (3, id) at its end.
using ModelTraceEntry = std::vector<std::int64_t>;
void model_trace_enable();
void model_trace_disable() noexcept;
std::vector<ModelTraceEntry> model_trace_take();

}  // namespace tamarack::sim
