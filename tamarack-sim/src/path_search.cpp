#include "tamarack/sim/path_search.hpp"

#include <algorithm>
#include <memory>

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/fire.hpp"
#include "tamarack/sim/passability.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;

// Step directions in the order they are tried: the four diagonals, then the four axes.
constexpr std::array<std::int8_t, 8> kPathStepX = {1, 1, -1, -1, 0, 1, 0, -1};
constexpr std::array<std::int8_t, 8> kPathStepY = {1, -1, -1, 1, 1, 0, -1, 0};

// Directions a cell lets a path leave by, by [odd cell][triangle A blocked][triangle B blocked]:
// a blocked half closes the steps that would cut across it.
constexpr std::uint8_t kPathExits[2][2][2] = {{{255, 103}, {157, 5}}, {{255, 59}, {206, 10}}};

constexpr std::int32_t kPathSightPiece = 30720;
// The cells of one piece: each step crosses one column or one row, 61 at most of each.
constexpr std::size_t kPathSightPieceCells = 128;
constexpr std::uint16_t kBurnMark = 0x0200;

bool path_type_blocked(std::uint16_t blocked_types, std::uint32_t type) noexcept {
  return ((blocked_types >> type) & 1u) != 0;
}

bool path_word_blocked(std::uint16_t blocked_types, std::uint16_t word) noexcept {
  return path_type_blocked(blocked_types, word & 0xFu) || path_type_blocked(blocked_types, (word >> 4) & 0xFu);
}

// The terrain word of a cell inside the map; a list shorter than the map reads 0.
std::uint16_t path_cell_word(const Terrain& map, std::int32_t c, std::int32_t r) noexcept {
  if (c < 0 || r < 0 || c >= map.width || r >= map.height) return 0;
  const std::uint64_t at = static_cast<std::uint64_t>(c) + static_cast<std::uint64_t>(r) * static_cast<std::uint64_t>(map.width);
  return at < map.cell_words.size() ? map.cell_words[at] : 0;
}

// The window's first column (or row): 64 cells before the start, but no further than 128 cells
// before the map's far edge, compared unsigned so that a map under 128 cells keeps start − 64.
std::int32_t path_window_origin(std::int32_t s, std::int32_t size) noexcept {
  if (s < 64) return 0;
  const auto before = static_cast<std::uint32_t>(s - 64);
  const auto edge = static_cast<std::uint32_t>(wrap_sub_i32(size, kPathWindowCells));
  return static_cast<std::int32_t>(std::min(before, edge));
}

// The open set while every f fits 16 bits: smallest f first, and of equal f the newest node (the
// largest index, as nodes are numbered in the order they are made).
class PathOpenBuckets {
 public:
  explicit PathOpenBuckets(PathWorkspace& workspace) noexcept : w_(workspace) {
    if (w_.open_buckets.size() != kBucketCount) w_.open_buckets.assign(kBucketCount, kNoPathNode);
    for (std::uint32_t at = w_.open_low; at <= w_.open_high; ++at) w_.open_buckets[at] = kNoPathNode;
    w_.open_low = kBucketCount - 1;
    w_.open_high = 0;
    cursor_ = kBucketCount - 1;
  }

  bool empty() const noexcept { return count_ == 0; }

  void push(std::int32_t f, std::uint16_t n) noexcept {
    const auto at = static_cast<std::uint32_t>(f + 32768);
    w_.nodes[n].link = w_.open_buckets[at];
    w_.open_buckets[at] = n;
    w_.open_low = std::min(w_.open_low, at);
    w_.open_high = std::max(w_.open_high, at);
    cursor_ = std::min(cursor_, at);
    ++count_;
  }

  std::uint16_t pop() noexcept {
    while (w_.open_buckets[cursor_] == kNoPathNode) ++cursor_;
    const std::uint16_t n = w_.open_buckets[cursor_];
    w_.open_buckets[cursor_] = w_.nodes[n].link;
    --count_;
    return n;
  }

  // Empties the buckets into one list, by ascending f and newest first within an f; its head.
  std::uint16_t drain_to_list() noexcept {
    std::uint16_t head = kNoPathNode;
    std::uint16_t* tail = &head;
    for (std::uint32_t at = cursor_; count_ != 0 && at <= w_.open_high; ++at) {
      for (std::uint16_t n = w_.open_buckets[at]; n != kNoPathNode; n = w_.nodes[n].link) {
        *tail = n;
        tail = &w_.nodes[n].link;
        --count_;
      }
      w_.open_buckets[at] = kNoPathNode;
    }
    *tail = kNoPathNode;
    return head;
  }

  static constexpr std::uint32_t kBucketCount = 65536;

 private:
  PathWorkspace& w_;
  std::uint32_t cursor_ = 0;
  std::size_t count_ = 0;
};

// The sorted open list used once an f no longer fits 16 bits.
struct PathOpenList {
  std::uint16_t head = kNoPathNode;

  void insert(std::vector<PathNode>& nodes, std::uint16_t n, std::int32_t f) noexcept {
    std::uint16_t* slot = &head;
    while (*slot != kNoPathNode && std::int32_t{nodes[*slot].f} < f) slot = &nodes[*slot].link;
    nodes[n].link = *slot;
    *slot = n;
  }
};

// The per-thread workspace, or a fresh one while the thread's is in use.
class PathWorkspaceLease {
 public:
  PathWorkspaceLease() {
    if (busy_) {
      fresh_ = std::make_unique<PathWorkspace>();
      workspace_ = fresh_.get();
    } else {
      busy_ = true;
      workspace_ = &own_;
    }
  }
  ~PathWorkspaceLease() {
    if (!fresh_) busy_ = false;
  }
  PathWorkspaceLease(const PathWorkspaceLease&) = delete;
  PathWorkspaceLease& operator=(const PathWorkspaceLease&) = delete;

  PathWorkspace& get() noexcept { return *workspace_; }

 private:
  static thread_local PathWorkspace own_;
  static thread_local bool busy_;
  std::unique_ptr<PathWorkspace> fresh_;
  PathWorkspace* workspace_ = nullptr;
};

thread_local PathWorkspace PathWorkspaceLease::own_;
thread_local bool PathWorkspaceLease::busy_ = false;

}  // namespace

PathWorkspace::PathWorkspace() {
  nodes.reserve(kPathNodeCapacity);
  open_buckets.assign(65536, kNoPathNode);
  directions.reserve(64);
  corners.reserve(kPathCornerCapacity);
  output.reserve(kPathCornerCapacity + 1);
}

bool EnginePathCallbacks::fire_cells_present() const { return world_ != nullptr && !world_->fire_cells.empty(); }

bool EnginePathCallbacks::cell_has_fire(std::int32_t cx, std::int32_t cy, std::uint16_t) const {
  return world_ != nullptr && sim::cell_has_fire(*world_, cx, cy);
}

EngineResult<std::int16_t> EnginePathCallbacks::monster_fire_modifier() const {
  return sim::monster_fire_modifier(world_, monster_);
}

std::int32_t clamp_map_coordinate(std::int32_t v, std::int32_t cells) noexcept {
  const std::int32_t last = wrap_sub_i32(wrap_mul_i32(cells, 512), 1);
  if (v < 0) return 0;
  return v > last ? last : v;
}

EngineError partial_path_without_corners() {
  return EngineError{"a partial path without corners (the record point is not set)", 327};
}

EngineError radius_unknown_next_to_model_cell() {
  return EngineError{"object radius (+0x20) unknown next to an obstructing model cell", 339};
}

namespace {

// The per-thread cell list of the sight tests, kept so that a warm test allocates nothing; a
// nested use on the thread takes a fresh list.
class SightCellsLease {
 public:
  SightCellsLease() {
    thread_local SightCells kept = [] {
      SightCells fresh;
      fresh.cells.reserve(kPathSightPieceCells);
      return fresh;
    }();
    if (!kept.busy) {
      cells_ = &kept;
      kept.busy = true;
    } else {
      cells_ = &fresh_;
    }
  }
  ~SightCellsLease() {
    if (cells_ != &fresh_) cells_->busy = false;
  }
  SightCellsLease(const SightCellsLease&) = delete;
  SightCellsLease& operator=(const SightCellsLease&) = delete;
  std::vector<GridCell>& get() noexcept { return cells_->cells; }

 private:
  struct SightCells {
    std::vector<GridCell> cells;
    bool busy = false;
  };
  SightCells* cells_ = nullptr;
  SightCells fresh_;
};

}  // namespace

bool path_line_clear(const Terrain& map, const PathCallbacks& callbacks, std::uint16_t blocked_types, PathPoint p,
                     PathPoint q, bool fire_checks) {
  const std::int32_t dx = wrap_sub_i32(q.x, p.x);
  const std::int32_t dy = wrap_sub_i32(q.y, p.y);
  const auto magnitude = [](std::int32_t v) {
    return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  };
  const std::uint32_t d = std::max(magnitude(dx), magnitude(dy));
  std::int32_t pieces = 1;
  if (d > static_cast<std::uint32_t>(kPathSightPiece)) {
    const std::uint32_t whole = d / kPathSightPiece;
    // Too long to test piece by piece: taken as clear.
    if (whole > 32766) return true;
    pieces = static_cast<std::int32_t>(whole) + 1;
  }
  const std::int32_t last_column = map.width - 1;
  const std::int32_t last_row = map.height - 1;
  SightCellsLease lease;
  std::vector<GridCell>& cells = lease.get();
  for (std::int32_t w = 0; w < pieces; ++w) {
    const std::int32_t from = static_cast<std::int16_t>(w * 256 / pieces);
    const std::int32_t to = static_cast<std::int16_t>((w + 1) * 256 / pieces);
    line_cells(wrap_add_i32(p.x, wrap_mul_i32(from, dx) >> 8), wrap_add_i32(p.y, wrap_mul_i32(from, dy) >> 8),
               wrap_add_i32(p.x, wrap_mul_i32(to, dx) >> 8), wrap_add_i32(p.y, wrap_mul_i32(to, dy) >> 8), cells);
    for (const GridCell& cell : cells) {
      const std::int32_t c = std::max(0, std::min(cell.column, last_column));
      const std::int32_t r = std::max(0, std::min(cell.row, last_row));
      const std::uint16_t word = path_cell_word(map, c, r);
      if (path_word_blocked(blocked_types, word)) return false;
      if (fire_checks && (word & kBurnMark) != 0 && callbacks.cell_has_fire(c, r, word)) return false;
    }
  }
  return true;
}

EngineResult<PathPull> pull_path_string(const Terrain& map, const PathCallbacks& callbacks,
                                        const GridPathRequest& request, std::span<const PathPoint> corners,
                                        bool partial, bool radius_known, std::int16_t radius,
                                        std::vector<PathPoint>& output) {
  output.clear();
  const PathPoint start{request.start_x, request.start_y};
  const PathPoint goal{request.goal_x, request.goal_y};
  const std::size_t n = corners.size();
  if (n == 0 && partial) return std::unexpected(partial_path_without_corners());
  if (n != 0) {
    bool fire_checks = false;
    if (callbacks.fire_cells_present()) {
      const EngineResult<std::int16_t> z = callbacks.monster_fire_modifier();
      if (!z) return std::unexpected(z.error());
      fire_checks = *z != 0;
    }
    // Only the first corner that cannot be seen past matters: the unit heads there.
    for (std::size_t i = 1; i <= n && output.empty(); ++i) {
      if (partial && i == n) {
        output.push_back(corners[n - 1]);
        break;
      }
      const PathPoint target = i == n ? goal : corners[i];
      if (!path_line_clear(map, callbacks, request.blocked_types, start, target, fire_checks)) {
        output.push_back(corners[i - 1]);
      }
    }
    if (!output.empty()) return PathPull{output.front().x, output.front().y, partial};
  }

  // The goal is in sight. Next to an obstructing model cell, stop where the way from the start
  // enters the cell's box.
  PathPoint point = goal;
  output.push_back(point);
  const std::int32_t cx = point.x >> 9;
  const std::int32_t cy = point.y >> 9;
  struct Neighbour {
    std::int32_t c;
    std::int32_t r;
    bool allowed;
  };
  const std::array<Neighbour, 4> neighbours = {Neighbour{cx, cy - 1, point.y > 511}, Neighbour{cx, cy + 1, true},
                                               Neighbour{cx - 1, cy, point.x > 511}, Neighbour{cx + 1, cy, true}};
  const auto inside = [&map](const Neighbour& nb) {
    return nb.allowed && nb.c >= 0 && nb.r >= 0 && nb.c < map.width && nb.r < map.height;
  };
  if (!radius_known) {
    for (const Neighbour& nb : neighbours) {
      if (inside(nb) && model_cell_box(map, nb.c, nb.r, radius)) return std::unexpected(radius_unknown_next_to_model_cell());
    }
  }
  for (const Neighbour& nb : neighbours) {
    if (!inside(nb)) continue;
    const std::optional<PassabilityRect> box = model_cell_box(map, nb.c, nb.r, radius);
    if (!box) continue;
    const std::optional<SegmentEntry> entry = clip_segment_to_box(*box, start.x, start.y, point.x, point.y);
    if (entry) point = PathPoint{entry->x, entry->y};
  }
  output.front() = point;
  return PathPull{point.x, point.y, partial};
}

EngineResult<PathSearchOutcome> search_path_nodes(const Terrain& map, const PathCallbacks& callbacks,
                                                  GridPathRequest& request, std::int32_t sx, std::int32_t sy,
                                                  std::int32_t gx, std::int32_t gy, PathWorkspace& workspace) {
  const std::int32_t width = map.width;
  const std::int32_t height = map.height;
  const std::uint16_t blocked = request.blocked_types;
  const std::int32_t ox = path_window_origin(sx, width);
  const std::int32_t oy = path_window_origin(sy, height);
  const bool whole_words = map.cell_words.size() >= static_cast<std::uint64_t>(std::max(width, 0)) * static_cast<std::uint64_t>(std::max(height, 0));
  const std::uint16_t* const words = map.cell_words.data();
  const auto word_at = [&](std::int32_t c, std::int32_t r) {
    return whole_words ? words[static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * static_cast<std::size_t>(width)]
                       : path_cell_word(map, c, r);
  };
  // Per low byte of a terrain word: bit 0 triangle A blocked, bit 1 triangle B blocked.
  std::array<std::uint8_t, 256> closed{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    closed[b] = static_cast<std::uint8_t>((path_type_blocked(blocked, b & 0xFu) ? 1u : 0u) |
                                          (path_type_blocked(blocked, b >> 4) ? 2u : 0u));
  }
  std::array<std::ptrdiff_t, 8> word_offsets{};
  std::array<std::uint32_t, 8> bit_offsets{};
  for (std::size_t k = 0; k < 8; ++k) {
    word_offsets[k] = kPathStepX[k] + static_cast<std::ptrdiff_t>(kPathStepY[k]) * width;
    bit_offsets[k] = static_cast<std::uint32_t>(kPathStepX[k] + kPathStepY[k] * kPathWindowCells);
  }
  const auto map_width = static_cast<std::uint32_t>(width);
  const auto map_height = static_cast<std::uint32_t>(height);

  std::vector<PathNode>& nodes = workspace.nodes;
  workspace.visited.fill(0);
  nodes.clear();
  PathOpenBuckets open(workspace);

  const std::int32_t start_h = path_heuristic(sx, sy, gx, gy);
  PathNode start;
  start.f = static_cast<std::int16_t>(start_h);
  start.x = static_cast<std::uint8_t>(sx - ox);
  start.y = static_cast<std::uint8_t>(sy - oy);
  nodes.push_back(start);
  std::uint16_t best = 0;
  std::int32_t best_h = start_h;
  // Without cells no step leads anywhere.
  if (width <= 0 || height <= 0) return PathSearchOutcome{false, kNoPathNode};

  bool list_mode = false;
  PathOpenList list;
  bool fire_asked = false;
  std::int32_t fire_factor = 0;  // 5Z as a signed 16-bit value
  std::uint16_t current = 0;

  for (;;) {
    const PathNode here = nodes[current];
    const std::int32_t hc = ox + here.x;
    const std::int32_t hr = oy + here.y;
    const std::uint16_t here_word = path_cell_word(map, hc, hr);
    const std::uint8_t here_closed = closed[here_word & 0xFFu];
    const std::uint8_t exits = kPathExits[(hc ^ hr) & 1][here_closed & 1u][here_closed >> 1];
    const std::int32_t step = static_cast<std::int8_t>(here.direction) < 4 ? 22 : 16;

    // Away from the map's and the window's edges every neighbour is inside both: no bounds tests.
    const bool interior = whole_words && here.x >= 1 && here.x <= kPathWindowCells - 2 && here.y >= 1 &&
                          here.y <= kPathWindowCells - 2 && hc >= 1 && hc <= width - 2 && hr >= 1 && hr <= height - 2;
    const std::size_t here_index = interior ? static_cast<std::size_t>(hc) + static_cast<std::size_t>(hr) * static_cast<std::size_t>(width) : 0;
    const std::uint32_t here_bit = static_cast<std::uint32_t>(here.x) + static_cast<std::uint32_t>(here.y) * kPathWindowCells;
    // Once all nodes are made, a node inside the window makes none and reaches no edge: all it
    // can still do is meet the first burning cell, which asks for the fire modifier. (A burning
    // cell marked before would have asked then, so the marks need no keeping.)
    const bool capped = interior && nodes.size() >= kPathNodeCapacity;
    for (std::uint32_t k = 0; k < 8 && capped && !fire_asked; ++k) {
      if (((exits >> k) & 1u) == 0) continue;
      const std::uint16_t word = words[here_index + static_cast<std::size_t>(word_offsets[k])];
      if ((word & kBurnMark) == 0 || closed[word & 0xFFu] != 0) continue;
      if (!callbacks.cell_has_fire(hc + kPathStepX[k], hr + kPathStepY[k], word)) continue;
      const EngineResult<std::int16_t> z = callbacks.monster_fire_modifier();
      if (!z) return std::unexpected(z.error());
      fire_factor = static_cast<std::int16_t>(wrap_mul_i32(5, *z));
      fire_asked = true;
    }

    for (std::uint32_t k = 0; k < 8 && !capped; ++k) {
      if (((exits >> k) & 1u) == 0) continue;
      const std::int32_t u = here.x + kPathStepX[k];
      const std::int32_t t = here.y + kPathStepY[k];
      std::uint16_t word = 0;
      std::uint32_t bit = 0;
      if (interior) {
        bit = here_bit + bit_offsets[k];
        if ((workspace.visited[bit >> 6] & (std::uint64_t{1} << (bit & 63u))) != 0) continue;
        word = words[here_index + static_cast<std::size_t>(word_offsets[k])];
      } else {
        const std::int32_t l = ox + u;
        const std::int32_t m = oy + t;
        if (static_cast<std::uint32_t>(l) >= map_width || static_cast<std::uint32_t>(m) >= map_height) continue;
        if (static_cast<std::uint32_t>(u) >= kPathWindowCells || static_cast<std::uint32_t>(t) >= kPathWindowCells) {
          if (closed[word_at(l, m) & 0xFFu] != 0) continue;
          // The window's edge is reached: head that way and search again from further on.
          request.flags |= kPathPartial;
          return PathSearchOutcome{true, current};
        }
        bit = static_cast<std::uint32_t>(u) + static_cast<std::uint32_t>(t) * kPathWindowCells;
        if ((workspace.visited[bit >> 6] & (std::uint64_t{1} << (bit & 63u))) != 0) continue;
        word = word_at(l, m);
      }
      if (closed[word & 0xFFu] != 0) continue;
      workspace.visited[bit >> 6] |= std::uint64_t{1} << (bit & 63u);
      const std::int32_t l = ox + u;
      const std::int32_t m = oy + t;

      std::int32_t cost = step;
      if ((word & kBurnMark) != 0 && callbacks.cell_has_fire(l, m, word)) {
        if (!fire_asked) {
          const EngineResult<std::int16_t> z = callbacks.monster_fire_modifier();
          if (!z) return std::unexpected(z.error());
          fire_factor = static_cast<std::int16_t>(wrap_mul_i32(5, *z));
          fire_asked = true;
        }
        cost += (cost * fire_factor) >> 8;
      }
      if (nodes.size() >= kPathNodeCapacity) continue;

      const std::int32_t g = here.g + cost;
      const std::int32_t h = path_heuristic(l, m, gx, gy);
      const std::int32_t f = g + h;
      const auto n = static_cast<std::uint16_t>(nodes.size());
      nodes.push_back(PathNode{kNoPathNode, current, static_cast<std::int16_t>(g), static_cast<std::int16_t>(f),
                               static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(k)});
      if (h < best_h) {
        best = n;
        best_h = h;
      }
      if (l == gx && m == gy) return PathSearchOutcome{true, n};

      if (!list_mode && f >= INT16_MIN && f <= INT16_MAX) {
        open.push(f, n);
        continue;
      }
      if (!list_mode) {
        // Thread the open set, in its own order, into the list once and for all.
        list_mode = true;
        list.head = open.drain_to_list();
      }
      list.insert(nodes, n, f);
    }

    if (list_mode) {
      if (list.head == kNoPathNode) break;
      current = list.head;
      list.head = nodes[current].link;
    } else {
      if (open.empty()) break;
      current = open.pop();
    }
  }

  if (best == 0) return PathSearchOutcome{false, kNoPathNode};
  request.flags |= kPathPartial;
  return PathSearchOutcome{true, best};
}

EngineResult<PathPull> trace_path_corners(const Terrain& map, const PathCallbacks& callbacks,
                                          const GridPathRequest& request, std::int32_t sx, std::int32_t sy,
                                          std::uint16_t end_node, bool radius_known, std::int16_t radius,
                                          PathWorkspace& workspace) {
  const std::vector<PathNode>& nodes = workspace.nodes;
  std::vector<std::uint8_t>& directions = workspace.directions;
  directions.clear();
  if (end_node >= nodes.size()) common::broken_invariant("path trace from a node that was not generated");
  // Parents are always generated before their children, so the walk ends.
  for (std::uint16_t n = end_node; nodes[n].parent != kNoPathNode; n = nodes[n].parent) {
    directions.push_back(nodes[n].direction);
  }

  std::vector<PathPoint>& corners = workspace.corners;
  corners.clear();
  std::int32_t cx = sx;
  std::int32_t cy = sy;
  std::uint8_t previous = kStartDirection;
  for (auto it = directions.rbegin(); it != directions.rend(); ++it) {
    const std::uint8_t d = *it;
    cx += kPathStepX[d];
    cy += kPathStepY[d];
    const PathPoint centre{wrap_add_i32(wrap_mul_i32(cx, 512), 256), wrap_add_i32(wrap_mul_i32(cy, 512), 256)};
    if (d == previous) {
      corners.back() = centre;
    } else if (corners.size() < kPathCornerCapacity) {
      corners.push_back(centre);
    }
    previous = d;
  }
  return pull_path_string(map, callbacks, request, corners, (request.flags & kPathPartial) != 0, radius_known, radius,
                          workspace.output);
}

EngineResult<PathResult> find_path(const Terrain& map, const PathCallbacks& callbacks, GridPathRequest& request,
                                   bool radius_known, std::int16_t radius) {
  // A map without cells has nothing to clamp into or search: the goal stands as given.
  if (map.width < 1 || map.height < 1) return PathResult{false, request.goal_x, request.goal_y, false};
  request.start_x = clamp_map_coordinate(request.start_x, map.width);
  request.goal_x = clamp_map_coordinate(request.goal_x, map.width);
  request.start_y = clamp_map_coordinate(request.start_y, map.height);
  request.goal_y = clamp_map_coordinate(request.goal_y, map.height);
  const std::int32_t sx = request.start_x >> 9;
  const std::int32_t sy = request.start_y >> 9;
  const std::int32_t gx = request.goal_x >> 9;
  const std::int32_t gy = request.goal_y >> 9;
  if (sx == gx && sy == gy) return PathResult{false, request.goal_x, request.goal_y, false};

  PathWorkspaceLease lease;
  PathWorkspace& workspace = lease.get();
  const EngineResult<PathSearchOutcome> search = search_path_nodes(map, callbacks, request, sx, sy, gx, gy, workspace);
  if (!search) return std::unexpected(search.error());
  if (!search->found) {
    // Nowhere nearer to go: stay, and let the second call settle on the unit's own position.
    request.goal_x = request.start_x;
    request.goal_y = request.start_y;
    return PathResult{true, request.start_x, request.start_y, false};
  }
  const EngineResult<PathPull> pull =
      trace_path_corners(map, callbacks, request, sx, sy, search->node, radius_known, radius, workspace);
  if (!pull) return std::unexpected(pull.error());
  return PathResult{false, pull->x, pull->y, pull->partial};
}

}  // namespace tamarack::sim
