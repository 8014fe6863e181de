#include "tamarack/sim/world_queries.hpp"

#include <gtest/gtest.h>

#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;
using Indices = std::vector<std::uint64_t>;

PlayersRecord players_with_teams(std::vector<std::int8_t> teams) {
  PlayersRecord players;
  for (const std::int8_t t : teams) players.slots.push_back(PlayerSlot{0, 0, 0, t, t});
  return players;
}

TEST(PlayerListQueries, SlotsOfATeam) {
  EngineWorld engine = empty_engine_world();
  engine.players_record = players_with_teams({1, 0, 1, 1, 1});
  engine.local_player = 2;
  EXPECT_EQ(players_of_team(engine.players_record, IndexRange{0, 99}, 1), (Indices{0, 2, 3, 4}));
  EXPECT_EQ(players_of_team(engine.players_record, IndexRange{1, 4}, 1), (Indices{2, 3}));
  EXPECT_EQ(other_players_of_team(engine, 1), (std::vector<std::uint16_t>{0, 3, 4}));

  engine.players_record.colours = {PlayerColours{{}, Colour{1, 1, 1, 0}}, PlayerColours{}, PlayerColours{{}, Colour{3, 3, 3, 0}},
                                   PlayerColours{{}, Colour{4, 4, 4, 0}}};
  // Player 4 stands past the colours list: its colour is all zero.
  EXPECT_EQ(team_player_colours(engine.players_record, IndexRange{0, 5}, 3, 1),
            (std::vector<Colour>{{1, 1, 1, 0}, {3, 3, 3, 0}, {}}));
}

TEST(PlayerListQueries, SetupPlayers) {
  std::vector<SetupPlayer> players(5);
  const std::array<std::int32_t, 5> ids = {4, 7, 4, 8, 9};
  const std::array<std::int32_t, 5> joined = {-1, 4, 4, 9, 4};
  for (std::size_t i = 0; i < 5; ++i) {
    players[i].player_id = ids[i];
    players[i].joined_player = joined[i];
    players[i].colour = Colour{static_cast<std::uint16_t>(i), 0, 0, 0};
  }
  // Player 2 has id 4 and joined 4: it counts in the first range only.
  EXPECT_EQ(setup_player_and_joiners(players, IndexRange{0, 5}, 4, IndexRange{0, 5}, 4), (Indices{0, 2, 1, 4}));
  EXPECT_EQ(setup_player_and_joiners(players, IndexRange{1, 2}, 4, IndexRange{3, 5}, 4), (Indices{4}));
  EXPECT_EQ(setup_players_joining_nobody(players, IndexRange{0, 5}), (Indices{0, 2}));
  EXPECT_EQ(player_entry_colours(players, Indices{4, 1, 3}, 1), (std::vector<Colour>{{4, 0, 0, 0}, {3, 0, 0, 0}}));
}

tag::MeshMarker marker(std::int16_t type, std::uint16_t id, std::int16_t palette, std::int32_t x, std::int32_t y,
                       std::uint16_t difficulty = 0) {
  tag::MeshMarker m;
  m.marker_type = type;
  m.identifier = id;
  m.palette_index = palette;
  m.x = x;
  m.y = y;
  m.minimum_difficulty = difficulty;
  return m;
}

TEST(PlayerListQueries, UnitMarkers) {
  tag::Mesh mesh;
  mesh.markers = {marker(3, 7, 0, 10, 20, 2), marker(1, 8, 0, 0, 0), marker(3, 9, 1, -5, 6), marker(3, 10, 0, 1, 1)};
  const auto points = unit_marker_points(mesh);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].x, 10);
  EXPECT_EQ(points[0].y, 20);
  EXPECT_EQ(points[0].marker_id, 7);
  EXPECT_EQ(points[0].minimum_difficulty, 2);
  EXPECT_EQ(points[0].flag, 0);
  EXPECT_EQ(points[1].x, -5);
  EXPECT_EQ(points[1].marker_id, 9);
  EXPECT_EQ(points[2].marker_id, 10);
  const auto of_entry = unit_markers_of_palette_entry(mesh, 0);
  ASSERT_EQ(of_entry.size(), 2u);
  EXPECT_EQ(of_entry[0], &mesh.markers[0]);
  EXPECT_EQ(of_entry[1], &mesh.markers[3]);
}

BodyRecord body(std::uint32_t handle, std::uint8_t kind, std::uint8_t model_state = 0) {
  BodyRecord b;
  b.model_handle = handle;
  b.kind = kind;
  b.model_state = model_state;
  b.serial_word = static_cast<std::int16_t>(handle + 100);
  b.height = static_cast<std::int32_t>(handle * 10);
  return b;
}

// Monsters, objects, items, projectiles, converted records and group records at known cells.
EngineWorld object_world() {
  EngineWorld engine = empty_engine_world();
  Monster m;
  m.id = 3;
  m.x = 600;
  m.y = 1100;
  m.body = body(1, kBodyMonster);
  engine.monsters = {m, Monster{}};
  SceneryObject blocker;
  blocker.x = 1024;
  blocker.y = 0;
  blocker.body = body(2, kBodyScenery);
  blocker.scenery_flags = 0x80;
  blocker.serial = 77;
  SceneryObject excluded = blocker;
  excluded.excluded = 1;
  excluded.body = body(3, kBodyScenery);
  SceneryObject linked = blocker;
  linked.x = 5000;
  linked.body = body(4, kBodyHittableItem);
  linked.projectile_tag = TagId("prj1");
  engine.objects = {blocker, excluded, linked};
  MapItem item;
  item.x = 512;
  item.y = 512;
  item.serial = 0x30000;
  item.tag_id = TagId("itm1");
  item.body = body(5, kBodyHittableItem);
  item.body.object_flags = 0x400;
  item.body.collection_id = TagId("col1");
  MapItem unseen = item;
  unseen.body.object_flags = 0;
  unseen.body.kind = kBodyScenery;
  engine.map_items = {unseen, item};
  ProjectileRecord flying;
  flying.body = body(6, 9);
  flying.tag_id = TagId("prj2");
  flying.x = 600;
  ProjectileRecord gone = flying;
  gone.body.model_state = kModelStateNoBody;
  engine.projectile_list.records = {gone, flying};
  ConvertedProjectile converted;
  converted.body = body(7, 9);
  converted.tag_id = TagId("prj3");
  engine.converted_projectiles = {converted};
  GroupRecord loose;
  loose.id = 12;
  loose.value = -4;
  loose.body = body(8, 2);
  loose.x = 40;
  GroupRecord tied = loose;
  tied.link = 3;
  engine.group_records.records = {tied, loose};
  engine.sequence_tables[TagId("col1")] = SequenceTable(2);
  return engine;
}

TEST(ObjectListQueries, MeshEffectCellKeysCountFromTheRectanglesCorner) {
  const EngineWorld engine = object_world();
  // A 3 x 2 rectangle from cell (0, 1): the monster at (1, 2) is cell 4; the free slot at (0, 0)
  // lies outside but still takes element number 1.
  const CellRect rect{0, 1, 2, 2};
  EXPECT_EQ(mesh_effect_cell_keys(engine, MeshEffectList::Monsters, rect), (std::vector<CellKeyed>{{4, 0}}));
  EXPECT_EQ(mesh_effect_cell_keys(engine, MeshEffectList::Monsters, CellRect{0, 0, 2, 2}),
            (std::vector<CellKeyed>{{7, 0}, {0, 1}}));
  EXPECT_EQ(mesh_effect_cell_keys(engine, MeshEffectList::Objects, CellRect{0, 0, 9, 0}),
            (std::vector<CellKeyed>{{2, 0}, {2, 1}, {9, 2}}));
  EXPECT_EQ(mesh_effect_cell_keys(engine, MeshEffectList::Items, CellRect{0, 0, 2, 2}), (std::vector<CellKeyed>{{4, 1}}));
  EXPECT_EQ(mesh_effect_cell_keys(engine, MeshEffectList::Projectiles, CellRect{0, 0, 2, 2}),
            (std::vector<CellKeyed>{{1, 1}}));
  EXPECT_EQ(mesh_effect_cell_keys(engine, MeshEffectList::ConvertedProjectiles, CellRect{0, 0, 0, 0}),
            (std::vector<CellKeyed>{{0, 0}}));
  EXPECT_EQ(mesh_effect_cell_keys(engine, MeshEffectList::GroupRecords, CellRect{0, 0, 0, 0}),
            (std::vector<CellKeyed>{{0, 0}, {0, 1}}));
}

TEST(ObjectListQueries, WorldReferencesInListOrder) {
  const EngineWorld engine = object_world();
  const auto refs = world_reference_entries(engine);
  std::vector<std::uint32_t> handles;
  for (const WorldReferenceEntry& r : refs) handles.push_back(r.model_handle);
  EXPECT_EQ(handles, (std::vector<std::uint32_t>{1, 2, 4, 5, 5, 6, 7}));
  EXPECT_EQ(refs[0], (WorldReferenceEntry{600, 1100, 1, 10, 101, kBodyMonster, 0, TagId{}, 0}));
  EXPECT_EQ(refs[1].tag_present, 0);
  EXPECT_EQ(refs[2].tag_present, 1);
  EXPECT_EQ(refs[2].tag_id, TagId("prj1"));
  EXPECT_EQ(refs[5].tag_id, TagId("prj2"));

  EngineWorld no_monsters = object_world();
  no_monsters.monsters.clear();
  EXPECT_EQ(world_reference_entries(no_monsters).front().model_handle, 2u);
}

TEST(ObjectListQueries, GroundBlockingObjectsTheExplosionKnows) {
  EngineWorld engine = object_world();
  SceneryObject low = engine.objects[0];
  low.scenery_flags = 0;
  low.body = body(9, kBodyScenery);
  engine.objects.push_back(low);
  const std::map<std::uint32_t, std::uint32_t> known = {{2, 55}, {3, 66}, {4, 77}, {9, 88}};
  EXPECT_EQ(objects_in_cell_rect_mapped(engine, IndexRange{0, 9}, CellRect{0, 0, 9, 9}, known),
            (std::vector<ExplosionObjectValue>{{1024, 0, 55}}));
  EXPECT_TRUE(objects_in_cell_rect_mapped(engine, IndexRange{0, 9}, CellRect{3, 0, 9, 9}, known).empty());
  EXPECT_TRUE(objects_in_cell_rect_mapped(engine, IndexRange{0, 9}, CellRect{0, 0, 9, 9}, {}).empty());
}

TEST(ObjectListQueries, ItemsSnapshotsAndKeys) {
  const EngineWorld engine = object_world();
  const auto items = items_at_cell(engine, 1, 1);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].serial, 0x30000u);
  EXPECT_EQ(items[0].sequences.size(), 2u);
  EXPECT_TRUE(items_at_cell(engine, 0, 0).empty());

  const auto snapshots = unlinked_record_snapshots(engine);
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(snapshots[0].sort_key, 12);
  EXPECT_EQ(snapshots[0].kind, 2);
  EXPECT_EQ(snapshots[0].value, -4);
  EXPECT_EQ(snapshots[0].x, 40);
  EXPECT_EQ(snapshots[0].height, 80);

  const std::vector<const ProjectileRecord*> list = {&engine.projectile_list.records[1]};
  const auto projectiles = projectile_snapshots(list);
  ASSERT_EQ(projectiles.size(), 1u);
  EXPECT_EQ(projectiles[0].sort_key, -1);
  EXPECT_EQ(projectiles[0].body.model_handle, 6u);

  struct KeyedItem {
    std::uint64_t key;
    int tag;
  };
  const std::vector<KeyedItem> cells = {{5, 1}, {0x8000000000000000ull, 2}, {9, 3}, {10, 4}};
  const auto below = entries_with_key_below<KeyedItem>(cells, 10);
  ASSERT_EQ(below.size(), 2u);
  EXPECT_EQ(below[0].tag, 1);
  EXPECT_EQ(below[1].tag, 3);
}

TEST(ObjectListQueries, RetainedVeterans) {
  MonsterInitializer a;
  a.name = "a";
  a.experience = 3;
  MonsterInitializer b = a;
  b.name = "b";
  MonsterInitializer green = a;
  green.experience = 0;
  const std::vector<VeteranEntry> entries = {{a, 0}, {b, 1}, {green, 0}};
  const auto kept = retained_named_entries(entries);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].name, "a");
}

TEST(ObjectListQueries, BlockedCellRectangles) {
  // A 3 x 2 grid: (0, 0) all of 0xE0, (1, 0) all of 0x0E, (2, 0) only part, (0, 1) without entry.
  std::vector<PassabilityCell> cells(6);
  cells[0] = {0, 0xE0};
  cells[1] = {1, 0x0E};
  cells[2] = {2, 0x60};
  cells[3] = {-1, 0xFF};
  cells[4] = {4, 0xFF};
  const PassabilityGridView grid{cells, 3, 2};
  const std::vector<CellPosition> asked = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {3, 0}, {-1, 0}};
  EXPECT_EQ(blocked_cell_rects(grid, asked, 16),
            (std::vector<PassabilityRect>{{-16, -16, 528, 528}, {496, -16, 1040, 528}, {496, 496, 1040, 528}}));
}

TEST(ObjectListQueries, ClusterLeadsAndFlaggedSlots) {
  std::vector<SpatialGroup> groups(3);
  groups[1].is_lead = 1;
  groups[1].lead.first_member = 42;
  groups[2].is_lead = 2;
  const auto leads = active_target_bodies(groups);
  ASSERT_EQ(leads.size(), 1u);
  EXPECT_EQ(leads[0]->first_member, 42u);

  struct Candidate {
    std::uint8_t flag;
  };
  const std::vector<Candidate> candidates = {{1}, {0}, {1}, {2}, {1}};
  EXPECT_EQ(flagged_slot_indices<Candidate>(candidates, IndexRange{1, 4}), (Indices{2}));
  EXPECT_EQ(flagged_slot_indices<Candidate>(candidates, IndexRange{0, 99}), (Indices{0, 2, 4}));
}

}  // namespace
}  // namespace tamarack::sim
