#include "tamarack/sim/model_tag.hpp"

#include <fmt/format.h>

#include "tamarack/common/bytes.hpp"
#include "tamarack/sim/sim_tag_source.hpp"

namespace tamarack::sim {
namespace {

std::string too_short(std::uint64_t offset) { return fmt::format("tag too short at {:#x}", offset); }

template <typename T>
std::expected<T, std::string> field_at(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  if (const auto value = common::read_be<T>(bytes, offset)) return *value;
  return std::unexpected(too_short(offset));
}

// A count whose high bit is set counts as none.
std::uint16_t clamp_count(std::uint16_t count) { return (count & 0x8000U) != 0 ? 0 : count; }

}  // namespace

std::expected<std::uint16_t, std::string> tag_u16_at(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  return field_at<std::uint16_t>(bytes, offset);
}

std::expected<std::uint32_t, std::string> tag_u32_at(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  return field_at<std::uint32_t>(bytes, offset);
}

std::expected<std::array<std::int16_t, 3>, std::string> tag_i16x3_at(std::span<const std::uint8_t> bytes,
                                                                      std::uint64_t offset) {
  std::array<std::int16_t, 3> out{};
  for (std::uint64_t k = 0; k < out.size(); ++k) {
    const auto value = field_at<std::int16_t>(bytes, offset + 2 * k);
    if (!value) return std::unexpected(value.error());
    out[k] = *value;
  }
  return out;
}

std::expected<ModelShape, std::string> read_model_shape(std::span<const std::uint8_t> mode_bytes,
                                                        std::span<const std::uint8_t> geom_bytes) {
  ModelShape shape;
  const auto count_a = tag_u16_at(mode_bytes, 14);
  if (!count_a) return std::unexpected(count_a.error());
  const auto base = tag_u32_at(mode_bytes, 52);
  if (!base) return std::unexpected(base.error());
  const auto off_a = tag_u32_at(mode_bytes, 40);
  if (!off_a) return std::unexpected(off_a.error());

  const std::uint16_t anchors = clamp_count(*count_a);
  shape.anchors.reserve(anchors);
  for (std::uint64_t i = 0; i < anchors; ++i) {
    const std::uint64_t at = std::uint64_t{*base} + *off_a + 8 * i;
    const auto column = tag_u16_at(mode_bytes, at);
    if (!column) return std::unexpected(column.error());
    const auto row = tag_u16_at(mode_bytes, at + 2);
    if (!row) return std::unexpected(row.error());
    const auto flags = field_at<std::int16_t>(mode_bytes, at + 4);
    if (!flags) return std::unexpected(flags.error());
    shape.anchors.push_back(ModelAnchor{*column, *row, *flags});
  }

  const auto count_b = tag_u16_at(mode_bytes, 10);
  if (!count_b) return std::unexpected(count_b.error());
  const auto off_b = tag_u32_at(mode_bytes, 16);
  if (!off_b) return std::unexpected(off_b.error());
  const auto geo = tag_u32_at(geom_bytes, 40);
  if (!geo) return std::unexpected(geo.error());

  const std::uint16_t vertices = clamp_count(*count_b);
  for (std::uint64_t j = 0; j < vertices; ++j) {
    const std::uint64_t last = std::uint64_t{*base} + *off_b + 4 * j + 3;
    if (last >= mode_bytes.size()) return std::unexpected(fmt::format("mode vertex word {} past the tag", j));
    if ((mode_bytes[last] & 0x1U) == 0) continue;
    const auto point = tag_i16x3_at(geom_bytes, std::uint64_t{*geo} + 6 * j + 128);
    if (!point) return std::unexpected(point.error());
    shape.marked_points.push_back(*point);
  }

  for (const auto& [offset, target] : {std::pair{16U, &shape.point_a}, std::pair{88U, &shape.point_b},
                                       std::pair{94U, &shape.point_c}}) {
    const auto point = tag_i16x3_at(geom_bytes, offset);
    if (!point) return std::unexpected(point.error());
    *target = *point;
  }
  const auto word = tag_u16_at(mode_bytes, 12);
  if (!word) return std::unexpected(word.error());
  shape.model_word = *word;
  return shape;
}

std::vector<VertexPair> geometry_vertex_pairs(const tag::Geometry& geometry) {
  std::vector<VertexPair> pairs;
  pairs.reserve(geometry.polygons.size());
  for (const auto& element : geometry.polygons) pairs.push_back({element.value_24, element.value_26});
  return pairs;
}

namespace {

constexpr std::uint32_t kSiteAnimation = 242;
constexpr std::uint32_t kSiteModel = 252;

EngineError model_error(std::string reason) { return EngineError{std::move(reason), kSiteModel}; }

EngineResult<AnimationFrameModel> load_frame(std::span<const std::uint8_t> animation_bytes, std::size_t index,
                                             common::TagId model_id, const SimTagSource& tags) {
  AnimationFrameModel frame;
  frame.model_id = model_id;
  frame.variant = common::be_or_zero<std::uint16_t>(animation_bytes, 18 + 16 * std::uint64_t{index});
  const auto mode = tags.fetch(kClassModel, model_id);
  if (!mode) return frame;  // stays a frame without a model

  const auto id = tag_u32_at(*mode, 4);
  if (!id) return std::unexpected(model_error(fmt::format("mode {}: {}", common::fourcc_display(model_id), id.error())));
  const auto geometry_id = common::TagId::from_be(*id);
  const auto geom = tags.fetch(kClassGeometry, geometry_id);
  if (!geom) return std::unexpected(model_error(fmt::format("geom {} missing", common::fourcc_display(geometry_id))));
  auto shape = read_model_shape(*mode, *geom);
  if (!shape) {
    return std::unexpected(model_error(fmt::format("mode {}: {}", common::fourcc_display(model_id), shape.error())));
  }
  auto geometry = tag::geometry_decode(*geom);
  if (!geometry) {
    return std::unexpected(
        model_error(fmt::format("geom {}: {}", common::fourcc_display(geometry_id), geometry.error().message())));
  }

  auto pairs = geometry_vertex_pairs(*geometry);
  frame.hit_shape = std::make_shared<const tag::ModelHitMesh>(tag::model_hit_mesh(*geometry));
  frame.geometry = std::make_shared<const tag::Geometry>(std::move(*geometry));
  frame.shape = std::make_shared<const ModelShape>(std::move(*shape));
  frame.vertex_pairs = std::make_shared<const std::vector<VertexPair>>(std::move(pairs));
  frame.state = kFrameLoaded;
  frame.geometry_id = geometry_id;
  return frame;
}

}  // namespace

EngineResult<ModelAnimation> load_model_animation(std::span<const std::uint8_t> animation_bytes,
                                                  const SimTagSource& tags) {
  auto decoded = tag::model_animation_read(animation_bytes);
  if (!decoded) {
    return std::unexpected(EngineError{fmt::format("anim: {}", decoded.error().message()), kSiteAnimation});
  }
  ModelAnimation out;
  out.frames.reserve(decoded->frames.size());
  for (std::size_t i = 0; i < decoded->frames.size(); ++i) {
    auto frame = load_frame(animation_bytes, i, decoded->frames[i].model, tags);
    if (!frame) return std::unexpected(std::move(frame.error()));
    out.frames.push_back(std::move(*frame));
  }
  out.animation = std::move(*decoded);
  return out;
}

}  // namespace tamarack::sim
