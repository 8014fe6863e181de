#include "tamarack/sim/model_ground.hpp"

#include <algorithm>

#include "tamarack/math/wrapping.hpp"
#include "tamarack/tag/model_hit.hpp"

namespace tamarack::sim {

namespace {

std::int32_t clamp_to(std::int32_t v, std::int32_t size) noexcept { return std::clamp(v, 0, std::max(size - 1, 0)); }

std::size_t ground_cell(const Terrain& terrain, std::int32_t column, std::int32_t row) noexcept {
  return static_cast<std::size_t>(clamp_to(row, terrain.height)) * static_cast<std::size_t>(terrain.width) +
         static_cast<std::size_t>(clamp_to(column, terrain.width));
}

bool has_cells(const Terrain& terrain) noexcept {
  return terrain.width > 0 && terrain.height > 0 &&
         terrain.cell_words.size() >= static_cast<std::size_t>(terrain.width) * static_cast<std::size_t>(terrain.height);
}

std::array<std::int32_t, 3> anchor_point(const ModelAnchor& entry) noexcept {
  return {std::int32_t{entry.column} * 512 + 256, std::int32_t{entry.row} * 512 + 256, 0};
}

std::array<std::int32_t, 3> widen(const ShapePoint& p) noexcept { return {p[0], p[1], p[2]}; }

constexpr std::uint16_t kSolid = 0x1;
constexpr std::uint16_t kCovered = 0x2;
constexpr std::uint16_t kType15 = 0x4;

}  // namespace

ModelBasis model_orientation(std::uint16_t pitch, std::uint16_t yaw) { return tag::facing_basis(pitch, yaw); }

WorldPoint model_point_to_world(const WorldPoint& position, const ModelBasis& m, const ShapePoint& offset,
                                std::array<std::int32_t, 3> point) {
  // Model points travel as 16-bit lanes, as the hit-shape transforms take them.
  const tag::Point16 packed = {static_cast<std::int16_t>(static_cast<std::uint16_t>(point[0])),
                               static_cast<std::int16_t>(static_cast<std::uint16_t>(point[1])),
                               static_cast<std::int16_t>(static_cast<std::uint16_t>(point[2]))};
  const tag::Point32 world = tag::model_hit_local_to_world({position.x, position.y, position.z}, offset, packed, m);
  return WorldPoint{world[0], world[1], world[2]};
}

ModelFootprint model_footprint(Terrain& terrain, std::int16_t model_id, const WorldPoint& position,
                               std::uint16_t pitch, std::uint16_t yaw, const ModelShape& shape,
                               std::int32_t gameplay_version) {
  ModelFootprint out;
  if (!has_cells(terrain)) return out;
  const ModelBasis m = model_orientation(pitch, yaw);
  for (const ModelAnchor& entry : shape.anchors) {
    const auto flags = static_cast<std::uint16_t>(entry.flags);
    if ((flags & (kSolid | kCovered | kType15)) == 0) continue;
    const WorldPoint p = model_point_to_world(position, m, shape.point_c, anchor_point(entry));
    const std::int32_t column = math::asr_i32(p.x, 9);
    const std::int32_t row = math::asr_i32(p.y, 9);
    const std::uint16_t v = (flags & kType15) != 0 ? 0xFF : 0xEE;
    std::uint16_t& word = terrain.cell_words[ground_cell(terrain, column, row)];
    if ((flags & kSolid) != 0) {
      if (gameplay_version > 1830) {
        for (const auto& [dc, dr] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
          terrain.cell_words[ground_cell(terrain, column + dc, row + dr)] &= static_cast<std::uint16_t>(~0x0400U);
        }
      }
      word = static_cast<std::uint16_t>(v | (word & 0xBF00U) | 0x4000U);
    } else {
      word = static_cast<std::uint16_t>((word & 0xFF00U) | v);
    }
    out.cells.push_back(GridCell{column, row});
  }

  const WorldPoint a = model_point_to_world(position, m, shape.point_c, widen(shape.point_a));
  const WorldPoint b = model_point_to_world(position, m, shape.point_c, widen(shape.point_b));
  const std::int32_t c0 = clamp_to(math::asr_i32(std::min(a.x, b.x), 9), terrain.width);
  const std::int32_t c1 = clamp_to(math::asr_i32(math::wrap_sub_i32(std::max(a.x, b.x), 1), 9), terrain.width);
  const std::int32_t r0 = clamp_to(math::asr_i32(std::min(a.y, b.y), 9), terrain.height);
  const std::int32_t r1 = clamp_to(math::asr_i32(math::wrap_sub_i32(std::max(a.y, b.y), 1), 9), terrain.height);
  if (terrain.model_owners.size() < terrain.cell_words.size()) terrain.model_owners.resize(terrain.cell_words.size(), -1);
  for (std::int32_t row = r0; row <= r1; ++row) {
    for (std::int32_t column = c0; column <= c1; ++column) {
      std::int16_t& owner = terrain.model_owners[ground_cell(terrain, column, row)];
      if (owner == -1) {
        owner = model_id;
      } else {
        out.overlap = true;
      }
    }
  }
  return out;
}

bool stamp_model_heights(Terrain& terrain, const WorldPoint& position, std::uint16_t pitch, std::uint16_t yaw,
                         const ModelShape& shape) {
  if (terrain.width <= 0 || terrain.height <= 0) return false;
  const auto vertices = static_cast<std::size_t>(terrain.width) * static_cast<std::size_t>(terrain.height);
  if (terrain.heights.size() < vertices) return false;
  const ModelBasis m = model_orientation(pitch, yaw);
  bool changed = false;
  for (const ShapePoint& point : shape.marked_points) {
    const WorldPoint p = model_point_to_world(position, m, shape.point_c, widen(point));
    if ((p.x & 511) != 0 || (p.y & 511) != 0) continue;
    HeightPair& vertex = terrain.heights[ground_cell(terrain, math::asr_i32(p.x, 9), math::asr_i32(p.y, 9))];
    const auto height = static_cast<std::int16_t>(static_cast<std::uint16_t>(p.z));
    if (vertex.lower != height) changed = true;
    vertex.lower = height;
  }
  return changed;
}

std::optional<GridCell> restore_model_cell(Terrain& terrain, const WorldPoint& position, const ModelBasis& orientation,
                                           const ModelShape& shape, const ModelAnchor& entry) {
  const auto flags = static_cast<std::uint16_t>(entry.flags);
  if ((flags & (kSolid | kCovered | kType15)) == 0 || !has_cells(terrain)) return std::nullopt;
  const WorldPoint p = model_point_to_world(position, orientation, shape.point_c, anchor_point(entry));
  const std::int32_t column = clamp_to(math::asr_i32(p.x, 9), terrain.width);
  const std::int32_t row = clamp_to(math::asr_i32(p.y, 9), terrain.height);
  std::uint16_t& word = terrain.cell_words[ground_cell(terrain, column, row)];
  word = static_cast<std::uint16_t>((word & 0xFF00U) | 0x66U);
  if ((flags & kSolid) != 0) word &= static_cast<std::uint16_t>(~0x4000U);
  return GridCell{column, row};
}

}  // namespace tamarack::sim
