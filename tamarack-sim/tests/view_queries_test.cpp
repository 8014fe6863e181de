#include "tamarack/sim/view_queries.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "tamarack/sim/render_space.hpp"
#include "tamarack/sim/terrain_height.hpp"
#include "tamarack/sim/terrain_snapshot.hpp"
#include "tamarack/tag/mesh.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;

SimWorld view_test_world() {
  SimWorld world = new_sim_world(1);
  world.engine_error.reset();
  return world;
}

TEST(ViewConversions, WorldToViewAndBack) {
  SimWorld world = view_test_world();
  const RenderPoint plain = world_point_to_view(world, 1, 2);
  EXPECT_EQ(plain.x, -128);
  EXPECT_EQ(plain.z, 256);
  HeightGrid grid;
  grid.width = 10;
  grid.height = 6;
  grid.scale = 0x8000;
  world.view_grid = grid;
  struct Case {
    std::int32_t x, y;
    std::int32_t vx, vz;
  };
  const Case cases[] = {
      {0, 0, 10 * 32768, -6 * 32768},
      {512, -700, 10 * 32768 - 512 * 64, -700 * 64 - 6 * 32768},
      {-1, 1, 10 * 32768 + 64, 64 - 6 * 32768},
  };
  for (const Case& c : cases) {
    const RenderPoint v = world_point_to_view(world, c.x, c.y);
    EXPECT_EQ(v.x, c.vx) << c.x;
    EXPECT_EQ(v.z, c.vz) << c.y;
    EXPECT_EQ(view_point_to_world(world, v), (PathPoint{c.x, c.y}));
  }
}

TEST(GroundHeight, NoneWithoutAMeshElseTheFirstMeshPresent) {
  SimWorld world = view_test_world();
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{700, -5}, std::pair{1 << 20, 3}}) {
    EXPECT_EQ(world_ground_height_at(world, x, y), std::nullopt);
  }
  auto flat = [](std::int16_t lower) {
    auto mesh = std::make_shared<TerrainMeshRecord>();
    mesh->columns = 3;
    mesh->rows = 3;
    mesh->cells.assign(9, TerrainMeshCell{lower, static_cast<std::int16_t>(lower + 100), 0});
    return mesh;
  };
  const auto second = flat(40);
  world.front.terrain_mesh_b = second;
  const std::int32_t expected_b = interpolate_mesh_height(3, 3, 600, 700, HeightKind::Ground, 3, second->cells);
  EXPECT_EQ(world_ground_height_at(world, 600, 700), expected_b);
  const auto first = flat(-20);
  world.front.terrain_mesh_a = first;
  const std::int32_t expected_a = interpolate_mesh_height(3, 3, 600, 700, HeightKind::Ground, 3, first->cells);
  EXPECT_NE(expected_a, expected_b);
  EXPECT_EQ(world_ground_height_at(world, 600, 700), expected_a);
}

struct Units : ::testing::Test {
  void SetUp() override {
    world = view_test_world();
    SequenceTable table(2);
    table[1].key_values = {-3, 10, -3};
    world.engine.sequence_tables.insert_or_assign(TagId("col0"), table);
    Monster m;
    m.id = 5;
    m.body.model_handle = 77;
    m.body.serial_word = 9;
    m.body.height = 8;
    m.body.collection_id = TagId("col0");
    m.body.sequence_index = 1;
    world.engine.monsters = {m};
    MonsterExtras extras;
    extras.monster_values_set = 1;
    extras.scale = 128;
    world.monster_extras.insert_or_assign(5, extras);
  }
  // The unit's extras; SetUp made them.
  MonsterExtras& extras() {
    MonsterExtras* found = world.monster_extras.find(5);
    if (found == nullptr) std::abort();
    return *found;
  }
  SimWorld world;
};

TEST_F(Units, KeyPointsAreScaledXAndYShiftedZTruncated) {
  EXPECT_EQ(unit_key_point(world, 5), (std::array<std::int32_t, 3>{-2, 5, -1}));
  extras().monster_values_set = 0;
  EXPECT_EQ(unit_key_point(world, 5), (std::array<std::int32_t, 3>{-3, 10, -3})) << "no scale: 256";
  world.engine.monsters[0].body.sequence_index = 7;
  EXPECT_EQ(unit_key_point(world, 5), (std::array<std::int32_t, 3>{0, 0, 0})) << "past the table: entry 0";
  world.engine.monsters[0].body.sequence_index = kNoSequenceIndex;
  EXPECT_EQ(unit_key_point(world, 5), std::nullopt);
  EXPECT_EQ(unit_key_point(world, 6), std::nullopt) << "no extras";
}

TEST_F(Units, ObjectPointsPreferFlyingRecordsThenItemsThenUnits) {
  ProjectileRecord record;
  record.body.model_handle = 77;
  record.body.serial_word = 9;
  record.x = 1;
  record.y = 2;
  record.z = 3;
  world.front.projectile_list.records = {record};
  MapItem item;
  item.body.model_handle = 77;
  item.body.serial_word = 9;
  item.x = 4;
  item.y = 5;
  item.body.height = 6;
  world.engine.map_items = {item};
  EXPECT_EQ(object_point_by_key(world, 77, 9), (WorldPoint{1, 2, 3}));
  EXPECT_EQ(object_point_by_key(world, 77, 8), std::nullopt) << "the key must match";

  world.front.projectile_list.records[0].state = kProjectileInactive;
  EXPECT_EQ(object_point_by_key(world, 77, 9), (WorldPoint{4, 5, 6})) << "an inactive record is passed over";

  world.engine.map_items.clear();
  MovementModel live;
  live.x = 11;
  live.y = 12;
  world.engine.monster_motion_records = {live};
  EXPECT_EQ(object_point_by_key(world, 77, 9), (WorldPoint{11, 12, 8})) << "the unit's live movement model";

  world.engine.monster_motion_records.clear();
  MovementModel kept;
  kept.x = 13;
  kept.y = 14;
  extras().movement_model = kept;
  EXPECT_EQ(object_point_by_key(world, 77, 9), (WorldPoint{13, 14, 8})) << "its view point";

  world.engine.monsters[0].id = 0;
  EXPECT_EQ(object_point_by_key(world, 77, 9), std::nullopt) << "a unit without an id ends the search";
}

GroupRecord view_fade_record(std::uint16_t id, std::int16_t facing, std::int64_t link = -1) {
  GroupRecord r;
  r.id = id;
  r.value = facing;
  r.link = link;
  r.x = id * 10;
  r.y = id * 20;
  r.body.model_handle = 100u + id;
  r.body.height = 3;
  return r;
}

std::vector<std::int32_t> view_keys_of(const std::vector<FlyingObjectView>& views) {
  std::vector<std::int32_t> out;
  for (const FlyingObjectView& v : views) out.push_back(v.key);
  return out;
}

TEST(FadeViews, UnattachedRecordsBySerial) {
  SimWorld world = view_test_world();
  world.engine.group_records.records = {view_fade_record(5, 1), view_fade_record(2, 2), view_fade_record(9, 3, 0), view_fade_record(3, 4)};
  const std::vector<FlyingObjectView> views = fade_views(world);
  EXPECT_EQ(view_keys_of(views), (std::vector<std::int32_t>{2, 3, 5}));
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[0].kind, kViewFadeRecord);
  EXPECT_EQ(views[0].point, (WorldPoint{20, 40, 3}));
  EXPECT_EQ(views[0].facing, 2);
  EXPECT_EQ(views[0].heading, 2) << "no velocity: the facing";
  EXPECT_EQ(views[0].view, (RenderPoint{-20 * 128, 3 * 128, 40 * 128}));
}

TEST(FadeViews, LongAndShortListsAreSortedStably) {
  for (const std::size_t n : {std::size_t{6}, std::size_t{20}, std::size_t{21}, std::size_t{75}}) {
    SimWorld world = view_test_world();
    for (std::size_t i = 0; i < n; ++i) {
      world.engine.group_records.records.push_back(view_fade_record(static_cast<std::uint16_t>(i % 4), static_cast<std::int16_t>(i)));
    }
    const std::vector<FlyingObjectView> views = fade_views(world);
    ASSERT_EQ(views.size(), n);
    for (std::size_t i = 1; i < n; ++i) {
      const bool ordered = views[i - 1].key < views[i].key ||
                           (views[i - 1].key == views[i].key && views[i - 1].facing < views[i].facing);
      EXPECT_TRUE(ordered) << n << " records, at " << i;
    }
  }
}

TEST(FadeViews, FlightRecordsRefreshTheModelState) {
  SimWorld world = view_test_world();
  world.engine.group_records.records = {view_fade_record(1, 0), view_fade_record(2, 0)};
  FlightSnapshot snapshot;
  snapshot.block.sequence = 4;
  snapshot.block.bytes = {6, 7, 8};
  snapshot.block.word = 0x400;
  world.engine.flight_records.insert(102, snapshot, true);
  const std::vector<FlyingObjectView> plain = fade_views(world);
  const std::vector<FlyingObjectView> refreshed = fade_record_views(world);
  ASSERT_EQ(refreshed.size(), 2u);
  EXPECT_EQ(refreshed[0], plain[0]) << "no flight record: unchanged";
  EXPECT_EQ(refreshed[1].model.sequence_index, 4);
  EXPECT_EQ(refreshed[1].model.frame, 6);
  EXPECT_EQ(refreshed[1].model.object_flags, 0x400u);
  EXPECT_EQ(refreshed[1].point, plain[1].point);
}

ProjectileRecord view_flying_record(std::int16_t key, std::uint32_t handle) {
  ProjectileRecord r;
  r.body.serial_word = key;
  r.body.model_handle = handle;
  r.x = key;
  r.velocity = {3, 4, 0};
  return r;
}

TEST(FlyingViews, RecordsByKeyThenItemsInListOrder) {
  SimWorld world = view_test_world();
  world.front.projectile_list.records = {view_flying_record(7, 1), view_flying_record(-1, 2), view_flying_record(3, 3)};
  MapItem a;
  a.body.model_handle = 20;
  a.body.serial_word = 50;
  a.tag_id = TagId("prja");
  MapItem b = a;
  b.body.serial_word = -50;
  b.tag_id = TagId("prjb");
  world.engine.map_items = {a, b};
  const std::vector<FlyingObjectView> views = flying_views(world);
  EXPECT_EQ(view_keys_of(views), (std::vector<std::int32_t>{-1, 3, 7, -1, -1}));
  ASSERT_EQ(views.size(), 5u);
  EXPECT_EQ(views[0].kind, kViewFlyingRecord);
  EXPECT_EQ(views[3].kind, kViewItem);
  EXPECT_EQ(views[3].definition, TagId("prja").be());
  EXPECT_EQ(views[4].definition, TagId("prjb").be());
}

TEST(FlyingViews, RecordViewsMoveToTheirFlightRecords) {
  SimWorld world = view_test_world();
  world.front.projectile_list.records = {view_flying_record(7, 1), view_flying_record(3, 3)};
  FlightSnapshot snapshot;
  snapshot.x = 1000;
  snapshot.y = 2000;
  snapshot.z = 30;
  snapshot.block.sequence = 4;
  world.engine.flight_records.insert(1, snapshot, true);
  const std::vector<FlyingObjectView> plain = flying_views(world);
  const std::vector<FlyingObjectView> rebuilt = flying_record_views(world);
  ASSERT_EQ(rebuilt.size(), 2u);
  EXPECT_EQ(rebuilt[0], plain[0]) << "no flight record: unchanged";
  EXPECT_EQ(rebuilt[1].point, (WorldPoint{1000, 2000, 30}));
  EXPECT_EQ(rebuilt[1].view, (RenderPoint{-1000 * 128, 30 * 128, 2000 * 128}));
  EXPECT_EQ(rebuilt[1].model.sequence_index, 4);
  EXPECT_EQ(rebuilt[1].heading, plain[1].heading);
}

TEST(SceneryShapes, FilteredObjectsLargestSerialFirst) {
  EngineWorld engine;
  SequenceTable table(2);
  table[0].key_values = {100, -100, 7};
  table[1].key_values = {10, 20, 30};
  engine.sequence_tables.insert_or_assign(TagId("col0"), table);
  std::vector<tag::MeshMarker> placements(4);
  for (std::size_t i = 0; i < placements.size(); ++i) {
    placements[i].x = static_cast<std::int32_t>(i) * 100;
    placements[i].y = static_cast<std::int32_t>(i) * 200;
    placements[i].height = static_cast<std::int32_t>(i);
  }
  auto object = [](std::uint64_t placement, std::uint64_t serial, std::uint32_t handle) {
    SceneryObject o;
    o.placement_index = placement;
    o.serial = serial;
    o.body.model_handle = handle;
    o.body.collection_id = TagId("col0");
    o.body.sequence_index = 1;
    o.body.object_flags = 0x400;
    o.body.scale = 512;
    return o;
  };
  SceneryObject excluded = object(0, 90, 1);
  excluded.excluded = 1;
  SceneryObject no_flag = object(0, 91, 2);
  no_flag.body.object_flags = 0;
  SceneryObject no_sequence = object(0, 92, 3);
  no_sequence.body.sequence_index = kNoSequenceIndex;
  SceneryObject other_collection = object(0, 93, 4);
  other_collection.body.collection_id = TagId("none");
  SceneryObject flagged = object(1, 5, 5);
  flagged.body.object_flags |= 1u << 13;
  flagged.body.sequence_index = 9;  // past the table: entry 0
  engine.objects = {excluded, no_flag, no_sequence, other_collection, object(2, 7, 6), flagged, object(3, 60, 7),
                    object(1, 0xFFFF'FFFF'0000'0000u, 8)};
  const std::vector<CollisionShape> shapes = scenery_shapes(engine, placements, 3);
  ASSERT_EQ(shapes.size(), 3u) << "the placement below the count only";
  EXPECT_EQ(shapes[0], (CollisionShape{0, 0, 8, 100, 200, 1, {20, 40, 60}, 0, 1})) << "serials are unsigned";
  EXPECT_EQ(shapes[1], (CollisionShape{0, 0, 6, 200, 400, 2, {20, 40, 60}, 0, 1}));
  EXPECT_EQ(shapes[2], (CollisionShape{0, 0, 5, 100, 200, 1, {200, -200, 14}, 1, 1}));
  engine.sequence_tables.clear();
  EXPECT_TRUE(scenery_shapes(engine, placements, 4).empty());
}

TEST(ProjectileDefinitionTag, TheKeptBytesOfALoadedDefinition) {
  EngineWorld engine;
  EXPECT_EQ(projectile_definition_tag(engine, TagId("pr00")), std::nullopt);
  auto decoded = std::make_shared<tag::ProjectileTag>();
  decoded->kept[0] = 0xAB;
  decoded->kept[255] = 0xCD;
  engine.tag_tables.projectiles.insert_or_assign(TagId("pr00"), decoded);
  const auto bytes = projectile_definition_tag(engine, TagId("pr00"));
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 256u);
  EXPECT_EQ((*bytes)[0], 0xAB);
  EXPECT_EQ((*bytes)[255], 0xCD);
}

}  // namespace
}  // namespace tamarack::sim
