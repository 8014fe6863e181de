#pragma once
// The grid path search of walking monsters: A* over the 512-unit cells of the terrain inside a
// 128 × 128-cell window around the start, a trace of the found cells into corner points and a
// line-of-sight pull that skips the corners that can be seen past. Everything is integer
// arithmetic with fixed tie-breaks, so that every machine finds the same next point.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/monster_header.hpp"

namespace tamarack::sim {

struct EngineWorld;
struct Terrain;

// One search's request, built per call from the monster's movement record; the search writes
// the clamped points back and sets bit 0 of `flags` for a partial result (it never clears it).
struct GridPathRequest {
  std::int32_t start_x = 0;
  std::int32_t start_y = 0;
  std::int32_t goal_x = 0;
  std::int32_t goal_y = 0;
  std::uint16_t flags = 0;
  std::uint16_t blocked_types = 0;  // bit t: terrain type t cannot be entered

  friend bool operator==(const GridPathRequest&, const GridPathRequest&) = default;
};

inline constexpr std::uint16_t kPathPartial = 0x0001;
inline constexpr std::uint16_t kNoPathNode = 0xFFFF;
inline constexpr std::uint8_t kStartDirection = 255;
inline constexpr std::size_t kPathNodeCapacity = 1024;
inline constexpr std::size_t kPathCornerCapacity = 23;
inline constexpr std::int32_t kPathWindowCells = 128;

// One generated cell. `x`, `y` are relative to the window origin; g and f keep their low 16 bits.
struct PathNode {
  std::uint16_t link = kNoPathNode;    // next node of the sorted open list (list mode)
  std::uint16_t parent = kNoPathNode;  // kNoPathNode for the start node
  std::int16_t g = 0;
  std::int16_t f = 0;
  std::uint8_t x = 0;
  std::uint8_t y = 0;
  std::uint8_t direction = kStartDirection;

  friend bool operator==(const PathNode&, const PathNode&) = default;
};

// The storage of one search, reused from search to search. Each thread keeps one; a search that
// starts while the thread's workspace is busy takes a fresh one.
//
// The open set is a bucket per 16-bit f: a bucket chains its nodes through `link`, newest first,
// which is the order the search takes equal f in. Only the buckets a search used are cleared for
// the next one.
struct PathWorkspace {
  std::vector<PathNode> nodes;
  std::vector<std::uint16_t> open_buckets;  // by f + 32768: the newest node, or kNoPathNode
  std::uint32_t open_low = 0;               // the buckets used lie within [open_low, open_high]
  std::uint32_t open_high = 0;
  std::array<std::uint64_t, kPathWindowCells * kPathWindowCells / 64> visited{};
  std::vector<std::uint8_t> directions;
  std::vector<PathPoint> corners;
  std::vector<PathPoint> output;

  PathWorkspace();
};

// What the search asks about fire: whether fire matters at all, whether a cell that carries the
// burn mark burns now, and how much the moving unit suffers from fire (0 not at all). The
// context the answers refer to is the implementation's own.
class PathCallbacks {
 public:
  virtual ~PathCallbacks() = default;
  virtual bool fire_cells_present() const = 0;
  virtual bool cell_has_fire(std::int32_t cx, std::int32_t cy, std::uint16_t word) const = 0;
  virtual EngineResult<std::int16_t> monster_fire_modifier() const = 0;

 protected:
  PathCallbacks() = default;
  PathCallbacks(const PathCallbacks&) = default;
  PathCallbacks& operator=(const PathCallbacks&) = default;
};

// The engine's answers: `world` is none for a request word with bit 0x8000, else the world of the
// moving monster with that index.
class EnginePathCallbacks final : public PathCallbacks {
 public:
  EnginePathCallbacks(const EngineWorld* world, std::uint16_t monster) noexcept : world_(world), monster_(monster) {}
  bool fire_cells_present() const override;
  bool cell_has_fire(std::int32_t cx, std::int32_t cy, std::uint16_t word) const override;
  EngineResult<std::int16_t> monster_fire_modifier() const override;

 private:
  const EngineWorld* world_;
  std::uint16_t monster_;
};

struct PathResult {
  bool retry = false;  // no path: the goal became the start; ask once more
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool partial = false;

  friend bool operator==(const PathResult&, const PathResult&) = default;
};

struct PathSearchOutcome {
  bool found = false;
  std::uint16_t node = kNoPathNode;

  friend bool operator==(const PathSearchOutcome&, const PathSearchOutcome&) = default;
};

struct PathPull {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool partial = false;

  friend bool operator==(const PathPull&, const PathPull&) = default;
};

// The next point for a unit of the given radius; clamps the request's points into the map and
// stores them back. The movement hook asks again while `retry` is set.
EngineResult<PathResult> find_path(const Terrain& map, const PathCallbacks& callbacks, GridPathRequest& request,
                                   bool radius_known, std::int16_t radius);

// A* from cell (sx, sy) to cell (gx, gy) inside the window; the nodes stay in the workspace.
EngineResult<PathSearchOutcome> search_path_nodes(const Terrain& map, const PathCallbacks& callbacks,
                                                  GridPathRequest& request, std::int32_t sx, std::int32_t sy,
                                                  std::int32_t gx, std::int32_t gy, PathWorkspace& workspace);

// The corners of the path from cell (sx, sy) to `end_node` (at most 23), into workspace.corners,
// then the pull over them.
EngineResult<PathPull> trace_path_corners(const Terrain& map, const PathCallbacks& callbacks,
                                          const GridPathRequest& request, std::int32_t sx, std::int32_t sy,
                                          std::uint16_t end_node, bool radius_known, std::int16_t radius,
                                          PathWorkspace& workspace);

// The first corner that cannot be seen past from the start, or the goal when it is in sight.
EngineResult<PathPull> pull_path_string(const Terrain& map, const PathCallbacks& callbacks,
                                        const GridPathRequest& request, std::span<const PathPoint> corners,
                                        bool partial, bool radius_known, std::int16_t radius,
                                        std::vector<PathPoint>& output);

// Whether the straight line from p to q crosses no blocked cell (nor a burning one when
// `fire_checks`), tested in pieces of at most 30720 units.
bool path_line_clear(const Terrain& map, const PathCallbacks& callbacks, std::uint16_t blocked_types, PathPoint p,
                     PathPoint q, bool fire_checks);

// The search's cost estimate of cell (c, r) towards cell (gx, gy).
constexpr std::int32_t path_heuristic(std::int32_t c, std::int32_t r, std::int32_t gx, std::int32_t gy) noexcept {
  const std::int32_t a = 16 * (c > gx ? c - gx : gx - c);
  const std::int32_t b = 16 * (r > gy ? r - gy : gy - r);
  return a > b ? a + b / 2 : b + a / 2;
}

// A world coordinate clamped into a map of `cells` cells: 0 .. cells × 512 − 1, negative to 0.
std::int32_t clamp_map_coordinate(std::int32_t v, std::int32_t cells) noexcept;

EngineError partial_path_without_corners();         // 327
EngineError radius_unknown_next_to_model_cell();    // 339

}  // namespace tamarack::sim
