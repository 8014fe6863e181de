// The client's two drains: world events in their order (posted, created projectiles, engine
// events up to the end marker) with their ticks, the attack order, and the per-monster change
// records with the place the client last saw each monster.

#include <gtest/gtest.h>

#include <vector>

#include "sim_world_fixture.hpp"
#include "tamarack/sim/world_events.hpp"

namespace tamarack::sim {
namespace {

ProjectileRecord projectile(std::uint16_t id, std::uint8_t changed, std::uint8_t state = 0) {
  ProjectileRecord p;
  p.id = id;
  p.changed = changed;
  p.state = state;
  p.stamp_tick = 100 + id;
  p.tag_id = common::TagId("arro");
  p.x = id;
  p.y = 2;
  p.z = 3;
  p.facing = 0x100;
  p.velocity = {4, 5, 6};
  return p;
}

TEST(WorldEvents, DrainOrderAndTicks) {
  SimWorld world = new_sim_world(1);
  world.tick = 101;
  const std::uint32_t attackers[] = {7};
  post_attack_ordered(world, attackers, std::nullopt);
  world.front.projectile_list.records = {projectile(1, 1), projectile(2, 0), projectile(3, 1, kProjectileInactive)};
  world.engine.engine_events = {WorldEvent{0, Footstep{{1, 2, 3}}}, WorldEvent{55, UnitDamaged{9}},
                                WorldEvent{0, EventListEnd{}}, WorldEvent{0, HitReaction{4}}};

  const std::vector<WorldEvent> events = drain_world_events(world);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind(), 0);
  EXPECT_EQ(events[0].tick, 101u);
  EXPECT_EQ(events[1], (WorldEvent{101, ProjectileCreated{common::TagId("arro"), 0, 1, {1, 2, 3}, 0x100, {4, 5, 6}}}));
  EXPECT_EQ(events[2], (WorldEvent{100, Footstep{{1, 2, 3}}})) << "written without a tick: the previous one";
  EXPECT_EQ(events[3], (WorldEvent{55, UnitDamaged{9}})) << "keeps its producer's tick";
  EXPECT_EQ(world.front.projectile_list.records[0].changed, 0);
  EXPECT_EQ(world.front.projectile_list.records[2].changed, 0) << "consumed also when inactive";
  EXPECT_TRUE(world.engine.engine_events.empty());
  EXPECT_TRUE(drain_world_events(world).empty());
}

TEST(WorldEvents, KindsWrittenWithoutATick) {
  std::vector<std::uint8_t> without;
  for (std::uint8_t kind = 0; kind <= 16; ++kind) {
    if (event_kind_without_tick(kind)) without.push_back(kind);
  }
  EXPECT_EQ(without, (std::vector<std::uint8_t>{7, 8, 9, 10, 12, 13, 14, 15}));
  EXPECT_EQ((WorldEvent{0, UnitKilled{}}).kind(), 16);
  EXPECT_EQ((WorldEvent{0, EventListEnd{}}).kind(), 255);
}

TEST(WorldEvents, AttackOrdersMarkTheUnitsThatTakePart) {
  SimWorld world = fixtures::fixture_sim_world(fixtures::idle_units_map(4));
  world.tick = 9;
  fixtures::extras_of(world, 2).vitality = 0;
  fixtures::extras_of(world, 3).engagement_state = kEngagementLeftAlone;
  const std::uint32_t attackers[] = {1, 2, 3, 4, 77};
  post_attack_ordered(world, attackers, std::vector<std::uint32_t>{30, 31});
  post_attack_ordered(world, std::vector<std::uint32_t>{4}, std::vector<std::uint32_t>{});

  ASSERT_EQ(world.front.world_events.size(), 2u);
  EXPECT_EQ(world.front.world_events[0],
            (WorldEvent{9, AttackOrdered{{1, 4}, std::vector<std::uint32_t>{30, 31}}}));
  EXPECT_EQ(world.front.world_events[1], (WorldEvent{9, AttackOrdered{{4}, std::vector<std::uint32_t>{}}}));
  EXPECT_EQ(fixtures::extras_of(world, 1).attack_has_target, 1);
  EXPECT_EQ(fixtures::extras_of(world, 1).attack_target, 30u);
  EXPECT_EQ(fixtures::extras_of(world, 4).attack_has_target, 0) << "an empty target list";
  EXPECT_EQ(fixtures::extras_of(world, 4).attack_target, 0u);
  EXPECT_EQ(fixtures::extras_of(world, 2).attack_target, 0u);
}

TEST(MonsterChanges, ChangesCarryThePlaceLastReported) {
  SimWorld world = fixtures::fixture_sim_world(fixtures::idle_units_map(3));
  world.tick = 20;
  EngineWorld& engine = world.engine;
  for (Monster& m : engine.monsters) m.body.model_handle = 500 + m.id;
  EXPECT_TRUE(drain_monster_changes(world).empty());
  ASSERT_EQ(world.report_cache.size(), 3u);

  // Unit 1 moved; unit 2 moved and became another body; unit 3 is now shown by its render place.
  fixtures::model_of(world, 1).x += 100;
  fixtures::model_of(world, 2).x += 100;
  engine.monsters[1].body.model_handle = 900;
  fixtures::extras_of(world, 3).movement_model.reset();
  fixtures::extras_of(world, 3).render_position = world_point_to_view(world, 7000, 8000);
  for (Monster& m : engine.monsters) {
    m.presentation.change_code = 4;
    m.presentation.change_word = 0x1234;
    m.presentation.change_byte = 9;
  }
  engine.monsters[2].presentation.status = -1;
  world.monster_changes.push_back(MonsterChange{1});

  const std::vector<MonsterChange> changes = drain_monster_changes(world);
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[0].code, 1) << "the ones queued during the tick come first";
  EXPECT_EQ(changes[1].x, engine.monsters[0].x) << "same body: the cached place";
  EXPECT_EQ(changes[1].tick, 19);
  EXPECT_EQ(changes[1].data_word, 0x1234);
  EXPECT_EQ(changes[1].data_byte, 9);
  EXPECT_EQ(changes[1].status_flag, 1);
  EXPECT_EQ(changes[1].key, (MonsterKey{501, engine.monsters[0].body.collection_id}));
  EXPECT_EQ(changes[2].x, fixtures::model_of(world, 2).x) << "another body: its current place";
  EXPECT_EQ(changes[3].status_flag, 0);
  for (const Monster& m : engine.monsters) EXPECT_EQ(m.presentation.change_code, kNoMonsterChange);
  EXPECT_EQ(world.report_cache[2].x, 7000);
  EXPECT_EQ(world.report_cache[2].y, 8000);
  EXPECT_EQ(world.report_cache[0].x, engine.monsters[0].x + 100);

  engine.monsters.pop_back();
  EXPECT_TRUE(drain_monster_changes(world).empty());
  EXPECT_EQ(world.report_cache.size(), 2u);
}

TEST(MonsterChanges, TheEnginesSavedStateWinsOverTheExtras) {
  SimWorld world = fixtures::fixture_sim_world(fixtures::idle_units_map(1));
  MovementModel saved;
  saved.x = 4321;
  saved.y = 1234;
  world.engine.monster_motion_records.assign(1, saved);
  drain_monster_changes(world);
  EXPECT_EQ(world.report_cache[0].x, 4321);
  EXPECT_EQ(world.report_cache[0].y, 1234);
}

TEST(MonsterChangesDeathTest, AZeroScaleStopsTheDrain) {
  SimWorld world = fixtures::fixture_sim_world(fixtures::idle_units_map(1));
  fixtures::extras_of(world, 1).movement_model.reset();
  world.view_grid = HeightGrid{};
  world.view_grid->scale = 0;
  EXPECT_DEATH(drain_monster_changes(world), "attempt to divide Fixed16 by zero");
}

}  // namespace
}  // namespace tamarack::sim
