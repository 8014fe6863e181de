#pragma once
// The terrain-mesh records the world keeps for drawing, and the snapshot the client takes of one
// when it copies a world for drawing: the record refreshed against the engine's current heights.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tamarack/sim/terrain_height.hpp"

namespace tamarack::sim {

struct SimWorld;
struct MediaGrid;
struct ModelRecord;

// What a record shares with its copies: the terrain's heights and its per-cell model owners.
struct TerrainMeshShared {
  std::vector<HeightPair> heights;
  std::vector<std::int16_t> model_owners;

  friend bool operator==(const TerrainMeshShared&, const TerrainMeshShared&) = default;
};

// The world's terrain mesh: the drawing copy of the map's vertex grid that the flight pass and
// the mesh effects read. Per vertex (row-major, `columns` a row) the ground height (`lower`), the
// media height (`upper`) and the terrain word (`flags`: the two 4-bit triangle types in the low
// byte, media 0x0800 / 0x1000, void 0x4000); the mesh's second value of each vertex as read; the
// shared block of the engine's heights and per-cell model index (-1 none) with the placed models
// it names; the media coverage and the ceiling (none when absent).
struct TerrainMeshRecord {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::vector<TerrainMeshCell> cells;
  std::shared_ptr<const TerrainMeshShared> shared;
  std::vector<std::uint16_t> second_values;
  std::shared_ptr<const MediaGrid> media;
  std::shared_ptr<const std::vector<ModelRecord>> models;
  std::optional<std::int16_t> ceiling;
  std::uint16_t spare_word = 0;
};

// The mesh-effect code's name for the same record.
using VertexGrid = TerrainMeshRecord;

// Whether a terrain word marks media.
constexpr bool terrain_word_is_media(std::uint16_t word) noexcept { return (word & kMediaVertexFlags) != 0; }

// Whether the mesh's cell at `index` holds media; false past its cells.
inline bool terrain_mesh_cell_has_media(const TerrainMeshRecord& mesh, std::size_t index) noexcept {
  return index < mesh.cells.size() && terrain_word_is_media(mesh.cells[index].flags);
}

// A copy of the record with a fresh shared block of the engine terrain's heights and owners, each
// cell's height and media value taken from the terrain, and, when the terrain covers the record's
// grid, each cell whose engine terrain word marks media and whose height moved since the load
// moved by as much (its media value instead when the cell's own terrain word marks media).
TerrainMeshRecord snapshot_terrain_record(const TerrainMeshRecord& record, const SimWorld& world);

}  // namespace tamarack::sim
