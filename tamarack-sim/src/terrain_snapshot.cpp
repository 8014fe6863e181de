#include "tamarack/sim/terrain_snapshot.hpp"

#include <algorithm>

#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

TerrainMeshRecord snapshot_terrain_record(const TerrainMeshRecord& record, const SimWorld& world) {
  const Terrain& terrain = *world.engine.terrain;
  const TerrainFlags& flags = *world.engine.terrain_flags;
  TerrainMeshRecord copy = record;
  copy.shared = std::make_shared<const TerrainMeshShared>(TerrainMeshShared{terrain.heights, terrain.model_owners});
  if (copy.models) copy.models = std::make_shared<const std::vector<ModelRecord>>(world.engine.model_records);

  const std::size_t shared_cells = std::min(copy.cells.size(), terrain.heights.size());
  for (std::size_t i = 0; i < shared_cells; ++i) {
    copy.cells[i].lower = terrain.heights[i].lower;
    copy.cells[i].upper = terrain.heights[i].upper;
  }

  const std::size_t grid = static_cast<std::size_t>(std::max(copy.columns, 0)) * static_cast<std::size_t>(std::max(copy.rows, 0));
  if (grid == 0 || flags.size() < grid || terrain.heights.size() < grid || terrain.cell_words.size() < grid ||
      copy.cells.size() < grid) {
    return copy;
  }
  for (std::size_t i = 0; i < grid; ++i) {
    if (!terrain_word_is_media(terrain.cell_words[i])) continue;
    const auto stored = static_cast<std::int16_t>(flags[i].height_word);
    const std::int16_t current = terrain.heights[i].lower;
    if (stored == current) continue;
    const auto difference = static_cast<std::int16_t>(math::wrap_sub_i32(current, stored));
    TerrainMeshCell& cell = copy.cells[i];
    std::int16_t& target = terrain_word_is_media(cell.flags) ? cell.upper : cell.lower;
    target = static_cast<std::int16_t>(math::wrap_add_i32(target, difference));
  }
  return copy;
}

}  // namespace tamarack::sim
