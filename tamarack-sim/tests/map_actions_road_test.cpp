#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "sim_world_fixture.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/map_start_calls.hpp"
#include "tamarack/sim/standings.hpp"
#include "tamarack/sim/tick_driver.hpp"
#include "tamarack/sim/world_construction.hpp"
#include "tamarack/tag/map_action.hpp"
#include "tamarack/testing/map_action_table_builder.hpp"

namespace tamarack::sim {
namespace {

namespace tt = tamarack::testing;

// Three idle units (ids 1 to 3) and a script: a wander over them every 64 ticks, and a
// game-type test that succeeds once and so runs the mission advance.
tt::SyntheticMapData scripted_map() {
  tt::SyntheticMap map(2, 2);
  const std::int16_t dwarf = map.unit_type(fixtures::numbered_unit_type('1'), 1);
  for (std::uint16_t k = 0; k < 3; ++k) {
    map.marker(tt::SyntheticMarker{3, dwarf, static_cast<std::uint16_t>(k + 1), 2048 + 1200 * k, 4096, 0, 0});
  }
  tt::MapActionTableBuilder table;
  table.action({.id = 1, .expiry = kExpiryNever, .type = "wand", .flags = kMapActionInitiallyActive, .delay = 64,
                .params = {{"subj", kParamMonster, {1, 2, 3}, {}},
                           {"cent", kParamPoint2d, {6000, 6000}, {}},
                           {"radi", kParamDistance, {3000}, {}}}});
  table.action({.id = 2, .expiry = kExpiryOnSuccess, .type = "ngty", .flags = kMapActionInitiallyActive,
                .params = {{"type", kParamInt, {7, 0}, {}}, {"acos", kParamAction, {3}, {}}}});
  table.action({.id = 3, .expiry = kExpiryOnSuccess, .type = "miss", .params = {{"adva", kParamFlag, {1}, {}}}});
  map.map_actions(table);
  return map.build();
}

SimWorld scripted_world(const tt::SyntheticMapData& map) {
  SimWorld world = fixtures::fixture_sim_world(map);
  fixtures::keep_game_undecided(world.engine);
  world.play_mode = kPlayModeLocal;
  world.engine.pending_commands = build_map_actions(tag::map_actions_decode(map.mesh).value());
  return world;
}

std::vector<TickResult> run(SimWorld& world, int ticks) {
  std::vector<TickResult> results;
  for (int i = 0; i < ticks; ++i) results.push_back(advance_world_tick(world));
  return results;
}

TEST(MapActionRoad, AScriptedMapTicksHeadlessAndAgreesWithItsCopy) {
  const tt::SyntheticMapData map = scripted_map();
  SimWorld first = scripted_world(map);
  SimWorld second = scripted_world(map);
  const std::vector<TickResult> a = run(first, 600);
  const std::vector<TickResult> b = run(second, 480);
  SimWorld copy = second;
  const std::vector<TickResult> c = run(second, 120);
  const std::vector<TickResult> d = run(copy, 120);
  EXPECT_EQ(std::vector<TickResult>(a.begin(), a.begin() + 480), b);
  EXPECT_EQ(std::vector<TickResult>(a.begin() + 480, a.end()), c);
  EXPECT_EQ(c, d);
  ASSERT_FALSE(first.engine_error) << *first.engine_error;

  const MapActions& actions = *first.engine.pending_commands;
  EXPECT_EQ(actions.mission_count, 1);
  EXPECT_EQ(actions.executions_by_type.at("ngty"), 1u);
  EXPECT_EQ(actions.executions_by_type.at("miss"), 1u);
  EXPECT_GE(actions.executions_by_type.at("wand"), 8u);
  EXPECT_EQ(actions.actions[1].flags & (kMapActionActive | kMapActionSucceeded), kMapActionSucceeded);
  EXPECT_NE(actions.actions[0].flags & kMapActionActive, 0u);
  // The wander moved its units away from where they stood.
  const MovementModel& moved = fixtures::model_of(first, 1);
  EXPECT_NE(std::pair(moved.x, moved.y), std::pair(2048, 4096));
}

// The thread's map-action trace, on for a scope.
struct RoadTraceScope {
  RoadTraceScope() { map_action_trace_enable(); }
  ~RoadTraceScope() { map_action_trace_disable(); }
  RoadTraceScope(const RoadTraceScope&) = delete;
  RoadTraceScope& operator=(const RoadTraceScope&) = delete;
};

// (index, tick) of each execution the trace holds.
std::vector<std::pair<std::size_t, std::int32_t>> traced_executions() {
  std::vector<std::pair<std::size_t, std::int32_t>> out;
  for (const MapActionTraceRecord& r : map_action_trace_take()) out.emplace_back(r.index, r.tick);
  return out;
}

TEST(MapActionRoad, TheLoadRunsTheStepAtTickZeroAndTheWorldsFirstTickIsTickZeroToo) {
  // A mission advance that runs on every update and one delayed by 40 ticks.
  tt::SyntheticMap map(2, 2);
  const std::int16_t dwarf = map.unit_type(fixtures::numbered_unit_type('1'), 1);
  map.marker(tt::SyntheticMarker{3, dwarf, 1, 2048, 4096, 0, 0});
  tt::MapActionTableBuilder table;
  table.action({.id = 1, .expiry = kExpiryNever, .type = "miss",
                .flags = kMapActionInitiallyActive | kMapActionOnlyInitialDelay,
                .params = {{"adva", kParamFlag, {1}, {}}}});
  table.action({.id = 2, .expiry = kExpiryOnExecution, .type = "miss", .flags = kMapActionInitiallyActive, .delay = 40});
  map.map_actions(table);
  const tt::SyntheticMapData data = map.build();
  const MemoryTagSource source = fixtures::fixture_source(data);

  const RoadTraceScope trace;
  // One side has the map's only unit: without defeats the standings keep the game going.
  SimWorld world = new_game_world(99, kOptionNoDefeats);
  const auto loaded = start_map_objects(world, data.mesh, source, make_version_word(1852, 1, 0), GameSetup{}, kStartGame);
  ASSERT_TRUE(loaded) << loaded.error();
  start_map_units(world, tag::mesh_decode(data.mesh).value(), source, kStartGame, std::nullopt);
  ASSERT_FALSE(world.engine_error) << *world.engine_error;
  EXPECT_EQ(traced_executions(), (std::vector<std::pair<std::size_t, std::int32_t>>{{0, 0}}));
  EXPECT_EQ(world.engine.pending_commands->mission_count, 1);

  // The world update runs the step on every multiple of 32, tick 0 included, and a loaded
  // world's next tick is 0: the action the load ran and rescheduled at tick 0 runs once more.
  EXPECT_EQ(world.tick, 0u);
  for (int i = 0; i <= 64; ++i) advance_world_tick(world);
  EXPECT_EQ(traced_executions(),
            (std::vector<std::pair<std::size_t, std::int32_t>>{{0, 0}, {0, 32}, {0, 64}, {1, 64}}));
  ASSERT_FALSE(world.engine_error) << *world.engine_error;
  EXPECT_EQ(world.engine.pending_commands->mission_count, 4);
}

}  // namespace
}  // namespace tamarack::sim
