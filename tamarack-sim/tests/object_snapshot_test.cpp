#include "tamarack/sim/object_snapshot.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

const common::TagId kSnapshotShapes("shp0");

// One monster (id 0x8002, index 1) behind an empty slot, showing sequence 1 of a collection whose
// key points are (4, 8, 12) and (10, 20, 30), at scale 512.
SimWorld snapshot_world() {
  SimWorld world = new_sim_world(3);
  SequenceEntry first;
  first.key_values = {4, 8, 12};
  SequenceEntry second;
  second.key_values = {10, 20, 30};
  world.engine.sequence_tables.insert_or_assign(kSnapshotShapes, SequenceTable{first, second});
  world.engine.monsters.resize(2);
  Monster& m = world.engine.monsters[1];
  m.id = 0x8002;
  m.x = 1000;
  m.y = 2000;
  m.facing = 0x4000;
  m.body.collection_id = kSnapshotShapes;
  m.body.sequence_index = 1;
  m.body.scale = 512;
  m.body.height = 70;
  m.body.motion_value_a = 0x0003'0002;
  m.body.motion_value_b = 5;
  return world;
}

struct KeyPointCase {
  const char* name;
  std::uint8_t sequence;
  bool table;
  std::array<std::int16_t, 3> expected;
};

TEST(MonsterModelInstance, KeyPointOfTheCurrentSequenceTimesTheScale) {
  const KeyPointCase cases[] = {
      {"listed sequence", 1, true, {20, 40, 60}},
      {"first sequence", 0, true, {8, 16, 24}},
      {"past the table", 2, true, {}},
      {"no sequence", kNoSequenceIndex, true, {}},
      {"no table", 1, false, {}},
  };
  for (const KeyPointCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimWorld world = snapshot_world();
    world.engine.monsters[1].body.sequence_index = c.sequence;
    if (!c.table) world.engine.sequence_tables.erase(kSnapshotShapes);
    const ObjectSnapshot s = monster_model_instance(world.engine, 1, 5, 6, 0x1234);
    EXPECT_EQ(s.key_point, c.expected);
    EXPECT_EQ(s.kind, kBodyMonster);
    EXPECT_EQ((std::array<std::int32_t, 3>{s.x, s.y, s.height}), (std::array<std::int32_t, 3>{5, 6, 70}));
    EXPECT_EQ(s.value, 0x1234);
    EXPECT_EQ(s.extra, 1u);
  }
}

TEST(MonsterStateSnapshot, AtTheViewPointWithTheMovementModelsMotion) {
  SimWorld world = snapshot_world();
  EXPECT_EQ(monster_state_snapshot(world, 0x8002), std::nullopt) << "no extras";
  EXPECT_EQ(monster_state_snapshot(world, 0), std::nullopt) << "id 0 names no monster";

  MonsterExtras kept;
  kept.render_position = RenderPoint{-128 * 300, 0, 128 * 400};  // world (300, 400) without a transform
  world.monster_extras.insert_or_assign(0x8002, kept);
  const std::optional<ObjectSnapshot> drawn = monster_state_snapshot(world, 0x8002);
  ASSERT_TRUE(drawn);
  EXPECT_EQ((std::array<std::int32_t, 3>{drawn->x, drawn->y, drawn->height}), (std::array<std::int32_t, 3>{300, 400, 70}));
  EXPECT_EQ(drawn->body.motion_value_a, 0) << "no movement model: no motion";
  EXPECT_EQ(drawn->body.motion_value_b, 0);
  EXPECT_EQ(drawn->value, 0x4000);
  EXPECT_EQ(drawn->extra, 1u);
  EXPECT_EQ(drawn->key_point, (std::array<std::int16_t, 3>{20, 40, 60}));

  MovementModel model;
  model.x = 900;
  model.y = 950;
  model.velocity_x = -2;
  model.velocity_y = 7;
  model.velocity_z = -1;
  kept.movement_model = model;
  world.monster_extras.insert_or_assign(0x8002, kept);
  const std::optional<ObjectSnapshot> moving = monster_state_snapshot(world, 0x8002);
  ASSERT_TRUE(moving);
  EXPECT_EQ((std::array<std::int32_t, 2>{moving->x, moving->y}), (std::array<std::int32_t, 2>{900, 950}));
  EXPECT_EQ(static_cast<std::uint32_t>(moving->body.motion_value_a), 0x0007'FFFEu);
  EXPECT_EQ(moving->body.motion_value_b, 0xFFFF);
  EXPECT_EQ(unit_view_point(world, 0x8002), (PathPoint{900, 950}));
  EXPECT_EQ(unit_view_point(world, 0x8003), std::nullopt);
}

TEST(FadeRecordLikeness, ItsShapeAndTheKeyPointOfItsSequence) {
  SimWorld world = snapshot_world();
  GroupRecord record;
  record.body.model_handle = 44;
  record.body.collection_id = kSnapshotShapes;
  record.body.sequence_index = 0;
  record.body.frame = 3;
  record.body.scale = 256;
  record.body.model_state = kModelStateNoBody;
  record.body.height = 12;
  record.x = 7;
  record.y = 8;
  ObjectSnapshot s = fade_record_likeness(world.engine, record);
  EXPECT_EQ(s.body.model_handle, 44u);
  EXPECT_EQ(s.body.frame, 3);
  EXPECT_EQ(s.body.model_state, kModelStateNormal) << "the likeness is found";
  EXPECT_EQ((std::array<std::int32_t, 3>{s.x, s.y, s.height}), (std::array<std::int32_t, 3>{7, 8, 12}));
  EXPECT_EQ(s.key_point, (std::array<std::int16_t, 3>{4, 8, 12}));
  record.body.sequence_index = kNoSequenceIndex;
  EXPECT_EQ(fade_record_likeness(world.engine, record).key_point, (std::array<std::int16_t, 3>{}));
}

TEST(ObjectModelInstance, AnItemHasNoIndex) {
  SimWorld world = snapshot_world();
  MapItem item;
  item.body.kind = kBodyHittableItem;
  item.body.model_handle = 61;
  world.engine.map_items.push_back(item);
  const std::optional<ObjectSnapshot> s = object_model_instance(world.engine, 61);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->extra, 0xFFFFu);
  EXPECT_EQ(object_model_instance(world.engine, 62), std::nullopt);
}

}  // namespace
}  // namespace tamarack::sim
