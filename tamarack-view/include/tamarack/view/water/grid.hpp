#pragma once
// The enhanced water's per-vertex data built from the map's cell grid (floor and water heights,
// wet flag, edge coverage), the shore distance bytes, and the two distance transforms of a byte
// mask that the water code shares: the 3-4 chamfer and the exact squared Euclidean transform.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tamarack/tag/mesh.hpp"

namespace tamarack::view {

// Four f32 in upload order; heights in world units (1/512 of a cell's height unit).
struct WaterGridVertex {
  float floor = 0.0f;
  float water = 0.0f;
  float wet = 0.0f;
  float coverage = 0.0f;

  friend bool operator==(const WaterGridVertex&, const WaterGridVertex&) = default;
};

// (W + 1) × (H + 1) vertices, row-major; empty for a map without cells in either direction.
struct WaterGrid {
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  std::vector<WaterGridVertex> vertices;
};

using ChamferGrid = std::vector<std::uint32_t>;
using SquaredDistanceGrid = std::vector<double>;

// Option bit 28: a cell with a media index never counts as water.
inline constexpr std::uint32_t kWaterGridSkipMediaCells = 1u << 28;

WaterGrid build_water_grid(const tag::Mesh& mesh, std::uint32_t options);

// The fetch texels before the first shelter answer, 4 bytes a vertex: r 255 (open water), g the
// coverage code, b 0, a 255. A vertex is covered when its wet flag is above one half or a cell
// around it has a media index; the code is (8 ± d/3) / 16 × 255, rounded and clamped, with d the
// chamfer distance (thirds of a step, at most 48) to the nearest vertex of the other kind.
std::vector<std::uint8_t> initial_fetch_texels(std::span<const WaterGridVertex> vertices, std::uint32_t width,
                                               std::uint32_t height, const tag::Mesh& mesh);

// One byte per vertex: the signed distance to the shoreline, 127.5 on it, 255 eight steps into
// the water and 0 eight steps onto land.
std::vector<std::uint8_t> build_shore_distance_map(std::span<const WaterGridVertex> vertices, std::size_t vertex_count,
                                                   std::uint32_t vertices_per_row, std::uint32_t rows,
                                                   const tag::Mesh& mesh);

// Distances to the nearest non-zero mask byte: 3 per straight step, 4 per diagonal step;
// 0x3FFFFFFF everywhere for a mask without set bytes. The mask must hold width × height bytes.
ChamferGrid chamfer_distance(std::span<const std::uint8_t> mask, std::uint32_t width, std::uint32_t height);

// Exact squared Euclidean distance in grid steps to the nearest non-zero mask byte (about 1e20
// without any). The mask must hold width × height bytes.
SquaredDistanceGrid squared_distance_transform(std::span<const std::uint8_t> mask, std::uint32_t width,
                                               std::uint32_t height);

// The same, each value clamped to at most 1e12 and stored as f32.
std::vector<float> squared_distance_transform_f32(std::span<const std::uint8_t> mask, std::uint32_t width,
                                                  std::uint32_t height);

}  // namespace tamarack::view
