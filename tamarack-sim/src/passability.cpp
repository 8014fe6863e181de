#include "tamarack/sim/passability.hpp"

#include <algorithm>
#include <cstdlib>

#include "tamarack/math/engine.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {
namespace {

using math::asr_i32;
using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;

std::uint16_t cell_word(const TerrainTypeGrid& grid, std::int32_t column, std::int32_t row) noexcept {
  if (column < 0 || row < 0 || column >= grid.width || row >= grid.height) return 0;
  const std::uint64_t at = static_cast<std::uint64_t>(column) + static_cast<std::uint64_t>(grid.width) * static_cast<std::uint64_t>(row);
  return at < grid.cells.size() ? grid.cells[at] : 0;
}

std::int32_t clamp_lookup(std::int32_t index, std::int32_t size) noexcept {
  return index <= 0 ? 1 : std::min(index, size - 2);
}

bool map_has_cells(const Terrain& map) noexcept { return map.width > 0 && map.height > 0; }

std::size_t map_index(const Terrain& map, std::int32_t column, std::int32_t row) noexcept {
  return static_cast<std::size_t>(column) + static_cast<std::size_t>(map.width) * static_cast<std::size_t>(row);
}

bool inside_map(const Terrain& map, std::int32_t column, std::int32_t row) noexcept {
  return column >= 0 && row >= 0 && column < map.width && row < map.height;
}

// The word of the cell clamped into the map; 0 for an empty map or a short word list.
std::uint16_t clamped_word(const Terrain& map, std::int32_t column, std::int32_t row) noexcept {
  if (!map_has_cells(map)) return 0;
  const std::size_t at = map_index(map, std::clamp(column, 0, map.width - 1), std::clamp(row, 0, map.height - 1));
  return at < map.cell_words.size() ? map.cell_words[at] : std::uint16_t{0};
}

bool type_in(std::uint16_t blocked_types, unsigned type) noexcept { return ((blocked_types >> (type & 15u)) & 1u) != 0; }

bool point_blocked(const Terrain& map, std::uint16_t blocked_types, std::int32_t x, std::int32_t y) noexcept {
  return type_in(blocked_types, terrain_type_at(map, x, y));
}

// The clamped cell range a disc or square of radius r (as i16) around (x, y) covers.
CellSpan covered_cells(const Terrain& map, std::int32_t x, std::int32_t y, std::int16_t r) noexcept {
  const auto clamp_to = [](std::int32_t v, std::int32_t size) { return std::clamp(v, 0, size - 1); };
  return CellSpan{clamp_to(asr_i32(wrap_sub_i32(x, r), 9), map.width), clamp_to(asr_i32(wrap_add_i32(x, r), 9), map.width),
                  clamp_to(asr_i32(wrap_sub_i32(y, r), 9), map.height), clamp_to(asr_i32(wrap_add_i32(y, r), 9), map.height)};
}

// Writes a blocked or given-back type pair into a cell that is not void.
void stamp_cell(Terrain& map, std::size_t at, std::uint16_t types) noexcept {
  if (at >= map.cell_words.size()) return;
  std::uint16_t& word = map.cell_words[at];
  if ((word & kVoidCellBit) != 0) return;
  word = static_cast<std::uint16_t>((word & 0xBF00u) | types);
}

bool corner_within(std::int32_t x, std::int32_t y, std::int32_t corner_x, std::int32_t corner_y, std::int64_t limit) noexcept {
  const std::int32_t dx = wrap_sub_i32(corner_x, x);
  const std::int32_t dy = wrap_sub_i32(corner_y, y);
  if (dx < -32767 || dx > 32766 || dy < -32767 || dy > 32766) return false;
  return std::int64_t{dx} * dx + std::int64_t{dy} * dy <= limit;
}

}  // namespace

std::uint8_t local_passability(const TerrainTypeGrid& grid, std::uint16_t terrain_mask, std::int32_t x,
                               std::int32_t y) noexcept {
  const std::int32_t c = x >> 9;
  const std::int32_t r = y >> 9;
  const std::int32_t cc = clamp_lookup(c, grid.width);
  const std::int32_t rc = clamp_lookup(r, grid.height);
  const bool same_parity = ((c ^ r) & 1) == 0;
  const auto allowed = [terrain_mask](std::uint16_t word, bool high) {
    const unsigned type = high ? (word >> 4) & 0xF : word & 0xF;
    return ((terrain_mask >> type) & 1u) != 0;
  };
  const std::uint16_t here = cell_word(grid, cc, rc);
  std::uint8_t out = 0;
  if (allowed(here, true)) out |= 0x01;
  if (allowed(here, false)) out |= 0x02;
  if (allowed(cell_word(grid, cc, rc - 1), same_parity)) out |= 0x10;
  if (allowed(cell_word(grid, cc - 1, rc), false)) out |= 0x20;
  if (allowed(cell_word(grid, cc, rc + 1), !same_parity)) out |= 0x40;
  if (allowed(cell_word(grid, cc + 1, rc), true)) out |= 0x80;
  return out;
}

std::optional<PassabilityRect> passability_cell_rect(const PassabilityGridView& grid, std::int32_t column,
                                                     std::int32_t row, std::int32_t margin) noexcept {
  if (column < 0 || row < 0 || column >= grid.width || row >= grid.height) return std::nullopt;
  const std::uint64_t at = static_cast<std::uint64_t>(column) + static_cast<std::uint64_t>(grid.width) * static_cast<std::uint64_t>(row);
  if (at >= grid.cells.size()) return std::nullopt;
  const PassabilityCell& cell = grid.cells[at];
  if (cell.entry == -1) return std::nullopt;
  if ((cell.flags & 0xE0) != 0xE0 && (cell.flags & 0x0E) != 0x0E) return std::nullopt;
  return PassabilityRect{wrap_sub_i32(wrap_mul_i32(column, 512), margin), wrap_sub_i32(wrap_mul_i32(row, 512), margin),
                         wrap_add_i32(margin, wrap_mul_i32(std::min(column + 1, grid.width - 1), 512)),
                         wrap_add_i32(margin, wrap_mul_i32(std::min(row + 1, grid.height - 1), 512))};
}

Terrain build_passability_map(std::span<const tag::MeshCell> cells, std::uint16_t width, std::uint16_t height) {
  Terrain map;
  map.width = width;
  map.height = height;
  map.cell_words.reserve(cells.size());
  map.heights.reserve(cells.size());
  map.vertex_flags.reserve(cells.size());
  for (const tag::MeshCell& cell : cells) {
    map.cell_words.push_back(cell.values[2]);
    map.heights.push_back(HeightPair{cell.first_height(), cell.second_height()});
    map.vertex_flags.push_back(cell.flags());
  }
  map.model_owners.assign(cells.size(), -1);
  return map;
}

std::vector<TerrainFlagEntry> build_height_vertices(std::span<const tag::MeshCell> cells) {
  std::vector<TerrainFlagEntry> out;
  out.reserve(cells.size());
  for (const tag::MeshCell& cell : cells) out.push_back(TerrainFlagEntry{cell.values[0], cell.values[4]});
  return out;
}

std::uint8_t terrain_type_at(const Terrain& map, std::int32_t x, std::int32_t y) noexcept {
  const std::int32_t column = x >> 9;
  const std::int32_t row = y >> 9;
  const std::int32_t fx = x & 0x1FF;
  const std::int32_t fy = y & 0x1FF;
  const bool even = ((column ^ row) & 1) == 0;
  const bool triangle_a = even ? fx >= fy : fx + fy >= 512;
  const std::uint16_t word = clamped_word(map, column, row);
  return static_cast<std::uint8_t>(triangle_a ? word & 0xF : (word >> 4) & 0xF);
}

std::optional<std::uint64_t> terrain_type_at(const Terrain* map, std::int32_t x, std::int32_t y) noexcept {
  if (map == nullptr) return std::nullopt;
  return terrain_type_at(*map, x, y);
}

std::uint8_t neighbour_mask(const Terrain& map, std::uint16_t blocked_types, std::int32_t x, std::int32_t y) noexcept {
  return local_passability(terrain_type_grid(map), blocked_types, x, y);
}

bool cell_blocked(const Terrain& map, std::uint16_t blocked_types, std::int32_t cx, std::int32_t cy) noexcept {
  if (!map_has_cells(map)) return false;
  const std::uint16_t word = clamped_word(map, cx, cy);
  return type_in(blocked_types, word & 0xFu) || type_in(blocked_types, (word >> 4) & 0xFu);
}

std::optional<PassabilityRect> model_cell_box(const Terrain& map, std::int32_t cx, std::int32_t cy,
                                              std::int32_t radius) noexcept {
  if (!inside_map(map, cx, cy)) return std::nullopt;
  const std::size_t at = map_index(map, cx, cy);
  if (at >= map.model_owners.size() || at >= map.cell_words.size() || map.model_owners[at] == -1) return std::nullopt;
  const std::uint16_t word = map.cell_words[at];
  if ((word & 0xE0) != 0xE0 && (word & 0x0E) != 0x0E) return std::nullopt;
  return PassabilityRect{wrap_sub_i32(wrap_mul_i32(cx, 512), radius), wrap_sub_i32(wrap_mul_i32(cy, 512), radius),
                         wrap_add_i32(wrap_mul_i32(std::min(cx + 1, map.width - 1), 512), radius),
                         wrap_add_i32(wrap_mul_i32(std::min(cy + 1, map.height - 1), 512), radius)};
}

std::optional<CellWrite> block_disc(common::CowPtr<Terrain>& map, std::int32_t x, std::int32_t y, std::int32_t r) {
  if (!map || !map_has_cells(*map)) return std::nullopt;
  Terrain& terrain = map.mut();
  const auto r16 = static_cast<std::int16_t>(r);
  const CellSpan span = covered_cells(terrain, x, y, r16);
  const std::int64_t limit = std::int64_t{r16} * (std::int64_t{r16} - 1);
  for (std::int32_t row = span.first_row; row <= span.last_row; ++row) {
    for (std::int32_t column = span.first_column; column <= span.last_column; ++column) {
      if (r16 >= 256) {
        const std::int32_t left = column * 512;
        const std::int32_t top = row * 512;
        const bool near = corner_within(x, y, left, top, limit) || corner_within(x, y, left + 512, top, limit) ||
                          corner_within(x, y, left, top + 512, limit) || corner_within(x, y, left + 512, top + 512, limit);
        if (!near) continue;
      }
      stamp_cell(terrain, map_index(terrain, column, row), kBlockedCellTypes);
    }
  }
  if (r16 >= 256) return std::nullopt;
  const std::size_t centre = map_index(terrain, std::clamp(x >> 9, 0, terrain.width - 1), std::clamp(y >> 9, 0, terrain.height - 1));
  stamp_cell(terrain, centre, kBlockedCellTypes);
  return CellWrite{centre, centre < terrain.cell_words.size() ? terrain.cell_words[centre] : std::uint16_t{0}};
}

CellSpan mark_square(common::CowPtr<Terrain>& map, std::int32_t x, std::int32_t y, std::int32_t r) {
  if (!map || !map_has_cells(*map)) return CellSpan{};
  Terrain& terrain = map.mut();
  const CellSpan span = covered_cells(terrain, x, y, static_cast<std::int16_t>(r));
  for (std::int32_t row = span.first_row; row <= span.last_row; ++row) {
    for (std::int32_t column = span.first_column; column <= span.last_column; ++column) {
      stamp_cell(terrain, map_index(terrain, column, row), kOpenCellTypes);
    }
  }
  const auto first = [](std::int32_t start) { return start < 3 ? 0 : start - 3; };
  const auto last = [](std::int32_t end, std::int32_t size) { return end + 2 >= size - 1 ? size - 1 : end + 3; };
  return CellSpan{first(span.first_column), last(span.last_column, terrain.width), first(span.first_row),
                  last(span.last_row, terrain.height)};
}

std::vector<GridCell> set_terrain_at_points(common::CowPtr<Terrain>& map, std::span<const TerrainPoint> points,
                                            std::uint16_t mode, bool set_type, std::uint8_t type) {
  std::vector<GridCell> out;
  if (!map) return out;
  for (const TerrainPoint& p : points) {
    const std::int32_t column = p.x >> 9;
    const std::int32_t row = p.y >> 9;
    if (!inside_map(*map, column, row)) continue;
    const std::size_t at = map_index(*map, column, row);
    if (at < map->cell_words.size()) {
      std::uint16_t word = map->cell_words[at];
      if (mode == 0) {
        word = static_cast<std::uint16_t>(word & ~kVoidCellBit);
      } else if (mode != 2) {
        word = static_cast<std::uint16_t>(word | kVoidCellBit);
      }
      if (set_type) {
        const unsigned t = type & 0xFu;
        word = static_cast<std::uint16_t>((word & 0xFF00u) | (t << 4) | t);
      }
      if (word != map->cell_words[at]) map.mut().cell_words[at] = word;
    }
    out.push_back(GridCell{column, row});
  }
  return out;
}

std::vector<GridCell> line_cells(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  std::vector<GridCell> out;
  line_cells(x0, y0, x1, y1, out);
  return out;
}

void line_cells(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::vector<GridCell>& out) {
  out.clear();
  const auto cell16 = [](std::int32_t v) { return static_cast<std::int16_t>(v >> 9); };
  std::int16_t column = cell16(x0);
  std::int16_t row = cell16(y0);
  const std::int16_t end_column = cell16(x1);
  const std::int16_t end_row = cell16(y1);
  out.push_back(GridCell{column, row});
  if (row == end_row) {
    const std::int16_t step = end_column > column ? 1 : -1;
    while (column != end_column) {
      column = static_cast<std::int16_t>(column + step);
      out.push_back(GridCell{column, row});
    }
    return;
  }
  if (column == end_column) {
    const std::int16_t step = end_row > row ? 1 : -1;
    while (row != end_row) {
      row = static_cast<std::int16_t>(row + step);
      out.push_back(GridCell{column, row});
    }
    return;
  }
  const std::int32_t dx = wrap_sub_i32(x1, x0);
  const std::int32_t dy = wrap_sub_i32(y1, y0);
  // Where the line crosses into line `c` of the major axis, on the minor axis, as i16.
  const auto minor_at = [](std::int32_t major0, std::int32_t minor0, std::int16_t slope, std::int16_t c) {
    const std::int32_t base = wrap_sub_i32(minor0, asr_i32(wrap_mul_i32(major0, slope), 8));
    return static_cast<std::int16_t>(asr_i32(wrap_add_i32(base, asr_i32(wrap_mul_i32(wrap_mul_i32(slope, c), 512), 8)), 9));
  };
  if (std::llabs(std::int64_t{dy}) < std::llabs(std::int64_t{dx})) {
    const auto slope = static_cast<std::int16_t>(math::trunc_div_i32(static_cast<std::int16_t>(dy) * 256, dx));
    const std::int16_t step = end_column > column ? 1 : -1;
    while (column != end_column) {
      const auto next = static_cast<std::int16_t>(column + step);
      const std::int16_t r = minor_at(x0, y0, slope, next);
      if (r != row) {
        out.push_back(step > 0 ? GridCell{column, r} : GridCell{next, row});
        row = r;
      }
      column = next;
      out.push_back(GridCell{column, row});
    }
    return;
  }
  const auto slope = static_cast<std::int16_t>(math::trunc_div_i32(static_cast<std::int16_t>(dx) * 256, dy));
  const std::int16_t step = end_row > row ? 1 : -1;
  while (row != end_row) {
    const auto next = static_cast<std::int16_t>(row + step);
    const std::int16_t c = minor_at(y0, x0, slope, next);
    if (c != column) {
      out.push_back(step > 0 ? GridCell{c, row} : GridCell{column, next});
      column = c;
    }
    row = next;
    out.push_back(GridCell{column, row});
  }
}

std::vector<GridCell> mark_line(common::CowPtr<Terrain>& map, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                std::int32_t y1, bool impassable) {
  std::vector<GridCell> cells = line_cells(x0, y0, x1, y1);
  if (map) {
    const std::uint16_t types = impassable ? kBlockedCellTypes : kOpenCellTypes;
    for (const GridCell& c : cells) {
      if (!inside_map(*map, c.column, c.row)) continue;
      const std::size_t at = map_index(*map, c.column, c.row);
      if (at >= map->cell_words.size()) continue;
      std::uint16_t& word = map.mut().cell_words[at];
      word = static_cast<std::uint16_t>((word & 0xFF00u) | types);
    }
  }
  if (impassable) cells.clear();
  return cells;
}

std::optional<SegmentEntry> clip_segment_to_box(const PassabilityRect& box, std::int32_t x0, std::int32_t y0,
                                                std::int32_t x1, std::int32_t y1) noexcept {
  const auto dx = static_cast<std::int16_t>(wrap_sub_i32(x1, x0));
  const auto dy = static_cast<std::int16_t>(wrap_sub_i32(y1, y0));
  if (dx == 0 && dy == 0) return std::nullopt;
  std::int32_t t_in = 0;
  std::int32_t t_out = 0x10000;
  // false: the segment misses the box.
  const auto apply = [&](std::int32_t n, std::int32_t d, bool entering_when_positive) {
    if (n < -32768 || n > 32768) {
      n /= 256;
      d /= 256;
    }
    const bool entering = entering_when_positive ? d > 0 : d < 0;
    if (d == 0) return !entering;
    const std::int32_t r = math::trunc_div_i32(wrap_mul_i32(n, 0x10000), d);
    if (entering) {
      if (r > t_out) return false;
      t_in = std::max(t_in, r);
    } else {
      if (r < t_in) return false;
      t_out = std::min(t_out, r);
    }
    return true;
  };
  if (dx == 0) {
    if (x0 < box.x0 || x0 > box.x1) return std::nullopt;
  } else if (!apply(wrap_sub_i32(box.x0, x0), dx, true) || !apply(wrap_sub_i32(box.x1, x0), dx, false)) {
    return std::nullopt;
  }
  if (dy == 0) {
    if (y0 < box.y0 || y0 > box.y1) return std::nullopt;
  } else if (!apply(wrap_sub_i32(box.y0, y0), dy, true) || !apply(wrap_sub_i32(box.y1, y0), dy, false)) {
    return std::nullopt;
  }
  SegmentEntry entry;
  entry.x = wrap_add_i32(x0, asr_i32(wrap_mul_i32(wrap_sub_i32(x1, x0), t_in), 16));
  entry.y = wrap_add_i32(y0, asr_i32(wrap_mul_i32(wrap_sub_i32(y1, y0), t_in), 16));
  const auto near = [](std::int32_t a, std::int32_t b) { return std::llabs(std::int64_t{a} - b) <= 1; };
  if (near(entry.y, box.y0) || near(entry.y, box.y1)) {
    entry.edge = 1;
  } else if (near(entry.x, box.x0) || near(entry.x, box.x1)) {
    entry.edge = 0;
  }
  return entry;
}

EngineResult<TerrainStep> move_against_terrain(const Terrain& map, MoverRecord& mover, std::int32_t x, std::int32_t y,
                                               std::int16_t dx, std::int16_t dy, TerrainObjectCheck* object_check) {
  TerrainStep out;
  out.x = x;
  out.y = y;
  if (dx == 0 && dy == 0) return out;

  // The target, kept 992 units inside the map's edges.
  const auto clamp_axis = [&out](std::int32_t from, std::int16_t by, std::int32_t size) {
    const std::int32_t raw = wrap_add_i32(from, by);
    const std::int32_t upper = wrap_sub_i32(wrap_mul_i32(size, 512), 993);
    std::int32_t t = raw;
    if (raw < 992) {
      t = 992;
      out.flags |= kStepClamped;
    }
    if (t > upper) {
      t = upper;
      out.flags |= kStepClamped;
    }
    return t;
  };
  std::int32_t tx = clamp_axis(x, dx, map.width);
  std::int32_t ty = clamp_axis(y, dy, map.height);

  if (object_check != nullptr) {
    auto answer = object_check->check(tx, ty);
    if (!answer) return std::unexpected(std::move(answer.error()));
    out.flags |= answer->flags;
    out.extra_words = answer->extra_words;
    out.extra_byte = answer->extra_byte;
    if (answer->stop) return out;
    if (answer->replacement) {
      tx = (*answer->replacement)[0];
      ty = (*answer->replacement)[1];
    }
  }

  if (mover.ignores_model_cells == 0) {
    const std::int32_t cx = tx >> 9;
    const std::int32_t cy = ty >> 9;
    const std::array<GridCell, 4> around{GridCell{cx, cy - 1}, GridCell{cx, cy + 1}, GridCell{cx - 1, cy},
                                         GridCell{cx + 1, cy}};
    const std::array<bool, 4> asked{ty > 511, true, tx > 511, true};
    std::array<std::optional<PassabilityRect>, 4> boxes;
    bool any = false;
    for (std::size_t k = 0; k < 4; ++k) {
      if (!asked[k] || !inside_map(map, around[k].column, around[k].row)) continue;
      boxes[k] = model_cell_box(map, around[k].column, around[k].row, mover.radius);
      any = any || boxes[k].has_value();
    }
    if (any && mover.radius_known == 0) {
      return std::unexpected(
          EngineError{"object radius (+0x20) unknown next to an obstructing model cell", kUnknownRadiusCode});
    }
    for (const auto& box : boxes) {
      if (!box || tx < box->x0 || tx > box->x1 || ty < box->y0 || ty > box->y1) continue;
      out.flags |= kStepBlocked;
      const std::int32_t d = math::hypot_saturating(wrap_sub_i32(tx, x), wrap_sub_i32(ty, y));
      const auto entry = clip_segment_to_box(*box, x, y, tx, ty);
      if (!entry) continue;
      if (entry->edge == 1) {
        tx = tx > x ? wrap_add_i32(x, d) : wrap_sub_i32(x, d);
        ty = y;
      } else if (entry->edge == 0) {
        ty = ty > y ? wrap_add_i32(y, d) : wrap_sub_i32(y, d);
        tx = x;
      }
    }
  }

  const std::uint16_t blocked = mover.blocked_types;
  if (blocked != 0) {
    const std::int32_t sx = x >> 9;
    const std::int32_t sy = y >> 9;
    const std::int32_t tcx = tx >> 9;
    const std::int32_t tcy = ty >> 9;
    const bool even = ((tcx ^ tcy) & 1) == 0;
    const std::uint8_t s = mover.neighbour_mask;
    const bool h = ((s & 0x20) != 0 && tcx < sx) || ((s & 0x80) != 0 && tcx > sx);
    const bool v = ((s & 0x10) != 0 && tcy < sy) || ((s & 0x40) != 0 && tcy > sy);
    const auto in_start_cell = [&] { return (tx >> 9) == sx && (ty >> 9) == sy; };
    bool diagonal = false;
    if (v && !h) {
      ty = y;
      out.flags |= kStepBlocked;
      diagonal = tcx == sx;
    } else if (v && h) {
      if (point_blocked(map, blocked, tx, ty)) {
        tx = x;
        ty = y;
        out.flags |= kStepBlocked;
        diagonal = true;
      } else {
        diagonal = in_start_cell();
      }
    } else if (h) {
      tx = x;
      out.flags |= kStepBlocked;
      diagonal = tcy == sy;
    } else {
      diagonal = in_start_cell();
    }

    bool refused = false;
    if (!diagonal) {
      const std::uint8_t p = neighbour_mask(map, blocked, tx, ty);
      refused = (p & 0x03) == 0x03 || p >= 0xF0 || (even && ((p & 0x91) == 0x91 || (p & 0x62) == 0x62));
    } else {
      const std::int32_t fx = tx & 0x1FF;
      const std::int32_t fy = ty & 0x1FF;
      const std::int32_t i = even ? fy : 511 - fy;
      const bool side_a = i <= fx;
      if ((s & (side_a ? 0x02 : 0x01)) != 0) {
        out.flags |= kStepBlocked;
        const std::int32_t base = tx & ~0x1FF;
        if (mover.slide_on_diagonal != 0) {
          tx = base + fy;
        } else {
          tx = base + i;
          const bool b0 = (s & 0x01) != 0;
          // One unit off the diagonal, into the free side.
          if (even && b0) {
            if (fy <= 255) tx += 1; else ty -= 1;
          } else if (even) {
            if (fy > 256) tx -= 1; else ty += 1;
          } else if (b0) {
            if (i >= 256) ty += 1; else tx += 1;
          } else {
            if (i <= 256) ty -= 1; else tx -= 1;
          }
        }
      }
    }

    if (refused) {
      tx = x;
      ty = y;
      out.flags |= kStepBlocked;
    } else if (point_blocked(map, blocked, tx, ty) && !point_blocked(map, blocked, x, y)) {
      out.flags |= kStepBlocked;
      if (!point_blocked(map, blocked, x, ty)) {
        tx = x;
      } else if (!point_blocked(map, blocked, tx, y)) {
        ty = y;
      } else {
        tx = x;
        ty = y;
        out.stuck = true;
      }
    }
  }

  if ((out.flags & kStepBlocked) != 0 && (out.flags & 0x04) != 0) {
    out.progress = 0;
    return out;
  }
  out.x = tx;
  out.y = ty;
  out.progress = 256;
  if ((static_cast<std::uint32_t>(tx ^ x) | static_cast<std::uint32_t>(ty ^ y)) > 511u) {
    mover.neighbour_mask = neighbour_mask(map, blocked, tx, ty);
    out.flags |= kStepCellChanged;
  }
  return out;
}

}  // namespace tamarack::sim
