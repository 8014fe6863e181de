// A synthetic map whose actions run headless through the world's tick: a wander action sends two
// units about, and a game-type test that passes activates a mission advance.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim_world_fixture.hpp"
#include "tamarack/sim/map_action_dispatch.hpp"
#include "tamarack/sim/tick_driver.hpp"
#include "tamarack/tag/map_action.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint32_t kRoadInitiallyActive = 0x1;

testing::SyntheticMapData wander_and_mission_map(std::int16_t game_type) {
  testing::SyntheticMap map(2, 2);
  const std::int16_t archers = map.unit_type(fixtures::numbered_unit_type('1'), 1);
  for (std::uint16_t k = 0; k < 3; ++k) {
    map.marker(testing::SyntheticMarker{3, archers, static_cast<std::uint16_t>(k + 1), 2000 + 1200 * k, 2000, 0, 0});
  }
  testing::MapActionTableBuilder table;
  table.action({.id = 1, .expiry = kExpiryNever, .type = "wand", .flags = kRoadInitiallyActive, .delay = 96,
                .params = {{"subj", kParamMonster, {2, 1}},
                           {"cent", kParamPoint2d, {4000, 4000}},
                           {"radi", kParamDistance, {900}}}});
  table.action({.id = 2, .expiry = kExpiryOnSuccess, .type = "ngty", .flags = kRoadInitiallyActive, .delay = 200,
                .params = {{"type", kParamInt, {7, game_type}}, {"acos", kParamAction, {3}}}});
  table.action({.id = 3, .expiry = kExpiryOnExecution, .type = "miss", .params = {{"adva", kParamFlag, {1}}}});
  map.map_actions(table);
  return map.build();
}

// The world as map load leaves it: the fixture's units with the mesh's action table.
SimWorld road_world(const testing::SyntheticMapData& data) {
  SimWorld world = fixtures::fixture_sim_world(data);
  world.play_mode = 2;
  const auto decoded = tag::map_actions_decode(data.mesh);
  if (decoded) world.engine.pending_commands = build_map_actions(*decoded);
  return world;
}

std::vector<TickResult> run_road(SimWorld& world, int ticks) {
  std::vector<TickResult> results;
  for (int i = 0; i < ticks; ++i) results.push_back(advance_world_tick(world));
  return results;
}

TEST(MapActionRoad, WanderAndAMissionChainTickAlikeAfterACopy) {
  const testing::SyntheticMapData data = wander_and_mission_map(0);
  SimWorld first = road_world(data);
  SimWorld second = road_world(data);
  ASSERT_TRUE(first.engine.pending_commands);
  ASSERT_EQ(first.engine.pending_commands->actions.size(), 3u);
  const Monster start_unit1 = first.engine.monsters[0];

  const std::vector<TickResult> whole = run_road(first, 960);
  const std::vector<TickResult> before = run_road(second, 480);
  SimWorld copy = second;
  const std::vector<TickResult> after = run_road(second, 480);
  const std::vector<TickResult> after_copy = run_road(copy, 480);
  EXPECT_EQ(std::vector<TickResult>(whole.begin(), whole.begin() + 480), before);
  EXPECT_EQ(std::vector<TickResult>(whole.begin() + 480, whole.end()), after);
  EXPECT_EQ(after, after_copy);
  EXPECT_FALSE(first.engine_error.has_value());

  for (SimWorld* world : {&first, &second, &copy}) {
    const MapActions& actions = *world->engine.pending_commands;
    EXPECT_EQ(actions.mission_count, 1) << "the test passed once and expired on its success";
    EXPECT_EQ(actions.actions[1].flags & (kMapActionActive | kMapActionSucceeded), kMapActionSucceeded);
    EXPECT_NE(actions.actions[0].flags & kMapActionActive, 0u) << "wander never expires";
    EXPECT_EQ(actions.executions_by_type.at("miss"), 1u);
    EXPECT_EQ(actions.actions, first.engine.pending_commands->actions);
  }
  // Every wander run draws once at each site per unit; unit 3 is no subject and stays put.
  const std::uint64_t wanders = first.engine.pending_commands->executions_by_type.at("wand");
  EXPECT_GE(wanders, 9u);
  EXPECT_EQ(first.draw_counts.count(kWanderAngleSite), 2 * wanders);
  EXPECT_EQ(first.draw_counts.count(kWanderDistanceSite), 2 * wanders);
  EXPECT_NE(std::pair(first.engine.monsters[0].x, first.engine.monsters[0].y), std::pair(start_unit1.x, start_unit1.y));
}

TEST(MapActionRoad, AGameTypeTestThatFailsLeavesTheMissionAlone) {
  const testing::SyntheticMapData data = wander_and_mission_map(5);
  SimWorld world = road_world(data);
  run_road(world, 480);
  EXPECT_FALSE(world.engine_error.has_value());
  const MapActions& actions = *world.engine.pending_commands;
  EXPECT_EQ(actions.mission_count, 0);
  EXPECT_FALSE(actions.executions_by_type.contains("miss"));
  EXPECT_GE(actions.executions_by_type.at("ngty"), 2u) << "tested again after each failure";
}

}  // namespace
}  // namespace tamarack::sim
