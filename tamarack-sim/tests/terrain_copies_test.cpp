#include "tamarack/sim/terrain_copies.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tamarack/sim/world.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {
namespace {

// A 3 × 2 mesh whose cell k holds (100 + k, 200 + k, 0x0011 × k, 0, -k, 0).
tag::Mesh small_mesh() {
  tag::Mesh mesh;
  mesh.cell_width = 3;
  mesh.cell_height = 2;
  for (std::uint16_t k = 0; k < 6; ++k) {
    tag::MeshCell cell;
    cell.values = {static_cast<std::uint16_t>(100 + k), static_cast<std::uint16_t>(200 + k),
                   static_cast<std::uint16_t>(0x0011 * k), 0, static_cast<std::uint16_t>(-k), 0};
    mesh.cells.push_back(cell);
  }
  return mesh;
}

TEST(BuildVertexGrid, GroundMediaAndTerrainWordFromTheCellsSecondValuesKept) {
  const TerrainMeshRecord grid = build_vertex_grid(small_mesh());
  EXPECT_EQ(grid.columns, 3);
  EXPECT_EQ(grid.rows, 2);
  ASSERT_EQ(grid.cells.size(), 6u);
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(grid.cells[k].lower, 100 + static_cast<int>(k));
    EXPECT_EQ(grid.cells[k].upper, -static_cast<int>(k));
    EXPECT_EQ(grid.cells[k].flags, 0x0011 * k);
    EXPECT_EQ(grid.second_values[k], 200 + k);
  }
  EXPECT_FALSE(grid.shared);
  EXPECT_FALSE(grid.media);
  EXPECT_FALSE(grid.models);
  EXPECT_FALSE(grid.ceiling);
  EXPECT_EQ(grid.spare_word, 0);
}

EngineWorld engine_for_merge() {
  EngineWorld engine;
  Terrain& t = engine.terrain.mut();
  t.width = 3;
  t.height = 2;
  t.model_owners = {-1, 0, -1, -1, -1, 1};
  t.heights = {HeightPair{7, 8}, HeightPair{9, 10}};  // covers only the first two vertices
  t.cell_words = {0x0800, 0x0002, 0x0003};
  engine.model_records.resize(2);
  engine.model_records[1].model_key = 0x8001;
  engine.media_grid.width = 24;
  engine.media_grid.height = 16;
  engine.media_grid.rows = {{1, 5}};
  return engine;
}

TEST(MergeModelGridIntoTerrainMesh, MediaModelGridAndCeiling) {
  struct Case {
    std::string name;
    std::function<void(EngineWorld&)> change;
    bool media;
    std::optional<std::int16_t> ceiling;
  };
  const std::vector<Case> cases = {
      {"media, no ceiling", [](EngineWorld&) {}, true, std::nullopt},
      {"ceiling from the header word",
       [](EngineWorld& e) {
         e.mesh_flags = kMeshCeilingFlag | 0x1;
         e.mesh_word = 0xFC00;
       },
       true, std::int16_t{-1024}},
      {"other header flags give no ceiling",
       [](EngineWorld& e) {
         e.mesh_flags = ~kMeshCeilingFlag;
         e.mesh_word = 12;
       },
       true, std::nullopt},
      {"no media grid", [](EngineWorld& e) { e.media_grid = MediaGrid{}; }, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineWorld engine = engine_for_merge();
    c.change(engine);
    const TerrainMeshRecord built = build_vertex_grid(small_mesh());
    const TerrainMeshRecord merged = merge_model_grid_into_terrain_mesh(built, engine);
    EXPECT_EQ(static_cast<bool>(merged.media), c.media);
    if (merged.media) {
      EXPECT_EQ(*merged.media, engine.media_grid);
    }
    EXPECT_EQ(merged.ceiling, c.ceiling);
    ASSERT_TRUE(merged.shared);
    EXPECT_EQ(merged.shared->model_owners, engine.terrain->model_owners);
    ASSERT_TRUE(merged.models);
    ASSERT_EQ(merged.models->size(), 2u);
    EXPECT_EQ((*merged.models)[1].model_key, 0x8001);
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(merged.cells[k].lower, built.cells[k].lower) << "heights untouched";
  }
}

TEST(WorldTerrainMesh, TheEnginesWordsAndHeightsOverTheFirstVertices) {
  SimWorld world;
  world.engine = engine_for_merge();
  const TerrainMeshRecord mesh = world_terrain_mesh(small_mesh(), world);
  ASSERT_EQ(mesh.cells.size(), 6u);
  EXPECT_EQ(mesh.cells[0].flags, 0x0800);
  EXPECT_EQ(mesh.cells[2].flags, 0x0003);
  EXPECT_EQ(mesh.cells[3].flags, 0x0033) << "past the engine's words: the mesh's";
  EXPECT_EQ(mesh.cells[0].lower, 7);
  EXPECT_EQ(mesh.cells[1].lower, 9);
  EXPECT_EQ(mesh.cells[2].lower, 102) << "past the engine's heights: the mesh's";
  EXPECT_TRUE(terrain_mesh_cell_has_media(mesh, 0));
  EXPECT_FALSE(terrain_mesh_cell_has_media(mesh, 1));
  EXPECT_FALSE(terrain_mesh_cell_has_media(mesh, 6)) << "past the cells";
  ASSERT_TRUE(mesh.models);
  EXPECT_EQ(mesh.models->size(), 2u);
}

TEST(TerrainMeshModelHit, ThroughTheMeshesModelGrid) {
  SimWorld world;
  world.engine = engine_for_merge();
  TerrainMeshRecord mesh = world_terrain_mesh(small_mesh(), world);
  // A segment at the map's corner looks at cell (0, 0) only.
  const tag::Point32 from{0, 0, 0};
  const tag::Point32 to{0, 0, 100};
  const auto missed = segment_model_hit(mesh, from, to, 0);
  ASSERT_TRUE(missed.has_value());
  EXPECT_FALSE(missed->has_value()) << "no model in the segment's cell";

  auto owners = mesh.shared->model_owners;
  owners[0] = 5;
  mesh.shared = std::make_shared<const TerrainMeshShared>(TerrainMeshShared{mesh.shared->heights, owners});
  const auto bad = segment_model_hit(mesh, from, to, 0);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), (EngineError{"no record of model 5", kNoModelRecordSite}));

  mesh.models.reset();
  const auto without = segment_model_hit(mesh, from, to, 0);
  ASSERT_TRUE(without.has_value());
  EXPECT_FALSE(without->has_value()) << "a mesh without models";
}

TEST(RefreshTerrainCopies, TheSlotsAndTheHeldMeshOnlyAfterAChange) {
  SimWorld world;
  world.engine = engine_for_merge();
  const auto built = std::make_shared<const TerrainMeshRecord>(world_terrain_mesh(small_mesh(), world));
  world.front.terrain_mesh_b = built;
  std::shared_ptr<const TerrainMeshRecord> held = built;
  world.engine.terrain.mut().cell_words[1] = 0x0044;
  refresh_terrain_copies(world, held);
  EXPECT_EQ(held, built) << "no change marked: nothing rebuilt";

  world.engine.terrain_changed = 1;
  refresh_terrain_copies(world, held);
  EXPECT_EQ(world.engine.terrain_changed, 0);
  ASSERT_NE(held, built);
  EXPECT_EQ(held->cells[1].flags, 0x0044);
  EXPECT_EQ(world.front.terrain_mesh_b->cells[1].flags, 0x0044);
  EXPECT_TRUE(held->models) << "the models come along";
  EXPECT_TRUE(world.terrain_copy.shares_with(world.engine.terrain));
}

}  // namespace
}  // namespace tamarack::sim
