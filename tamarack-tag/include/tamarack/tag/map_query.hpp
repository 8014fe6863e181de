#pragma once
// Queries on a decoded map that the terrain picking, cameras, world assembly and the lock-step
// simulation share. None fails: out-of-range input is clamped or answered with a fixed value.

#include <cstdint>
#include <optional>
#include <vector>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::tag {

// What the fixed-point height query answers on a void cell.
inline constexpr std::int32_t kVoidCellHeight = -4096;

// Render space: x mirrored about the map's centre, z along the rows, height unscaled.
struct WorldPosition {
  float x = 0.0f;
  float height = 0.0f;
  float z = 0.0f;

  friend bool operator==(const WorldPosition&, const WorldPosition&) = default;
};

// `value_28` is the marker's value named by its offset: nothing gives it a meaning.
struct UnitPlacement {
  std::uint64_t marker_index = 0;
  // The palette entry's tag id, or `none` when the marker has no entry.
  common::TagId unit_tag;
  float x = 0.0f;
  float height = 0.0f;
  float z = 0.0f;
  std::uint16_t identifier = 0;
  // The first two of the entry's carried bytes, or 0 without an entry.
  std::int16_t palette_value = 0;
  std::int16_t palette_index = 0;
  std::uint16_t minimum_difficulty = 0;
  std::uint16_t pair_first = 0;
  std::uint16_t pair_second = 0;
  std::uint16_t value_28 = 0;

  friend bool operator==(const UnitPlacement&, const UnitPlacement&) = default;
};

// Ground height in cells at a point in cells, interpolated over the cell's two triangles (the
// diagonal alternates from cell to cell). Reads at most four cells and allocates nothing.
float mesh_surface_height(const Mesh& mesh, float x, float y) noexcept;

// Ground height in map units at a point in map units, bit-exact for the simulation. Mode 1
// samples the first heights, mode 0 the second where a cell's flags ask for it, any other mode
// the second heights; a void cell answers kVoidCellHeight.
std::int32_t mesh_ground_height_fixed(const Mesh& mesh, std::int32_t x, std::int32_t y, std::uint8_t mode) noexcept;

// The marker's palette entry: the palette_index-th entry of the marker's type, else the entry at
// that plain index; nullptr when there is none.
const MarkerPaletteEntry* mesh_object_palette_entry(const Mesh& mesh, const MeshMarker& marker) noexcept;
std::optional<common::TagId> mesh_object_palette_tag(const Mesh& mesh, const MeshMarker& marker) noexcept;

WorldPosition mesh_object_world_position(const Mesh& mesh, const MeshMarker& marker, float scale) noexcept;

// One placement per unit marker, in marker order.
std::vector<UnitPlacement> mesh_unit_placements(const Mesh& mesh, float scale);

// Whether a point in map units lies inside the mask.
bool span_mask_contains(const SpanMask& mask, std::int32_t x, std::int32_t y) noexcept;

}  // namespace tamarack::tag
