#include "tamarack/tag/map_query.hpp"

#include <algorithm>
#include <cmath>

#include "tamarack/math/wrapping.hpp"

namespace tamarack::tag {

namespace {

using math::asr_i32;
using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;

// Exactly 1/512: map units to cells without rounding.
constexpr float kCellsPerUnit = 0.001953125f;

// The cell at (column, row) of the grid, or nullptr when the index lies past the cell list (a
// record built by hand can hold fewer cells than its dimensions say).
const MeshCell* cell_at(const Mesh& mesh, std::int64_t column, std::int64_t row) noexcept {
  const std::uint64_t index = static_cast<std::uint64_t>(row) * mesh.cell_width + static_cast<std::uint64_t>(column);
  return index < mesh.cells.size() ? &mesh.cells[index] : nullptr;
}

float cell_height_in_cells(const Mesh& mesh, std::int64_t column, std::int64_t row) noexcept {
  const MeshCell* cell = cell_at(mesh, column, row);
  return cell ? static_cast<float>(cell->first_height()) * kCellsPerUnit : 0.0f;
}

// Cell index along one axis, as the fixed-point query clamps it.
std::int32_t clamp_cell(std::int32_t units, std::int32_t cells) noexcept {
  return std::clamp(asr_i32(units, 9), 0, cells - 1);
}

std::int32_t height_sample(const MeshCell* cell, std::uint8_t mode) noexcept {
  if (cell == nullptr) return 0;
  bool second = true;
  if (mode == 1) {
    second = false;
  } else if (mode == 0) {
    second = (cell->flags() & kMeshCellSecondHeight) != 0;
  }
  return second ? cell->second_height() : cell->first_height();
}

// a + (((c − a) × wc + (b − a) × wb) >> 9): the plane through three corners, in 1/512 steps.
std::int32_t plane(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t wc, std::int32_t wb) noexcept {
  const std::int32_t sum = wrap_add_i32(wrap_mul_i32(wrap_sub_i32(c, a), wc), wrap_mul_i32(wrap_sub_i32(b, a), wb));
  return wrap_add_i32(a, asr_i32(sum, 9));
}

}  // namespace

float mesh_surface_height(const Mesh& mesh, float x, float y) noexcept {
  const std::int64_t w = mesh.cell_width;
  const std::int64_t h = mesh.cell_height;
  if (w == 0 || h == 0 || mesh.cells.empty()) return 0.0f;

  const float cx = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, static_cast<float>(w - 1));
  const float cy = std::isnan(y) ? 0.0f : std::clamp(y, 0.0f, static_cast<float>(h - 1));
  const std::int64_t ix = std::clamp(static_cast<std::int64_t>(std::floor(cx)), std::int64_t{0}, w - 1);
  const std::int64_t iy = std::clamp(static_cast<std::int64_t>(std::floor(cy)), std::int64_t{0}, h - 1);
  const std::int64_t ix1 = std::min(ix + 1, w - 1);
  const std::int64_t iy1 = std::min(iy + 1, h - 1);

  const float h00 = cell_height_in_cells(mesh, ix, iy);
  const float h10 = cell_height_in_cells(mesh, ix1, iy);
  const float h01 = cell_height_in_cells(mesh, ix, iy1);
  const float h11 = cell_height_in_cells(mesh, ix1, iy1);
  const float fx = cx - static_cast<float>(ix);
  const float fy = cy - static_cast<float>(iy);

  if (((ix ^ iy) & 1) == 0) {
    // Split along the diagonal from (0,0) to (1,1).
    if (fy <= fx) return h00 + fx * (h10 - h00) + fy * (h11 - h10);
    return h00 + fx * (h11 - h01) + fy * (h01 - h00);
  }
  // Split along the diagonal from (1,0) to (0,1).
  if (fx + fy > 1.0f) return h11 + (1.0f - fy) * (h10 - h11) + (1.0f - fx) * (h01 - h11);
  return h00 + fx * (h10 - h00) + fy * (h01 - h00);
}

std::int32_t mesh_ground_height_fixed(const Mesh& mesh, std::int32_t x, std::int32_t y, std::uint8_t mode) noexcept {
  const std::int32_t w = mesh.cell_width;
  const std::int32_t h = mesh.cell_height;
  if (w == 0 || h == 0) return 0;

  const std::int32_t ix = clamp_cell(x, w);
  const std::int32_t iy = clamp_cell(y, h);
  if (const MeshCell* cell = cell_at(mesh, ix, iy); cell && (cell->flags() & kMeshCellVoid) != 0) {
    return kVoidCellHeight;
  }

  const std::int32_t fx = x & 511;
  const std::int32_t fy = y & 511;
  // Neighbours past the last column or row repeat the edge.
  const auto s = [&](std::int32_t column, std::int32_t row) {
    return height_sample(cell_at(mesh, std::min(column, w - 1), std::min(row, h - 1)), mode);
  };

  // The diagonal alternates with the cell's parity.
  if (((x ^ y) & 0x200) == 0) {
    if (fy <= fx) return plane(s(ix + 1, iy), s(ix, iy), s(ix + 1, iy + 1), fy, 512 - fx);
    return plane(s(ix, iy + 1), s(ix + 1, iy + 1), s(ix, iy), 512 - fy, fx);
  }
  if (fx + fy >= 512) return plane(s(ix + 1, iy + 1), s(ix, iy + 1), s(ix + 1, iy), 512 - fy, 512 - fx);
  return plane(s(ix, iy), s(ix + 1, iy), s(ix, iy + 1), fy, fx);
}

const MarkerPaletteEntry* mesh_object_palette_entry(const Mesh& mesh, const MeshMarker& marker) noexcept {
  if (marker.palette_index < 0) return nullptr;
  const auto wanted = static_cast<std::size_t>(marker.palette_index);
  const auto type = static_cast<std::uint16_t>(marker.marker_type);
  std::size_t seen = 0;
  for (const MarkerPaletteEntry& entry : mesh.marker_palette) {
    if (entry.marker_type != type) continue;
    if (seen == wanted) return &entry;
    ++seen;
  }
  // Maps whose palette does not group entries by type index it directly.
  return wanted < mesh.marker_palette.size() ? &mesh.marker_palette[wanted] : nullptr;
}

std::optional<common::TagId> mesh_object_palette_tag(const Mesh& mesh, const MeshMarker& marker) noexcept {
  const MarkerPaletteEntry* entry = mesh_object_palette_entry(mesh, marker);
  if (entry == nullptr) return std::nullopt;
  return entry->tag_id;
}

WorldPosition mesh_object_world_position(const Mesh& mesh, const MeshMarker& marker, float scale) noexcept {
  const float fx = static_cast<float>(marker.x) * kCellsPerUnit;
  const float fy = static_cast<float>(marker.y) * kCellsPerUnit;
  const float height =
      marker.height != 0 ? static_cast<float>(marker.height) * kCellsPerUnit : mesh_surface_height(mesh, fx, fy);
  const float w = static_cast<float>(mesh.cell_width);
  const float h = static_cast<float>(mesh.cell_height);
  return WorldPosition{w * scale * 0.5f - fx * scale, height, fy * scale - h * scale * 0.5f};
}

std::vector<UnitPlacement> mesh_unit_placements(const Mesh& mesh, float scale) {
  std::vector<UnitPlacement> placements;
  for (std::size_t i = 0; i < mesh.markers.size(); ++i) {
    const MeshMarker& marker = mesh.markers[i];
    if (marker.marker_type != kUnitMarkerType) continue;
    const MarkerPaletteEntry* entry = mesh_object_palette_entry(mesh, marker);
    const WorldPosition at = mesh_object_world_position(mesh, marker, scale);
    UnitPlacement p;
    p.marker_index = i;
    p.unit_tag = entry ? entry->tag_id : common::TagId("none");
    p.x = at.x;
    p.height = at.height;
    p.z = at.z;
    p.identifier = marker.identifier;
    p.palette_value = entry ? static_cast<std::int16_t>((entry->extra[0] << 8) | entry->extra[1]) : std::int16_t{0};
    p.palette_index = marker.palette_index;
    p.minimum_difficulty = marker.minimum_difficulty;
    p.pair_first = marker.pair_first;
    p.pair_second = marker.pair_second;
    p.value_28 = marker.value_28;
    placements.push_back(p);
  }
  return placements;
}

bool span_mask_contains(const SpanMask& mask, std::int32_t x, std::int32_t y) noexcept {
  const std::int32_t cx = asr_i32(x, 6);
  const std::int32_t cy = asr_i32(y, 6);
  if (cx < 0 || cy < 0 || cx >= mask.width || cy >= mask.height) return false;
  if (static_cast<std::size_t>(cy) >= mask.rows.size()) return false;
  const auto& row = mask.rows[static_cast<std::size_t>(cy)];
  // Crossings before the first one at or right of the column: odd means inside. A damaged row
  // need not be ascending, so this is a scan rather than a binary search.
  const auto first = std::find_if(row.begin(), row.end(), [cx](std::int32_t c) { return c >= cx; });
  return ((first - row.begin()) & 1) != 0;
}

}  // namespace tamarack::tag
