#pragma once
// Ground and surface heights at a world point, interpolated over the triangles of a grid of
// vertices 512 world units apart whose cell diagonals alternate like a checkerboard; and the
// engine's trigonometry and hemisphere direction tables.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "tamarack/math/engine.hpp"

namespace tamarack::sim {

struct EngineWorld;

// Which height of a vertex counts: the surface (the upper word where media lies over the
// ground, flags 0x1800), the ground (the lower word), or the upper word everywhere. Other values
// read as the surface.
enum class HeightKind : std::uint8_t { Surface = 0, Ground = 1, Upper = 2 };

inline constexpr std::uint16_t kVoidVertexFlag = 0x4000;
inline constexpr std::uint16_t kMediaVertexFlags = 0x1800;
// What a void vertex at the point's cell gives, whatever its neighbours hold.
inline constexpr std::int32_t kVoidHeight = -4096;

struct HeightPair {
  std::int16_t lower = 0;
  std::int16_t upper = 0;
};

// A terrain mesh's vertex: lower height, upper height, flag word.
struct TerrainMeshCell {
  std::int16_t lower = 0;
  std::int16_t upper = 0;
  std::uint16_t flags = 0;
};

// Engine terrain: heights and flags in two lists, row-major with `stride` vertices a row.
std::int32_t interpolate_surface_height(std::uint64_t width, std::uint64_t height, std::int32_t x, std::int32_t y,
                                        HeightKind kind, std::int32_t stride, std::span<const HeightPair> heights,
                                        std::span<const std::uint16_t> flags) noexcept;

// The mesh-effect code's detached copy of the grid, in the same two lists.
inline std::int32_t interpolate_grid_height(std::uint64_t width, std::uint64_t height, std::int32_t x, std::int32_t y,
                                            HeightKind kind, std::int32_t stride, std::span<const HeightPair> heights,
                                            std::span<const std::uint16_t> flags) noexcept {
  return interpolate_surface_height(width, height, x, y, kind, stride, heights, flags);
}

// The map's terrain mesh: one list of cells with its own stride.
std::int32_t interpolate_mesh_height(std::uint64_t width, std::uint64_t height, std::int32_t x, std::int32_t y,
                                     HeightKind kind, std::int32_t stride,
                                     std::span<const TerrainMeshCell> cells) noexcept;

// The height things are placed at: the interpolated surface (media where the vertices' cells are
// media cells, else ground) as i16, raised to the media height of the point's vertex when the
// point's clamped cell is a media cell.
std::int16_t top_height_at(const EngineWorld& world, std::int32_t x, std::int32_t y) noexcept;

// The render-space ground grid: heights kept × 128, centred on the origin, with its x axis
// running opposite to world x, scaled by a 16.16 factor.
struct HeightGridEntry {
  std::int32_t lower = 0;  // × 128
  std::int32_t upper = 0;  // × 128
  std::uint16_t flags = 0;

  friend bool operator==(const HeightGridEntry&, const HeightGridEntry&) = default;
};

struct HeightGrid {
  std::vector<HeightGridEntry> entries;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::int32_t scale = 0x10000;  // 16.16; never 0

  friend bool operator==(const HeightGrid&, const HeightGrid&) = default;
};

// The height × 128 at (x, y); a void vertex gives -4096 × 128. A zero scale is a broken
// invariant.
std::int32_t height_grid_at(const HeightGrid& grid, std::int32_t x, std::int32_t y, HeightKind kind) noexcept;

// A decoded mesh's cell grid: six 16-bit words a cell (lower height, -, flags, -, upper height,
// -), row by row.
struct MeshCellGrid {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::span<const std::array<std::uint16_t, 6>> cells;
};

// One entry per cell (zeros past the cells given), scale 1.0.
HeightGrid build_height_grid(const MeshCellGrid& mesh);

// The engine's one sine, cosine and tangent table (1024 steps a turn), built at compile time.
inline const math::TrigTables& trig_table() noexcept { return math::trig_tables(); }

// The table row of a 16-bit binary angle, rounded to the nearest step.
constexpr std::size_t trig_index(std::uint16_t angle) noexcept {
  return ((std::uint32_t{angle} + 32) >> 6) & 0x3FF;
}

struct HemisphereDirection {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::int16_t z = 0;

  friend bool operator==(const HemisphereDirection&, const HemisphereDirection&) = default;
};

// 256 unit directions (× 16384) in rings over the upper hemisphere, from the pole down, built
// from the trigonometry table on first use.
const std::array<HemisphereDirection, 256>& hemisphere_directions() noexcept;

}  // namespace tamarack::sim
