#pragma once
// The water's geometry: the terrain lowered to its ground (the bed under the water) and the index
// lists that sort the terrain's triangles into media, dry near the water and other dry, rebuilt
// whenever the terrain grid or its water changes; and the index ranges each water draw takes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/render/gpu/objects.hpp"
#include "tamarack/render/mesh.hpp"
#include "tamarack/tag/mesh.hpp"
#include "tamarack/view/water/grid.hpp"

namespace tamarack::render::water {

struct WaterShading;    // resources.hpp
struct WaterGeometry;   // resources.hpp

// FNV-1a over W, H, the media flags word and each cell's (extra << 16) | (flags & 0x1900): what
// decides a plain grid's partition.
std::uint64_t water_geometry_hash(const tag::Mesh& mesh, std::uint32_t media_flags);

// Whether a triangle touches water: any of the floor texels around the grid points of its
// vertices (from their uv, to the nearest half step) is wet. Vertex indices past the list are
// skipped.
bool triangle_touches_water(const std::array<std::uint32_t, 3>& triangle, std::span<const TerrainVertex> vertices,
                            std::uint32_t grid_width, std::uint32_t grid_height,
                            std::span<const view::WaterGridVertex> floor);

// The triangles' indices in three runs: media, dry touching water, other dry.
struct WaterTrianglePartition {
  std::vector<std::uint32_t> indices;
  std::uint32_t media_end = 0;
  std::uint32_t near_end = 0;
};
WaterTrianglePartition partition_water_triangles(std::span<const GridTriangle> triangles,
                                                 std::span<const TerrainVertex> vertices, std::uint32_t grid_width,
                                                 std::uint32_t grid_height,
                                                 std::span<const view::WaterGridVertex> floor);

// The first min(media_count, n) indices as they are, then the triangles of the rest of the first
// n = min(index_count, length) indices that touch water; `media_end` is that first count.
WaterTrianglePartition detail_near_water_indices(std::span<const std::uint32_t> indices, std::uint32_t index_count,
                                                 std::uint32_t media_count, std::span<const TerrainVertex> vertices,
                                                 std::uint32_t grid_width, std::uint32_t grid_height,
                                                 std::span<const view::WaterGridVertex> floor);

// Writes the vertices in place when the buffer has their size, else replaces it.
void upload_water_lowered_terrain(WaterShading& shading, gpu::Device& device, gpu::Queue& queue,
                                  std::span<const TerrainVertex> vertices);

// The first game's path and the base game's plain grid: floor heights, the partition of the
// triangles (none given: the full grid is dropped) and the lowered terrain.
void build_water_full_grid(WaterShading& shading, gpu::Device& device, gpu::Queue& queue, const tag::Mesh& mesh,
                           std::span<const TerrainVertex> vertices,
                           std::optional<std::span<const GridTriangle>> triangles);

// After the grid is built or its media heights or block words change.
void rebuild_water_geometry(WaterShading& shading, gpu::Device& device, gpu::Queue& queue, const tag::Mesh& mesh,
                            const TerrainGrid& grid);

// An index range of one buffer.
struct WaterIndexRange {
  const gpu::Buffer* buffer = nullptr;
  std::uint32_t first = 0;
  std::uint32_t end = 0;

  bool empty() const { return buffer == nullptr || first >= end; }
};

// The ranges of the draws: from the full grid when it exists, else the detail-near list, else the
// terrain grid's own indices (media first).
struct WaterDrawRanges {
  WaterIndexRange bed_media;
  WaterIndexRange bed_dry;
  WaterIndexRange dry_terrain;
  WaterIndexRange near_water;  // wet sand, surface, bed under, surface depth
};
WaterDrawRanges water_draw_ranges(const WaterGeometry& geometry, const TerrainGrid& grid);

}  // namespace tamarack::render::water
