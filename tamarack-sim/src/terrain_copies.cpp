#include "tamarack/sim/terrain_copies.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "tamarack/sim/terrain_snapshot.hpp"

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

void refresh_terrain_copies(SimWorld& world) {
  if (std::exchange(world.engine.terrain_changed, 0) != 1) return;
  world.terrain_copy = world.engine.terrain;
  // The slot kept second is refreshed first.
  if (world.front.terrain_mesh_b) world.front.terrain_mesh_b = refreshed_mesh(*world.front.terrain_mesh_b, world);
  if (world.front.terrain_mesh_a) world.front.terrain_mesh_a = refreshed_mesh(*world.front.terrain_mesh_a, world);
}

}  // namespace tamarack::sim
