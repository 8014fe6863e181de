// Whole-world routines run from inside engine code: the world put together around the routine
// and taken apart again as found (world, generator, detached engine part and state record), the
// routine's effects kept; and the smaller host's read-outs.

#include <gtest/gtest.h>

#include <utility>

#include "map_action_fixture.hpp"
#include "sim_world_fixture.hpp"
#include "tamarack/sim/detached_world_run.hpp"
#include "thrown_object_fixture.hpp"

namespace tamarack::sim {
namespace {

using fixtures::extras_of;

// A fixture world split as the engine step leaves it while it steps monster `n`.
class Detached : public ::testing::Test {
 protected:
  static constexpr std::uint64_t n = 1;

  Detached() {
    world = fixtures::fixture_sim_world(fixtures::idle_units_map(3));
    collect_monster_extras(world.engine.monsters, world.monster_extras, world.engine.monster_motion_records);
    engine = std::exchange(world.engine, empty_engine_world());
    std::swap(world.front.projectile_list, engine.projectile_list);
    state = std::exchange(world.rng_state, 0);
    counts = std::exchange(world.draw_counts, DrawCounts{});
    total = std::exchange(world.draw_total, 0);
    record = std::move(engine.monster_motion_records[n]);
    engine.monster_motion_records[n].reset();
    pending = fixtures::actions_with_ids({4});
  }

  DetachedRun run(std::uint32_t context = 77) {
    return DetachedRun{engine, EngineRng(state, counts, total), pending, context, n, record};
  }

  SimWorld world;
  EngineWorld engine;
  std::uint32_t state = 0;
  DrawCounts counts;
  std::uint64_t total = 0;
  std::optional<MapActions> pending;
  std::optional<MovementModel> record;
};

TEST_F(Detached, SteppingAnUnknownProjectileChangesNothing) {
  engine.projectile_list.records.resize(1);
  engine.projectile_list.records[0].id = 3;
  const MonsterExtrasMap extras = world.monster_extras;
  const std::vector<Monster> monsters = engine.monsters;
  const auto states = engine.monster_motion_records;
  const std::vector<ProjectileRecord> listed = engine.projectile_list.records;
  const RecordList ids = engine.projectile_list.ids;
  const std::optional<MovementModel> record_before = record;
  const std::uint32_t state_before = state;

  DetachedRun r = run();
  DetachedWorldRun host(world);
  const auto result = host.step_projectile(r, 9);
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  EXPECT_EQ(world.monster_extras, extras);
  EXPECT_EQ(world.rng_state, 0u);
  EXPECT_TRUE(world.draw_counts.empty());
  EXPECT_TRUE(world.engine.monsters.empty()) << "the world holds its stand-in again";
  EXPECT_TRUE(world.front.projectile_list.records.empty());
  EXPECT_EQ(engine.monsters, monsters);
  EXPECT_EQ(engine.monster_motion_records, states);
  EXPECT_EQ(engine.projectile_list.records, listed);
  EXPECT_EQ(engine.projectile_list.ids, ids);
  EXPECT_TRUE(engine.solid_objects.empty());
  EXPECT_EQ(record, record_before);
  EXPECT_EQ(state, state_before);
  EXPECT_EQ(total, 0u);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->actions.size(), 1u);
  EXPECT_EQ(world.nested_run, 0);
  EXPECT_FALSE(world.detached_actions);
}

TEST_F(Detached, AFlownProjectileThatSurvivesIsPutBackAtTheEnd) {
  engine.projectile_list.records.resize(3);
  for (std::uint16_t i = 0; i < 3; ++i) {
    engine.projectile_list.records[i].id = static_cast<std::uint16_t>(5 + i);
    record_list_add(engine.projectile_list.ids, 5u + i);
  }
  engine.projectile_list.records[0].flags = kProjectileSolid;
  DetachedRun r = run();
  DetachedWorldRun host(world);
  const auto result = host.step_projectile(r, 5);
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  ASSERT_EQ(engine.projectile_list.records.size(), 3u);
  EXPECT_EQ(engine.projectile_list.records[2].id, 5);
  EXPECT_EQ(engine.projectile_list.records[0].id, 6);
  EXPECT_TRUE(engine.projectile_list.ids.contains(5));
  EXPECT_TRUE(world.front.projectile_list.records.empty());
}

TEST_F(Detached, ARoutinesDrawsAdvanceTheCallersGenerator) {
  const std::uint32_t state_before = state;
  counts.add(9);
  total = 1;
  DetachedRun r = run();
  std::uint32_t nested = 0;
  std::uint32_t context = 0;
  std::size_t actions = 0;
  const int value = run_detached_routine(world, r, [&] {
    for (int i = 0; i < 3; ++i) engine_random(world.rng(), 9);
    nested = world.nested_run;
    context = world.detached_context;
    actions = world.detached_actions ? world.detached_actions->actions.size() : 0;
    return 42;
  });
  EXPECT_EQ(value, 42);
  EXPECT_EQ(state, rng_step(rng_step(rng_step(state_before))));
  EXPECT_EQ(counts.count(9), 4u);
  EXPECT_EQ(total, 4u);
  EXPECT_EQ(world.rng_state, 0u);
  EXPECT_TRUE(world.draw_counts.empty());
  EXPECT_EQ(nested, 1u);
  EXPECT_EQ(context, 77u);
  EXPECT_EQ(actions, 1u);
  EXPECT_EQ(world.nested_run, 0);
  EXPECT_TRUE(pending);
}

TEST_F(Detached, TheStateRecordComesBackChangedOrAsItWas) {
  const MovementModel original = *record;
  DetachedRun r = run();
  run_detached_routine(world, r, [&] {
    fixtures::model_of(world, 2).x += 50;
    return 0;
  });
  ASSERT_TRUE(record);
  EXPECT_EQ(record->x, original.x + 50);
  EXPECT_FALSE(engine.monster_motion_records[n]) << "the slot is empty again";

  // A routine that frees the monster's entry leaves the record as it was.
  const MovementModel now = *record;
  DetachedRun again = run();
  run_detached_routine(world, again, [&] {
    world.monster_extras.erase(2);
    return 0;
  });
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, now);
  EXPECT_FALSE(world.monster_extras.contains(2)) << "the routine's effect stays";
}

TEST_F(Detached, ARoutineThatTakesTheMapActionRecordKeepsIt) {
  DetachedRun r = run();
  run_detached_routine(world, r, [&] {
    world.detached_actions.reset();
    return 0;
  });
  EXPECT_FALSE(pending);
}

TEST_F(Detached, CreateAndBumpAnswerAsTheirRoutines) {
  DetachedRun r = run();
  DetachedWorldRun host(world);
  const auto made = host.create_projectile(r, ProjectileRequest{});
  ASSERT_FALSE(made) << "the projectile code refuses a definition that is not loaded";
  EXPECT_EQ(made.error().site, 299u);
  const auto bumped = host.bump_ball(r, 0x4321, 64);
  ASSERT_FALSE(bumped) << "no object or item carries the ball's id";
  EXPECT_EQ(bumped.error(), (EngineError{"a bumped ball's object 17185 is neither scenery nor at rest", 73}));
  EXPECT_TRUE(record);
}

TEST_F(Detached, ABumpedBallIsFoundInTheCallersEngine) {
  // The pushed ball becomes a projectile of its definition, found in the caller's engine too.
  constexpr common::TagId kBallProj("ball");
  fixtures::define_thrown_projectile(engine, kBallProj, fixtures::pushable_proj(0, 0, false));
  SceneryObject ball;
  ball.body.model_handle = 0x0321;
  ball.body.kind = 1;
  ball.projectile_tag = kBallProj;
  engine.objects = {ball};
  DetachedRun r = run();
  DetachedWorldRun host(world);
  const auto bumped = host.bump_ball(r, 0x0321, 64);
  ASSERT_TRUE(bumped) << bumped.error().reason << " " << bumped.error().site;
  EXPECT_EQ(engine.objects[0].body.kind, 4) << "the pushed ball is loose in the engine part handed back";
  EXPECT_TRUE(world.engine.objects.empty());
  EXPECT_TRUE(record);
}

TEST(WorldReadHost, PlainReadsOfTheWorld) {
  SimWorld world = fixtures::fixture_sim_world(fixtures::idle_units_map(2));
  world.engine.monsters[1].body.model_handle = 0x1234;
  world.engine.monsters[1].body.object_flags = 0x55;
  world.engine.monsters[1].presentation.status = 3;
  world.engine.attack_ai_records[1].statistics_row = 6;
  world.engine.attack_ai_records.resize(1);
  world.engine.mesh_word = 0x0102;
  world.detached_context = 9;
  world.detached_actions = fixtures::actions_with_ids({1, 2});
  WorldReadHost host(world, 0xABCD);
  EXPECT_FALSE(host.unit_entry(0x8000));
  EXPECT_FALSE(host.unit_entry(2));
  EXPECT_EQ(host.unit_entry(1), (HostUnitEntry{2, 0x1234, 0x55, -1, 3}));
  EXPECT_EQ(host.unit_entry(0).value().side, -1) << "a row of 0xFFFF reads as -1";
  EXPECT_EQ(host.map_action_words(), (std::array<std::uint32_t, 2>{9, 2}));
  EXPECT_EQ(host.world_word(), 0x0102);
  EXPECT_EQ(host.host_value(), 0xABCDu);
  EXPECT_EQ(&host.world_records(), &world.front);
  EXPECT_EQ(host.rng().state(), world.rng_state);
  EXPECT_EQ((FlightQueryA{5}).query_value(), 5u);
  EXPECT_EQ((FlightQueryB{&world}).world_word(), 0x0102);
}

}  // namespace
}  // namespace tamarack::sim
