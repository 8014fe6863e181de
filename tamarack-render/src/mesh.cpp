#include "tamarack/render/mesh.hpp"

#include "tamarack/common/invariant.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <tuple>

#include "media_scatter_cs_main.h"
#include "tamarack/render/detail.hpp"
#include "tamarack/render/mesh_ripple.hpp"

namespace tamarack::render {

namespace {

constexpr LocalPoint kCentre{1, 1};

// Sides in the order top, right, bottom, left: the first end A, the midpoint M, the second end
// B, and the local cells of the halves (C, A, M) and (C, M, B).
struct Side {
  LocalPoint a;
  LocalPoint m;
  LocalPoint b;
  LocalPoint cell0;
  LocalPoint cell1;
};
constexpr std::array<Side, 4> kSides{{
    {{2, 0}, {1, 0}, {0, 0}, {1, 0}, {0, 0}},
    {{2, 2}, {2, 1}, {2, 0}, {1, 1}, {1, 0}},
    {{0, 2}, {1, 2}, {2, 2}, {0, 1}, {1, 1}},
    {{0, 0}, {0, 1}, {0, 2}, {0, 0}, {0, 1}},
}};

bool bit(std::uint32_t flags, std::uint32_t n) { return ((flags >> n) & 1u) != 0; }
// The corner bit of end A of side s, and of end B.
std::uint32_t corner_bit_a(std::uint32_t s) { return 4 + ((s + 1) % 4); }
std::uint32_t corner_bit_b(std::uint32_t s) { return 4 + s; }


std::uint32_t checked_index(std::span<const std::uint32_t> list, std::size_t i, const char* what) {
  if (i >= list.size()) common::broken_invariant(what);
  return list[i];
}

bool flag_at(std::span<const std::uint8_t> flags, std::uint32_t i, const char* what) {
  if (i >= flags.size()) common::broken_invariant(what);
  return flags[i] != 0;
}

// A block's triangle with the bit of the block flags that marks it media.
struct BlockShape {
  std::array<LocalPoint, 3> vertices{};
  std::uint32_t media_bit = 0;
};

SmallList<BlockShape, 8> block_shapes(std::uint32_t flags, std::uint32_t x, std::uint32_t y) {
  SmallList<BlockShape, 8> out;
  if ((flags & 0xF) == 0) {
    const std::uint32_t d = (x ^ y) & 2;
    out.push_back({{{{2, d ^ 2}, {d ^ 2, 0}, {0, d}}}, 8});
    out.push_back({{{{0, d}, {d, 2}, {2, d ^ 2}}}, 8});
    return out;
  }
  for (std::uint32_t s = 0; s < 4; ++s) {
    const Side& side = kSides[s];
    if (!bit(flags, s)) {
      out.push_back({{kCentre, side.a, side.b}, 8 + 2 * s});
      continue;
    }
    if (bit(flags, corner_bit_a(s))) out.push_back({{kCentre, side.a, side.m}, 9 + 2 * s});
    if (bit(flags, corner_bit_b(s))) out.push_back({{kCentre, side.m, side.b}, 8 + 2 * s});
  }
  return out;
}

// Every block's triangles for each low byte of the block flags and each diagonal parity, as
// vertex offsets from the block's top-left vertex, already wound, with their media bits: the
// grid is walked with one table look-up a block.
struct ShapeTable {
  std::array<std::uint8_t, 512> count{};
  std::array<std::array<std::array<std::uint32_t, 4>, 8>, 512> triangles{};

  static std::size_t key(std::uint32_t flags, std::uint32_t x, std::uint32_t y) {
    return (std::size_t{flags & 0xFF} << 1) | (((x ^ y) >> 1) & 1);
  }
};

std::unique_ptr<ShapeTable> make_shape_table(std::uint32_t stride) {
  auto table = std::make_unique<ShapeTable>();
  for (std::uint32_t low = 0; low < 256; ++low) {
    for (std::uint32_t d : {0u, 2u}) {
      const std::size_t key = ShapeTable::key(low, d, 0);
      for (const BlockShape& shape : block_shapes(low, d, 0)) {
        std::array<std::uint32_t, 4>& t = table->triangles[key][table->count[key]++];
        for (std::size_t k = 0; k < 3; ++k) t[k] = shape.vertices[k].y * stride + shape.vertices[k].x;
        if (local_cross(shape.vertices) < 0) std::swap(t[1], t[2]);
        t[3] = shape.media_bit;
      }
    }
  }
  return table;
}

// Walks every block's triangles in grid order, wound and with grid vertex indices:
// emit(a, b, c, media).
template <typename Emit>
void for_each_grid_triangle(const tag::Mesh& mesh, const BlockFlagGrid* grid, Emit&& emit) {
  const std::uint32_t w = mesh.cell_width;
  const std::uint32_t h = mesh.cell_height;
  if (w < 2 || h < 2) return;
  const std::uint32_t stride = w + 1;
  const std::unique_ptr<ShapeTable> table = make_shape_table(stride);
  const bool all_cells = mesh.cells.size() >= std::size_t{w} * h;
  for (std::uint32_t y = 0; y + 1 < h; y += 2) {
    for (std::uint32_t x = 0; x + 1 < w; x += 2) {
      std::uint32_t flags = 0;
      if (grid == nullptr && all_cells) {
        const tag::MeshCell* top = &mesh.cells[std::size_t{y} * w + x];
        const tag::MeshCell* bottom = top + w;
        flags = computed_block_flags(top[0].values[2], top[1].values[2], bottom[1].values[2], bottom[0].values[2]);
      } else {
        flags = block_flags(mesh, grid, x, y);
      }
      const std::size_t key = ShapeTable::key(flags, x, y);
      const std::uint32_t base = y * stride + x;
      const auto& triangles = table->triangles[key];
      for (std::size_t k = 0; k < table->count[key]; ++k) {
        const auto& t = triangles[k];
        emit(base + t[0], base + t[1], base + t[2], ((flags >> t[3]) & 1u) != 0);
      }
    }
  }
}

std::array<float, 3> vertex_position_or_zero(std::span<const TerrainVertex> vertices, std::uint32_t index) {
  return index < vertices.size() ? vertices[index].position : std::array<float, 3>{};
}

template <typename T>
std::span<const std::uint8_t> span_bytes(std::span<const T> values) {
  return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()};
}

template <typename T>
gpu::Buffer buffer_with(gpu::Device& device, std::string label, gpu::BufferUsage usage, std::span<const T> values,
                        std::uint64_t minimum_bytes = 0) {
  std::vector<std::uint8_t> bytes(std::max<std::uint64_t>(values.size_bytes(), minimum_bytes), 0);
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), values.size_bytes());
  return device.create_buffer_init({std::move(label), 0, usage}, bytes);
}

constexpr std::uint64_t kOccluderSlotBytes = 3 * sizeof(OccluderVertex);  // 252

// The buffers, occluder records and empty side tables shared by both constructors. The buffers
// also allow copying out, so that captures and tests can read them back.
TerrainGrid make_gpu_mesh(gpu::Device& device, std::string label, std::vector<TerrainVertex> vertices,
                          std::span<const std::uint32_t> index_slots, std::vector<std::uint32_t> dry_slots,
                          std::vector<DepthPointList> depth_point_lists, std::uint32_t real_dry_slots) {
  using gpu::BufferUsage;
  TerrainGrid grid;
  grid.label = std::move(label);
  grid.gpu_scatter_allowed = gpu_scatter_allowed(device.limits());
  grid.vertices = std::move(vertices);
  grid.dry_indices = std::move(dry_slots);
  grid.depth_point_lists = std::move(depth_point_lists);

  // Spare slots hold no triangle yet: no depth points and zero records, on the GPU as well.
  for (std::size_t t = real_dry_slots; t < grid.depth_point_lists.size(); ++t) grid.depth_point_lists[t].clear();
  grid.occluder_records.resize(grid.dry_indices.size() / 3 * 3);
  std::vector<std::uint32_t> real_slots(real_dry_slots);
  for (std::uint32_t t = 0; t < real_dry_slots; ++t) real_slots[t] = t;
  compute_occluder_records(grid.vertices, grid.dry_indices, grid.depth_point_lists, real_slots, grid.occluder_records,
                           nullptr);

  BufferUsage vertex_usage = BufferUsage::Vertex | BufferUsage::CopyDst | BufferUsage::CopySrc;
  if (grid.gpu_scatter_allowed) vertex_usage |= BufferUsage::Storage;
  grid.vertex_buffer = buffer_with<TerrainVertex>(device, grid.label + " Vertex Buffer", vertex_usage, grid.vertices,
                                                  sizeof(TerrainVertex));
  grid.index_buffer = buffer_with<std::uint32_t>(device, grid.label + " Index Buffer",
                                                 BufferUsage::Index | BufferUsage::CopyDst | BufferUsage::CopySrc,
                                                 index_slots, 4);
  grid.occluder_buffer =
      buffer_with<OccluderVertex>(device, grid.label + " Occluder Buffer",
                                  BufferUsage::Vertex | BufferUsage::CopyDst | BufferUsage::CopySrc,
                                  grid.occluder_records, sizeof(OccluderVertex));
  return grid;
}

std::vector<DepthPointList> plain_depth_lists(std::span<const std::uint32_t> dry) {
  std::vector<DepthPointList> lists(dry.size() / 3);
  for (std::size_t t = 0; t < lists.size(); ++t) {
    lists[t] = {DepthPoint::grid_vertex(dry[3 * t]), DepthPoint::grid_vertex(dry[3 * t + 1]),
                DepthPoint::grid_vertex(dry[3 * t + 2])};
  }
  return lists;
}

std::uint32_t u32_size(std::size_t n) {
  if (n > std::numeric_limits<std::uint32_t>::max()) common::broken_invariant("terrain list exceeds u32 indices");
  return static_cast<std::uint32_t>(n);
}

}  // namespace

// ---- cells ----

MeshCellWords mesh_cell_words(const tag::Mesh& mesh, std::uint32_t column, std::uint32_t row) {
  if (column >= mesh.cell_width || row >= mesh.cell_height) return {};
  const std::uint64_t index = std::uint64_t{row} * mesh.cell_width + column;
  if (index >= mesh.cells.size()) return {};
  const auto& v = mesh.cells[static_cast<std::size_t>(index)].values;
  return {static_cast<std::int16_t>(v[0]), v[2], static_cast<std::int16_t>(v[4]), static_cast<std::int16_t>(v[5])};
}

std::int16_t vertex_height_word(const MeshCellWords& cell, std::uint32_t option_flags) {
  const bool caller_values = (option_flags & kMediaOptionCellValues) != 0;
  if ((cell.flags & kCellMediaVertex) != 0 && (!caller_values || cell.extra == -1)) return cell.media_height;
  return cell.ground_height;
}

// ---- geometry ----

std::vector<TerrainVertex> build_grid_vertices(const tag::Mesh& mesh, float scale, std::uint32_t option_flags) {
  const std::uint32_t w = mesh.cell_width;
  const std::uint32_t h = mesh.cell_height;
  const float fw = static_cast<float>(w);
  const float fh = static_cast<float>(h);
  // Per column: x and u; per row: z and v. A mesh without columns or rows has no triangles;
  // its uv stays 0.
  std::vector<float> xs(std::size_t{w} + 1);
  std::vector<float> us(std::size_t{w} + 1);
  for (std::uint32_t k = 0; k <= w; ++k) {
    const float fk = static_cast<float>(k);
    xs[k] = scale * fw * 0.5f - scale * fk;
    us[k] = w == 0 ? 0.0f : fk / fw;
  }
  const bool all_cells = mesh.cells.size() >= std::size_t{w} * h;
  std::vector<TerrainVertex> out((std::size_t{w} + 1) * (std::size_t{h} + 1));
  TerrainVertex* v = out.data();
  for (std::uint32_t r = 0; r <= h; ++r) {
    const std::uint32_t cr = r < h ? r : (h == 0 ? 0 : h - 1);
    const float fr = static_cast<float>(r);
    const float z = scale * fr - scale * fh * 0.5f;
    const float row_v = h == 0 ? 0.0f : fr / fh;
    for (std::uint32_t k = 0; k <= w; ++k, ++v) {
      const std::uint32_t ck = k < w ? k : (w == 0 ? 0 : w - 1);
      MeshCellWords cell;
      if (all_cells && w != 0 && h != 0) {
        const auto& words = mesh.cells[std::size_t{cr} * w + ck].values;
        cell = {static_cast<std::int16_t>(words[0]), words[2], static_cast<std::int16_t>(words[4]),
                static_cast<std::int16_t>(words[5])};
      } else {
        cell = mesh_cell_words(mesh, ck, cr);
      }
      v->position = {xs[k], static_cast<float>(vertex_height_word(cell, option_flags)) / 512.0f, z};
      v->uv = {us[k], row_v};
      v->cell_flags = cell.flags;
    }
  }
  return out;
}

std::uint32_t computed_block_flags(std::uint32_t tl, std::uint32_t tr, std::uint32_t br, std::uint32_t bl) {
  const auto m = [](std::uint32_t flags, std::uint32_t from, std::uint32_t to) { return ((flags >> from) & 1u) << to; };
  return 0xFFu | m(tl, 12, 8) | m(tr, 11, 9) | m(tr, 12, 10) | m(br, 12, 11) | m(br, 11, 12) | m(bl, 12, 13) |
         m(bl, 11, 14) | m(tl, 11, 15);
}

std::uint32_t block_flags(const tag::Mesh& mesh, const BlockFlagGrid* grid, std::uint32_t x, std::uint32_t y) {
  if (grid != nullptr) {
    const std::uint32_t bx = x / 2;
    const std::uint32_t by = y / 2;
    if (bx < grid->width && by < grid->height) {
      const std::uint64_t index = std::uint64_t{by} * grid->width + bx;
      if (index < grid->values.size()) return grid->values[static_cast<std::size_t>(index)];
    }
  }
  return computed_block_flags(mesh_cell_words(mesh, x, y).flags, mesh_cell_words(mesh, x + 1, y).flags,
                              mesh_cell_words(mesh, x + 1, y + 1).flags, mesh_cell_words(mesh, x, y + 1).flags);
}

BlockTriangles block_triangles(std::uint32_t flags, std::uint32_t x, std::uint32_t y) {
  BlockTriangles out;
  for (const BlockShape& shape : block_shapes(flags, x, y)) out.push_back({shape.vertices, bit(flags, shape.media_bit)});
  return out;
}

BlockTriangleIter block_triangle_iter(const tag::Mesh& mesh, const BlockFlagGrid* grid, std::uint32_t x,
                                      std::uint32_t y) {
  return {x, y, block_triangles(block_flags(mesh, grid, x, y), x, y)};
}

SmallList<BlockHalfTriangle, 8> block_half_triangles(std::uint32_t flags) {
  SmallList<BlockHalfTriangle, 8> out;
  for (std::uint32_t s = 0; s < 4; ++s) {
    const Side& side = kSides[s];
    if (bit(flags, corner_bit_a(s))) out.push_back({{kCentre, side.a, side.m}, side.cell0, 0, s, bit(flags, 2 * s + 9)});
    if (bit(flags, corner_bit_b(s))) out.push_back({{kCentre, side.m, side.b}, side.cell1, 1, s, bit(flags, 2 * s + 8)});
  }
  return out;
}

std::int64_t local_cross(const std::array<LocalPoint, 3>& v) {
  const auto x = [](LocalPoint p) { return static_cast<std::int64_t>(p.x); };
  const auto y = [](LocalPoint p) { return static_cast<std::int64_t>(p.y); };
  return (x(v[1]) - x(v[0])) * (y(v[2]) - y(v[0])) - (x(v[2]) - x(v[0])) * (y(v[1]) - y(v[0]));
}

std::uint32_t half_triangle_fan_slot(const BlockHalfTriangle& triangle, std::uint32_t flags, std::uint32_t x,
                                     std::uint32_t y) {
  if ((flags & 0xFu) == 0) {
    const bool first = ((x ^ y) & 2u) != 0 ? (triangle.side == 0 || triangle.side == 3) : triangle.side < 2;
    return first ? 0 : 1;
  }
  if (bit(flags, triangle.side)) return 4 + 2 * triangle.side + static_cast<std::uint32_t>(triangle.half);
  return triangle.side;
}

SmallList<BlockEdge, 4> cell_edge_segments_masked(std::uint32_t mask, std::uint32_t start) {
  SmallList<BlockEdge, 4> out;
  for (std::uint32_t e = start; e <= 3; ++e) {
    if (!bit(mask, e)) out.push_back({kSides[e].m, kSides[e].a, kSides[e].b});
  }
  return out;
}

SmallList<BlockEdge, 4> cell_edge_segments(std::uint32_t start, std::uint32_t end) {
  if (end > 4) common::broken_invariant("cell edge past the fourth side");
  SmallList<BlockEdge, 4> out;
  for (std::uint32_t e = start; e < end; ++e) out.push_back({kSides[e].m, kSides[e].a, kSides[e].b});
  return out;
}

BlockEdge block_diagonal_edge(std::uint32_t x, std::uint32_t y) {
  const std::uint32_t d = (x ^ y) & 2;
  return {kCentre, {2, d ^ 2}, {0, d}};
}

SmallList<BlockEdge, 5> block_long_edges(std::uint32_t flags, std::uint32_t x, std::uint32_t y) {
  SmallList<BlockEdge, 5> out;
  const bool coarse = (flags & 0xF) == 0;
  for (const BlockEdge& e : cell_edge_segments_masked(flags & 0xF, 0)) out.push_back(e);
  if (coarse) out.push_back(block_diagonal_edge(x, y));
  return out;
}

std::vector<GridTriangle> build_grid_triangles(const tag::Mesh& mesh, const BlockFlagGrid* grid) {
  std::vector<GridTriangle> out;
  out.reserve(std::size_t{mesh.cell_width} * mesh.cell_height * 2);
  for_each_grid_triangle(mesh, grid, [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, bool media) {
    out.push_back({{a, b, c}, media});
  });
  return out;
}

std::vector<MediaVertex> grid_media_vertices(const tag::Mesh& mesh, std::uint32_t option_flags) {
  const bool caller_values = (option_flags & kMediaOptionCellValues) != 0;
  std::vector<MediaVertex> out;
  for (std::uint32_t r = 0; r < mesh.cell_height; ++r) {
    for (std::uint32_t c = 0; c < mesh.cell_width; ++c) {
      const std::uint64_t index = std::uint64_t{r} * mesh.cell_width + c;
      if (index >= mesh.cells.size()) continue;
      const MeshCellWords cell = mesh_cell_words(mesh, c, r);
      if ((cell.flags & (kCellMediaVertex | kCellWobble)) != (kCellMediaVertex | kCellWobble)) continue;
      if (caller_values && cell.extra != -1) continue;
      out.push_back({r * (std::uint32_t{mesh.cell_width} + 1) + c, c, r, cell.media_height});
    }
  }
  return out;
}

TerrainGridGeometry build_grid_geometry(const tag::Mesh& mesh, float scale, std::uint32_t option_flags,
                                        const BlockFlagGrid* grid) {
  TerrainGridGeometry g;
  g.vertices = build_grid_vertices(mesh, scale, option_flags);
  // Counted first so that media and dry triangles go straight to their places in one list.
  std::size_t media_count = 0;
  std::size_t total = 0;
  for_each_grid_triangle(mesh, grid, [&](std::uint32_t, std::uint32_t, std::uint32_t, bool is_media) {
    media_count += is_media ? 3 : 0;
    total += 3;
  });
  g.indices.resize(total);
  std::uint32_t* media = g.indices.data();
  std::uint32_t* dry = g.indices.data() + media_count;
  for_each_grid_triangle(mesh, grid, [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, bool is_media) {
    std::uint32_t*& out = is_media ? media : dry;
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out += 3;
  });
  g.media_index_count = u32_size(media_count);
  g.dry_indices.assign(g.indices.begin() + static_cast<std::ptrdiff_t>(media_count), g.indices.end());
  return g;
}

// ---- filters ----

std::vector<std::uint32_t> triangles_touching_marked(std::span<const std::uint32_t> triangles, std::uint32_t first_id,
                                                     std::span<const std::uint8_t> marked) {
  std::vector<std::uint32_t> out;
  for (std::size_t t = 0; t < triangles.size() / 3; ++t) {
    bool any = false;
    for (std::size_t k = 0; k < 3; ++k) any |= flag_at(marked, triangles[3 * t + k], "triangle corner past the vertex marks");
    if (any) out.push_back(first_id + static_cast<std::uint32_t>(t));
  }
  return out;
}

std::vector<std::uint32_t> triangles_touching_sorted(std::span<const std::uint32_t> triangles, std::uint32_t first_id,
                                                     std::span<const std::uint32_t> vertices) {
  std::vector<std::uint32_t> out;
  if (vertices.empty()) return out;
  const auto listed = [&](std::uint32_t v) {
    if (vertices.size() == 1) return vertices[0] == v;
    return std::binary_search(vertices.begin(), vertices.end(), v);
  };
  for (std::size_t t = 0; t < triangles.size() / 3; ++t) {
    if (listed(triangles[3 * t]) || listed(triangles[3 * t + 1]) || listed(triangles[3 * t + 2])) {
      out.push_back(first_id + static_cast<std::uint32_t>(t));
    }
  }
  return out;
}

std::vector<std::uint32_t> triangles_touching_moving(std::span<const std::uint32_t> triangles,
                                                     std::span<const DepthPointList> depth_point_lists,
                                                     std::uint32_t first, std::uint32_t end, std::uint32_t first_id,
                                                     std::span<const std::uint8_t> moving) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t t = first; t < end; ++t) {
    if (t >= depth_point_lists.size()) common::broken_invariant("triangle past the depth-point lists");
    const DepthPointList& list = depth_point_lists[t];
    if (list.empty()) continue;
    bool hit = false;
    for (std::size_t k = 0; k < 3 && !hit; ++k) {
      hit = flag_at(moving, checked_index(triangles, std::size_t{3} * t + k, "triangle past the index list"),
                    "triangle corner past the moving marks");
    }
    for (std::size_t p = 0; p < list.size() && !hit; ++p) {
      if (list[p].kind == 0) hit = flag_at(moving, list[p].vertex, "depth point past the moving marks");
    }
    if (hit) out.push_back(first_id + (t - first));
  }
  return out;
}

std::vector<std::uint32_t> triangles_with_depth_lists(std::span<const std::uint32_t> ids,
                                                      std::span<const DepthPointList> depth_point_lists) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t id : ids) {
    if (id < depth_point_lists.size() && !depth_point_lists[id].empty()) out.push_back(id);
  }
  return out;
}

std::vector<std::uint32_t> marked_positions(std::span<const std::uint8_t> marked, std::uint32_t first,
                                            std::uint32_t end) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = first; i < end; ++i) {
    if (i >= marked.size()) common::broken_invariant("position past the marks");
    if (marked[i] == 1) out.push_back(i);
  }
  return out;
}

std::vector<DryTriangleRecord> plain_dry_records(std::span<const std::uint32_t> triangles) {
  std::vector<DryTriangleRecord> out;
  out.reserve(triangles.size() / 3);
  for (std::size_t t = 0; t < triangles.size() / 3; ++t) {
    const std::uint32_t a = triangles[3 * t];
    const std::uint32_t b = triangles[3 * t + 1];
    const std::uint32_t c = triangles[3 * t + 2];
    out.push_back({{a, b, c}, {DepthPoint::grid_vertex(a), DepthPoint::grid_vertex(b), DepthPoint::grid_vertex(c)}});
  }
  return out;
}

std::vector<std::uint32_t> concat_ranges(std::optional<IndexRange> first, std::optional<IndexRange> second) {
  std::vector<std::uint32_t> out;
  for (const auto& range : {first, second}) {
    if (!range) continue;
    for (std::uint32_t i = range->start; i < range->end; ++i) out.push_back(i);
  }
  return out;
}

std::vector<IndexRange> merge_into_ranges(std::span<const std::uint32_t> values, std::uint32_t max_gap) {
  std::vector<IndexRange> out;
  for (std::uint32_t v : values) {
    // Unsigned on purpose: a value below the open range's end starts a range of its own.
    if (!out.empty() && v - out.back().end <= max_gap) {
      out.back().end = v + 1;
    } else {
      out.push_back({v, v + 1});
    }
  }
  return out;
}

std::vector<CornerRecord> ripple_corner_records(std::span<const CornerItem> items) {
  std::vector<CornerRecord> out;
  out.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::size_t g = i / 3;
    const std::size_t k = i % 3;
    out.push_back({items[i], static_cast<std::uint32_t>(3 * g + k)});
  }
  return out;
}

// ---- the drawable grid ----

bool gpu_scatter_allowed(const gpu::Limits& limits) {
  return limits.max_storage_buffers_per_shader_stage >= 3 && limits.max_compute_invocations_per_workgroup >= 64 &&
         limits.max_compute_workgroup_size_x >= 64 && limits.max_compute_workgroups_per_dimension != 0;
}

TerrainGrid build_terrain_grid(gpu::Device& device, const tag::Mesh& mesh, float scale,
                               const TerrainMediaOptions& options, const BlockFlagGrid* blocks) {
  const std::uint32_t option_flags = options.media() ? options.flags : 0;
  TerrainGridGeometry geometry = build_grid_geometry(mesh, scale, option_flags, blocks);
  const std::uint32_t index_count = u32_size(geometry.indices.size());
  const std::uint32_t dry_count = u32_size(geometry.dry_indices.size());

  std::vector<std::uint32_t> index_slots = geometry.indices;
  index_slots.resize(std::size_t{index_count} + index_count / 8 + kSpareTriangleSlots, 0);
  std::vector<std::uint32_t> dry_slots = std::move(geometry.dry_indices);
  dry_slots.resize(std::size_t{dry_count} + kSpareTriangleSlots, 0);
  std::vector<DepthPointList> lists = plain_depth_lists(dry_slots);

  TerrainGrid grid = make_gpu_mesh(device, "Terrain Grid from MeshTag", std::move(geometry.vertices), index_slots,
                                   std::move(dry_slots), std::move(lists), dry_count / 3);
  grid.index_count = index_count;
  grid.media_index_count = geometry.media_index_count;
  grid.dry_index_count = dry_count;
  grid.scale = scale;
  grid.half_width = scale * static_cast<float>(mesh.cell_width) * 0.5f;
  grid.half_height = scale * static_cast<float>(mesh.cell_height) * 0.5f;
  grid.mesh_copy = {mesh.cells, mesh.cell_width, mesh.cell_height, option_flags};

  if (options.media()) {
    grid.media_options = options;
    std::vector<std::uint8_t> referenced(grid.vertices.size(), 0);
    for (std::uint32_t i = 0; i < index_count; ++i) {
      const std::uint32_t v = geometry.indices[i];
      if (v < referenced.size()) referenced[v] = 1;
    }
    for (const MediaVertex& m : grid_media_vertices(mesh, options.flags)) {
      if (m.vertex < referenced.size() && referenced[m.vertex] != 0) grid.media_vertices.push_back(m);
    }
    std::vector<std::uint8_t> marked(grid.vertices.size(), 0);
    std::vector<std::uint32_t> kept;
    kept.reserve(grid.media_vertices.size());
    for (const MediaVertex& m : grid.media_vertices) {
      marked[m.vertex] = 1;
      kept.push_back(m.vertex);
    }
    grid.media_triangles =
        triangles_touching_marked(std::span(grid.dry_indices).first(dry_count), 0, marked);
    std::sort(kept.begin(), kept.end());
    grid.media_vertex_ranges = merge_into_ranges(kept, 6);
    grid.media_triangle_ranges = merge_into_ranges(grid.media_triangles, 2);
  }

  update_terrain_shadow_index(grid, device, std::span(geometry.indices).first(index_count), index_count,
                              u32_size(index_slots.size()));
  setup_mesh_ripples(grid, blocks, std::move(geometry.indices), std::nullopt);
  return grid;
}

namespace {

// Where grid point (column, row) stands when still, by the vertex height rule.
std::array<float, 3> still_grid_point(const tag::Mesh& mesh, const TerrainGrid& grid, std::uint32_t column,
                                      std::uint32_t row) {
  const std::uint32_t w = mesh.cell_width;
  const std::uint32_t h = mesh.cell_height;
  const MeshCellWords cell =
      mesh_cell_words(mesh, std::min(column, w == 0 ? 0 : w - 1), std::min(row, h == 0 ? 0 : h - 1));
  return {grid.half_width - static_cast<float>(column) * grid.scale,
          static_cast<float>(vertex_height_word(cell, grid.mesh_copy.option_flags)) / 512.0f,
          static_cast<float>(row) * grid.scale - grid.half_height};
}

MediaEndpoint resolve_media_endpoint(std::uint32_t column, std::uint32_t row,
                                     const std::map<std::uint32_t, MediaVertex>& media_points, const tag::Mesh& mesh,
                                     const TerrainGrid& grid) {
  const std::uint32_t index = row * (std::uint32_t{mesh.cell_width} + 1) + column;
  MediaEndpoint e;
  e.grid_index = index;
  e.column = column;
  e.row = row;
  if (const auto it = media_points.find(index); it != media_points.end()) {
    e.media_height = it->second.media_height;
    return e;
  }
  e.kind = 1;
  e.point = still_grid_point(mesh, grid, column, row);
  return e;
}

}  // namespace

TerrainGrid build_detail_terrain_grid(gpu::Device& device, const tag::Mesh& mesh, float scale,
                                      const TerrainMediaOptions& options, const BlockFlagGrid* blocks,
                                      const PackedDetailMap* detail_map) {
  if (detail_map == nullptr) return build_terrain_grid(device, mesh, scale, options, blocks);
  const std::uint32_t option_flags = options.media() ? options.flags : 0;
  DetailGeometry geometry = build_detail_geometry(mesh, scale, option_flags, blocks, *detail_map);
  const std::uint32_t n = u32_size(geometry.vertices.size());
  const std::uint32_t media_indices = u32_size(std::uint64_t{geometry.media_triangles} * 3);
  if (media_indices > n) common::broken_invariant("detail media indices exceed the detail vertices");

  std::vector<std::uint32_t> indices(n);
  for (std::uint32_t i = 0; i < n; ++i) indices[i] = i;
  std::vector<std::uint32_t> index_slots = indices;
  index_slots.resize(std::size_t{n} + n / 8 + kSpareTriangleSlots, 0);
  std::vector<std::uint32_t> dry_slots(indices.begin() + media_indices, indices.end());
  dry_slots.resize(std::size_t{n - media_indices} + kSpareTriangleSlots, 0);

  // A dry triangle's occluder reaches the points of the coarse triangle it lies in; each point is
  // named by a detail vertex of the same block standing on it, so the occluders follow moving
  // vertices and stay right while other blocks are retriangulated.
  const std::uint32_t row_length = std::uint32_t{mesh.cell_width} + 1;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> vertex_on_point;
  for (std::uint32_t v = 0; v < n; ++v) {
    const DetailVertexSource& s = geometry.sources[v];
    vertex_on_point.try_emplace({geometry.blocks[v / 3], s.row * row_length + s.column}, v);
  }
  std::vector<DepthPointList> lists(dry_slots.size() / 3);
  for (std::uint32_t t = geometry.media_triangles; t < geometry.coarse.size(); ++t) {
    DepthPointList& list = lists[t - geometry.media_triangles];
    for (const DetailCoarseVertex& c : geometry.coarse[t]) {
      const auto it = vertex_on_point.find({geometry.blocks[t], c.grid_index});
      list.push_back(it != vertex_on_point.end() ? DepthPoint::grid_vertex(it->second)
                                                 : DepthPoint::explicit_point(c.position));
    }
  }

  std::vector<TerrainVertex> vertices = geometry.vertices;
  vertices.resize(std::size_t{n} + kSpareTriangleSlots);
  TerrainGrid grid = make_gpu_mesh(device, "Terrain Grid from MeshTag (detail)", std::move(vertices), index_slots,
                                   std::move(dry_slots), std::move(lists), (n - media_indices) / 3);
  grid.index_count = n;
  grid.media_index_count = media_indices;
  grid.dry_index_count = n - media_indices;
  grid.scale = scale;
  grid.half_width = scale * static_cast<float>(mesh.cell_width) * 0.5f;
  grid.half_height = scale * static_cast<float>(mesh.cell_height) * 0.5f;
  grid.mesh_copy = {mesh.cells, mesh.cell_width, mesh.cell_height, option_flags};

  std::vector<VertexMapEntry> vertex_map(std::size_t{n} + kSpareTriangleSlots);
  for (std::uint32_t v = 0; v < n; ++v) {
    const DetailVertexSource& s = geometry.sources[v];
    if (s.midpoint.is_midpoint != 0) {
      vertex_map[v] = {1, s.midpoint.a_row * row_length + s.midpoint.a_column,
                       s.midpoint.b_row * row_length + s.midpoint.b_column};
    } else {
      vertex_map[v] = {0, s.row * row_length + s.column, 0};
    }
  }
  grid.vertex_map = std::move(vertex_map);

  grid.detail_vertices = detail_vertex_attributes(geometry.sources, 0, geometry, *detail_map);
  grid.detail_vertices.resize(std::size_t{n} + kSpareTriangleSlots);
  grid.detail_vertex_buffer = buffer_with<DetailVertex>(
      device, "Terrain Detail Buffer", gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst | gpu::BufferUsage::CopySrc,
      grid.detail_vertices, sizeof(DetailVertex));

  if (options.media()) {
    grid.media_options = options;
    std::map<std::uint32_t, MediaVertex> media_points;
    for (const MediaVertex& m : grid_media_vertices(mesh, options.flags)) media_points.emplace(m.vertex, m);
    std::vector<std::uint8_t> moving(n, 0);
    for (std::uint32_t v = 0; v < n; ++v) {
      const DetailVertexSource& s = geometry.sources[v];
      if (s.midpoint.is_midpoint == 0) {
        const auto it = media_points.find(s.row * row_length + s.column);
        if (it == media_points.end()) continue;
        grid.media_vertices.push_back({v, s.column, s.row, it->second.media_height});
        moving[v] = 1;
        continue;
      }
      MediaMidpoint m{resolve_media_endpoint(s.midpoint.a_column, s.midpoint.a_row, media_points, mesh, grid),
                      resolve_media_endpoint(s.midpoint.b_column, s.midpoint.b_row, media_points, mesh, grid), v};
      if (m.a.is_explicit() && m.b.is_explicit()) continue;
      grid.media_midpoints.push_back(m);
      moving[v] = 1;
    }
    grid.media_triangles = triangles_touching_moving(grid.dry_indices, grid.depth_point_lists, 0,
                                                     u32_size(grid.depth_point_lists.size()), 0, moving);
    grid.media_vertex_ranges = merge_into_ranges(marked_positions(moving, 0, n), 6);
    grid.media_triangle_ranges = merge_into_ranges(grid.media_triangles, 2);
  }

  update_terrain_shadow_index(grid, device, indices, n, u32_size(index_slots.size()));
  setup_mesh_ripples(grid, blocks, std::move(indices), ripple_detail_data(*detail_map));
  return grid;
}

TerrainGrid terrain_grid_from_parts(gpu::Device& device, std::string label, std::vector<TerrainVertex> vertices,
                                    std::vector<std::uint32_t> indices, std::vector<std::uint32_t> dry_indices) {
  const std::uint32_t dry_count = u32_size(dry_indices.size());
  std::vector<DepthPointList> lists = plain_depth_lists(dry_indices);
  TerrainGrid grid = make_gpu_mesh(device, std::move(label), std::move(vertices), indices, std::move(dry_indices),
                                   std::move(lists), dry_count / 3);
  grid.index_count = u32_size(indices.size());
  grid.dry_index_count = dry_count;
  update_terrain_shadow_index(grid, device, indices, grid.index_count, grid.index_count);
  return grid;
}

void write_vertex_positions(TerrainGrid& grid, gpu::Queue& queue, std::span<const VertexPositionUpdate> updates) {
  std::optional<IndexRange> run;
  const auto flush = [&] {
    if (!run) return;
    const auto vertices = std::span<const TerrainVertex>(grid.vertices).subspan(run->start, run->end - run->start);
    queue.write_buffer(grid.vertex_buffer, std::uint64_t{run->start} * sizeof(TerrainVertex), span_bytes(vertices));
    run.reset();
  };
  for (const VertexPositionUpdate& u : updates) {
    if (u.vertex >= grid.vertices.size()) continue;
    grid.vertices[u.vertex].position = u.position;
    if (run && u.vertex == run->end) {
      run->end = u.vertex + 1;
    } else {
      flush();
      run = IndexRange{u.vertex, u.vertex + 1};
    }
  }
  flush();
}

void move_grid_vertices(TerrainGrid& grid, gpu::Queue& queue, std::span<const VertexPositionUpdate> updates) {
  if (updates.empty()) return;
  write_vertex_positions(grid, queue, updates);
  std::vector<std::uint32_t> moved;
  moved.reserve(updates.size());
  for (const VertexPositionUpdate& u : updates) {
    if (u.vertex < grid.vertices.size()) moved.push_back(u.vertex);
  }
  std::sort(moved.begin(), moved.end());
  const std::vector<std::uint32_t> ids = triangles_touching_sorted(grid.dry_indices, 0, moved);
  compute_occluder_records(grid.vertices, grid.dry_indices, grid.depth_point_lists, ids, grid.occluder_records,
                           nullptr);
  for (const IndexRange& r : merge_into_ranges(ids, 0)) {
    const auto records = std::span<const OccluderVertex>(grid.occluder_records)
                             .subspan(std::size_t{3} * r.start, std::size_t{3} * (r.end - r.start));
    queue.write_buffer(grid.occluder_buffer, kOccluderSlotBytes * r.start, span_bytes(records));
  }
}

TerrainVertex vertex_ground_position(std::uint32_t vertex_index, const TerrainVertex& vertex, const TerrainGrid& grid,
                                     std::uint32_t columns, std::uint32_t rows, const tag::Mesh& mesh) {
  const std::uint64_t points = std::uint64_t{columns} * rows;
  const auto ground = [&](std::uint32_t g) {
    const std::uint32_t c = g % columns;
    const std::uint32_t r = g / columns;
    const std::uint32_t w = columns - 1;
    const std::uint32_t h = rows - 1;
    const MeshCellWords cell = mesh_cell_words(mesh, std::min(c, w == 0 ? 0 : w - 1), std::min(r, h == 0 ? 0 : h - 1));
    return std::array<float, 3>{grid.half_width - static_cast<float>(c) * grid.scale,
                                static_cast<float>(cell.ground_height) / 512.0f,
                                static_cast<float>(r) * grid.scale - grid.half_height};
  };
  TerrainVertex out = vertex;
  std::uint32_t a = vertex_index;
  std::optional<std::uint32_t> b;
  if (grid.vertex_map) {
    if (vertex_index >= grid.vertex_map->size()) return out;
    const VertexMapEntry& e = (*grid.vertex_map)[vertex_index];
    a = e.a;
    if (e.is_midpoint != 0) b = e.b;
  }
  if (a >= points || (b && *b >= points)) return out;
  out.position = ground(a);
  if (b) {
    const auto pb = ground(*b);
    for (std::size_t i = 0; i < 3; ++i) out.position[i] = (out.position[i] + pb[i]) * 0.5f;
  }
  return out;
}

std::vector<TerrainVertex> ground_vertex_positions(const TerrainGrid& grid, const tag::Mesh& mesh) {
  const std::uint32_t columns = std::uint32_t{mesh.cell_width} + 1;
  const std::uint32_t rows = std::uint32_t{mesh.cell_height} + 1;
  std::vector<TerrainVertex> out;
  out.reserve(grid.vertices.size());
  for (std::size_t i = 0; i < grid.vertices.size(); ++i) {
    out.push_back(vertex_ground_position(static_cast<std::uint32_t>(i), grid.vertices[i], grid, columns, rows, mesh));
  }
  return out;
}

void compute_occluder_records(std::span<const TerrainVertex> vertices, std::span<const std::uint32_t> dry_indices,
                              std::span<const DepthPointList> depth_point_lists, std::span<const std::uint32_t> ids,
                              std::span<OccluderVertex> records, std::vector<std::uint32_t>* changed) {
  for (std::uint32_t t : ids) {
    if (t >= depth_point_lists.size() || std::size_t{3} * t + 2 >= records.size()) {
      common::broken_invariant("dry slot past the occluder lists");
    }
    std::array<OccluderVertex, 3> fresh{};
    const DepthPointList& list = depth_point_lists[t];
    if (!list.empty()) {
      std::array<std::array<float, 3>, 6> depth{};
      const std::size_t n = std::min<std::size_t>(list.size(), 6);
      for (std::size_t i = 0; i < n; ++i) {
        depth[i] = list[i].kind == 1 ? list[i].point : vertex_position_or_zero(vertices, list[i].vertex);
      }
      for (std::size_t i = n; i < 6; ++i) depth[i] = depth[n - 1];
      for (std::size_t k = 0; k < 3; ++k) {
        const std::uint32_t v = checked_index(dry_indices, std::size_t{3} * t + k, "dry slot past the dry indices");
        fresh[k] = {vertex_position_or_zero(vertices, v), depth};
      }
    }
    OccluderVertex* stored = records.data() + std::size_t{3} * t;
    if (std::memcmp(stored, fresh.data(), sizeof(fresh)) != 0) {
      std::memcpy(stored, fresh.data(), sizeof(fresh));
      if (changed != nullptr) changed->push_back(t);
    }
  }
}

void refresh_occluders(TerrainGrid& grid, std::span<const std::uint32_t> ids) {
  grid.dirty_occluder_ranges.clear();
  if (ids.empty()) return;
  grid.changed_triangles.clear();
  compute_occluder_records(grid.vertices, grid.dry_indices, grid.depth_point_lists, ids, grid.occluder_records,
                           &grid.changed_triangles);
  grid.dirty_occluder_ranges = merge_into_ranges(grid.changed_triangles, 2);
}

void upload_dirty_ranges(TerrainGrid& grid, gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder) {
  std::uint64_t bytes = 0;
  for (const IndexRange& r : grid.dirty_vertex_ranges) bytes += sizeof(TerrainVertex) * std::uint64_t{r.end - r.start};
  for (const IndexRange& r : grid.dirty_occluder_ranges) bytes += kOccluderSlotBytes * std::uint64_t{r.end - r.start};
  if (bytes == 0) return;

  const auto vertex_bytes = [&](const IndexRange& r) {
    if (r.end < r.start || r.end > grid.vertices.size()) common::broken_invariant("dirty vertex range past the vertices");
    return span_bytes(std::span<const TerrainVertex>(grid.vertices).subspan(r.start, r.end - r.start));
  };
  const auto occluder_bytes = [&](const IndexRange& r) {
    if (r.end < r.start || std::size_t{3} * r.end > grid.occluder_records.size()) {
      common::broken_invariant("dirty occluder range past the records");
    }
    return span_bytes(std::span<const OccluderVertex>(grid.occluder_records)
                        .subspan(std::size_t{3} * r.start, std::size_t{3} * (r.end - r.start)));
  };

  if (grid.dirty_vertex_ranges.size() + grid.dirty_occluder_ranges.size() == 1) {
    if (!grid.dirty_vertex_ranges.empty()) {
      const IndexRange r = grid.dirty_vertex_ranges[0];
      queue.write_buffer(grid.vertex_buffer, sizeof(TerrainVertex) * std::uint64_t{r.start}, vertex_bytes(r));
    } else {
      const IndexRange r = grid.dirty_occluder_ranges[0];
      queue.write_buffer(grid.occluder_buffer, kOccluderSlotBytes * r.start, occluder_bytes(r));
    }
    return;
  }

  if (!grid.staging_buffer || grid.staging_size < bytes) {
    grid.staging_buffer =
        device.create_buffer({"Terrain Media Staging Buffer", bytes, gpu::BufferUsage::CopySrc | gpu::BufferUsage::CopyDst});
    grid.staging_size = bytes;
  }
  std::vector<std::uint8_t> packed;
  packed.reserve(static_cast<std::size_t>(bytes));
  for (const IndexRange& r : grid.dirty_vertex_ranges) {
    const auto b = vertex_bytes(r);
    packed.insert(packed.end(), b.begin(), b.end());
  }
  for (const IndexRange& r : grid.dirty_occluder_ranges) {
    const auto b = occluder_bytes(r);
    packed.insert(packed.end(), b.begin(), b.end());
  }
  queue.write_buffer(*grid.staging_buffer, 0, packed);
  std::uint64_t at = 0;
  for (const IndexRange& r : grid.dirty_vertex_ranges) {
    const std::uint64_t n = sizeof(TerrainVertex) * std::uint64_t{r.end - r.start};
    if (n != 0) encoder.copy_buffer_to_buffer(*grid.staging_buffer, at, grid.vertex_buffer, sizeof(TerrainVertex) * std::uint64_t{r.start}, n);
    at += n;
  }
  for (const IndexRange& r : grid.dirty_occluder_ranges) {
    const std::uint64_t n = kOccluderSlotBytes * (r.end - r.start);
    if (n != 0) encoder.copy_buffer_to_buffer(*grid.staging_buffer, at, grid.occluder_buffer, kOccluderSlotBytes * r.start, n);
    at += n;
  }
}

TileBinning bin_triangles_into_tiles(std::span<const TerrainVertex> vertices, std::span<const std::uint32_t> indices,
                                     float tile_size, std::array<float, 2> margin) {
  TileBinning out;
  if (indices.size() < 3 || vertices.empty()) return out;
  const std::size_t triangles = indices.size() / 3;

  float min_x = std::numeric_limits<float>::infinity();
  float max_x = -std::numeric_limits<float>::infinity();
  float min_z = min_x;
  float max_z = max_x;
  bool any = false;
  for (std::uint32_t i : indices) {
    if (i >= vertices.size()) continue;
    const auto& p = vertices[i].position;
    min_x = std::min(min_x, p[0]);
    max_x = std::max(max_x, p[0]);
    min_z = std::min(min_z, p[2]);
    max_z = std::max(max_z, p[2]);
    any = true;
  }
  if (!any) return out;

  const float extent_x = std::max(max_x - min_x, 0.0f);
  const float extent_z = std::max(max_z - min_z, 0.0f);
  const float smallest_cell = std::max(tile_size, 1.0f);
  const float cell_x = std::max(extent_x / 64.0f, smallest_cell);
  const float cell_z = std::max(extent_z / 64.0f, smallest_cell);
  const auto count = [](float extent, float cell) {
    return static_cast<std::uint32_t>(std::min(std::floor(extent / cell) + 1.0f, 64.0f));
  };
  const std::uint32_t columns = count(extent_x, cell_x);
  const std::uint32_t rows = count(extent_z, cell_z);
  const auto [mx, mz] = margin;

  if (columns * rows == 1) {
    out.indices.assign(indices.begin(), indices.end());
    out.tiles.push_back({0, u32_size(indices.size()), min_x - mx, max_x + mx, min_z - mz, max_z + mz});
    return out;
  }

  // Corner positions with the stand-ins for indices past the vertex list.
  const auto corners = [&](std::size_t t) {
    std::array<std::array<float, 3>, 3> c{};
    for (std::size_t k = 0; k < 3; ++k) {
      const std::uint32_t i = indices[3 * t + k];
      if (i < vertices.size()) {
        c[k] = vertices[i].position;
      } else {
        c[k] = k == 0 ? std::array<float, 3>{min_x, 0.0f, min_z} : c[0];
      }
    }
    return c;
  };
  const auto cell_of = [](float centre, float low, float cell, std::uint32_t n) {
    const float f = std::floor((centre - low) / cell);
    if (!(f > 0.0f)) return std::uint32_t{0};  // rounding below the low edge, or NaN
    return std::min(static_cast<std::uint32_t>(std::min(f, 64.0f)), n - 1);
  };

  const std::size_t tile_count = std::size_t{columns} * rows;
  std::vector<std::uint32_t> tile_of(triangles);
  std::vector<std::uint32_t> per_tile(tile_count, 0);
  struct Bounds {
    float min_x, max_x, min_z, max_z;
  };
  std::vector<Bounds> bounds(tile_count, Bounds{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                                std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()});
  for (std::size_t t = 0; t < triangles; ++t) {
    const auto c = corners(t);
    const float cx = (c[0][0] + c[1][0] + c[2][0]) * 0.33333334f;
    const float cz = (c[0][2] + c[1][2] + c[2][2]) * 0.33333334f;
    const std::uint32_t tile = cell_of(cz, min_z, cell_z, rows) * columns + cell_of(cx, min_x, cell_x, columns);
    tile_of[t] = tile;
    ++per_tile[tile];
    Bounds& b = bounds[tile];
    for (const auto& p : c) {
      b.min_x = std::min(b.min_x, p[0]);
      b.max_x = std::max(b.max_x, p[0]);
      b.min_z = std::min(b.min_z, p[2]);
      b.max_z = std::max(b.max_z, p[2]);
    }
  }

  std::vector<std::uint32_t> first(tile_count, 0);
  std::uint32_t running = 0;
  for (std::size_t tile = 0; tile < tile_count; ++tile) {
    if (per_tile[tile] == 0) continue;
    first[tile] = running;
    const Bounds& b = bounds[tile];
    out.tiles.push_back({running, 3 * per_tile[tile], b.min_x - mx, b.max_x + mx, b.min_z - mz, b.max_z + mz});
    running += 3 * per_tile[tile];
  }
  out.indices.resize(running);
  for (std::size_t t = 0; t < triangles; ++t) {
    std::uint32_t& at = first[tile_of[t]];
    for (std::size_t k = 0; k < 3; ++k) out.indices[at + k] = indices[3 * t + k];
    at += 3;
  }
  return out;
}

TileBinning bin_terrain_shadow_tiles(const TerrainGrid& grid, std::span<const std::uint32_t> indices) {
  const float s = std::max(grid.scale, 1.0f);
  std::array<float, 2> margin{0.0f, 0.0f};
  if (grid.media_options.media()) {
    const auto amplitude = [&](std::size_t axis) {
      return s / 512.0f * static_cast<float>(std::abs(static_cast<int>(grid.media_options.wobble.amplitude[axis])));
    };
    margin = {amplitude(0), amplitude(1)};
  }
  return bin_triangles_into_tiles(grid.vertices, indices, 16.0f * s, margin);
}

void update_terrain_shadow_index(TerrainGrid& grid, gpu::Device& device, std::span<const std::uint32_t> indices,
                                 std::uint32_t index_count, std::uint32_t slot_count) {
  TileBinning binned = bin_terrain_shadow_tiles(grid, indices.first(std::min<std::size_t>(index_count, indices.size())));
  if (index_count >= slot_count && binned.tiles.size() < 2) {
    grid.shadow_index_buffer.reset();
  } else {
    binned.indices.resize(std::max<std::size_t>(binned.indices.size(), slot_count), 0);
    grid.shadow_index_buffer = buffer_with<std::uint32_t>(device, "Terrain Shadow Index Buffer",
                                                          gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst |
                                                              gpu::BufferUsage::CopySrc,
                                                          binned.indices, 4);
  }
  grid.shadow_tiles = std::move(binned.tiles);
}

// ---- media scatter ----

namespace {

constexpr std::uint32_t kNoMediaTarget = 0xFFFFFFFFu;
constexpr std::size_t kGpuScatterMinimum = 256;
constexpr std::uint32_t kScatterWorkgroup = 64;

std::uint32_t bits_of(float v) {
  std::uint32_t b = 0;
  std::memcpy(&b, &v, sizeof(b));
  return b;
}

// Canonical order and identity of pair ends: grid points before explicit ones, then by index or
// the raw bits of x, y and z.
auto media_end_key(const MediaScatterEnd& e) {
  return std::tuple(e.kind, e.kind == 1 ? 0u : e.index, bits_of(e.point[0]), bits_of(e.point[1]), bits_of(e.point[2]));
}

struct MediaPointIndex {
  std::vector<MediaScatterPoint>& points;
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::int32_t>, std::uint32_t> seen;

  std::uint32_t of(std::uint32_t column, std::uint32_t row, std::int16_t height) {
    const auto key = std::tuple(column, row, std::int32_t{height});
    const auto [it, added] = seen.try_emplace(key, static_cast<std::uint32_t>(points.size()));
    if (added) {
      points.push_back({377u * column + 211u * row, static_cast<std::int32_t>(512u * column),
                        static_cast<std::int32_t>(512u * row), height});
    }
    return it->second;
  }
};

std::shared_ptr<const MediaScatterPipeline> make_media_scatter_pipeline(gpu::Device& device) {
  using gpu::BindGroupLayoutEntry;
  using gpu::ShaderStage;
  auto p = std::make_shared<MediaScatterPipeline>();
  p->layout = device.create_bind_group_layout({"Terrain Media Scatter Bind Group Layout",
                                               {BindGroupLayoutEntry::storage(0, ShaderStage::Compute, true),
                                                BindGroupLayoutEntry::storage(1, ShaderStage::Compute, true),
                                                BindGroupLayoutEntry::storage(2, ShaderStage::Compute, false)}});
  p->pipeline_layout = device.create_pipeline_layout({"Terrain Media Scatter Pipeline Layout", {p->layout}});
  const gpu::ShaderModule module = device.create_shader_module({"Terrain Media Scatter Shader", {media_scatter_cs_main}, {}});
  p->pipeline = device.create_compute_pipeline({"Terrain Media Scatter Pipeline", p->pipeline_layout, module, "cs_main", {}});
  return p;
}

bool same_position(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];  // a NaN always differs
}

// New positions of the points; false when nothing changed since the last call.
bool compute_media_positions(MediaScatterSetup& setup, const TerrainGrid& grid, std::uint32_t time,
                             std::span<const std::int16_t, 1024> sine) {
  const MediaWobble wobble = grid.media_options.media() ? grid.media_options.wobble : MediaWobble{};
  const bool wobbling = wobble.amplitude[0] != 0 || wobble.amplitude[1] != 0 || wobble.amplitude[2] != 0;
  if (!wobbling && setup.positions_valid) return false;
  const float s = grid.scale, hw = grid.half_width, hh = grid.half_height;
  bool changed = !setup.positions_valid;
  for (std::size_t i = 0; i < setup.points.size(); ++i) {
    const MediaScatterPoint& p = setup.points[i];
    std::array<std::int32_t, 3> d{0, 0, 0};
    if (wobbling) {
      const std::uint32_t e = (time + p.phase) & 0xFFFFu;
      for (std::size_t a = 0; a < 3; ++a) {
        if (wobble.amplitude[a] == 0) continue;
        const std::uint32_t index = (((e * wobble.frequency[a]) & 0xFFFFu) + 32u) / 64u % 1024u;
        d[a] = (std::int32_t{sine[index]} * wobble.amplitude[a]) >> 14;
      }
    }
    const std::array<float, 3> position{hw - s * static_cast<float>(p.x + d[0]) / 512.0f,
                                        static_cast<float>(p.height + d[2]) / 512.0f,
                                        s * static_cast<float>(p.y + d[1]) / 512.0f - hh};
    if (!same_position(position, setup.positions[i])) {
      setup.positions[i] = position;
      changed = true;
    }
  }
  return changed;
}

void media_midpoint_positions(MediaScatterSetup& setup) {
  const std::size_t points = setup.points.size();
  const auto end_position = [&](const MediaScatterEnd& e) {
    if (e.kind == 1) return e.point;
    if (e.index >= points) common::broken_invariant("media pair names a point past the list");
    return setup.positions[e.index];
  };
  for (std::size_t i = 0; i < setup.pairs.size(); ++i) {
    const std::array<float, 3> a = end_position(setup.pairs[i].a);
    const std::array<float, 3> b = end_position(setup.pairs[i].b);
    setup.positions[points + i] = {0.5f * (a[0] + b[0]), 0.5f * (a[1] + b[1]), 0.5f * (a[2] + b[2])};
  }
  setup.positions_valid = true;
}

void check_media_scatter(const MediaScatterSetup& setup, const TerrainGrid& grid, const MediaScatterEntry& e) {
  if (e.source >= setup.positions.size() || e.destination >= grid.vertices.size()) {
    common::broken_invariant("media scatter outside the positions or the vertices");
  }
}

}  // namespace

MediaScatterSetup build_media_scatter_setup(TerrainGrid& grid, gpu::Device& device) {
  MediaScatterSetup setup;
  MediaPointIndex index{setup.points, {}};
  for (const MediaVertex& v : grid.media_vertices) {
    if (v.vertex == kNoMediaTarget) continue;
    setup.scatters.push_back({v.vertex, index.of(v.column, v.row, v.media_height)});
  }
  std::map<decltype(std::tuple_cat(media_end_key({}), media_end_key({}))), std::uint32_t> seen_pairs;
  std::vector<MediaScatterEntry> pair_scatters;
  for (const MediaMidpoint& m : grid.media_midpoints) {
    if (m.destination == kNoMediaTarget) continue;
    const auto end_of = [&](const MediaEndpoint& e) {
      if (e.is_explicit()) return MediaScatterEnd{1, 0, e.point};
      return MediaScatterEnd{0, index.of(e.column, e.row, e.media_height), {}};
    };
    MediaScatterPair pair{end_of(m.a), end_of(m.b)};
    if (media_end_key(pair.b) < media_end_key(pair.a)) std::swap(pair.a, pair.b);
    const auto key = std::tuple_cat(media_end_key(pair.a), media_end_key(pair.b));
    const auto [it, added] = seen_pairs.try_emplace(key, static_cast<std::uint32_t>(setup.pairs.size()));
    if (added) setup.pairs.push_back(pair);
    pair_scatters.push_back({m.destination, it->second});
  }
  for (MediaScatterEntry& e : pair_scatters) {
    e.source += static_cast<std::uint32_t>(setup.points.size());
    setup.scatters.push_back(e);
  }
  std::stable_sort(setup.scatters.begin(), setup.scatters.end(),
                   [](const MediaScatterEntry& a, const MediaScatterEntry& b) { return a.destination < b.destination; });
  setup.triangles = triangles_with_depth_lists(grid.media_triangles, grid.depth_point_lists);
  std::sort(setup.triangles.begin(), setup.triangles.end());
  setup.triangles.erase(std::unique(setup.triangles.begin(), setup.triangles.end()), setup.triangles.end());
  setup.positions.assign(setup.points.size() + setup.pairs.size(), {0.0f, 0.0f, 0.0f});

  if (!grid.gpu_scatter_allowed || setup.scatters.size() < kGpuScatterMinimum) return setup;
  if (!grid.media_scatter_pipeline) grid.media_scatter_pipeline = make_media_scatter_pipeline(device);
  const std::uint64_t count = setup.scatters.size();
  const auto workgroups = static_cast<std::uint32_t>((count + kScatterWorkgroup - 1) / kScatterWorkgroup);
  const gpu::Limits& limits = device.limits();
  const std::uint64_t position_bytes = setup.positions.size() * 12;
  const std::uint64_t scatter_bytes = count * sizeof(MediaScatterEntry);
  if (limits.max_storage_buffer_binding_size < std::max({position_bytes, scatter_bytes, grid.vertex_buffer.size()}) ||
      limits.max_compute_workgroups_per_dimension < workgroups) {
    return setup;
  }
  MediaScatterGpu gpu_part;
  gpu_part.workgroups = workgroups;
  gpu_part.positions = device.create_buffer(
      {"Terrain Media Positions Buffer", position_bytes, gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
  gpu_part.scatters = device.create_buffer_init(
      {"Terrain Media Scatters Buffer", 0, gpu::BufferUsage::Storage},
      std::span(reinterpret_cast<const std::uint8_t*>(setup.scatters.data()), scatter_bytes));
  gpu_part.bind_group = device.create_bind_group({"Terrain Media Scatter Bind Group",
                                                  grid.media_scatter_pipeline->layout,
                                                  {{0, gpu::BufferBinding{gpu_part.positions}},
                                                   {1, gpu::BufferBinding{gpu_part.scatters}},
                                                   {2, gpu::BufferBinding{grid.vertex_buffer}}}});
  setup.gpu = std::move(gpu_part);
  return setup;
}

void scatter_terrain_media(TerrainGrid& grid, gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                           std::uint32_t time, std::span<const std::int16_t, 1024> sine) {
  if (grid.last_scatter_time == time) return;
  grid.last_scatter_time = time;
  if (grid.media_vertices.empty() && grid.media_midpoints.empty()) return;
  if (!grid.media_scatter) grid.media_scatter = build_media_scatter_setup(grid, device);
  MediaScatterSetup& setup = *grid.media_scatter;
  const MediaWobble wobble = grid.media_options.media() ? grid.media_options.wobble : MediaWobble{};
  const bool wobbling = wobble.amplitude[0] != 0 || wobble.amplitude[1] != 0 || wobble.amplitude[2] != 0;
  if (!compute_media_positions(setup, grid, time, sine)) return;
  media_midpoint_positions(setup);

  if (setup.gpu && grid.media_scatter_pipeline) {
    bool due = wobbling;
    for (const MediaScatterEntry& e : setup.scatters) {
      check_media_scatter(setup, grid, e);
      auto& position = grid.vertices[e.destination].position;
      if (!same_position(position, setup.positions[e.source])) {
        position = setup.positions[e.source];
        due = true;
      }
    }
    if (!due) return;
    queue.write_buffer(setup.gpu->positions, 0,
                       std::span(reinterpret_cast<const std::uint8_t*>(setup.positions.data()), setup.positions.size() * 12));
    gpu::ComputePassEncoder pass = encoder.begin_compute_pass("Terrain Media Scatter Pass");
    pass.set_pipeline(grid.media_scatter_pipeline->pipeline);
    pass.set_bind_group(0, setup.gpu->bind_group);
    pass.dispatch_workgroups(setup.gpu->workgroups);
    pass.end();
    grid.dirty_vertex_ranges.clear();
    refresh_occluders(grid, setup.triangles);
    upload_dirty_ranges(grid, device, queue, encoder);
    return;
  }

  grid.dirty_vertex_ranges.clear();
  std::optional<IndexRange> open;
  for (const MediaScatterEntry& e : setup.scatters) {
    check_media_scatter(setup, grid, e);
    auto& position = grid.vertices[e.destination].position;
    if (same_position(position, setup.positions[e.source])) continue;
    position = setup.positions[e.source];
    if (open && e.destination - open->end < 7u) {
      open->end = e.destination + 1;
    } else {
      if (open) grid.dirty_vertex_ranges.push_back(*open);
      open = IndexRange{e.destination, e.destination + 1};
    }
  }
  if (open) grid.dirty_vertex_ranges.push_back(*open);
  if (grid.dirty_vertex_ranges.empty()) return;
  refresh_occluders(grid, setup.triangles);
  upload_dirty_ranges(grid, device, queue, encoder);
}

}  // namespace tamarack::render
