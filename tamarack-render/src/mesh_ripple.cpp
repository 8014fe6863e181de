#include "tamarack/render/mesh_ripple.hpp"

#include <algorithm>
#include <memory>

#include "tamarack/common/invariant.hpp"
#include "tamarack/render/detail.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/tag/media.hpp"

namespace tamarack::render {

namespace {

std::uint16_t& word_at(std::span<std::uint16_t> words, std::uint64_t index) {
  if (index >= words.size()) common::broken_invariant("block word past the block grid");
  return words[index];
}

std::uint32_t clamp_block(std::int32_t value, std::uint32_t size) {
  if (value < 0) return 0;
  return std::min(static_cast<std::uint32_t>(value), size - 1);
}

std::vector<std::uint32_t> free_pool() {
  std::vector<std::uint32_t> pool(kRipplePoolSlots);
  for (std::uint32_t i = 0; i < kRipplePoolSlots; ++i) pool[i] = kRipplePoolSlots - 1 - i;
  return pool;
}

void check_block(const RippleState& state, std::uint32_t b) {
  if (b >= state.block_count() || state.static_offsets.size() < 2ull * state.block_count() + 1) {
    common::broken_invariant("ripple block past the block list");
  }
}

// Takes a slot for the block when capacity c does not hold n; gives it back when it does.
bool reserve_in_pool(std::uint32_t c, std::uint32_t n, std::uint32_t& slot, std::vector<std::uint32_t>& free_list,
                     std::uint32_t* highest) {
  if (n > c) {
    if (slot == kRippleNoSlot) {
      if (free_list.empty()) return false;
      slot = free_list.back();
      free_list.pop_back();
      if (highest != nullptr) *highest = std::max(*highest, slot + 1);
    }
    return static_cast<std::uint64_t>(c) + kRippleSlotTriangles >= n;
  }
  if (slot != kRippleNoSlot) {
    free_list.push_back(slot);
    slot = kRippleNoSlot;
  }
  return true;
}

const tag::MeshCell& grid_cell(const MeshCellCopy& grid, std::uint32_t column, std::uint32_t row) {
  if (grid.width == 0 || grid.height == 0) common::broken_invariant("ripple point on a grid without cells");
  const std::uint64_t index = static_cast<std::uint64_t>(std::min<std::uint32_t>(row, grid.height - 1u)) * grid.width +
                              std::min<std::uint32_t>(column, grid.width - 1u);
  if (index >= grid.cells.size()) common::broken_invariant("ripple point past the mesh cells");
  return grid.cells[index];
}

std::array<float, 3> place_vertex(const TerrainRenderState& state, double column, double row, double height) {
  return {static_cast<float>(state.half_width - column * state.cell_size), static_cast<float>(height / 512.0),
          static_cast<float>(row * state.cell_size - state.half_height)};
}

// The vertex number's own column and row, placed at the drawn height of its (clamped) cell.
std::array<float, 3> place_grid_vertex(const TerrainRenderState& state, const MeshCellCopy& grid,
                                       std::uint32_t vertex, std::int16_t* height) {
  if (grid.width == 0 || grid.height == 0) common::broken_invariant("ripple point on a grid without cells");
  const std::uint32_t row_length = grid.width + 1u;
  const std::uint32_t column = vertex % row_length;
  const std::uint32_t row = vertex / row_length;
  const std::int16_t h = cell_drawn_height(grid_cell(grid, column, row), grid.option_flags);
  if (height != nullptr) *height = h;
  return place_vertex(state, column, row, h);
}


MeshCellWords copy_cell_words(const MeshCellCopy& mesh, std::uint32_t column, std::uint32_t row) {
  const tag::MeshCell& cell = grid_cell(mesh, column, row);
  return {cell.first_height(), cell.flags(), cell.second_height(), static_cast<std::int16_t>(cell.values[5])};
}

// Where a fresh grid build puts grid point (column, row).
std::array<float, 3> grid_point_position(const TerrainGrid& grid, std::uint32_t column, std::uint32_t row) {
  const std::int16_t h = vertex_height_word(copy_cell_words(grid.mesh_copy, column, row), grid.mesh_copy.option_flags);
  return {grid.half_width - grid.scale * static_cast<float>(column), static_cast<float>(h) / 512.0f,
          grid.scale * static_cast<float>(row) - grid.half_height};
}

bool wobbling_media_point(const MeshCellCopy& mesh, std::uint32_t column, std::uint32_t row) {
  if (column >= mesh.width || row >= mesh.height) return false;
  const MeshCellWords cell = copy_cell_words(mesh, column, row);
  return (cell.flags & (kCellMediaVertex | kCellWobble)) == (kCellMediaVertex | kCellWobble) &&
         ((mesh.option_flags & kMediaOptionCellValues) == 0 || cell.extra == -1);
}

std::array<float, 3> wobbled_position(const TerrainGrid& grid, std::uint32_t column, std::uint32_t row,
                                      std::int32_t time, std::span<const std::int16_t, 1024> sine) {
  std::array<std::int32_t, 3> o{};
  if (grid.media_options.media()) {
    const tag::MediaWobble wobble{grid.media_options.wobble.amplitude, grid.media_options.wobble.frequency};
    o = tag::media_wobble_offset(wobble, static_cast<std::int32_t>(column), static_cast<std::int32_t>(row), time, sine);
  }
  const double h = copy_cell_words(grid.mesh_copy, column, row).media_height;
  return {static_cast<float>(grid.half_width - (512.0 * column + o[0]) / 512.0 * grid.scale),
          static_cast<float>((h + o[2]) / 512.0),
          static_cast<float>((512.0 * row + o[1]) / 512.0 * grid.scale - grid.half_height)};
}

template <typename T>
void sort_unique(std::vector<T>& values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

TerrainVertex& cpu_vertex(TerrainGrid& grid, std::uint32_t v) {
  if (v >= grid.vertices.size()) common::broken_invariant("ripple vertex past the vertex copy");
  return grid.vertices[v];
}

// Gives back the media entry of a vertex no triangle uses any more.
void release_map_entry(TerrainGrid& grid, RippleState& state, std::uint32_t v) {
  std::uint32_t& m = state.vertex_map[v];
  if ((m & 0x80000000u) != 0) {
    const std::uint32_t i = m & 0x7FFFFFFFu;
    if (i >= grid.media_midpoints.size()) common::broken_invariant("midpoint entry past the midpoints");
    grid.media_midpoints[i].destination = kRippleNoSlot;
    state.free_midpoint_entries.push_back(i);
  } else {
    if (m >= grid.media_vertices.size()) common::broken_invariant("media entry past the media vertices");
    grid.media_vertices[m].vertex = kRippleNoSlot;
    state.free_media_entries.push_back(m);
  }
  m = kRippleNoSlot;
}

// Stores `entry` in the last freed slot of `list` or appends it; its index.
template <typename T>
std::uint32_t store_entry(std::vector<T>& list, std::vector<std::uint32_t>& free, const T& entry, const char* what) {
  if (free.empty()) {
    list.push_back(entry);
    return static_cast<std::uint32_t>(list.size() - 1);
  }
  const std::uint32_t i = free.back();
  free.pop_back();
  if (i >= list.size()) common::broken_invariant(what);
  list[i] = entry;
  return i;
}

// The block step of a plain grid: one shared vertex per grid point.
bool rebuild_plain_block(TerrainGrid& grid, RippleState& state, std::uint32_t b, std::vector<SegmentChange>& changes,
                         RippleWork& work, std::span<const std::int16_t, 1024> sine) {
  const std::uint32_t blocks = state.block_count();
  const std::uint32_t stride = grid.mesh_copy.width + 1u;
  const std::uint32_t x = 2 * (b % state.blocks_x);
  const std::uint32_t y = 2 * (b / state.blocks_x);
  std::vector<std::uint32_t> new_media;
  std::vector<std::uint32_t> new_dry;
  for (const BlockTriangle& triangle : block_triangles(state.words[b], x, y)) {
    const auto& p = triangle.vertices;
    std::array<std::uint32_t, 3> t{};
    for (std::size_t k = 0; k < 3; ++k) t[k] = (x + p[k].x) + (y + p[k].y) * stride;
    if (local_cross(p) < 0) std::swap(t[1], t[2]);
    std::vector<std::uint32_t>& out = triangle.media ? new_media : new_dry;
    out.insert(out.end(), t.begin(), t.end());
  }
  const auto segment = [&](std::uint32_t k) {
    return std::vector<std::uint32_t>(state.indices.begin() + 3ll * state.offsets[k],
                                      state.indices.begin() + 3ll * state.offsets[k + 1]);
  };
  const std::vector<std::uint32_t> old_media = segment(b);
  const std::vector<std::uint32_t> old_dry = segment(blocks + b);
  const bool media_changed = new_media != old_media;
  const bool dry_changed = new_dry != old_dry;
  if (media_changed || dry_changed) {
    const auto count = [&](std::uint32_t v) -> std::uint16_t& {
      if (v >= state.use_counts.size() || v >= state.vertex_map.size()) {
        common::broken_invariant("ripple vertex past the use counts");
      }
      return state.use_counts[v];
    };
    for (const auto* list : {&old_media, &old_dry}) {
      for (const std::uint32_t v : *list) {
        std::uint16_t& n = count(v);
        if (n != 0xFFFF && n != 0) --n;
      }
    }
    for (const std::vector<std::uint32_t>* list : {&new_media, &new_dry}) {
      for (const std::uint32_t v : *list) {
        std::uint16_t& n = count(v);
        if (n != 0xFFFF) ++n;
      }
    }
    const bool has_media = grid.media_options.media();
    for (const std::vector<std::uint32_t>* list :
         std::array<const std::vector<std::uint32_t>*, 4>{&old_media, &old_dry, &new_media, &new_dry}) {
      for (const std::uint32_t v : *list) {
        const std::uint16_t n = count(v);
        const std::uint32_t column = v % stride;
        const std::uint32_t row = v / stride;
        if (n == 0 && state.vertex_map[v] != kRippleNoSlot) {
          release_map_entry(grid, state, v);
          cpu_vertex(grid, v).position = grid_point_position(grid, column, row);
          work.vertices.push_back(v);
        } else if (n > 0 && state.vertex_map[v] == kRippleNoSlot && has_media &&
                   wobbling_media_point(grid.mesh_copy, column, row)) {
          const MediaVertex entry{v, column, row, copy_cell_words(grid.mesh_copy, column, row).media_height};
          state.vertex_map[v] = store_entry(grid.media_vertices, state.free_media_entries, entry,
                                            "media entry past the media vertices");
          if (state.queued_vertices[v] == 0) {
            state.queued_vertices[v] = 1;
            work.media_vertices.push_back(v);
          }
          cpu_vertex(grid, v).position = grid.last_scatter_time
                                             ? wobbled_position(grid, column, row, *grid.last_scatter_time, sine)
                                             : grid_point_position(grid, column, row);
          work.vertices.push_back(v);
        }
      }
    }
  }
  const std::vector<DryTriangleRecord> records = plain_dry_records(new_dry);
  if (!place_dry_triangles(grid, state, b, static_cast<std::uint32_t>(old_dry.size() / 3), records, work)) return false;
  if (media_changed) changes.push_back({b, std::move(new_media)});
  if (dry_changed) changes.push_back({static_cast<std::uint64_t>(blocks) + b, std::move(new_dry)});
  return true;
}


// A corner of a detail block's half triangle: a grid point, or the midpoint of two.
struct DetailCorner {
  bool midpoint = false;
  std::uint32_t column = 0;  // its own grid coordinates (a midpoint's too)
  std::uint32_t row = 0;
  std::array<std::uint32_t, 2> a{};  // the ends of a midpoint (column, row)
  std::array<std::uint32_t, 2> b{};
  std::array<float, 3> position{};
};

struct DetailRecord {
  std::array<DetailCorner, 3> corners{};   // in the winding's order
  std::array<std::uint32_t, 3> numbers{};  // corner numbers before the winding
  std::uint32_t word = 0;
  bool media = false;
  std::uint32_t fan_slot = 0;
};

std::array<float, 3> midway(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return {(a[0] + b[0]) * 0.5f, (a[1] + b[1]) * 0.5f, (a[2] + b[2]) * 0.5f};
}


// The block step of a detail grid: every triangle corner a vertex of its own, on the block's
// triangle numbers.
bool rebuild_detail_block(TerrainGrid& grid, RippleState& state, std::uint32_t b, std::vector<SegmentChange>& changes,
                          RippleWork& work, std::span<const std::int16_t, 1024> sine) {
  const RippleDetailData& detail = *state.detail;
  const std::uint32_t blocks = state.block_count();
  const std::uint32_t bx = b % state.blocks_x;
  const std::uint32_t by = b / state.blocks_x;
  const std::uint32_t x = 2 * bx;
  const std::uint32_t y = 2 * by;
  const std::uint32_t w = state.words[b];
  const MeshCellCopy& mesh = grid.mesh_copy;
  const std::uint32_t stride = mesh.width + 1u;

  // Whether the side midpoint of side s is a grid point: split here and by the neighbour (or on
  // the grid's border).
  const auto side_split = [&](std::uint32_t s) {
    if (((w >> s) & 1u) == 0) return false;
    std::optional<std::uint32_t> neighbour;
    if (s == 0 && by > 0) neighbour = b - state.blocks_x;
    if (s == 1 && bx + 1 < state.blocks_x) neighbour = b + 1;
    if (s == 2 && by + 1 < state.blocks_y) neighbour = b + state.blocks_x;
    if (s == 3 && bx > 0) neighbour = b - 1;
    return !neighbour || ((state.words[*neighbour] >> ((s + 2) % 4)) & 1u) != 0;
  };
  const auto grid_corner = [&](std::uint32_t lx, std::uint32_t ly) {
    DetailCorner c;
    c.column = x + lx;
    c.row = y + ly;
    c.position = grid_point_position(grid, c.column, c.row);
    return c;
  };
  const auto midpoint_corner = [&](LocalPoint m, LocalPoint a, LocalPoint e) {
    DetailCorner c;
    c.midpoint = true;
    c.column = x + m.x;
    c.row = y + m.y;
    c.a = {x + a.x, y + a.y};
    c.b = {x + e.x, y + e.y};
    c.position = midway(grid_point_position(grid, c.a[0], c.a[1]), grid_point_position(grid, c.b[0], c.b[1]));
    return c;
  };
  const auto corner_of = [&](LocalPoint p) {
    if (p.x == 1 && p.y == 1) {
      if ((w & 0xFu) != 0) return grid_corner(1, 1);
      const BlockEdge e = block_diagonal_edge(x, y);
      return midpoint_corner(e.midpoint, e.a, e.b);
    }
    if (p.x != 1 && p.y != 1) return grid_corner(p.x, p.y);
    const std::uint32_t s = p.y == 0 ? 0 : p.x == 2 ? 1 : p.y == 2 ? 2 : 3;
    if (side_split(s)) return grid_corner(p.x, p.y);
    const BlockEdge e = cell_edge_segments(s, s + 1)[0];
    return midpoint_corner(e.midpoint, e.a, e.b);
  };

  const auto halves = block_half_triangles(w);
  std::vector<DetailRecord> records;
  std::vector<std::pair<std::uint32_t, std::array<LocalPoint, 3>>> fan;  // slot and corners, list order
  for (const BlockHalfTriangle& t : halves) {
    DetailRecord r;
    r.media = t.media;
    r.fan_slot = half_triangle_fan_slot(t, w, x, y);
    for (std::uint32_t k = 0; k < 3; ++k) {
      r.corners[k] = corner_of(t.vertices[k]);
      r.numbers[k] = k;
    }
    if (local_cross(t.vertices) < 0) {
      std::swap(r.corners[1], r.corners[2]);
      std::swap(r.numbers[1], r.numbers[2]);
    }
    if (t.half > 1) common::broken_invariant("detail half past the second");
    const std::uint32_t cx = x + t.cell.x;
    const std::uint32_t cy = y + t.cell.y;
    r.word = kDetailBlendOnly;
    if (cx < detail.width && cy < detail.height) {
      const std::uint64_t i = 2 * (std::uint64_t{cy} * detail.width + cx) + t.half;
      if (i >= detail.values.size()) common::broken_invariant("detail cell past the detail values");
      r.word = detail.values[static_cast<std::size_t>(i)];
    }
    fan.push_back({r.fan_slot, t.vertices});
    records.push_back(r);
  }
  std::stable_partition(records.begin(), records.end(), [](const DetailRecord& r) { return r.media; });

  const auto segment = [&](std::uint32_t k) {
    return std::vector<std::uint32_t>(state.indices.begin() + 3ll * state.offsets[k],
                                      state.indices.begin() + 3ll * state.offsets[k + 1]);
  };
  const std::vector<std::uint32_t> old_media = segment(b);
  const std::vector<std::uint32_t> old_dry = segment(blocks + b);
  for (const auto* list : {&old_media, &old_dry}) {
    for (const std::uint32_t v : *list) {
      if (v >= state.vertex_map.size()) common::broken_invariant("ripple vertex past the vertex map");
      if (state.vertex_map[v] != kRippleNoSlot) release_map_entry(grid, state, v);
    }
  }
  if (!reserve_block_slots(state, b, static_cast<std::uint32_t>(records.size()))) return false;
  const std::vector<std::uint32_t> slots = block_slots(state, b);

  const bool has_media = grid.media_options.media();
  const auto queue_vertex = [&](std::uint32_t v) {
    if (state.queued_vertices[v] == 0) {
      state.queued_vertices[v] = 1;
      work.media_vertices.push_back(v);
    }
  };
  const auto endpoint = [&](std::array<std::uint32_t, 2> p) {
    MediaEndpoint e;
    e.grid_index = p[1] * stride + p[0];
    e.column = p[0];
    e.row = p[1];
    if (wobbling_media_point(mesh, p[0], p[1])) {
      e.media_height = copy_cell_words(mesh, p[0], p[1]).media_height;
    } else {
      e.kind = 1;
      e.point = grid_point_position(grid, p[0], p[1]);
    }
    return e;
  };
  const auto end_position = [&](const MediaEndpoint& e) {
    return e.is_explicit() ? e.point : wobbled_position(grid, e.column, e.row, *grid.last_scatter_time, sine);
  };

  std::vector<std::uint32_t> new_media;
  std::vector<std::uint32_t> new_dry;
  std::vector<DryTriangleRecord> dry_records;
  // The vertex of each (fan slot, grid point) first placed, for the depth points.
  std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t>> placed;
  std::vector<std::size_t> dry_positions;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const DetailRecord& r = records[k];
    const std::uint32_t t = slots[k];
    for (std::uint32_t j = 0; j < 3; ++j) {
      const DetailCorner& c = r.corners[j];
      const std::uint32_t v = 3 * t + j;
      if (v >= state.vertex_map.size() || v >= grid.vertices.size() || v >= grid.detail_vertices.size()) {
        common::broken_invariant("ripple vertex past the vertex copy");
      }
      std::array<float, 3> position = c.position;
      if (c.midpoint && has_media) {
        const MediaMidpoint m{endpoint(c.a), endpoint(c.b), v};
        if (!m.a.is_explicit() || !m.b.is_explicit()) {
          const std::uint32_t i = store_entry(grid.media_midpoints, state.free_midpoint_entries, m,
                                              "midpoint entry past the midpoints");
          state.vertex_map[v] = i | 0x80000000u;
          queue_vertex(v);
          if (grid.last_scatter_time) position = midway(end_position(m.a), end_position(m.b));
        }
      } else if (!c.midpoint && has_media && wobbling_media_point(mesh, c.column, c.row)) {
        const MediaVertex entry{v, c.column, c.row, copy_cell_words(mesh, c.column, c.row).media_height};
        state.vertex_map[v] =
            store_entry(grid.media_vertices, state.free_media_entries, entry, "media entry past the media vertices");
        queue_vertex(v);
        if (grid.last_scatter_time) position = wobbled_position(grid, c.column, c.row, *grid.last_scatter_time, sine);
      }
      TerrainVertex& vertex = grid.vertices[v];
      vertex.position = position;
      vertex.uv = {static_cast<float>(c.column) / static_cast<float>(mesh.width),
                   static_cast<float>(c.row) / static_cast<float>(mesh.height)};
      vertex.cell_flags = copy_cell_words(mesh, std::min(c.column, mesh.width - 1u), std::min(c.row, mesh.height - 1u)).flags;
      if (grid.vertex_map) {
        if (v >= grid.vertex_map->size()) common::broken_invariant("ripple vertex past the vertex map");
        (*grid.vertex_map)[v] = c.midpoint ? VertexMapEntry{1, c.a[1] * stride + c.a[0], c.b[1] * stride + c.b[0]}
                                           : VertexMapEntry{0, c.row * stride + c.column, 0};
      }
      grid.detail_vertices[v] = detail_vertex_for(r.word, c.column, c.row, r.numbers[j], detail.layers);
      work.vertices.push_back(v);
      placed.push_back({{r.fan_slot, c.row * stride + c.column}, v});
    }
    std::vector<std::uint32_t>& out = r.media ? new_media : new_dry;
    for (std::uint32_t j = 0; j < 3; ++j) out.push_back(3 * t + j);
    if (!r.media) dry_positions.push_back(k);
  }
  // A dry triangle's depth points: the distinct points of the half triangles sharing its fan
  // slot, walked in the block's own order.
  for (const std::size_t k : dry_positions) {
    const DetailRecord& r = records[k];
    const std::uint32_t t = slots[k];
    DryTriangleRecord record{{3 * t, 3 * t + 1, 3 * t + 2}, {}};
    std::vector<std::uint32_t> seen;
    for (const auto& [slot, corners] : fan) {
      if (slot != r.fan_slot) continue;
      for (const LocalPoint& p : corners) {
        const std::uint32_t g = (y + p.y) * stride + x + p.x;
        if (std::find(seen.begin(), seen.end(), g) != seen.end()) continue;
        seen.push_back(g);
        const auto it = std::find_if(placed.begin(), placed.end(),
                                     [&](const auto& e) { return e.first == std::make_pair(r.fan_slot, g); });
        if (it == placed.end()) common::broken_invariant("depth point without a placed corner");
        record.depth_points.push_back(DepthPoint::grid_vertex(it->second));
      }
    }
    dry_records.push_back(std::move(record));
  }
  if (!place_dry_triangles(grid, state, b, static_cast<std::uint32_t>(old_dry.size() / 3), dry_records, work)) {
    return false;
  }
  if (new_media != old_media) changes.push_back({b, std::move(new_media)});
  if (new_dry != old_dry) changes.push_back({static_cast<std::uint64_t>(blocks) + b, std::move(new_dry)});
  return true;
}

}  // namespace

void settle_block_sides(std::span<std::uint16_t> words, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                        std::uint32_t height) {
  const auto at = [&](std::uint32_t cx, std::uint32_t cy) -> std::uint16_t& {
    return word_at(words, static_cast<std::uint64_t>(cy) * width + cx);
  };
  std::uint16_t w = at(x, y);
  if (y > 0 && (at(x, y - 1) & 0x4) != 0) w |= 0x1;
  if (x + 1 < width && (at(x + 1, y) & 0x8) != 0) w |= 0x2;
  if (y + 1 < height && (at(x, y + 1) & 0x1) != 0) w |= 0x4;
  if (x > 0 && (at(x - 1, y) & 0x2) != 0) w |= 0x8;
  at(x, y) = w;
}

void mark_blocks_full(BlockFlagGrid& words, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  const std::uint32_t width = words.width;
  const std::uint32_t height = words.height;
  if (width == 0 || height == 0 || words.values.size() < static_cast<std::uint64_t>(width) * height) return;
  const std::uint32_t left = clamp_block(std::min(x0, x1) >> 1, width);
  const std::uint32_t right = clamp_block(std::max(x0, x1) >> 1, width);
  const std::uint32_t top = clamp_block(std::min(y0, y1) >> 1, height);
  const std::uint32_t bottom = clamp_block(std::max(y0, y1) >> 1, height);
  for (std::uint32_t y = top; y <= bottom; ++y) {
    for (std::uint32_t x = left; x <= right; ++x) words.values[static_cast<std::uint64_t>(y) * width + x] |= 0x000F;
  }
  const std::span<std::uint16_t> data(words.values);
  const std::uint32_t above = top == 0 ? 0 : top - 1;
  const std::uint32_t below = std::min(bottom + 1, height - 1);
  const std::uint32_t ring_left = left == 0 ? 0 : left - 1;
  const std::uint32_t ring_right = std::min(right + 1, width - 1);
  for (const std::uint32_t y : {above, below}) {
    for (std::uint32_t x = ring_left; x <= ring_right; ++x) settle_block_sides(data, x, y, width, height);
  }
  for (const std::uint32_t x : {ring_left, ring_right}) {
    for (std::uint32_t y = above + 1; y < below; ++y) settle_block_sides(data, x, y, width, height);
  }
}

std::pair<std::uint32_t, std::uint32_t> block_triangle_counts(std::uint32_t word, std::uint32_t x, std::uint32_t y,
                                                              bool detail) {
  std::uint32_t media = 0;
  std::uint32_t total = 0;
  if (detail) {
    for (const BlockHalfTriangle& triangle : block_half_triangles(word)) {
      media += triangle.media ? 1u : 0u;
      ++total;
    }
  } else {
    for (const BlockTriangle& triangle : block_triangles(word, x, y)) {
      media += triangle.media ? 1u : 0u;
      ++total;
    }
  }
  return {media, total - media};
}

std::uint16_t cell_block_flags(const MeshCellCopy& cells, const BlockFlagGrid* words, std::uint32_t bx,
                               std::uint32_t by) {
  if (words != nullptr && bx < words->width && by < words->height) {
    const std::uint64_t index = static_cast<std::uint64_t>(by) * words->width + bx;
    if (index < words->values.size()) return words->values[index];
  }
  const auto flags = [&](std::uint32_t column, std::uint32_t row) -> std::uint32_t {
    if (column >= cells.width || row >= cells.height) return 0;
    const std::uint64_t index = static_cast<std::uint64_t>(row) * cells.width + column;
    return index < cells.cells.size() ? cells.cells[index].flags() : 0u;
  };
  const std::uint32_t x = 2 * bx;
  const std::uint32_t y = 2 * by;
  return static_cast<std::uint16_t>(
      computed_block_flags(flags(x, y), flags(x + 1, y), flags(x + 1, y + 1), flags(x, y + 1)));
}

RippleState new_ripple_state(std::uint32_t blocks_x, std::uint32_t blocks_y, std::vector<std::uint16_t> words,
                             std::span<const std::pair<std::uint32_t, std::uint32_t>> counts,
                             std::vector<std::uint32_t> indices, std::uint32_t vertex_count,
                             std::optional<RippleDetailData> detail) {
  RippleState state;
  state.blocks_x = blocks_x;
  state.blocks_y = blocks_y;
  const std::uint32_t blocks = blocks_x * blocks_y;
  if (counts.size() != blocks) common::broken_invariant("ripple counts differ from the block count");
  state.offsets.assign(2ull * blocks + 1, 0);
  std::uint32_t sum = 0;
  for (std::uint32_t b = 0; b < blocks; ++b) {
    sum += counts[b].first;
    state.offsets[b + 1] = sum;
  }
  for (std::uint32_t b = 0; b < blocks; ++b) {
    sum += counts[b].second;
    state.offsets[blocks + b + 1] = sum;
  }
  state.total_triangles = sum;
  state.dry_triangles = sum - state.offsets[blocks];
  const bool detailed = detail.has_value();
  const std::uint64_t vertices =
      detailed ? (static_cast<std::uint64_t>(state.total_triangles) + kRipplePoolTriangles) * 3 : vertex_count;
  if (!detailed) {
    state.use_counts.assign(vertices, 0);
    for (const std::uint32_t index : indices) {
      if (index >= vertices) common::broken_invariant("ripple index past the vertices");
      std::uint16_t& count = state.use_counts[index];
      if (count != 0xFFFF) ++count;
    }
  }
  state.slot_a.assign(blocks, kRippleNoSlot);
  state.slot_b.assign(blocks, kRippleNoSlot);
  state.free_a = free_pool();
  state.free_b = free_pool();
  state.vertex_map.assign(vertices, kRippleNoSlot);
  state.queued_vertices.assign(vertices, 0);
  state.queued_media_triangles.assign(static_cast<std::uint64_t>(state.dry_triangles) + kRipplePoolTriangles, 0);
  state.words = std::move(words);
  state.indices = std::move(indices);
  state.static_offsets = state.offsets;
  state.detail = std::move(detail);
  return state;
}

void setup_mesh_ripples(TerrainGrid& grid, const BlockFlagGrid* words, std::vector<std::uint32_t> indices,
                        std::optional<RippleDetailData> detail) {
  const MeshCellCopy& mesh = grid.mesh_copy;
  if (mesh.width == 0 || mesh.height == 0) {
    grid.ripple.reset();
    return;
  }
  const std::uint32_t blocks_x = mesh.width / 2u;
  const std::uint32_t blocks_y = mesh.height / 2u;
  std::vector<std::uint16_t> block_words;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> counts;
  block_words.reserve(std::size_t{blocks_x} * blocks_y);
  counts.reserve(std::size_t{blocks_x} * blocks_y);
  for (std::uint32_t by = 0; by < blocks_y; ++by) {
    for (std::uint32_t bx = 0; bx < blocks_x; ++bx) {
      const std::uint16_t word = cell_block_flags(mesh, words, bx, by);
      block_words.push_back(word);
      counts.push_back(block_triangle_counts(word, 2 * bx, 2 * by, detail.has_value()));
    }
  }
  const std::uint32_t vertex_count = (mesh.width + 1u) * (mesh.height + 1u);
  auto state = std::make_shared<RippleState>(new_ripple_state(blocks_x, blocks_y, std::move(block_words), counts,
                                                              std::move(indices), vertex_count, std::move(detail)));
  const auto map_at = [&](std::uint32_t vertex) -> std::uint32_t& {
    if (vertex >= state->vertex_map.size()) common::broken_invariant("media vertex past the ripple vertices");
    return state->vertex_map[vertex];
  };
  for (std::uint32_t i = 0; i < grid.media_vertices.size(); ++i) map_at(grid.media_vertices[i].vertex) = i;
  for (std::uint32_t i = 0; i < grid.media_midpoints.size(); ++i) {
    const std::uint32_t destination = grid.media_midpoints[i].destination;
    if (destination != kRippleNoSlot) map_at(destination) = i | 0x80000000u;
  }
  for (const IndexRange& range : grid.media_vertex_ranges) {
    if (range.start > range.end || range.end > state->queued_vertices.size()) {
      common::broken_invariant("media vertex range past the ripple vertices");
    }
    std::fill(state->queued_vertices.begin() + range.start, state->queued_vertices.begin() + range.end, 1);
  }
  for (const std::uint32_t t : grid.media_triangles) {
    if (t >= state->queued_media_triangles.size()) common::broken_invariant("media triangle past the dry slots");
    state->queued_media_triangles[t] = 1;
  }
  grid.ripple = std::move(state);
}

bool reserve_block_slots(RippleState& state, std::uint32_t b, std::uint32_t n) {
  check_block(state, b);
  const std::uint32_t blocks = state.block_count();
  const auto& s = state.static_offsets;
  const std::uint32_t c = (s[b + 1] - s[b]) + (s[blocks + b + 1] - s[blocks + b]);
  return reserve_in_pool(c, n, state.slot_a[b], state.free_a, nullptr);
}

bool reserve_dry_slots(RippleState& state, std::uint32_t b, std::uint32_t n) {
  check_block(state, b);
  const std::uint32_t blocks = state.block_count();
  const auto& s = state.static_offsets;
  const std::uint32_t c = s[blocks + b + 1] - s[blocks + b];
  return reserve_in_pool(c, n, state.slot_b[b], state.free_b, &state.highest_b_slot);
}

std::vector<std::uint32_t> block_slots(const RippleState& state, std::uint32_t b) {
  check_block(state, b);
  const std::uint32_t blocks = state.block_count();
  const auto& s = state.static_offsets;
  std::vector<std::uint32_t> out;
  for (std::uint32_t t = s[b]; t < s[b + 1]; ++t) out.push_back(t);
  for (std::uint32_t t = s[blocks + b]; t < s[blocks + b + 1]; ++t) out.push_back(t);
  if (state.slot_a[b] != kRippleNoSlot) {
    const std::uint32_t first = state.total_triangles + kRippleSlotTriangles * state.slot_a[b];
    for (std::uint32_t k = 0; k < kRippleSlotTriangles; ++k) out.push_back(first + k);
  }
  return out;
}

std::vector<std::uint32_t> block_dry_slots(const RippleState& state, std::uint32_t b) {
  check_block(state, b);
  const std::uint32_t blocks = state.block_count();
  const auto& s = state.static_offsets;
  const std::uint32_t media = s[blocks];
  std::vector<std::uint32_t> out;
  for (std::uint32_t t = s[blocks + b]; t < s[blocks + b + 1]; ++t) out.push_back(t - media);
  if (state.slot_b[b] != kRippleNoSlot) {
    const std::uint32_t first = state.dry_triangles + kRippleSlotTriangles * state.slot_b[b];
    for (std::uint32_t k = 0; k < kRippleSlotTriangles; ++k) out.push_back(first + k);
  }
  return out;
}

SegmentRewrite apply_segment_changes(RippleState& state, std::vector<SegmentChange> changes) {
  if (changes.empty()) return {};
  std::stable_sort(changes.begin(), changes.end(),
                   [](const SegmentChange& a, const SegmentChange& b) { return a.segment < b.segment; });
  const std::uint64_t segments = state.offsets.size() - 1;
  for (const SegmentChange& change : changes) {
    if (change.segment >= segments) common::broken_invariant("segment change past the offsets");
  }
  const auto segment_length = [&](std::uint64_t k) {
    return 3ull * (state.offsets[k + 1] - state.offsets[k]);
  };
  const bool same_lengths = std::all_of(changes.begin(), changes.end(), [&](const SegmentChange& change) {
    return change.indices.size() == segment_length(change.segment);
  });
  if (same_lengths) {
    for (const SegmentChange& change : changes) {
      std::copy(change.indices.begin(), change.indices.end(),
                state.indices.begin() + 3ll * state.offsets[change.segment]);
    }
    const SegmentChange& last = changes.back();
    return {true, 3 * state.offsets[changes.front().segment],
            static_cast<std::uint32_t>(3 * state.offsets[last.segment] + last.indices.size())};
  }
  const std::uint64_t k0 = changes.front().segment;
  const std::uint32_t first = 3 * state.offsets[k0];
  std::vector<std::uint32_t> indices;
  indices.reserve(state.indices.size() + 24 * changes.size());
  indices.insert(indices.end(), state.indices.begin(), state.indices.begin() + first);
  std::vector<std::uint32_t> offsets = state.offsets;
  auto next = changes.begin();
  for (std::uint64_t k = k0; k < segments; ++k) {
    // A segment changed twice takes its last list.
    const SegmentChange* change = nullptr;
    while (next != changes.end() && next->segment == k) change = &*next++;
    if (change != nullptr) {
      indices.insert(indices.end(), change->indices.begin(), change->indices.end());
    } else {
      indices.insert(indices.end(), state.indices.begin() + 3ll * state.offsets[k],
                     state.indices.begin() + 3ll * state.offsets[k + 1]);
    }
    offsets[k + 1] = static_cast<std::uint32_t>(indices.size() / 3);
  }
  state.indices = std::move(indices);
  state.offsets = std::move(offsets);
  return {true, first, static_cast<std::uint32_t>(state.indices.size())};
}

bool place_dry_triangles(TerrainGrid& grid, RippleState& state, std::uint32_t b, std::uint32_t old_count,
                         std::span<const DryTriangleRecord> triangles, RippleWork& work) {
  const std::vector<std::uint32_t> old_slots = block_dry_slots(state, b);
  const std::uint32_t n = static_cast<std::uint32_t>(triangles.size());
  if (!reserve_dry_slots(state, b, n)) return false;
  const std::vector<std::uint32_t> new_slots = block_dry_slots(state, b);
  const auto slot_in_range = [&](std::uint32_t slot) {
    if (3ull * slot + 3 > grid.dry_indices.size() || slot >= grid.depth_point_lists.size() ||
        slot >= state.queued_media_triangles.size()) {
      common::broken_invariant("dry slot past the dry index list");
    }
  };
  const auto used = std::span(new_slots).first(n);
  const std::size_t cleared = std::min<std::size_t>(old_count, old_slots.size());
  for (std::size_t i = 0; i < cleared; ++i) {
    const std::uint32_t s = old_slots[i];
    if (std::find(used.begin(), used.end(), s) != used.end()) continue;
    slot_in_range(s);
    std::fill_n(grid.dry_indices.begin() + 3ll * s, 3, 0u);
    grid.depth_point_lists[s].clear();
    work.dry_triangles.push_back(s);
  }
  const auto mapped = [&](std::uint32_t vertex) {
    if (vertex >= state.vertex_map.size()) common::broken_invariant("ripple vertex past the vertex map");
    return state.vertex_map[vertex] != kRippleNoSlot;
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    const DryTriangleRecord& triangle = triangles[i];
    const std::uint32_t t = used[i];
    slot_in_range(t);
    bool media = std::any_of(triangle.indices.begin(), triangle.indices.end(), mapped);
    if (!media) {
      media = std::any_of(triangle.depth_points.begin(), triangle.depth_points.end(),
                          [&](const DepthPoint& point) { return point.kind == 0 && mapped(point.vertex); });
    }
    if (media && state.queued_media_triangles[t] == 0) {
      state.queued_media_triangles[t] = 1;
      work.media_triangles.push_back(t);
    }
    std::copy(triangle.indices.begin(), triangle.indices.end(), grid.dry_indices.begin() + 3ll * t);
    grid.depth_point_lists[t] = triangle.depth_points;
    work.dry_triangles.push_back(t);
  }
  return true;
}

bool rebuild_dirty_blocks(TerrainGrid& grid, std::vector<std::uint32_t>& dirty, RippleWork& work,
                          std::span<const std::int16_t, 1024> sine) {
  sort_unique(dirty);
  if (grid.mesh_copy.width == 0 || grid.mesh_copy.height == 0 || !grid.ripple) {
    grid.mesh_copy = {};
    grid.ripple.reset();
    return false;
  }
  RippleState& state = *grid.ripple;
  if (state.blocks_x == 0 && !dirty.empty()) common::broken_invariant("ripple block on a grid without blocks");
  std::vector<SegmentChange> changes;
  bool done = true;
  for (const std::uint32_t b : dirty) {
    check_block(state, b);
    const bool fits = state.detail.has_value() ? rebuild_detail_block(grid, state, b, changes, work, sine)
                                               : rebuild_plain_block(grid, state, b, changes, work, sine);
    if (!fits) {
      done = false;
      break;
    }
  }
  sort_unique(work.dry_triangles);
  compute_occluder_records(grid.vertices, grid.dry_indices, grid.depth_point_lists, work.dry_triangles,
                           grid.occluder_records, nullptr);
  grid.media_triangles.insert(grid.media_triangles.end(), work.media_triangles.begin(), work.media_triangles.end());
  sort_unique(work.media_triangles);
  for (const IndexRange& range : merge_into_ranges(work.media_triangles, 2)) grid.media_triangle_ranges.push_back(range);
  sort_unique(work.media_vertices);
  for (const IndexRange& range : merge_into_ranges(work.media_vertices, 6)) grid.media_vertex_ranges.push_back(range);
  work.index_range = apply_segment_changes(state, std::move(changes));
  grid.media_scatter.reset();
  return done;
}

namespace {

// Runs [s, e) over ascending values, carrying gaps of up to `gap` unchanged values along.
template <typename Emit>
void for_each_run(std::span<const std::uint32_t> values, std::uint32_t gap, Emit&& emit) {
  if (values.empty()) return;
  std::uint32_t start = values.front();
  std::uint32_t end = start + 1;
  for (const std::uint32_t v : values.subspan(1)) {
    if (v - end <= gap) {
      end = v + 1;
    } else {
      emit(start, end);
      start = v;
      end = v + 1;
    }
  }
  emit(start, end);
}

template <typename T>
std::span<const std::uint8_t> run_bytes(const std::vector<T>& values, std::uint64_t first, std::uint64_t end) {
  if (first > end || end > values.size()) common::broken_invariant("ripple run past the CPU copy");
  return {reinterpret_cast<const std::uint8_t*>(values.data() + first), (end - first) * sizeof(T)};
}

}  // namespace

RippleUpload upload_ripple_work(TerrainGrid& grid, gpu::Device* device, gpu::Queue& queue, RippleWork& work,
                                std::uint32_t blocks) {
  RippleUpload out;
  out.blocks = blocks;
  sort_unique(work.vertices);
  out.vertices = static_cast<std::uint32_t>(work.vertices.size());
  for_each_run(work.vertices, 6, [&](std::uint32_t s, std::uint32_t e) {
    queue.write_buffer(grid.vertex_buffer, 24ull * s, run_bytes(grid.vertices, s, e));
    ++out.writes;
    if (grid.detail_vertex_buffer) {
      queue.write_buffer(*grid.detail_vertex_buffer, 32ull * s, run_bytes(grid.detail_vertices, s, e));
      ++out.writes;
    }
  });
  out.occluder_triangles = static_cast<std::uint32_t>(work.dry_triangles.size());
  for_each_run(work.dry_triangles, 2, [&](std::uint32_t s, std::uint32_t e) {
    queue.write_buffer(grid.occluder_buffer, 252ull * s, run_bytes(grid.occluder_records, 3ull * s, 3ull * e));
    ++out.writes;
  });
  if (!grid.ripple) return out;
  RippleState& state = *grid.ripple;
  const bool indices_changed = work.index_range.changed;
  if (indices_changed) {
    const std::uint64_t n = state.indices.size();
    if (grid.index_buffer.size() < 4 * n) {
      if (device == nullptr) common::broken_invariant("a count changes only with the words");
      grid.index_buffer = device->create_buffer({grid.label + " Index Buffer", (n + n / 8) * 4 + 98304,
                                                 gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst |
                                                     gpu::BufferUsage::CopySrc,
                                                 false});
      queue.write_buffer(grid.index_buffer, 0, run_bytes(state.indices, 0, n));
      out.indices = static_cast<std::uint32_t>(n);
    } else {
      const SegmentRewrite& range = work.index_range;
      queue.write_buffer(grid.index_buffer, 4ull * range.first, run_bytes(state.indices, range.first, range.end));
      out.indices = range.end - range.first;
    }
    ++out.writes;
  }
  grid.index_count = static_cast<std::uint32_t>(state.indices.size());
  grid.media_index_count = 3 * state.media_triangles();
  grid.dry_index_count = 3 * (state.dry_triangles + kRippleSlotTriangles * state.highest_b_slot);
  if (indices_changed) {
    TileBinning binned = bin_terrain_shadow_tiles(grid, state.indices);
    const std::uint64_t p = binned.indices.size();
    if (!grid.shadow_index_buffer || grid.shadow_index_buffer->size() < 4 * p) {
      if (device == nullptr) {
        grid.shadow_index_buffer.reset();
        grid.shadow_tiles.clear();
        return out;
      }
      grid.shadow_index_buffer = device->create_buffer(
          {"Terrain Shadow Index Buffer", 4 * p + 4 * (p / 8) + 98304,
           gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst | gpu::BufferUsage::CopySrc, false});
    }
    if (p > 0) queue.write_buffer(*grid.shadow_index_buffer, 0, run_bytes(binned.indices, 0, p));
    grid.shadow_tiles = std::move(binned.tiles);
  }
  return out;
}

RippleUpload apply_height_changes(TerrainGrid& grid, gpu::Queue& queue, std::span<const CellHeightChange> changes,
                                  std::span<const std::int16_t, 1024> sine) {
  MeshCellCopy& mesh = grid.mesh_copy;
  if (mesh.width == 0 && mesh.height == 0 && mesh.cells.empty()) return {};
  const std::uint32_t w = mesh.width;
  const std::uint32_t h = mesh.height;
  if (w == 0) common::broken_invariant("height change on a grid without columns");
  std::vector<std::uint32_t> listed;
  for (const CellHeightChange& change : changes) {
    if (change.cell >= mesh.cells.size()) continue;
    tag::MeshCell& cell = mesh.cells[change.cell];
    if (cell.first_height() == change.ground_height && cell.second_height() == change.media_height) continue;
    cell.values[0] = static_cast<std::uint16_t>(change.ground_height);
    cell.values[4] = static_cast<std::uint16_t>(change.media_height);
    const auto c = static_cast<std::uint32_t>(change.cell % w);
    const auto r = static_cast<std::uint32_t>(change.cell / w);
    for (const std::uint32_t row : {r, r + 1 == h ? h : r}) {
      for (const std::uint32_t column : {c, c + 1 == w ? w : c}) {
        const std::uint32_t v = row * (w + 1) + column;
        if (std::find(listed.end() - std::min<std::ptrdiff_t>(4, std::ssize(listed)), listed.end(), v) == listed.end()) {
          listed.push_back(v);
        }
      }
    }
  }
  if (listed.empty() || !grid.ripple) return {};
  RippleState& state = *grid.ripple;
  std::vector<std::uint32_t> dirty;
  if (state.blocks_x != 0 && state.blocks_y != 0) {
    for (const std::uint32_t v : listed) {
      const std::uint32_t o = v / (w + 1);
      const std::uint32_t k = v % (w + 1);
      for (std::uint32_t by = o == 0 ? 0 : (o - 1) >> 1; by <= std::min(o >> 1, state.blocks_y - 1); ++by) {
        for (std::uint32_t bx = k == 0 ? 0 : (k - 1) >> 1; bx <= std::min(k >> 1, state.blocks_x - 1); ++bx) {
          dirty.push_back(by * state.blocks_x + bx);
        }
      }
    }
  }
  RippleWork work;
  if (!grid.vertex_map) {
    for (const std::uint32_t v : listed) {
      const std::uint32_t k = v % (w + 1);
      const std::uint32_t o = v / (w + 1);
      if (v >= state.vertex_map.size()) common::broken_invariant("ripple vertex past the vertex map");
      const std::uint32_t m = state.vertex_map[v];
      if (m == kRippleNoSlot || (m & 0x80000000u) != 0) {
        cpu_vertex(grid, v).position = grid_point_position(grid, k, o);
      } else {
        if (m >= grid.media_vertices.size()) common::broken_invariant("media entry past the media vertices");
        MediaVertex& entry = grid.media_vertices[m];
        entry.media_height = copy_cell_words(mesh, k, o).media_height;
        cpu_vertex(grid, v).position =
            grid.last_scatter_time && grid.media_options.media()
                ? wobbled_position(grid, entry.column, entry.row, *grid.last_scatter_time, sine)
                : grid_point_position(grid, k, o);
        grid.media_scatter.reset();
      }
    }
    work.vertices = listed;
  }
  // Heights never change triangle counts, so the rebuild cannot run out of room here.
  rebuild_dirty_blocks(grid, dirty, work, sine);
  return upload_ripple_work(grid, nullptr, queue, work, static_cast<std::uint32_t>(dirty.size()));
}

std::optional<RippleUpload> apply_block_words(TerrainGrid& grid, gpu::Device& device, gpu::Queue& queue,
                                              const BlockFlagGrid* words, std::span<const std::int16_t, 1024> sine) {
  if (grid.mesh_copy.width == 0 || grid.mesh_copy.height == 0 || !grid.ripple) return std::nullopt;
  RippleState& state = *grid.ripple;
  const bool detail = state.detail.has_value();
  std::vector<std::uint32_t> dirty;
  for (std::uint32_t by = 0; by < state.blocks_y; ++by) {
    for (std::uint32_t bx = 0; bx < state.blocks_x; ++bx) {
      const std::uint32_t b = by * state.blocks_x + bx;
      const std::uint16_t word = cell_block_flags(grid.mesh_copy, words, bx, by);
      if (word == state.words[b]) continue;
      state.words[b] = word;
      dirty.push_back(b);
      // A detail block's side corners follow whether its neighbours split the shared sides.
      if (detail) {
        if (bx > 0) dirty.push_back(b - 1);
        if (bx + 1 < state.blocks_x) dirty.push_back(b + 1);
        if (by > 0) dirty.push_back(b - state.blocks_x);
        if (by + 1 < state.blocks_y) dirty.push_back(b + state.blocks_x);
      }
    }
  }
  if (dirty.empty()) return RippleUpload{};
  RippleWork work;
  if (!rebuild_dirty_blocks(grid, dirty, work, sine)) return std::nullopt;
  return upload_ripple_work(grid, &device, queue, work, static_cast<std::uint32_t>(dirty.size()));
}

std::int16_t cell_drawn_height(const tag::MeshCell& cell, std::uint32_t option_flags) {
  const bool water = (cell.flags() & kCellMediaVertex) != 0;
  const bool no_media = static_cast<std::int16_t>(cell.values[5]) == -1;
  if (water && (no_media || (option_flags & kMediaOptionCellValues) == 0)) return cell.second_height();
  return cell.first_height();
}

std::array<float, 3> mesh_ripple_point_position(const RipplePoint& point, const TerrainRenderState& state,
                                                const MeshCellCopy& grid, std::span<const std::int16_t, 1024> sine) {
  if (point.kind == 1) return point.position;
  if (state.media_grid == 1) {
    std::array<std::int32_t, 3> offset{};
    if (state.media) {
      const tag::MediaWobble wobble{state.media->wobble.amplitude, state.media->wobble.frequency};
      offset = tag::media_wobble_offset(wobble, point.column, point.row, state.wobble_time, sine);
    }
    const double column = (static_cast<double>(point.column) * 512.0 + offset[0]) / 512.0;
    const double row = (static_cast<double>(point.row) * 512.0 + offset[1]) / 512.0;
    return place_vertex(state, column, row, static_cast<double>(point.height) + offset[2]);
  }
  return place_grid_vertex(state, grid, point.vertex, nullptr);
}

CachedGridVertex cached_grid_vertex(std::uint32_t column, std::int32_t row, const TerrainRenderState& state,
                                    const GridVertexCache& cache, const MeshCellCopy& mesh) {
  const std::uint32_t key = static_cast<std::uint32_t>(row) * cache.key_row_length + column;
  if (const auto found = cache.entries.find(key); found != cache.entries.end()) {
    return {0, found->second.position, found->second.value};
  }
  const std::uint32_t v = static_cast<std::uint32_t>(row) * cache.vertex_row_length + column;
  const std::uint32_t row_length = mesh.width + 1u;
  const std::uint32_t c = v % row_length;
  const std::uint32_t r = v / row_length;
  std::int16_t height = 0;
  if (mesh.width != 0 && mesh.height != 0) {
    const std::uint64_t index =
        static_cast<std::uint64_t>(std::min<std::uint32_t>(r, mesh.height - 1u)) * mesh.width +
        std::min<std::uint32_t>(c, mesh.width - 1u);
    if (index < mesh.cells.size()) {
      height = cell_drawn_height(mesh.cells[index], state.media ? state.media->option_flags : 0);
    }
  }
  return {1, place_vertex(state, c, r, height), static_cast<std::uint32_t>(row)};
}

WaterCellVertex water_cell_vertex(std::uint32_t column, std::uint32_t row, std::uint32_t row_length,
                                  const TerrainRenderState& state, const MeshCellCopy& grid) {
  const std::uint32_t v = column + row * row_length;
  if (column < grid.width && row < grid.height) {
    const tag::MeshCell& cell = grid_cell(grid, column, row);
    const bool no_media = static_cast<std::int16_t>(cell.values[5]) == -1;
    if ((cell.flags() & (kCellMediaVertex | kCellWobble)) == (kCellMediaVertex | kCellWobble) &&
        (no_media || (grid.option_flags & kMediaOptionCellValues) == 0)) {
      return {0, v, column, row, {}, cell.second_height()};
    }
  }
  WaterCellVertex out;
  out.kind = 1;
  out.position = place_grid_vertex(state, grid, v, &out.height);
  return out;
}

EdgeMidpointVertex edge_midpoint_vertex(std::array<std::int32_t, 2> step, const EdgeMidpointState& edges,
                                        const TerrainRenderState& state, const MeshCellCopy& grid) {
  const auto [sx, sy] = step;
  EdgeMidpointVertex out;
  out.output = math::wrap_add_i32(math::wrap_add_i32(sx, edges.k),
                                    math::wrap_mul_i32(edges.b, math::wrap_add_i32(sy, edges.a)));
  const auto fine_vertex = [&](std::int64_t column, std::int64_t row) {
    return static_cast<std::uint32_t>(column + static_cast<std::int64_t>(edges.row_length) * row);
  };
  // Ends of edge 1 (the right side) and edge 2 (the bottom side), in fine units of the neighbour.
  std::int32_t edge = -1;
  std::int64_t nx = 0;
  std::int64_t ny = 0;
  std::array<std::array<std::int64_t, 2>, 2> ends{};
  if (sx == 0 && sy == 1) {
    edge = 1;
    nx = static_cast<std::int64_t>(edges.x0) - 1;
    ny = edges.y0;
    ends = {{{2, 2}, {2, 0}}};
  } else if (sx == 1 && sy == 0) {
    edge = 2;
    nx = edges.x0;
    ny = static_cast<std::int64_t>(edges.y0) - 1;
    ends = {{{0, 2}, {2, 2}}};
  }
  if (edge >= 0 && nx >= 0 && ny >= 0 && nx < edges.window_width && ny < edges.window_height) {
    const std::uint64_t cell = static_cast<std::uint64_t>(ny) * edges.window_width + static_cast<std::uint64_t>(nx);
    if (cell >= edges.edge_map.size()) common::broken_invariant("edge map smaller than its window");
    if ((edges.edge_map[cell] >> edge & 1u) == 0) {
      const auto p = place_grid_vertex(state, grid, fine_vertex(2 * nx + ends[0][0], 2 * ny + ends[0][1]), nullptr);
      const auto q = place_grid_vertex(state, grid, fine_vertex(2 * nx + ends[1][0], 2 * ny + ends[1][1]), nullptr);
      for (std::size_t i = 0; i < 3; ++i) out.position[i] = (p[i] + q[i]) / 2.0f;
      return out;
    }
  }
  out.position = place_grid_vertex(
      state, grid,
      fine_vertex(static_cast<std::int64_t>(sx) + edges.d, static_cast<std::int64_t>(sy) + edges.e), nullptr);
  return out;
}

}  // namespace tamarack::render
