#include "tamarack/sim/terrain_copies.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {

namespace {

// The record rebuilt from the world, with the engine's terrain words and stored heights over it.
std::shared_ptr<const TerrainMeshRecord> refreshed_mesh(const TerrainMeshRecord& record, const SimWorld& world) {
  TerrainMeshRecord mesh = snapshot_terrain_record(record, world);
  const std::vector<std::uint16_t>& words = world.engine.terrain->cell_words;
  const TerrainFlags& stored = *world.engine.terrain_flags;
  for (std::size_t i = 0; i < std::min(mesh.cells.size(), words.size()); ++i) mesh.cells[i].flags = words[i];
  for (std::size_t i = 0; i < std::min(mesh.cells.size(), stored.size()); ++i) {
    mesh.cells[i].lower = static_cast<std::int16_t>(stored[i].height_word);
  }
  return std::make_shared<const TerrainMeshRecord>(std::move(mesh));
}

}  // namespace

TerrainMeshRecord build_vertex_grid(const tag::Mesh& mesh) {
  TerrainMeshRecord grid;
  grid.columns = std::int32_t{mesh.cell_width};
  grid.rows = std::int32_t{mesh.cell_height};
  grid.cells.reserve(mesh.cells.size());
  grid.second_values.reserve(mesh.cells.size());
  for (const tag::MeshCell& cell : mesh.cells) {
    grid.cells.push_back(TerrainMeshCell{cell.first_height(), cell.second_height(), cell.flags()});
    grid.second_values.push_back(cell.values[1]);
  }
  return grid;
}

void write_engine_terrain(TerrainMeshRecord& mesh, const EngineWorld& engine) {
  const Terrain& terrain = *engine.terrain;
  for (std::size_t i = 0; i < std::min(mesh.cells.size(), terrain.cell_words.size()); ++i) {
    mesh.cells[i].flags = terrain.cell_words[i];
  }
  for (std::size_t i = 0; i < std::min(mesh.cells.size(), terrain.heights.size()); ++i) {
    mesh.cells[i].lower = terrain.heights[i].lower;
  }
}

TerrainMeshRecord merge_model_grid_into_terrain_mesh(TerrainMeshRecord mesh, const EngineWorld& engine) {
  const Terrain& terrain = *engine.terrain;
  const MediaGrid& media = engine.media_grid;
  mesh.media = media.width >= 1 && media.height >= 1 ? std::make_shared<const MediaGrid>(media) : nullptr;
  mesh.shared = std::make_shared<const TerrainMeshShared>(TerrainMeshShared{terrain.heights, terrain.model_owners});
  mesh.models = std::make_shared<const std::vector<ModelRecord>>(engine.model_records);
  mesh.ceiling.reset();
  if ((engine.mesh_flags & kMeshCeilingFlag) != 0) mesh.ceiling = static_cast<std::int16_t>(engine.mesh_word);
  return mesh;
}

TerrainMeshRecord world_terrain_mesh(const tag::Mesh& mesh, const SimWorld& world) {
  TerrainMeshRecord grid = build_vertex_grid(mesh);
  write_engine_terrain(grid, world.engine);
  return snapshot_terrain_record(merge_model_grid_into_terrain_mesh(std::move(grid), world.engine), world);
}

EngineResult<std::optional<SegmentModelHit>> segment_model_hit(const TerrainMeshRecord& mesh, const tag::Point32& from,
                                                               const tag::Point32& to, std::int32_t flag) {
  if (!mesh.shared || !mesh.models) return std::optional<SegmentModelHit>{};
  return segment_model_hit(ModelOwnerGrid{mesh.columns, mesh.rows, mesh.shared->model_owners}, *mesh.models, from, to,
                           flag);
}

void refresh_terrain_copies(SimWorld& world) {
  std::shared_ptr<const TerrainMeshRecord> none;
  refresh_terrain_copies(world, none);
}

void refresh_terrain_copies(SimWorld& world, std::shared_ptr<const TerrainMeshRecord>& held) {
  if (std::exchange(world.engine.terrain_changed, 0) != 1) return;
  world.terrain_copy = world.engine.terrain;
  // The slot kept second is refreshed first.
  if (world.front.terrain_mesh_b) world.front.terrain_mesh_b = refreshed_mesh(*world.front.terrain_mesh_b, world);
  if (world.front.terrain_mesh_a) world.front.terrain_mesh_a = refreshed_mesh(*world.front.terrain_mesh_a, world);
  if (held) held = refreshed_mesh(*held, world);
}

}  // namespace tamarack::sim
