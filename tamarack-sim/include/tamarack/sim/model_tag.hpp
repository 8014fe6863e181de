#pragma once
// Reading of scenery model tags: the checked big-endian field readers every model read goes
// through, and one 'mode' tag read together with its 'geom' tag into the shape the model code
// places on the ground.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/tag/geometry.hpp"
#include "tamarack/tag/model_animation.hpp"
#include "tamarack/tag/model_hit.hpp"

namespace tamarack::sim {

// Failures carry "tag too short at {:#x}" with the offset that did not fit; callers wrap the text
// into their own engine error.
std::expected<std::uint16_t, std::string> tag_u16_at(std::span<const std::uint8_t> bytes, std::uint64_t offset);
std::expected<std::uint32_t, std::string> tag_u32_at(std::span<const std::uint8_t> bytes, std::uint64_t offset);
// Three consecutive values; a failure names the first of the three that does not fit.
std::expected<std::array<std::int16_t, 3>, std::string> tag_i16x3_at(std::span<const std::uint8_t> bytes,
                                                                      std::uint64_t offset);

using ShapePoint = std::array<std::int16_t, 3>;

// One footprint cell of a model in model space: flags bit 0x1 solid, 0x4 type 15 instead of 14,
// 0x2 or 0x4 a covered cell.
struct ModelAnchor {
  std::uint16_t column = 0;
  std::uint16_t row = 0;
  std::int16_t flags = 0;

  friend bool operator==(const ModelAnchor&, const ModelAnchor&) = default;
};

struct ModelShape {
  std::vector<ModelAnchor> anchors;       // the footprint
  std::vector<ShapePoint> marked_points;  // points that set ground heights
  ShapePoint point_a{};                   // box corners
  ShapePoint point_b{};
  ShapePoint point_c{};                   // model-space offset
  std::uint16_t model_word = 0;

  friend bool operator==(const ModelShape&, const ModelShape&) = default;
};

// Errors: a field reader's text, or "mode vertex word {} past the tag" for a vertex word whose
// last byte lies past the model tag.
std::expected<ModelShape, std::string> read_model_shape(std::span<const std::uint8_t> mode_bytes,
                                                        std::span<const std::uint8_t> geom_bytes);

class SimTagSource;

using VertexPair = std::array<std::uint16_t, 2>;
// Per geometry element, its pair word split high half first.
std::vector<VertexPair> geometry_vertex_pairs(const tag::Geometry& geometry);

// Frame states.
inline constexpr std::uint8_t kFrameLoaded = 1;
inline constexpr std::uint8_t kFrameModelMissing = 2;

// One frame of a loaded model animation. A frame whose model tag is missing keeps only its state,
// model id and variant.
struct AnimationFrameModel {
  std::shared_ptr<const tag::Geometry> geometry;
  std::shared_ptr<const tag::ModelHitMesh> hit_shape;
  std::shared_ptr<const ModelShape> shape;
  // Per geometry element: its pair word split high half first.
  std::shared_ptr<const std::vector<VertexPair>> vertex_pairs;
  std::uint8_t state = kFrameModelMissing;
  common::TagId model_id;
  std::uint16_t variant = 0;  // the raw tag's u16 at 18 + 16 x frame
  std::optional<common::TagId> geometry_id;
};

struct ModelAnimation {
  tag::ModelAnimation animation;
  std::vector<AnimationFrameModel> frames;
};

// The animation with a model and geometry per frame, read through `tags`. Errors (site, text):
// 242 "anim: {}" (the decoder's message); 252 "geom {} missing", "mode {}: {}" (a shape
// failure, or a model tag too short to name its geometry) and "geom {}: {}" (a geometry decode
// failure).
EngineResult<ModelAnimation> load_model_animation(std::span<const std::uint8_t> animation_bytes,
                                                  const SimTagSource& tags);

}  // namespace tamarack::sim
