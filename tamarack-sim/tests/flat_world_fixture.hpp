#pragma once
// A flat square map for the tests of explosions and flight: every cell of the engine's terrain
// with one terrain word and one ground height, no models, the grid of the same size; optionally
// the vertex flags and a flat drawing copy of the terrain; and the one-view sequences their
// objects show.

#include <array>
#include <cstdint>
#include <memory>

#include "tamarack/sim/body.hpp"
#include "tamarack/sim/passability.hpp"
#include "tamarack/sim/terrain_snapshot.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim::fixtures {

struct FlatTerrain {
  std::int32_t cells = 16;        // cells a side
  std::uint16_t cell_word = 0;    // every cell's terrain word
  std::int16_t ground = 0;        // every cell's ground height
  bool vertex_flags = true;       // one empty vertex-flag entry a cell in the engine
  bool drawing_copy = true;       // a flat terrain mesh in the world's first slot
};

// A flat drawing copy of a terrain of `cells` a side, for a test to change before the world
// takes it.
inline std::shared_ptr<TerrainMeshRecord> flat_terrain_mesh(std::int32_t cells) {
  auto mesh = std::make_shared<TerrainMeshRecord>();
  mesh->columns = cells;
  mesh->rows = cells;
  mesh->cells.assign(static_cast<std::size_t>(cells) * static_cast<std::size_t>(cells), TerrainMeshCell{});
  return mesh;
}

// Lays the flat terrain into the world's engine (and its drawing copy when asked).
inline void lay_flat_terrain(SimWorld& world, const FlatTerrain& flat = {}) {
  EngineWorld& e = world.engine;
  const auto count = static_cast<std::size_t>(flat.cells) * static_cast<std::size_t>(flat.cells);
  Terrain& t = e.terrain.mut();
  t.width = flat.cells;
  t.height = flat.cells;
  t.cell_words.assign(count, flat.cell_word);
  t.model_owners.assign(count, -1);
  t.heights.assign(count, HeightPair{flat.ground, 0});
  t.vertex_flags.assign(count, 0);
  if (flat.vertex_flags) e.terrain_flags.mut().assign(count, TerrainFlagEntry{0, 0});
  e.grid_width = flat.cells;
  e.grid_height = flat.cells;
  if (flat.drawing_copy) world.front.terrain_mesh_a = flat_terrain_mesh(flat.cells);
}

// A sequence of one view with its frames, ticks per frame and key point.
inline SequenceEntry one_view_sequence(std::int16_t frames, std::int16_t ticks_per_frame,
                                       std::array<std::int16_t, 3> key_point) {
  SequenceEntry entry;
  entry.views = 1;
  entry.frames = frames;
  entry.ticks_per_frame = ticks_per_frame;
  entry.period = 1;
  entry.key_values = key_point;
  return entry;
}

}  // namespace tamarack::sim::fixtures
