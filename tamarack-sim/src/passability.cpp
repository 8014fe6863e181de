#include "tamarack/sim/passability.hpp"

#include <algorithm>

#include "tamarack/math/wrapping.hpp"

namespace tamarack::sim {
namespace {

std::uint16_t cell_word(const TerrainTypeGrid& grid, std::int32_t column, std::int32_t row) noexcept {
  if (column < 0 || row < 0 || column >= grid.width || row >= grid.height) return 0;
  const std::uint64_t at = static_cast<std::uint64_t>(column) + static_cast<std::uint64_t>(grid.width) * static_cast<std::uint64_t>(row);
  return at < grid.cells.size() ? grid.cells[at] : 0;
}

std::int32_t clamp_lookup(std::int32_t index, std::int32_t size) noexcept {
  return index <= 0 ? 1 : std::min(index, size - 2);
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
  using math::wrap_add_i32;
  using math::wrap_mul_i32;
  using math::wrap_sub_i32;
  return PassabilityRect{wrap_sub_i32(wrap_mul_i32(column, 512), margin), wrap_sub_i32(wrap_mul_i32(row, 512), margin),
                         wrap_add_i32(margin, wrap_mul_i32(std::min(column + 1, grid.width - 1), 512)),
                         wrap_add_i32(margin, wrap_mul_i32(std::min(row + 1, grid.height - 1), 512))};
}

}  // namespace tamarack::sim
