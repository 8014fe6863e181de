#pragma once
// The terrain-mesh records the world keeps for drawing, and the snapshot the client takes of one
// when it copies a world for drawing: the record refreshed against the engine's current heights.

#include <cstdint>
#include <memory>
#include <vector>

#include "tamarack/sim/terrain_height.hpp"

namespace tamarack::sim {

struct SimWorld;

// What a record shares with its copies: the terrain's heights and its per-cell model owners.
struct TerrainMeshShared {
  std::vector<HeightPair> heights;
  std::vector<std::int16_t> model_owners;

  friend bool operator==(const TerrainMeshShared&, const TerrainMeshShared&) = default;
};

// A terrain-mesh copy for drawing: its grid size, per cell the height, the media value and the
// cell flags (bits 0x18: the cell holds media), and the shared block. The drawing code adds the
// rest of its fields.
struct TerrainMeshRecord {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::vector<TerrainMeshCell> cells;  // lower: the height, upper: the media value
  std::shared_ptr<const TerrainMeshShared> shared;
};

inline constexpr std::uint16_t kTerrainMediaBits = 0x18;

// A copy of the record with a fresh shared block of the engine terrain's heights and owners, each
// cell's height and media value taken from the terrain, and, when the terrain covers the record's
// grid, each cell the engine marked with media (flags 0x18) whose height moved since the load
// moved by as much (its media value instead when the cell itself holds media).
TerrainMeshRecord snapshot_terrain_record(const TerrainMeshRecord& record, const SimWorld& world);

}  // namespace tamarack::sim
