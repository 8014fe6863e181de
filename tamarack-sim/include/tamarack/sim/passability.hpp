#pragma once
// Which triangles around a monster's 512-unit cell its terrain mask lets it enter.

#include <cstdint>
#include <optional>
#include <span>

namespace tamarack::sim {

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

}  // namespace tamarack::sim
