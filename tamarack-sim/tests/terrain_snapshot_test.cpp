#include "tamarack/sim/terrain_snapshot.hpp"

#include <gtest/gtest.h>

#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

// A 3 × 1 terrain whose heights moved since the load: cell 0 (no media) from 5 to 8, cell 1 (media)
// from 10 to 4, cell 2 (media) unchanged. The stored media heights carry bits 0x18, which mark
// nothing: media is told by the terrain words (0x0800, 0x1000).
SimWorld moved_world() {
  SimWorld world = new_sim_world(1);
  Terrain& terrain = world.engine.terrain.mut();
  terrain.width = 3;
  terrain.height = 1;
  terrain.heights = {HeightPair{8, 20}, HeightPair{4, 30}, HeightPair{7, 40}};
  terrain.model_owners = {-1, 2, -1};
  terrain.cell_words = {0x0018, 0x0800, 0x1000};
  world.engine.terrain_flags.mut() = {TerrainFlagEntry{5, 0x18}, TerrainFlagEntry{10, 0}, TerrainFlagEntry{7, 0}};
  return world;
}

TerrainMeshRecord record_of(std::int32_t columns, std::vector<TerrainMeshCell> cells) {
  TerrainMeshRecord record;
  record.columns = columns;
  record.rows = 1;
  record.cells = std::move(cells);
  record.shared = std::make_shared<const TerrainMeshShared>();
  return record;
}

TEST(TerrainSnapshot, CellsTakeTheCurrentHeightsAndMovedMediaCellsMoveAgain) {
  const SimWorld world = moved_world();
  const TerrainMeshRecord record =
      record_of(3, {TerrainMeshCell{0, 0, 0}, TerrainMeshCell{0, 0, 0x0018}, TerrainMeshCell{0, 0, 0x1800}});
  const TerrainMeshRecord copy = snapshot_terrain_record(record, world);
  ASSERT_EQ(copy.cells.size(), 3u);
  // Cell 1 moved by -6 on the ground (its own word has no media bits, only triangle types 8 and 1);
  // cell 0 moved but its engine word marks no media; cell 2 did not move.
  EXPECT_EQ(copy.cells[0].lower, 8);
  EXPECT_EQ(copy.cells[1].lower, 4 - 6);
  EXPECT_EQ(copy.cells[1].upper, 30);
  EXPECT_EQ(copy.cells[2].lower, 7);
  EXPECT_EQ(copy.cells[2].upper, 40);
  ASSERT_NE(copy.shared, record.shared);
  EXPECT_EQ(copy.shared->model_owners, (std::vector<std::int16_t>{-1, 2, -1}));
  EXPECT_EQ(copy.shared->heights.size(), 3u);
  EXPECT_EQ(record.cells[0].lower, 0);  // the original is left alone
}

TEST(TerrainSnapshot, AMediaCellMovesItsMediaValueAndAnIncompleteGridMovesNothing) {
  const SimWorld world = moved_world();
  for (const std::uint16_t word : {std::uint16_t{0x0800}, std::uint16_t{0x1000}}) {
    const TerrainMeshRecord media = record_of(3, {TerrainMeshCell{}, TerrainMeshCell{0, 0, word}, TerrainMeshCell{}});
    const TerrainMeshRecord copy = snapshot_terrain_record(media, world);
    EXPECT_EQ(copy.cells[1].upper, 30 - 6) << word;
    EXPECT_EQ(copy.cells[1].lower, 4) << word;
  }

  // A record wider than the terrain: the cells both hold are copied, nothing moves.
  const TerrainMeshRecord wide = record_of(4, std::vector<TerrainMeshCell>(4));
  const TerrainMeshRecord copy = snapshot_terrain_record(wide, world);
  EXPECT_EQ(copy.cells[1].lower, 4);
  EXPECT_EQ(copy.cells[3].lower, 0);
}

}  // namespace
}  // namespace tamarack::sim
