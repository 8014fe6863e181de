#include "tamarack/sim/terrain_height.hpp"

#include <algorithm>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;

struct Vertex {
  std::int32_t lower = 0;
  std::int32_t upper = 0;
  std::uint16_t flags = 0;
  bool exists = false;
};

std::int32_t vertex_height(const Vertex& v, HeightKind kind) {
  switch (kind) {
    case HeightKind::Ground:
      return v.lower;
    case HeightKind::Upper:
      return v.upper;
    default:
      return (v.flags & kMediaVertexFlags) != 0 ? v.upper : v.lower;
  }
}

std::uint64_t clamp_index(std::int64_t index, std::uint64_t size) {
  if (index < 0) return 0;
  return std::min(static_cast<std::uint64_t>(index), size - 1);
}

// A point inside one cell: the cell, the offsets 0..511 and the checkerboard parity.
struct CellPoint {
  std::int32_t column;  // before clamping
  std::int32_t row;
  std::int32_t fx;
  std::int32_t fy;
  bool odd;
};

// The one interpolation all storages share: the triangle of the cell that holds the point,
// weighted by the point's offsets, in 32-bit wrapping arithmetic. `at(column, row)` reads a
// vertex; a void vertex at the point's cell gives `void_height`.
template <typename At>
std::int32_t interpolate(std::uint64_t width, std::uint64_t height, const CellPoint& p, HeightKind kind,
                         std::int32_t void_height, const At& at) {
  if (width == 0 || height == 0) return 0;
  const std::uint64_t cx = clamp_index(p.column, width);
  const std::uint64_t cy = clamp_index(p.row, height);
  const Vertex corner = at(cx, cy);
  if (corner.exists && (corner.flags & kVoidVertexFlag) != 0) return void_height;

  const std::uint64_t cx1 = std::min(cx + 1, width - 1);
  const std::uint64_t cy1 = std::min(cy + 1, height - 1);
  struct Corner {
    std::uint64_t column, row;
  };
  Corner p0{}, p1{}, p2{};
  std::int32_t w1 = 0;
  std::int32_t w2 = 0;
  if (!p.odd) {
    if (p.fx < p.fy) {
      p0 = {cx, cy1}, p1 = {cx1, cy1}, p2 = {cx, cy};
      w1 = p.fx, w2 = 512 - p.fy;
    } else {
      p0 = {cx1, cy}, p1 = {cx, cy}, p2 = {cx1, cy1};
      w1 = 512 - p.fx, w2 = p.fy;
    }
  } else if (p.fy < 512 - p.fx) {
    p0 = {cx, cy}, p1 = {cx1, cy}, p2 = {cx, cy1};
    w1 = p.fx, w2 = p.fy;
  } else {
    p0 = {cx1, cy1}, p1 = {cx, cy1}, p2 = {cx1, cy};
    w1 = 512 - p.fx, w2 = 512 - p.fy;
  }
  const std::int32_t h0 = vertex_height(at(p0.column, p0.row), kind);
  const std::int32_t h1 = vertex_height(at(p1.column, p1.row), kind);
  const std::int32_t h2 = vertex_height(at(p2.column, p2.row), kind);
  const std::int32_t sum = wrap_add_i32(wrap_mul_i32(wrap_sub_i32(h1, h0), w1), wrap_mul_i32(wrap_sub_i32(h2, h0), w2));
  return wrap_add_i32(h0, math::asr_i32(sum, 9));
}

CellPoint world_cell_point(std::int32_t x, std::int32_t y) {
  return {x >> 9, y >> 9, x & 511, y & 511, ((x ^ y) & 0x200) != 0};
}

// Vertex index in a row-major list; a vertex past the list reads as absent.
std::uint64_t vertex_index(std::uint64_t column, std::uint64_t row, std::int32_t stride) {
  return column + row * static_cast<std::uint64_t>(static_cast<std::int64_t>(stride));
}

}  // namespace

std::int32_t interpolate_surface_height(std::uint64_t width, std::uint64_t height, std::int32_t x, std::int32_t y,
                                        HeightKind kind, std::int32_t stride, std::span<const HeightPair> heights,
                                        std::span<const std::uint16_t> flags) noexcept {
  return interpolate(width, height, world_cell_point(x, y), kind, kVoidHeight, [&](std::uint64_t column, std::uint64_t row) {
    const std::uint64_t i = vertex_index(column, row, stride);
    Vertex v;
    if (i < heights.size()) v.lower = heights[i].lower, v.upper = heights[i].upper;
    if (i < flags.size()) v.flags = flags[i], v.exists = true;
    return v;
  });
}

std::int16_t top_height_at(const EngineWorld& world, std::int32_t x, std::int32_t y) noexcept {
  const Terrain& map = *world.terrain;
  const auto size = [](std::int32_t v) { return static_cast<std::uint64_t>(std::max(v, 0)); };
  auto h = static_cast<std::int16_t>(interpolate_surface_height(size(map.width), size(map.height), x, y,
                                                                HeightKind::Surface, map.width, map.heights,
                                                                map.vertex_flags));
  if (map.width <= 0 || map.height <= 0) return h;
  const std::int32_t column = std::clamp(x >> 9, 0, map.width - 1);
  const std::int32_t row = std::clamp(y >> 9, 0, map.height - 1);
  const std::size_t cell = static_cast<std::size_t>(column) + static_cast<std::size_t>(row) * static_cast<std::size_t>(map.width);
  if (cell >= map.cell_words.size() || (map.cell_words[cell] & kMediaVertexFlags) == 0) return h;
  // The vertex index is taken unclamped: a point off the map reads no media height.
  const std::int64_t vertex = std::int64_t{x >> 9} + std::int64_t{y >> 9} * world.grid_width;
  const TerrainFlags& vertices = *world.terrain_flags;
  if (vertex >= 0 && static_cast<std::uint64_t>(vertex) < vertices.size()) {
    h = std::max(h, static_cast<std::int16_t>(vertices[static_cast<std::size_t>(vertex)].flags));
  }
  return h;
}

std::int32_t interpolate_mesh_height(std::uint64_t width, std::uint64_t height, std::int32_t x, std::int32_t y,
                                     HeightKind kind, std::int32_t stride,
                                     std::span<const TerrainMeshCell> cells) noexcept {
  return interpolate(width, height, world_cell_point(x, y), kind, kVoidHeight, [&](std::uint64_t column, std::uint64_t row) {
    const std::uint64_t i = vertex_index(column, row, stride);
    if (i >= cells.size()) return Vertex{};
    return Vertex{cells[i].lower, cells[i].upper, cells[i].flags, true};
  });
}

std::int32_t height_grid_at(const HeightGrid& grid, std::int32_t x, std::int32_t y, HeightKind kind) noexcept {
  if (grid.scale == 0) common::broken_invariant("height grid with a zero scale");
  const auto centred = [&](std::uint64_t cells, std::int64_t along) {
    const std::int64_t half = std::int64_t{static_cast<std::int16_t>(cells)} * 32768;
    return static_cast<std::int32_t>(math::trunc_div_i64((half + along) * 65536, grid.scale));
  };
  const std::int32_t gx = centred(grid.width, -std::int64_t{x});
  const std::int32_t gy = centred(grid.height, std::int64_t{y});
  const CellPoint p{gx >> 16, gy >> 16, (gx >> 7) & 511, (gy >> 7) & 511, (((gx >> 7) ^ (gy >> 7)) & 0x200) != 0};
  // The entries hold heights × 128 already, so the result comes out × 128 as well.
  return interpolate(grid.width, grid.height, p, kind, kVoidHeight * 128, [&](std::uint64_t column, std::uint64_t row) {
    const std::uint64_t i = column + row * grid.width;
    if (i >= grid.entries.size()) return Vertex{};
    const HeightGridEntry& e = grid.entries[i];
    return Vertex{e.lower, e.upper, e.flags, true};
  });
}

HeightGrid build_height_grid(const MeshCellGrid& mesh) {
  HeightGrid grid;
  grid.width = mesh.width;
  grid.height = mesh.height;
  grid.entries.resize(std::size_t{mesh.width} * mesh.height);
  for (std::size_t i = 0; i < grid.entries.size() && i < mesh.cells.size(); ++i) {
    const auto& cell = mesh.cells[i];
    grid.entries[i] = {std::int32_t{static_cast<std::int16_t>(cell[0])} * 128,
                       std::int32_t{static_cast<std::int16_t>(cell[4])} * 128, cell[2]};
  }
  return grid;
}

const std::array<HemisphereDirection, 256>& hemisphere_directions() noexcept {
  static const std::array<HemisphereDirection, 256> table = [] {
    const math::TrigTables& trig = trig_table();
    std::array<HemisphereDirection, 256> out{};
    std::size_t filled = 0;
    std::uint16_t latitude = 16416;
    while (filled < out.size()) {
      const std::int32_t c = trig.cosine[latitude / 64];
      const std::int16_t s = trig.sine[latitude / 64];
      if (c >= -272) {
        const std::int32_t points = c / 273 + 1;
        const auto step = static_cast<std::uint16_t>(65536 / points);
        std::uint16_t longitude = 32;
        for (std::int32_t i = 0; i < points && filled < out.size(); ++i) {
          out[filled++] = {static_cast<std::int16_t>((c * trig.cosine[longitude / 64]) >> 14),
                           static_cast<std::int16_t>((c * trig.sine[longitude / 64]) >> 14), s};
          longitude = static_cast<std::uint16_t>(longitude + step);
        }
      }
      latitude = static_cast<std::uint16_t>(latitude - 1092);
    }
    return out;
  }();
  return table;
}

}  // namespace tamarack::sim
