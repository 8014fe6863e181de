#pragma once
// Which triangles around a monster's 512-unit cell its terrain mask lets it enter.

#include <cstdint>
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

}  // namespace tamarack::sim
