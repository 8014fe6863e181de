// Stains on the map mesh, a unit bumping a ball, fire from a flying object while the fire switch
// is off, and the flag query of objects by identifier.

#include <gtest/gtest.h>

#include <vector>

#include "sim_world_fixture.hpp"
#include "thrown_object_fixture.hpp"
#include "tamarack/sim/stains.hpp"

namespace tamarack::sim {
namespace {

TEST(MeshStain, OneTracedDrawAndAnEvent) {
  SimWorld world = new_sim_world(5);
  world.rng_state = 1000;
  rng_trace_enable();
  add_mesh_stain(world, 12, 0xABCD, -3, WorldPoint{10, -20, 30});
  const std::vector<RngTraceEntry> trace = rng_trace_take();
  rng_trace_disable();
  const std::uint32_t after = rng_step(1000);
  EXPECT_EQ(world.rng_state, after);
  EXPECT_EQ(world.draw_counts.count(kStainSite), 1u);
  EXPECT_EQ(trace, (std::vector<RngTraceEntry>{{kStainSite, 1000}}));
  const MeshStain expected{0xABCD, 10, -20, 30, 0xFFFD, static_cast<std::uint16_t>(after >> 16)};
  EXPECT_EQ(world.stains, std::vector<MeshStain>{expected});
  ASSERT_EQ(world.front.world_events.size(), 1u);
  EXPECT_EQ(world.front.world_events[0], (WorldEvent{12, StainMesh{expected}}));
  EXPECT_EQ(world.front.world_events[0].kind(), 6);
}

class BallWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    world = fixtures::fixture_sim_world(fixtures::idle_units_map(2));
    // A pushed ball becomes a projectile of its definition.
    fixtures::define_thrown_projectile(world.engine, kBallProj, fixtures::pushable_proj(0, 0, false));
    SceneryObject gone;
    gone.body.model_handle = kBall;
    gone.body.kind = 1;
    gone.projectile_tag = kBallProj;
    gone.excluded = 1;
    SceneryObject other;
    other.body.model_handle = kBall + 1;
    other.body.kind = 1;
    world.engine.objects = {gone, other};
    MapItem item;
    item.body.model_handle = kBall;
    item.tag_id = kBallProj;
    world.engine.map_items = {item};
  }

  static constexpr std::uint32_t kBall = 0x0123;
  static constexpr common::TagId kBallProj{"ball"};
  SimWorld world;
};

TEST_F(BallWorld, SceneryThatIsNotGoneIsTheBall) {
  world.engine.objects[0].excluded = 0;
  const auto bumped = push_bumped_ball(world, 1, kBall, 64);
  ASSERT_TRUE(bumped) << bumped.error().reason << " " << bumped.error().site;
  EXPECT_EQ(world.engine.objects[0].body.kind, 4);
  EXPECT_EQ(world.engine.map_items[0].body.model_state, kModelStateNormal);
}

TEST_F(BallWorld, AGoneSceneryObjectFallsThroughToTheItems) {
  const auto bumped = push_bumped_ball(world, 1, kBall, 64);
  ASSERT_TRUE(bumped) << bumped.error().reason << " " << bumped.error().site;
  EXPECT_EQ(world.engine.objects[0].body.kind, 1);
  EXPECT_EQ(world.engine.map_items[0].body.model_state, 4);
}

TEST_F(BallWorld, NeitherSceneryNorAnItem) {
  world.engine.map_items.clear();
  EXPECT_EQ(push_bumped_ball(world, 1, -2, 64).error(),
            (EngineError{"a bumped ball's object -2 is neither scenery nor at rest", kBumpedBallSite}));
}

TEST(FireFromObject, NothingWhileTheSwitchIsOff) {
  SimWorld world = fixtures::fixture_sim_world(fixtures::idle_units_map(2));
  const auto records_before = world.engine.monster_motion_records;
  const std::uint32_t state_before = world.rng_state;
  ProjectileRecord record;
  record.x = 5000;
  record.y = 700;
  ASSERT_TRUE(start_fire_from_object(world, record));
  EXPECT_EQ(world.engine.monster_motion_records, records_before);
  EXPECT_EQ(world.rng_state, state_before);
}

TEST(ObjectFlags, FirstFlyingRecordItemOrMonsterWithTheIdAndKey) {
  SimWorld world = fixtures::fixture_sim_world(fixtures::idle_units_map(2));
  ProjectileRecord gone;
  gone.body.model_handle = 40;
  gone.body.serial_word = 7;
  gone.state = 2;
  gone.flags = 0x11;
  ProjectileRecord flying = gone;
  flying.state = 1;
  flying.body.serial_word = 8;
  world.front.projectile_list.records = {gone, flying};
  MapItem item;
  item.body.model_handle = 40;
  item.body.serial_word = 7;
  item.body.model_state = 3;
  item.flags = 0x0400;
  world.engine.map_items = {item};
  Monster& m = world.engine.monsters[1];
  m.body.model_handle = 41;
  m.body.serial_word = -1;
  m.body.object_flags = 0x04000000;

  EXPECT_EQ(object_flags_by_identifier(world, 40, 8), (1u << 9) | 0x11u);
  EXPECT_EQ(object_flags_by_identifier(world, 40, 7), (3u << 9) | 0x400u) << "the gone record is passed over";
  EXPECT_EQ(object_flags_by_identifier(world, 41, -1), 0x04000000u);
  EXPECT_EQ(object_flags_by_identifier(world, 41, 0), std::nullopt);
  EXPECT_EQ(object_flags_by_identifier(world, 42, 7), std::nullopt);
}

}  // namespace
}  // namespace tamarack::sim
