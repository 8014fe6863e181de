// The hand-over around engine code: the solid-object list, the notices after a step, the lists
// moved into the engine and back, and the engine, map-action, flag and group-order steps over a
// fixture world (write-back, re-keying, made and vanished monsters).

#include <gtest/gtest.h>

#include <vector>

#include "sim_world_fixture.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/engine_handover.hpp"
#include "tamarack/sim/engine_tick.hpp"
#include "tamarack/sim/monster_creation.hpp"

namespace tamarack::sim {
namespace {

using fixtures::extras_of;
using fixtures::fixture_sim_world;
using fixtures::idle_units_map;
using fixtures::model_of;

ProjectileRecord solid_record(std::uint32_t flags, std::uint8_t sequence, std::int32_t scale = 512) {
  ProjectileRecord p;
  p.flags = flags;
  p.serial = 0x10000;
  p.x = 10;
  p.y = 20;
  p.z = 30;
  p.body.model_handle = 0x12345;
  p.body.collection_id = common::TagId("colx");
  p.body.sequence_index = sequence;
  p.body.scale = scale;
  p.solid_words = {7, 8};
  p.solid_word = 9;
  return p;
}

TEST(SolidObjects, RebuiltFromSolidListedThenHandedOffProjectiles) {
  SimWorld world = new_sim_world(1);
  world.engine_error.reset();
  SequenceTable table(2);
  table[0].key_values = {100, 200, 300};
  table[1].key_values = {-2, 0, 1};  // sizes are unsigned
  world.engine.sequence_tables.insert_or_assign(common::TagId("colx"), table);
  auto& listed = world.front.projectile_list.records;
  listed.push_back(solid_record(0x400, 1));
  listed.push_back(solid_record(0x600, 0));                 // passing: not solid
  listed.push_back(solid_record(0x401, 9, 256));            // past the table: entry 0
  listed.push_back(solid_record(0x400, kNoSequenceIndex));  // no sequence: no extents
  listed.push_back(solid_record(0x400, 0));
  listed.back().body.model_state = kModelStateNoBody;
  ConvertedProjectile handed;
  handed.flags = 0x400;
  handed.serial = 5;
  handed.body.collection_id = common::TagId("none");
  handed.body.sequence_index = 0;
  world.engine.converted_projectiles.push_back(handed);

  refresh_solid_objects(world);
  const std::vector<SolidObject>& solid = world.engine.solid_objects;
  ASSERT_EQ(solid.size(), 4u);
  EXPECT_EQ(solid[0], (SolidObject{0x10000, 10, 20, 0x400, 30, 0x2345, {7, 8}, {0xFFFC, 0, 2}, 9, 0, kSolidFromList}));
  EXPECT_EQ(solid[1].extents, (std::array<std::uint16_t, 3>{100, 200, 300}));
  EXPECT_EQ(solid[2].extents, (std::array<std::uint16_t, 3>{0, 0, 0}));
  EXPECT_EQ(solid[3].source, kSolidFromHandoff);
  EXPECT_EQ(solid[3].serial, 5u);
  EXPECT_EQ(solid[3].extents, (std::array<std::uint16_t, 3>{0, 0, 0})) << "a collection without a table";

  const SolidObject* storage = solid.data();
  listed.clear();
  world.engine.converted_projectiles.clear();
  refresh_solid_objects(world);
  EXPECT_TRUE(solid.empty());
  listed.push_back(solid_record(0x400, 0));
  refresh_solid_objects(world);
  EXPECT_EQ(solid.data(), storage) << "the list keeps its storage";
}

TEST(EngineNotices, LaunchesBecomeEventsAndNewProjectilesAreNumbered) {
  SimWorld world = new_sim_world(1);
  world.engine.group_launches.push_back(ProjectileGroupLaunch{3, common::TagId("grp1"), 4, WorldPoint{1, 2, 3}, -5});
  auto& listed = world.front.projectile_list.records;
  listed.resize(3);
  listed[1].sequence_number = 40;
  listed[1].stamp_tick = 2;
  emit_engine_notices(world, 7);
  EXPECT_TRUE(world.engine.group_launches.empty());
  ASSERT_EQ(world.front.world_events.size(), 1u);
  EXPECT_EQ(world.front.world_events[0],
            (WorldEvent{7, ProjectileGroupLaunched{common::TagId("grp1"), 3, 4, EventPoint{1, 2, 3}, -5}}));
  EXPECT_EQ(listed[0].sequence_number, 1u);
  EXPECT_EQ(listed[0].stamp_tick, 7u);
  EXPECT_EQ(listed[1].sequence_number, 40u) << "numbered already";
  EXPECT_EQ(listed[1].stamp_tick, 2u);
  EXPECT_EQ(listed[2].sequence_number, 2u);
  listed.emplace_back();
  emit_engine_notices(world, 8);
  EXPECT_EQ(listed[3].sequence_number, 3u);
  EXPECT_EQ(world.event_sequence, 3u);
}

TEST(EngineLists, TakenIntoTheEngineAndBackForgettingRemovedRecords) {
  SimWorld world = new_sim_world(1);
  world.front.projectile_list.records.resize(2);
  record_list_add(world.front.projectile_list.ids, 4);
  world.engine.solid_objects.resize(3);
  for (std::uint32_t id : {10u, 11u, 12u, 13u}) world.record_states.insert_or_assign(id, RecordState{});
  take_engine_lists(world);
  EXPECT_TRUE(world.front.projectile_list.records.empty());
  EXPECT_EQ(world.engine.projectile_list.records.size(), 2u);
  EXPECT_TRUE(world.engine.projectile_list.ids.contains(4));
  EXPECT_TRUE(world.engine.solid_objects.empty());

  world.engine.removed_record_ids = {11, 13, 99};
  return_engine_lists(world);
  EXPECT_EQ(world.front.projectile_list.records.size(), 2u);
  EXPECT_TRUE(world.engine.projectile_list.records.empty());
  EXPECT_TRUE(world.engine.removed_record_ids.empty());
  std::vector<std::uint32_t> kept;
  for (const auto& entry : world.record_states) kept.push_back(entry.first);
  EXPECT_EQ(kept, (std::vector<std::uint32_t>{10, 12}));
}

TEST(EngineStep, IsTheEngineTickOfTheHandedOverModels) {
  const testing::SyntheticMapData data = idle_units_map(40);
  SimWorld world = fixture_sim_world(data);
  EngineWorld bare = fixtures::fixture_engine_world(data).value();
  for (Monster& m : bare.monsters) m.body.vitality = m.body.maximum_vitality = fixtures::kFixtureVitality;
  std::uint32_t state = 1234;
  DrawCounts counts;
  std::uint64_t total = 0;
  for (std::uint32_t tick = 0; tick < 70; ++tick) {
    ASSERT_TRUE(engine_tick(bare, EngineRng(state, counts, total), nullptr, tick, nullptr));
    run_engine_step(world, tick);
  }
  EXPECT_FALSE(world.engine_error);
  EXPECT_EQ(world.rng_state, state);
  EXPECT_EQ(world.draw_total, total);
  EXPECT_EQ(world.draw_counts, counts);
  ASSERT_EQ(world.engine.monsters.size(), bare.monsters.size());
  for (std::size_t i = 0; i < bare.monsters.size(); ++i) {
    EXPECT_EQ(world.engine.monsters[i], bare.monsters[i]) << i;
    ASSERT_TRUE(bare.monster_motion_records[i]);
    EXPECT_EQ(model_of(world, bare.monsters[i].id), *bare.monster_motion_records[i]) << i;
  }
  EXPECT_TRUE(world.engine.monster_motion_records.empty()) << "the states live in the extras between steps";
}

TEST(EngineStep, WritesTheStatesBackAsTheClientShowsThem) {
  SimWorld world = fixture_sim_world(idle_units_map(3));
  EngineWorld& engine = world.engine;
  engine.monsters[0].body.height = 6;
  engine.monsters[1].body.model_state = 1;
  extras_of(world, 2).copies_model_state = 1;
  attack_ai_state_mut(engine, 1).unit_code = 0x68617774;  // 'hawt'
  engine.carried_unit_tags[0] = common::TagId("over");
  extras_of(world, 3).engagement_state = kEngagementMoving;
  world.tick_state = TickState{{1}, {2}};
  run_engine_step(world, 5);

  const MonsterExtras& first = extras_of(world, 1);
  EXPECT_EQ(first.render_position, (RenderPoint{-128 * 512, 6 * 128, 128 * 512}));
  EXPECT_EQ(first.facing_512, facing_512_of(engine.monsters[0].facing));
  EXPECT_EQ(first.class_code, common::TagId("over"));
  EXPECT_EQ(extras_of(world, 2).class_code, common::TagId("hawt"));
  EXPECT_EQ(extras_of(world, 2).model_state_word, 1);
  EXPECT_EQ(extras_of(world, 2).facing_512, facing_512_of(0x1000));
  EXPECT_EQ(extras_of(world, 3).engagement_state, kEngagementIdle) << "an idle model stops moving";
  ASSERT_TRUE(world.tick_state);
  EXPECT_EQ(world.tick_state->first, (std::vector<std::uint16_t>{1}));
  EXPECT_EQ(world.tick_state->second, (std::vector<std::uint16_t>{2}));
}

TEST(EngineStep, AnUnboundUnitIsGroundedOnTheViewGrid) {
  SimWorld world = fixture_sim_world(idle_units_map(2));
  world.view_grid = build_height_grid(MeshCellGrid{64, 64, {}});
  for (HeightGridEntry& e : world.view_grid->entries) {
    e.lower = 128 * 3;
    e.upper = 128 * 8;
    e.flags = kMediaVertexFlags;
  }
  model_of(world, 1).binding = kUnbound;
  model_of(world, 2).binding = kUnbound;
  extras_of(world, 2).flag_word = 0x04;
  run_engine_step(world, 1);
  const RenderPoint at = world_point_to_view(world, 512, 512);
  EXPECT_EQ(extras_of(world, 1).render_position, (RenderPoint{at.x, 128 * 3, at.z}));
  EXPECT_EQ(extras_of(world, 2).render_position.height, 128 * 8) << "flag 0x04: the surface";
}

TEST(EngineStep, EngagementFollowsTheModelAndTheWalk) {
  struct Case {
    std::uint8_t before;
    std::uint8_t mode_copy;
    bool walks;
    std::uint8_t after;
  };
  const Case cases[] = {{0, 1, false, 0}, {1, 1, false, 0}, {0, 2, false, 1}, {1, 4, false, 1},
                        {0, 1, true, 1},  {2, 2, false, 2}, {2, 1, false, 2}, {3, 2, false, 3}};
  for (const Case& c : cases) {
    SimWorld world = fixture_sim_world(idle_units_map(1));
    extras_of(world, 1).engagement_state = c.before;
    model_of(world, 1).mode_copy = c.mode_copy;
    // A removed monster is not stepped: its model and walk reach the write-back as set here.
    Monster& m = world.engine.monsters[0];
    m.flags |= bit(30);
    if (c.walks) m.flags |= bit(5);
    run_engine_step(world, 3);
    EXPECT_EQ(extras_of(world, 1).engagement_state, c.after) << int(c.before) << " " << int(c.mode_copy);
  }
}

TEST(EngineStep, MonstersMadeDuringTheStepGetTheirExtras) {
  SimWorld world = fixture_sim_world(idle_units_map(3));
  world.monster_extras.erase(2);
  world.engine.pending_monsters = {1};
  run_engine_step(world, 2);
  ASSERT_TRUE(world.monster_extras.contains(2));
  EXPECT_TRUE(extras_of(world, 2).movement_model);
  EXPECT_TRUE(world.engine.pending_monsters.empty());
}

TEST(EngineStep, TheTicksErrorIsHeldAndTheWorldPutBack) {
  SimWorld world = fixture_sim_world(idle_units_map(3));
  world.engine.monsters[1].owned_text = "broken";
  world.front.projectile_list.records.resize(1);
  run_engine_step(world, 4);
  ASSERT_TRUE(world.engine_error);
  EXPECT_EQ(world.engine_error->reason, "monster 2 (1): broken");
  EXPECT_EQ(world.front.projectile_list.records.size(), 1u);
  EXPECT_EQ(world.engine.monsters.size(), 3u);
  EXPECT_EQ(world.front.projectile_list.records[0].sequence_number, 1u);
  EXPECT_NE(world.rng_state, 0u);
}

TEST(Rekey, IdChangesMoveTheExtrasUnlessTheNewIdHasSome) {
  SimWorld world = fixture_sim_world(idle_units_map(3));
  EngineWorld& engine = world.engine;
  const std::vector<std::uint16_t> before{1, 2, 3};
  engine.monsters[0].id = 0x8000;
  engine.monsters[1].id = 3;  // renumbered onto an id that has extras already
  engine.monsters[2].id = 0;  // vanished
  engine.id_reassignments = {{1, 0x8000}, {2, 3}, {0, 5}};
  const MonsterExtras old_three = extras_of(world, 3);
  rekey_monster_extras(world);
  ASSERT_TRUE(world.monster_extras.contains(0x8000));
  EXPECT_EQ(extras_of(world, 0x8000).monster_id, 0x8000u);
  EXPECT_FALSE(world.monster_extras.contains(1));
  EXPECT_TRUE(world.monster_extras.contains(2)) << "stays where it is";
  EXPECT_EQ(extras_of(world, 3), old_three);
  prune_monster_extras(world, before);
  EXPECT_FALSE(world.monster_extras.contains(2)) << "pruned: no monster carries it";
  EXPECT_TRUE(world.monster_extras.contains(3));
  EXPECT_TRUE(world.monster_extras.contains(0x8000));
}

TEST(MapActionStep, HandsTheListedUnitsSortedAsSigned) {
  SimWorld world = fixture_sim_world(idle_units_map(3));
  for (std::uint32_t id : {0x7FFFu, 5u, 0x8001u, 0xFFFFu}) {
    MonsterExtras e = new_monster_extras_record(id, common::TagId("unt0"), 0, {});
    e.listing = 1;
    world.monster_extras.insert_or_assign(id, e);
  }
  extras_of(world, 2).listing = 2;
  model_of(world, 1).x = 3333;
  world.front.projectile_list.records.resize(1);
  run_map_action_step(world, 32);
  EXPECT_EQ(world.engine.extra_state_units, (std::vector<std::uint16_t>{0x8001, 0xFFFF, 5, 0x7FFF}));
  EXPECT_EQ(world.engine.monsters[0].x, 3333) << "the models were restored first";
  EXPECT_EQ(world.front.projectile_list.records.size(), 1u);
  EXPECT_EQ(world.front.projectile_list.records[0].sequence_number, 1u);
  EXPECT_TRUE(world.engine.monster_motion_records.empty());
  EXPECT_FALSE(world.engine_error);
}

TEST(FlagStep, TheUpdatesErrorIsHeldAfterTheHandOver) {
  SimWorld world = fixture_sim_world(idle_units_map(2));
  std::vector<std::uint32_t> seen;
  const std::uint32_t state_before = world.rng_state;
  run_flag_step(world, 15, [&](EngineWorld& engine, std::uint32_t tick, std::uint32_t next, EngineRng rng) {
    seen = {tick, next, static_cast<std::uint32_t>(engine.monsters.size())};
    engine_random(rng, 7);
    engine.pending_warning = EngineError{"flags", 42};
  });
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{15, 16, 2}));
  EXPECT_EQ(world.rng_state, rng_step(state_before));
  EXPECT_EQ(world.draw_counts.count(7), 1u);
  ASSERT_TRUE(world.engine_error);
  EXPECT_EQ(*world.engine_error, (EngineError{"flags", 42}));
  EXPECT_FALSE(world.engine.pending_warning);
}

TEST(GroupOrder, SetsMovingTheUnitsThatWalkOrAreBusy) {
  SimWorld world = fixture_sim_world(idle_units_map(4));
  world.engine.monsters[0].flags |= bit(5);
  model_of(world, 3).mode_copy = 4;
  extras_of(world, 4).movement_model.reset();
  const std::uint32_t ids[] = {1, 2, 3, 4, 99};
  const PathPoint waypoints[] = {{100, 100}};
  order_group_with_extras(world, ids, waypoints, MovementHeader{}, 0, std::nullopt);
  EXPECT_EQ(extras_of(world, 1).engagement_state, kEngagementMoving);
  EXPECT_EQ(extras_of(world, 2).engagement_state, kEngagementIdle);
  EXPECT_EQ(extras_of(world, 3).engagement_state, kEngagementMoving);
  EXPECT_EQ(extras_of(world, 4).engagement_state, kEngagementIdle) << "no movement model";
  EXPECT_TRUE(world.engine.monster_motion_records.empty());
  EXPECT_TRUE(model_of(world, 1).path.empty());
}

}  // namespace
}  // namespace tamarack::sim
