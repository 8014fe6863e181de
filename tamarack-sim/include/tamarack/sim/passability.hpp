#pragma once
// The ground as walking units see it: per 512-unit cell a terrain word whose two 4-bit terrain
// types belong to the cell's two triangles, the queries on it (the type under a point, the 8-bit
// neighbour mask, blocked cells, the boxes of obstructing model cells), the writers that change
// it during play, and one step of a walking unit against it.
//
// The map is the engine's `Terrain` (world.hpp): `cell_words` are the terrain words and
// `model_owners` the obstructing model of each cell (-1 none). Writers take the world's shared
// handle, so a holder of the old record keeps seeing it unchanged.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/common/copy_on_write.hpp"
#include "tamarack/sim/engine_error.hpp"

namespace tamarack::tag {
struct MeshCell;
}  // namespace tamarack::tag

namespace tamarack::sim {

struct Terrain;
using PassabilityMap = Terrain;
struct TerrainFlagEntry;

// Terrain word bits beyond the two types.
inline constexpr std::uint16_t kBurnMarkBit = 0x0200;
inline constexpr std::uint16_t kMediaCellBits = 0x1800;
inline constexpr std::uint16_t kVoidCellBit = 0x4000;
// Both triangles of type 14 (blocked by a footprint) and of type 6 (a given-back square).
inline constexpr std::uint16_t kBlockedCellTypes = 0xEE;
inline constexpr std::uint16_t kOpenCellTypes = 0x66;

inline constexpr std::uint32_t kUnknownRadiusCode = 283;

struct GridCell {
  std::int32_t column = 0;
  std::int32_t row = 0;

  friend bool operator==(const GridCell&, const GridCell&) = default;
};

// The terrain-type grid: per cell a word whose low byte holds the terrain types of its two
// triangles (bits 0-3 and 4-7), row by row.
struct TerrainTypeGrid {
  std::span<const std::uint16_t> cells;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Bit 0 and 1: the point's cell (nibbles 4-7 and 0-3); bit 4 the cell a row up, 5 a column
// left, 6 a row down, 7 a column right (the nibble of the upper and lower cells by the parity
// of the unclamped column and row). The lookups use column and row clamped to 1 .. size - 2, so
// they stay inside grids of at least 3 × 3 cells; in a smaller grid a cell outside reads as 0.
std::uint8_t local_passability(const TerrainTypeGrid& grid, std::uint16_t terrain_mask, std::int32_t x,
                               std::int32_t y) noexcept;

// The passability grid as the blocked-cell queries read it: per cell (row by row) an index entry
// (-1 none) and 16-bit flags.
struct PassabilityCell {
  std::int32_t entry = -1;
  std::uint16_t flags = 0;
};
struct PassabilityGridView {
  std::span<const PassabilityCell> cells;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// A rectangle in world units.
struct PassabilityRect {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;

  friend bool operator==(const PassabilityRect&, const PassabilityRect&) = default;
};

// For a cell inside the grid that has an entry and all of the flags 0xE0 or all of 0x0E: the
// cell grown by `margin`, its far sides at the next cell's edge clamped to the last cell
// (column x 512 - margin, row x 512 - margin, margin + min(column + 1, width - 1) x 512,
// margin + min(row + 1, height - 1) x 512); otherwise none.
std::optional<PassabilityRect> passability_cell_rect(const PassabilityGridView& grid, std::int32_t column,
                                                     std::int32_t row, std::int32_t margin) noexcept;

// The map from the decoded mesh's cells (six 16-bit words each): terrain words from each cell's third word, no model anywhere, the
// mesh heights (first and fifth words) and vertex flags (third word) beside them.
Terrain build_passability_map(std::span<const tag::MeshCell> cells, std::uint16_t width, std::uint16_t height);
// The height-vertex list: per cell its (ground height, media height), the first and fifth words.
std::vector<TerrainFlagEntry> build_height_vertices(std::span<const tag::MeshCell> cells);

// The terrain type (0..15) of the triangle holding the point; the cell is clamped into the map
// (0 for an empty map).
std::uint8_t terrain_type_at(const Terrain& map, std::int32_t x, std::int32_t y) noexcept;
// The same through an optional map: none without one.
std::optional<std::uint64_t> terrain_type_at(const Terrain* map, std::int32_t x, std::int32_t y) noexcept;

// Bits 0/1 the point's cell's triangles B/A, 4 the cell above, 5 left, 6 below, 7 right, each
// set when that triangle's type is in `blocked_types`. Cells clamped into 1 .. size - 2; on a
// map under 3 cells a cell outside the map reads as word 0.
std::uint8_t neighbour_mask(const Terrain& map, std::uint16_t blocked_types, std::int32_t x, std::int32_t y) noexcept;

// Whether either triangle of the (clamped) cell has a blocked type.
bool cell_blocked(const Terrain& map, std::uint16_t blocked_types, std::int32_t cx, std::int32_t cy) noexcept;

// The box of an obstructing model cell (a model stands there and a triangle has type 14 or 15)
// grown by `radius`; its far edges stop at the last column and row.
std::optional<PassabilityRect> model_cell_box(const Terrain& map, std::int32_t cx, std::int32_t cy,
                                              std::int32_t radius) noexcept;

struct CellWrite {
  std::uint64_t index = 0;
  std::uint16_t word = 0;

  friend bool operator==(const CellWrite&, const CellWrite&) = default;
};

// Marks a disc of radius r (taken as i16) as type 14 in both triangles, void cells kept. Below
// radius 256 every cell of the clamped range is marked and the centre cell's index and word are
// given; from 256 on a cell is marked when a corner lies within r × (r − 1) squared.
std::optional<CellWrite> block_disc(common::CowPtr<Terrain>& map, std::int32_t x, std::int32_t y, std::int32_t r);

// Inclusive columns and rows.
struct CellSpan {
  std::int32_t first_column = 0;
  std::int32_t last_column = 0;
  std::int32_t first_row = 0;
  std::int32_t last_row = 0;

  friend bool operator==(const CellSpan&, const CellSpan&) = default;
};

// Gives the square's cells back as type 6, void cells kept; the changed area widened by three
// cells a side, clamped into the map.
CellSpan mark_square(common::CowPtr<Terrain>& map, std::int32_t x, std::int32_t y, std::int32_t r);

// Per point inside the map its cell (once per point, in point order). Mode 0 clears the void
// bit, 2 keeps it, others set it; with `set_type` both triangles take `type`.
struct TerrainPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
std::vector<GridCell> set_terrain_at_points(common::CowPtr<Terrain>& map, std::span<const TerrainPoint> points,
                                            std::uint16_t mode, bool set_type, std::uint8_t type);

// The cells a segment crosses, from the start cell on.
std::vector<GridCell> line_cells(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
// The same into the caller's list (emptied first), which keeps its storage.
void line_cells(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::vector<GridCell>& out);

// Sets the low byte of every cell of line_cells to 0xEE (impassable) or 0x66, void cells too.
// Gives the cells, or nothing when impassable.
std::vector<GridCell> mark_line(common::CowPtr<Terrain>& map, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                std::int32_t y1, bool impassable);

// Where the segment first lies in the box (bounds inclusive), in 16.16 steps of its length.
// Edge 1: the point lies within a unit of a horizontal edge; 0 of a vertical edge only; -1 else.
struct SegmentEntry {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int8_t edge = -1;

  friend bool operator==(const SegmentEntry&, const SegmentEntry&) = default;
};
std::optional<SegmentEntry> clip_segment_to_box(const PassabilityRect& box, std::int32_t x0, std::int32_t y0,
                                                std::int32_t x1, std::int32_t y1) noexcept;

// The collision context of a walking unit that a terrain step reads and writes.
struct MoverRecord {
  std::uint8_t radius_known = 0;
  std::int16_t radius = 0;
  std::uint16_t blocked_types = 0;
  std::uint8_t ignores_model_cells = 0;
  std::uint8_t slide_on_diagonal = 0;
  std::uint8_t neighbour_mask = 0;  // of the cell stood in at the last cell change

  friend bool operator==(const MoverRecord&, const MoverRecord&) = default;
};

// What the object check of a step answers for the target.
struct ObjectCheckAnswer {
  std::uint32_t flags = 0;
  bool stop = false;
  std::optional<std::array<std::int32_t, 2>> replacement;
  std::array<std::uint32_t, 2> extra_words{};
  std::uint8_t extra_byte = 0;
};

class TerrainObjectCheck {
 public:
  virtual EngineResult<ObjectCheckAnswer> check(std::int32_t tx, std::int32_t ty) = 0;

 protected:
  ~TerrainObjectCheck() = default;
};

// Step flags.
inline constexpr std::uint32_t kStepBlocked = 0x10;
inline constexpr std::uint32_t kStepClamped = 0x20;
inline constexpr std::uint32_t kStepCellChanged = 0x80;

struct TerrainStep {
  std::array<std::uint32_t, 2> extra_words{};
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t flags = 0;
  bool stuck = false;
  std::uint16_t progress = 0;  // 256 moved, 0 stayed
  std::uint8_t extra_byte = 0;

  friend bool operator==(const TerrainStep&, const TerrainStep&) = default;
};

// One step of a walking unit from (x, y) by (dx, dy) against the map's edges, obstructing model
// cells and blocked triangles. "object radius (+0x20) unknown next to an obstructing model cell"
// (283); the check's error unchanged.
EngineResult<TerrainStep> move_against_terrain(const Terrain& map, MoverRecord& mover, std::int32_t x, std::int32_t y,
                                               std::int16_t dx, std::int16_t dy, TerrainObjectCheck* object_check);

}  // namespace tamarack::sim
