#include "tamarack/render/water/geometry.hpp"

#include <algorithm>
#include <cmath>

#include "tamarack/render/mesh_ripple.hpp"
#include "tamarack/render/water/resources.hpp"

namespace tamarack::render::water {
namespace {

constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
constexpr std::uint16_t kHashedCellFlags = 0x1900;

template <typename T>
std::span<const std::uint8_t> water_span_bytes(std::span<const T> values) {
  return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()};
}

// Writes the indices into the buffer when it is large enough, else into a new one.
void upload_index_list(std::optional<gpu::Buffer>& buffer, gpu::Device& device, gpu::Queue& queue,
                       std::string label, std::span<const std::uint32_t> indices) {
  const std::uint64_t bytes = std::uint64_t{4} * indices.size();
  if (buffer && buffer->size() >= bytes) {
    if (!indices.empty()) queue.write_buffer(*buffer, 0, water_span_bytes(indices));
    return;
  }
  gpu::Buffer fresh =
      device.create_buffer({std::move(label), std::max<std::uint64_t>(bytes, 4), gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst});
  if (!indices.empty()) queue.write_buffer(fresh, 0, water_span_bytes(indices));
  buffer = std::move(fresh);
}

void upload_floor(WaterShading& shading, gpu::Queue& queue, const tag::Mesh& mesh, view::WaterGrid& floor) {
  floor = view::build_water_grid(mesh, shading.media_flags);
  upload_water_floor_heights(shading, queue, floor.columns, floor.rows, floor.vertices);
}

bool triple_touches_water(const std::uint32_t* corner, std::span<const TerrainVertex> vertices, std::uint32_t grid_width,
             std::uint32_t grid_height, std::span<const view::WaterGridVertex> floor) {
  return triangle_touches_water({corner[0], corner[1], corner[2]}, vertices, grid_width, grid_height, floor);
}

}  // namespace

std::uint64_t water_geometry_hash(const tag::Mesh& mesh, std::uint32_t media_flags) {
  std::uint64_t hash = kFnvBasis;
  const auto fold = [&](std::uint64_t value) { hash = (hash ^ value) * kFnvPrime; };
  fold(mesh.cell_width);
  fold(mesh.cell_height);
  fold(media_flags);
  for (const tag::MeshCell& cell : mesh.cells) {
    fold((std::uint64_t{cell.values[5]} << 16) | (cell.flags() & kHashedCellFlags));
  }
  return hash;
}

bool triangle_touches_water(const std::array<std::uint32_t, 3>& triangle, std::span<const TerrainVertex> vertices,
                            std::uint32_t grid_width, std::uint32_t grid_height,
                            std::span<const view::WaterGridVertex> floor) {
  if (grid_width == 0 || grid_height == 0) return false;
  const auto wet = [&](std::int64_t column, std::int64_t row) {
    const std::int64_t c = std::clamp<std::int64_t>(column, 0, grid_width - 1);
    const std::int64_t r = std::clamp<std::int64_t>(row, 0, grid_height - 1);
    const std::uint64_t at = static_cast<std::uint64_t>(r) * grid_width + static_cast<std::uint64_t>(c);
    return at < floor.size() && floor[at].wet > 0.5f;
  };
  for (const std::uint32_t index : triangle) {
    if (index >= vertices.size()) continue;
    const auto& uv = vertices[index].uv;
    const double x = std::round(2.0 * uv[0] * (grid_width - 1)) / 2.0;
    const double y = std::round(2.0 * uv[1] * (grid_height - 1)) / 2.0;
    const auto x0 = static_cast<std::int64_t>(std::floor(x));
    const auto x1 = static_cast<std::int64_t>(std::ceil(x));
    const auto y0 = static_cast<std::int64_t>(std::floor(y));
    const auto y1 = static_cast<std::int64_t>(std::ceil(y));
    if (wet(x0, y0) || wet(x1, y0) || wet(x0, y1) || wet(x1, y1)) return true;
  }
  return false;
}

WaterTrianglePartition partition_water_triangles(std::span<const GridTriangle> triangles,
                                                 std::span<const TerrainVertex> vertices, std::uint32_t grid_width,
                                                 std::uint32_t grid_height,
                                                 std::span<const view::WaterGridVertex> floor) {
  WaterTrianglePartition out;
  out.indices.reserve(triangles.size() * 3);
  const auto add = [&](const GridTriangle& t) { out.indices.insert(out.indices.end(), t.indices.begin(), t.indices.end()); };
  for (const GridTriangle& t : triangles) {
    if (t.media) add(t);
  }
  out.media_end = static_cast<std::uint32_t>(out.indices.size());
  std::vector<const GridTriangle*> far;
  for (const GridTriangle& t : triangles) {
    if (t.media) continue;
    if (triangle_touches_water(t.indices, vertices, grid_width, grid_height, floor)) {
      add(t);
    } else {
      far.push_back(&t);
    }
  }
  out.near_end = static_cast<std::uint32_t>(out.indices.size());
  for (const GridTriangle* t : far) add(*t);
  return out;
}

WaterTrianglePartition detail_near_water_indices(std::span<const std::uint32_t> indices, std::uint32_t index_count,
                                                 std::uint32_t media_count, std::span<const TerrainVertex> vertices,
                                                 std::uint32_t grid_width, std::uint32_t grid_height,
                                                 std::span<const view::WaterGridVertex> floor) {
  const std::uint64_t n = std::min<std::uint64_t>(index_count, indices.size());
  const std::uint64_t c = std::min<std::uint64_t>(media_count, n);
  WaterTrianglePartition out;
  out.indices.assign(indices.begin(), indices.begin() + static_cast<std::ptrdiff_t>(c));
  out.media_end = static_cast<std::uint32_t>(c);
  for (std::uint64_t at = c; at + 3 <= n; at += 3) {
    if (triple_touches_water(&indices[at], vertices, grid_width, grid_height, floor)) {
      out.indices.insert(out.indices.end(), indices.begin() + static_cast<std::ptrdiff_t>(at),
                         indices.begin() + static_cast<std::ptrdiff_t>(at + 3));
    }
  }
  out.near_end = static_cast<std::uint32_t>(out.indices.size());
  return out;
}

void upload_water_lowered_terrain(WaterShading& shading, gpu::Device& device, gpu::Queue& queue,
                                  std::span<const TerrainVertex> vertices) {
  WaterGeometry& g = shading.geometry;
  const std::uint64_t bytes = std::uint64_t{sizeof(TerrainVertex)} * vertices.size();
  if (g.lowered_terrain && g.lowered_bytes == bytes) {
    if (!vertices.empty()) queue.write_buffer(*g.lowered_terrain, 0, water_span_bytes(vertices));
    return;
  }
  gpu::Buffer fresh = device.create_buffer({"Water Lowered Terrain", std::max<std::uint64_t>(bytes, 4),
                                            gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  if (!vertices.empty()) queue.write_buffer(fresh, 0, water_span_bytes(vertices));
  g.lowered_terrain = std::move(fresh);
  g.lowered_bytes = bytes;
}

void build_water_full_grid(WaterShading& shading, gpu::Device& device, gpu::Queue& queue, const tag::Mesh& mesh,
                           std::span<const TerrainVertex> vertices,
                           std::optional<std::span<const GridTriangle>> triangles) {
  view::WaterGrid floor;
  upload_floor(shading, queue, mesh, floor);
  WaterGeometry& g = shading.geometry;
  g.detail_near.reset();
  g.near_media_count = 0;
  g.near_total = 0;
  g.full_grid_valid = false;
  if (triangles) {
    const auto partition = partition_water_triangles(*triangles, vertices, floor.columns, floor.rows, floor.vertices);
    upload_index_list(g.full_grid, device, queue, "Water Full Grid Indices", partition.indices);
    g.media_end = partition.media_end;
    g.near_end = partition.near_end;
    g.full_total = static_cast<std::uint32_t>(partition.indices.size());
  } else {
    g.full_grid.reset();
    g.media_end = g.near_end = g.full_total = 0;
  }
  upload_water_lowered_terrain(shading, device, queue, vertices);
}

void rebuild_water_geometry(WaterShading& shading, gpu::Device& device, gpu::Queue& queue, const tag::Mesh& mesh,
                            const TerrainGrid& grid) {
  const std::vector<TerrainVertex> lowered = ground_vertex_positions(grid, mesh);
  WaterGeometry& g = shading.geometry;
  if (grid.vertex_map || grid.detail_vertex_buffer) {
    g.full_grid_valid = false;
    view::WaterGrid floor;
    upload_floor(shading, queue, mesh, floor);
    g.full_grid.reset();
    g.media_end = g.near_end = g.full_total = 0;
    upload_water_lowered_terrain(shading, device, queue, lowered);
    if (!grid.ripple) {
      g.detail_near.reset();
      g.near_media_count = g.near_total = 0;
      return;
    }
    const auto near = detail_near_water_indices(grid.ripple->indices, grid.index_count, grid.media_index_count,
                                                grid.vertices, floor.columns, floor.rows, floor.vertices);
    upload_index_list(g.detail_near, device, queue, "Water Detail Near Indices", near.indices);
    g.near_media_count = near.media_end;
    g.near_total = static_cast<std::uint32_t>(near.indices.size());
    return;
  }
  const std::uint64_t hash = water_geometry_hash(mesh, shading.media_flags);
  if (g.full_grid && g.full_grid_valid && hash == g.hash) {
    view::WaterGrid floor;
    upload_floor(shading, queue, mesh, floor);
    upload_water_lowered_terrain(shading, device, queue, lowered);
    return;
  }
  std::optional<BlockFlagGrid> words;
  if (grid.ripple) words = BlockFlagGrid{grid.ripple->words, static_cast<std::uint16_t>(grid.ripple->blocks_x),
                                         static_cast<std::uint16_t>(grid.ripple->blocks_y)};
  const auto triangles = build_grid_triangles(mesh, words ? &*words : nullptr);
  build_water_full_grid(shading, device, queue, mesh, lowered, std::span<const GridTriangle>(triangles));
  g.full_grid_valid = true;
  g.hash = hash;
}

WaterDrawRanges water_draw_ranges(const WaterGeometry& geometry, const TerrainGrid& grid) {
  const gpu::Buffer* own = &grid.index_buffer;
  const std::uint32_t media = grid.media_index_count;
  const std::uint32_t count = grid.index_count;
  if (geometry.full_grid) {
    const gpu::Buffer* full = &*geometry.full_grid;
    return {{full, 0, geometry.media_end},
            {full, geometry.media_end, geometry.near_end},
            {full, geometry.media_end, geometry.full_total},
            {full, 0, geometry.near_end}};
  }
  if (geometry.detail_near) {
    const gpu::Buffer* near = &*geometry.detail_near;
    return {{own, 0, media},
            {near, geometry.near_media_count, geometry.near_total},
            {own, media, count},
            {near, 0, geometry.near_total}};
  }
  return {{own, 0, media}, {own, media, count}, {own, media, count}, {own, 0, count}};
}

}  // namespace tamarack::render::water
