#include "tamarack/sim/spatial_grid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tamarack::sim {
namespace {

// A world of width × height cells with no monsters yet.
EngineWorld grid_world(std::int32_t width = 8, std::int32_t height = 8) {
  EngineWorld world = empty_engine_world();
  Terrain& t = world.terrain.mut();
  t.width = width;
  t.height = height;
  t.cell_words.assign(static_cast<std::size_t>(width * height), 0);
  t.model_owners.assign(static_cast<std::size_t>(width * height), -1);
  return world;
}

std::uint64_t add_monster(EngineWorld& world, std::uint16_t id, std::int32_t x, std::int32_t y, std::uint64_t stamp,
                          std::uint32_t handle = 0) {
  Monster m;
  m.index = world.monsters.size();
  m.id = id;
  m.x = x;
  m.y = y;
  m.creation_stamp = stamp;
  m.body.model_handle = handle;
  world.monsters.push_back(m);
  return m.index;
}

// A small deterministic generator for the random worlds.
struct Lcg {
  std::uint32_t state;
  std::uint32_t next(std::uint32_t range) {
    state = state * 1664525u + 1013904223u;
    return (state >> 16) % range;
  }
};

using Indices = std::vector<std::uint64_t>;

TEST(SpatialGrid, ActiveAndInactiveQueriesAgreeOnRandomWorlds) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    Lcg rng{seed};
    EngineWorld world = grid_world(6, 5);
    for (std::uint16_t k = 0; k < 80; ++k) {
      // Some stand off the map (negative or past the edge); stamps repeat; some ids are 0.
      const auto x = static_cast<std::int32_t>(rng.next(4096)) - 512;
      const auto y = static_cast<std::int32_t>(rng.next(3584)) - 512;
      add_monster(world, rng.next(8) == 0 ? 0 : static_cast<std::uint16_t>(k + 1), x, y, rng.next(5) * kMoveStampStep);
    }
    ASSERT_TRUE(rebuild_spatial_grid(world));
    world.object_id_counter = 0x100000;  // above every stamp given
    for (int moves = 0; moves < 40; ++moves) {
      const std::uint64_t i = rng.next(80);
      set_monster_position(world, i, static_cast<std::int32_t>(rng.next(4096)) - 512,
                           static_cast<std::int32_t>(rng.next(3584)) - 512);
    }
    for (const auto& [cx, cy, w, h] : std::vector<std::array<std::int32_t, 4>>{
             {-1, -1, 9, 8}, {0, 0, 6, 5}, {2, 1, 1, 1}, {-1, 0, 1, 3}, {5, 4, 3, 3}, {3, 3, 0, 2}}) {
      world.spatial_grid.active = 1;
      const Indices with_grid = monsters_in_cells(world, cx, cy, w, h);
      const auto contents_with = cell_block_contents(world, cx, cy, w, h, true);
      world.spatial_grid.active = 0;
      EXPECT_EQ(monsters_in_cells(world, cx, cy, w, h), with_grid) << "seed " << seed;
      EXPECT_EQ(cell_block_contents(world, cx, cy, w, h, true), contents_with) << "seed " << seed;
    }
  }
}

TEST(SpatialGrid, RebuildFilesByStampThenIndex) {
  EngineWorld world = grid_world();
  add_monster(world, 1, 100, 100, 0x20000);
  add_monster(world, 2, 200, 200, 0x10000);
  add_monster(world, 3, 300, 300, 0x20000);
  add_monster(world, 0, 300, 300, 0x90000);  // id 0: never filed
  add_monster(world, 5, 400, 100, 0x30000);
  ASSERT_TRUE(rebuild_spatial_grid(world));
  EXPECT_EQ(monsters_in_cell(world, 0, 0), (Indices{4, 0, 2, 1}));
  EXPECT_EQ(world.spatial_grid.heads[0], 4);
  EXPECT_EQ(world.spatial_grid.cell_of[3], kNoGridCell);
}

TEST(SpatialGrid, StampAdvancesOnlyOnACellChange) {
  EngineWorld world = grid_world();
  world.object_id_counter = 0x50000;
  add_monster(world, 1, 100, 100, 0);
  add_monster(world, 2, 1100, 100, 0);
  ASSERT_TRUE(rebuild_spatial_grid(world));
  set_monster_position(world, 0, 500, 10);
  EXPECT_EQ(world.monsters[0].creation_stamp, 0u);
  EXPECT_EQ(world.object_id_counter, 0x50000u);
  // Both enter cell (1, 0) in one tick: the later one leads its list.
  set_monster_position(world, 0, 600, 10);
  set_monster_position(world, 1, 700, 10);
  EXPECT_EQ(world.monsters[0].creation_stamp, 0x60000u);
  EXPECT_EQ(world.monsters[1].creation_stamp, 0x70000u);
  EXPECT_EQ(monsters_in_cell(world, 1, 0), (Indices{1, 0}));
  EXPECT_TRUE(monsters_in_cell(world, 0, 0).empty());
}

TEST(SpatialGrid, MonstersOffTheMapAreServedFromOutside) {
  EngineWorld world = grid_world(4, 4);
  add_monster(world, 1, -100, 50, 0x10000);
  add_monster(world, 2, -300, 400, 0x20000);
  add_monster(world, 3, 100, 100, 0x30000);
  ASSERT_TRUE(rebuild_spatial_grid(world));
  EXPECT_EQ(world.spatial_grid.outside, (std::vector<std::uint16_t>{1, 0}));
  EXPECT_EQ(monsters_in_cell(world, -1, 0), (Indices{1, 0}));
  // Leaving the map puts it at the front of the outside list; coming back links it again.
  set_monster_position(world, 2, -10, 10);
  EXPECT_EQ(world.spatial_grid.outside, (std::vector<std::uint16_t>{2, 1, 0}));
  EXPECT_EQ(monsters_in_cell(world, -1, 0), (Indices{2, 1, 0}));
  set_monster_position(world, 0, 10, 10);
  EXPECT_EQ(world.spatial_grid.outside, (std::vector<std::uint16_t>{2, 1}));
  EXPECT_EQ(monsters_in_cell(world, 0, 0), (Indices{0}));
}

TEST(SpatialGrid, TooManyMonstersLeaveTheGridInactive) {
  EngineWorld world = grid_world(2, 2);
  world.monsters.resize(65535);
  for (std::size_t i = 0; i < world.monsters.size(); ++i) world.monsters[i].id = 1;
  world.spatial_grid.active = 1;
  EXPECT_FALSE(rebuild_spatial_grid(world));
  EXPECT_EQ(world.spatial_grid.active, 0);
  EXPECT_EQ(monsters_in_cell(world, 0, 0).size(), 65535u);
  world.monsters.pop_back();
  EXPECT_TRUE(rebuild_spatial_grid(world));
}

TEST(SpatialGrid, WorldWithoutSizeStaysInactive) {
  EngineWorld world = empty_engine_world();
  add_monster(world, 1, 0, 0, 0);
  EXPECT_FALSE(rebuild_spatial_grid(world));
  world.grid_width = 3;
  world.grid_height = 2;
  EXPECT_TRUE(rebuild_spatial_grid(world));
  EXPECT_EQ(world.spatial_grid.heads.size(), 6u);
}

TEST(SpatialGrid, ObjectIdLookupKeepsItsSizeAndLowestIndex) {
  EngineWorld world = grid_world();
  add_monster(world, 0, 0, 0, 0, 7);  // id 0 monsters are still looked up by object id
  add_monster(world, 2, 0, 0, 0, 7);
  add_monster(world, 3, 0, 0, 0, 2);
  ASSERT_TRUE(rebuild_spatial_grid(world));
  EXPECT_EQ(world.spatial_grid.monster_by_object_id,
            (std::vector<std::uint16_t>{0xFFFF, 0xFFFF, 2, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0}));
  world.monsters.resize(1);
  world.monsters[0].body.model_handle = 1;
  ASSERT_TRUE(rebuild_spatial_grid(world));
  EXPECT_EQ(world.spatial_grid.monster_by_object_id.size(), 8u);
  EXPECT_EQ(world.spatial_grid.monster_by_object_id[1], 0);
  EXPECT_EQ(world.spatial_grid.monster_by_object_id[7], 0xFFFF);
}

TEST(SpatialGrid, RebuildResetsOnlyTheHeadsThatHeldMonsters) {
  EngineWorld world = grid_world(4, 4);
  add_monster(world, 1, 100, 100, 0);
  ASSERT_TRUE(rebuild_spatial_grid(world));
  world.monsters[0].x = 1100;
  ASSERT_TRUE(rebuild_spatial_grid(world));
  EXPECT_EQ(world.spatial_grid.heads[0], kNoGridLink);
  EXPECT_EQ(world.spatial_grid.heads[2], 0);
}

TEST(SpatialGrid, UnlinkKeepsTheRestOfTheList) {
  EngineWorld world = grid_world(4, 4);
  for (std::uint16_t k = 0; k < 3; ++k) add_monster(world, static_cast<std::uint16_t>(k + 1), 10, 10, k * kMoveStampStep);
  ASSERT_TRUE(rebuild_spatial_grid(world));
  EXPECT_EQ(monsters_in_cell(world, 0, 0), (Indices{2, 1, 0}));
  unlink_grid_monster(world.spatial_grid, 1);
  EXPECT_EQ(monsters_in_cell(world, 0, 0), (Indices{2, 0}));
  unlink_grid_monster(world.spatial_grid, 2);
  EXPECT_EQ(monsters_in_cell(world, 0, 0), (Indices{0}));
  unlink_grid_monster(world.spatial_grid, 9);  // past the filed monsters: nothing
  EXPECT_EQ(monsters_in_cell(world, 0, 0), (Indices{0}));
}

SceneryObject scenery_at(std::int32_t x, std::int32_t y, std::uint64_t serial, std::uint32_t handle) {
  SceneryObject o;
  o.x = x;
  o.y = y;
  o.serial = serial;
  o.body.model_handle = handle;
  o.body.kind = kBodyScenery;
  return o;
}

MapItem solid_item(std::int32_t x, std::int32_t y, std::uint64_t serial, std::uint32_t handle) {
  MapItem item;
  item.x = x;
  item.y = y;
  item.serial = serial;
  item.flags = 0x400;
  item.body.model_handle = handle;
  item.body.kind = kBodyHittableItem;
  return item;
}

TEST(SpatialGrid, GatherOrdersByStampThenKindThenIndex) {
  EngineWorld world = grid_world(4, 4);
  world.objects.push_back(scenery_at(100, 100, 0x20000, 50));
  world.objects.push_back(scenery_at(120, 100, 0x20000, 51));
  world.objects.push_back(scenery_at(700, 100, 0x10000, 52));
  SceneryObject gone = scenery_at(100, 100, 0x90000, 53);
  gone.excluded = 1;
  world.objects.push_back(gone);
  add_monster(world, 1, 110, 110, 0x20000, 60);
  add_monster(world, 2, 110, 110, 0x30000, 61);
  world.map_items.push_back(solid_item(90, 90, 0x20000, 70));
  world.map_items.push_back(solid_item(90, 90, 0x40000, 71));
  MapItem loose = solid_item(90, 90, 0x80000, 72);
  loose.flags = 0x600;  // not solid
  world.map_items.push_back(loose);
  ASSERT_TRUE(rebuild_spatial_grid(world));

  const auto ids = [](const std::vector<CellItem>& items) {
    std::vector<std::uint16_t> out;
    for (const CellItem& c : items) out.push_back(c.object_id);
    return out;
  };
  const auto lists = cell_block_contents(world, 0, 0, 2, 1, true);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(ids(lists[0]), (std::vector<std::uint16_t>{71, 61, 50, 51, 60, 70}));
  EXPECT_EQ(ids(lists[1]), (std::vector<std::uint16_t>{52}));
  EXPECT_EQ(ids(cell_block_contents(world, 0, 0, 1, 1, false)[0]), (std::vector<std::uint16_t>{61, 50, 51, 60}));
  // One cell's contents sort by stamp alone: equal stamps keep the source order.
  const WorldModel model(world);
  EXPECT_EQ(ids(model.cell_contents(0, 0)), (std::vector<std::uint16_t>{71, 61, 50, 51, 60, 70}));
  EXPECT_EQ(lists[0][1].cls, kCellItemMonster);
  EXPECT_EQ(lists[0][1].slot, 1);
}

TEST(SpatialGrid, CellItemStampFindsTheThingDescribed) {
  EngineWorld world = grid_world(4, 4);
  SceneryObject hidden = scenery_at(100, 100, 0x90000, 52);
  hidden.excluded = 1;
  world.objects.push_back(hidden);
  world.objects.push_back(scenery_at(700, 100, 0x10000, 52));
  world.objects.push_back(scenery_at(100, 100, 0x20000, 50));
  add_monster(world, 1, 110, 110, 0x30000, 60);
  world.map_items.push_back(solid_item(90, 90, 0x40000, 71));
  MapItem loose = solid_item(90, 90, 0x80000, 72);
  loose.flags = 0x600;  // not solid
  world.map_items.push_back(loose);

  const auto by_id = [](std::uint16_t id) {
    CellItem item;
    item.object_id = id;
    return item;
  };
  CellItem monster = monster_cell_item(world, 0);
  EXPECT_EQ(cell_item_stamp(world, monster), 0x30000u);
  monster.slot = 5;  // past the list: found by its id, which nothing else carries
  EXPECT_EQ(cell_item_stamp(world, monster), 0u);
  EXPECT_EQ(cell_item_stamp(world, by_id(52)), 0x10000u) << "the hidden object with the id is passed over";
  EXPECT_EQ(cell_item_stamp(world, by_id(50)), 0x20000u);
  EXPECT_EQ(cell_item_stamp(world, by_id(71)), 0x40000u);
  EXPECT_EQ(cell_item_stamp(world, by_id(72)), 0u) << "an item that is not solid";
  EXPECT_EQ(cell_item_stamp(world, by_id(99)), 0u);
}

TEST(SpatialGrid, MonsterDescriptorAdjustsSolidityByMode) {
  EngineWorld world = grid_world();
  MonsterDefinition d;
  d.flags = 0x4000;
  world.definitions.push_back(d);
  add_monster(world, 1, 10, 20, 0);
  world.monsters[0].motion_mode = 4;
  world.monsters[0].flags = 0x400;
  EXPECT_EQ(monster_cell_item(world, 0).flags & 0x400u, 0u);
  world.monsters[0].motion_mode = 1;
  world.monsters[0].flags = 0;
  EXPECT_EQ(monster_cell_item(world, 0).flags & 0x400u, 0x400u);
  world.definitions[0].flags = 0;
  EXPECT_EQ(monster_cell_item(world, 0).flags & 0x400u, 0u);
}

TEST(SpatialGrid, DescriptorShapeComesFromTheSequence) {
  EngineWorld world = grid_world();
  const common::TagId collection = common::TagId::from_be(0x636F6C30u);
  SequenceEntry entry;
  entry.key_values = {40, -8, 100};
  world.sequence_tables.insert_or_assign(collection, SequenceTable{entry});
  add_monster(world, 1, 0, 0, 0);
  world.monsters[0].body.collection_id = collection;
  world.monsters[0].body.scale = 512;
  world.monsters[0].body.sequence_index = 3;  // past the table: entry 0
  const CellItem item = monster_cell_item(world, 0);
  EXPECT_EQ(item.radius, 80);
  EXPECT_EQ(item.extent_low, -16);
  EXPECT_EQ(item.extent_high, 200);
  world.monsters[0].body.sequence_index = kNoSequenceIndex;
  EXPECT_EQ(monster_cell_item(world, 0).radius, 0);
}

TEST(WorldModel, SlotsAndTheirErrors) {
  EngineWorld world = grid_world();
  world.world_flags = 0x600080u;
  world.game_options = 0x12345u;
  world.alliances[3] = 0x0009;
  world.players_record.teams.resize(3);
  MonsterDefinition d;
  d.flags = 0x8;
  d.word_42 = 120;
  d.word_44 = 7;
  d.monster_class = 5;
  d.bytes_408 = {0x08, 0};
  world.definitions.push_back(d);
  add_monster(world, 4, 10, 10, 0, 33);
  world.monsters[0].terrain_mask = 0x4000;
  world.monsters[0].team = 2;
  world.monsters[0].motion_mode = 4;
  world.objects.push_back(scenery_at(600, 600, 0, 44));
  world.objects.back().body.object_flags = 0x1234;
  world.map_items.push_back(solid_item(1200, 10, 0, 55));

  const WorldModel model(world);
  EXPECT_EQ(&model.passability_map(), world.terrain.get());
  EXPECT_EQ(model.pathing_context(0x8000), std::nullopt);
  ASSERT_TRUE(model.pathing_context(0x7FFF));
  EXPECT_EQ(model.pathing_context(0x7FFF)->world, &world);
  EXPECT_EQ(model.pathing_context(0x7FFF)->target, 0x7FFF);
  EXPECT_EQ(model.engine_flags(), 0x600080u);
  EXPECT_EQ(model.alliance_block().rows, world.alliances);
  EXPECT_EQ(model.alliance_block().team_count, 3u);

  EXPECT_EQ(model.object_by_id(33)->slot, 0);
  EXPECT_EQ(model.object_by_id(44)->x, 600);
  EXPECT_EQ(model.object_by_id(55)->x, 1200);
  const auto missing = model.object_by_id(99);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().reason, "object 99 is not modelled");
  EXPECT_EQ(missing.error().site, kNotModelledCode);

  const auto summary = model.monster_by_index(0);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->object_id, 33);
  EXPECT_EQ(summary->team, 2);
  EXPECT_EQ(summary->motion_mode, 4);
  EXPECT_EQ(summary->ai_word, 0xFFFF);
  EXPECT_EQ(model.monster_by_index(1).error().reason, "monster 1 is not modelled");

  const auto info = model.definition_info(0);
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, (DefinitionSummary{0x8, 0x4000, 120, 7, 5, 0x08}));
  EXPECT_EQ(model.definition_info(2).error().reason, "monster definition 2 is not modelled");
  EXPECT_EQ(model.definition_info(2).error().site, 317u);

  const auto by_index = model.scenery_definition_flags(0);
  ASSERT_FALSE(by_index);
  EXPECT_EQ(by_index.error().reason, "scenery definition flags by index (the model keeps them per object)");
  EXPECT_EQ(by_index.error().site, kSceneryFlagsCode);
  EXPECT_EQ(model.scenery_object_flags(44).value(), 0x1234u);
  EXPECT_EQ(model.scenery_object_flags(45).error().reason, "scenery object 45");
  EXPECT_EQ(model.scenery_object_flags(45).error().site, 398u);
}

TEST(WorldModel, BlockedTypesFromTheGridOrAScan) {
  EngineWorld world = grid_world();
  world.definitions.resize(2);
  add_monster(world, 1, 0, 0, 0);
  add_monster(world, 2, 0, 0, 0);
  world.monsters[0].definition_index = 1;
  world.monsters[0].terrain_mask = 0x00C0;
  world.monsters[1].definition_index = 1;
  world.monsters[1].terrain_mask = 0x0001;
  const WorldModel model(world);
  EXPECT_EQ(model.definition_info(1)->blocked_types, 0x00C0);
  EXPECT_EQ(model.definition_info(0)->blocked_types, 0);
  ASSERT_TRUE(rebuild_spatial_grid(world));
  world.monsters[0].terrain_mask = 0x1111;  // the rebuild's copy stands
  EXPECT_EQ(model.definition_info(1)->blocked_types, 0x00C0);
  EXPECT_EQ(model.definition_info(0)->blocked_types, 0);
}

TEST(WorldModel, OccupancyAndBlockVisits) {
  EngineWorld world = grid_world(20, 20);
  add_monster(world, 1, 3 * 512 + 5, 2 * 512, 0);
  world.objects.push_back(scenery_at(15 * 512, 15 * 512, 0, 1));
  world.map_items.push_back(solid_item(0, 512, 0, 2));
  for (const bool active : {false, true}) {
    if (active) {
      ASSERT_TRUE(rebuild_spatial_grid(world));
    }
    const WorldModel model(world);
    std::array<std::uint16_t, 16> expected{};
    expected[2] = 1u << 3;
    expected[15] = 1u << 15;
    expected[1] = 1u << 0;
    EXPECT_EQ(model.occupancy_block(0, 0), expected);
    const auto block = model.block_contents(0, 0);
    ASSERT_EQ(block.size(), 256u);
    std::size_t visits = 0;
    model.visit_block_contents(0, 0, [&](std::span<const std::vector<CellItem>> lists) {
      ++visits;
      EXPECT_TRUE(std::equal(lists.begin(), lists.end(), block.begin(), block.end()));
      // A nested visit gets storage of its own.
      model.visit_block_contents(1, 1, [&](std::span<const std::vector<CellItem>> inner) {
        EXPECT_EQ(inner[1 * 16 + 2].size(), 1u);
      });
      EXPECT_EQ(lists[2 * 16 + 3].size(), 1u);
    });
    EXPECT_EQ(visits, 1u);
  }
}

TEST(SpatialGrid, LiveMonsterIdsSkipRemovedAndUnknown) {
  EngineWorld world = grid_world();
  add_monster(world, 5, 0, 0, 0);
  add_monster(world, 6, 0, 0, 0);
  world.monsters[1].flags = kMonsterRemoved;
  const std::vector<MonsterIdEntry> ids{{5, 0}, {6, 0}, {0, 0}, {9, 0}, {5, 1}};
  std::vector<std::uint16_t> out;
  live_monster_ids(world, ids, out);
  EXPECT_EQ(out, (std::vector<std::uint16_t>{5, 5}));
}

TEST(SpatialTable, CellsAndIds) {
  std::vector<SceneryObject> objects{scenery_at(-600, 100, 2, 9), scenery_at(1100, 600, 1, 4),
                                     scenery_at(1050, 700, 0, 9), scenery_at(-700, 50, 1, 3)};
  const SpatialTable table = build_spatial_table(objects);
  EXPECT_EQ(table.min_x, -2);
  EXPECT_EQ(table.min_y, 0);
  EXPECT_EQ(table.cells_x, 5);
  EXPECT_EQ(table.cells_y, 2);
  EXPECT_EQ(table.count, 4u);
  const auto cell = scenery_in_cell(table, -2, 0);
  EXPECT_EQ(std::vector<std::uint32_t>(cell.begin(), cell.end()), (std::vector<std::uint32_t>{3, 0}));
  const auto far = scenery_in_cell(table, 2, 1);
  EXPECT_EQ(std::vector<std::uint32_t>(far.begin(), far.end()), (std::vector<std::uint32_t>{2, 1}));
  EXPECT_TRUE(scenery_in_cell(table, 3, 0).empty());
  const auto nines = scenery_with_id(table, 5);
  ASSERT_EQ(nines.size(), 2u);
  EXPECT_EQ(nines[0], (SceneryIdEntry{9, 0}));
  EXPECT_EQ(nines[1], (SceneryIdEntry{9, 2}));
  EXPECT_TRUE(build_spatial_table({}).entries.empty());
}

TEST(SpatialTable, WorldSlotRebuildsForANewCount) {
  EngineWorld world = grid_world();
  world.objects.push_back(scenery_at(0, 0, 0, 1));
  const WorldModel model(world);
  EXPECT_TRUE(model.object_by_id(1));
  world.objects.push_back(scenery_at(600, 0, 0, 2));
  EXPECT_TRUE(model.object_by_id(2));
  const EngineWorld copy = world;
  EXPECT_TRUE(WorldModel(copy).object_by_id(2));
}

}  // namespace
}  // namespace tamarack::sim
