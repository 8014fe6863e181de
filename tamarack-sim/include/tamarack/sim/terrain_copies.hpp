#pragma once
// The world's copies of the engine's terrain: the terrain mesh that drawing, the flight pass and
// the mesh effects read (built from the map at load, merged with the engine's media, model grid
// and ceiling), and its refresh after the engine changed the ground.

#include <cstdint>
#include <memory>
#include <optional>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/model_placement.hpp"
#include "tamarack/sim/terrain_snapshot.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::tag {
struct Mesh;
}  // namespace tamarack::tag

namespace tamarack::sim {

// Bit 25 of the mesh header's flags: the map has a ceiling, at the header's 16-bit word.
inline constexpr std::uint32_t kMeshCeilingFlag = 0x02000000;

// The map's vertex grid as drawn: per vertex (ground, media, terrain word) from the mesh cell's
// first, fifth and third values, its second value kept; the grid's size from the mesh header;
// nothing shared, no media, models or ceiling yet.
TerrainMeshRecord build_vertex_grid(const tag::Mesh& mesh);

// The engine's current passability words and ground heights written over the first vertices
// (as many as both lists hold).
void write_engine_terrain(TerrainMeshRecord& mesh, const EngineWorld& engine);

// The mesh with the engine's media coverage (none when the engine has no media grid), a copy of
// its model grid (per-cell model index and heights, with the placed models) and the header's
// ceiling.
TerrainMeshRecord merge_model_grid_into_terrain_mesh(TerrainMeshRecord mesh, const EngineWorld& engine);

// Map load's terrain mesh for the world: built from the map, the engine's terrain written over
// it, merged, and the engine's current heights copied in.
TerrainMeshRecord world_terrain_mesh(const tag::Mesh& mesh, const SimWorld& world);

// The collision of a segment with the mesh's placed models, through its model grid; none without
// a model grid. "no record of model {}" (312) for a cell naming a model past the list.
EngineResult<std::optional<SegmentModelHit>> segment_model_hit(const TerrainMeshRecord& mesh, const tag::Point32& from,
                                                               const tag::Point32& to, std::int32_t flag);

// Once the engine marked its terrain changed (the mark is cleared): the world's terrain copy
// becomes the engine's, and each terrain-mesh record is rebuilt from the world with the engine's
// terrain words and stored heights over its cells.
void refresh_terrain_copies(SimWorld& world);
// The same, rebuilding also the mesh the caller holds out of its slot (when it holds one).
void refresh_terrain_copies(SimWorld& world, std::shared_ptr<const TerrainMeshRecord>& held);

}  // namespace tamarack::sim
