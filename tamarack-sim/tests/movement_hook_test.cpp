// The movement hook: the grid path search toward a walker's goal (again when it says retry), then
// steering toward the point found, with the detour fields carried in the model.

#include <gtest/gtest.h>

#include <cstdint>

#include "engine_world_fixture.hpp"
#include "tamarack/sim/engine_tick.hpp"
#include "tamarack/sim/path_planning.hpp"
#include "tamarack/sim/spatial_grid.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint8_t kRockType = 5;

// A 32 × 32-cell map: a ring of rock round cell (20, 20), a rock wall across column 10 from row
// 0 to row 12; walker 1 at (2000, 2000) in cell (3, 3), walled in when asked, walker 2 (when
// asked for) at `second`.
EngineWorld hook_world(std::optional<PathPoint> second = std::nullopt, bool walled_in = false) {
  testing::SyntheticMap map(1, 1);
  map.terrain_block(19, 19, 21, 21, kRockType).terrain(20, 20, 0, 0);
  map.terrain_block(10, 0, 10, 12, kRockType);
  if (walled_in) map.terrain_block(2, 2, 4, 4, kRockType).terrain(3, 3, 0, 0);
  testing::SyntheticUnitType walker;
  walker.mons_fields.speed(30).blocked_types(1u << kRockType).i16(42, 96);
  const std::int16_t w = map.unit_type(walker, 1);
  map.marker(testing::SyntheticMarker{3, w, 1, 2000, 2000, 0, 0});
  if (second) map.marker(testing::SyntheticMarker{3, w, 2, second->x, second->y, 0, 0});
  EngineWorld world = fixtures::fixture_engine_world(map.build(), 1852).value();
  for (Monster& m : world.monsters) m.body.model_handle = 0x100 + static_cast<std::uint32_t>(m.index);
  return world;
}

MovementModel& model_at(EngineWorld& world, std::size_t i) { return *world.monster_motion_records.at(i); }

EngineResult<SteeringState> hook_toward(EngineWorld& world, PathPoint goal) {
  const auto request = build_path_request(world, 0, &model_at(world, 0));
  if (!request) return std::unexpected(request.error());
  return movement_hook(world, *request, model_at(world, 0), goal);
}

TEST(MovementHook, UnreachableGoalGivesTheNearestCellAsPartial) {
  EngineWorld world = hook_world();
  rebuild_spatial_grid(world);
  const PathPoint goal{20 * 512 + 256, 20 * 512 + 256};
  const auto state = hook_toward(world, goal);
  ASSERT_TRUE(state) << state.error().reason;
  const MovementModel& model = model_at(world, 0);
  EXPECT_NE(model.path_point, goal);
  EXPECT_TRUE(model.path_partial);
}

TEST(MovementHook, NowhereNearerAskedAgainSettlesOnTheWalker) {
  EngineWorld world = hook_world(std::nullopt, true);
  rebuild_spatial_grid(world);
  const auto state = hook_toward(world, PathPoint{9000, 9000});
  ASSERT_TRUE(state) << state.error().reason;
  const MovementModel& model = model_at(world, 0);
  EXPECT_EQ(model.path_point, (PathPoint{2000, 2000}));
  EXPECT_FALSE(model.path_partial);
  EXPECT_EQ(model.steering_point, (PathPoint{2000, 2000}));
}

TEST(MovementHook, PathPointRoundTheWallAndDetourFieldsKeptWithoutObstacles) {
  EngineWorld world = hook_world();
  rebuild_spatial_grid(world);
  MovementModel& model = model_at(world, 0);
  model.detour_obstacle = 7;
  model.detouring = true;
  model.side_zero = true;
  const PathPoint goal{14 * 512 + 256, 2 * 512 + 256};  // behind the wall
  const auto state = hook_toward(world, goal);
  ASSERT_TRUE(state) << state.error().reason;
  // The search's point lies beyond the wall's end; nothing stands in the way, so steering keeps
  // it and leaves the detour fields as they were.
  EXPECT_NE(model.path_point, goal);
  EXPECT_GT(model.path_point.y, 12 * 512);
  EXPECT_FALSE(model.path_partial);
  EXPECT_EQ(model.steering_point, model.path_point);
  EXPECT_TRUE(state->valid);
  EXPECT_EQ(state->obstacles.count, 0u);
  EXPECT_EQ(model.detour_obstacle, 7);
  EXPECT_TRUE(model.detouring);
  EXPECT_TRUE(model.side_zero);
}

TEST(MovementHook, WalkerInTheWayIsSteeredRound) {
  EngineWorld world = hook_world(PathPoint{3500, 2000});
  world.monsters[1].flags |= 0x400;  // solid
  rebuild_spatial_grid(world);
  MovementModel& model = model_at(world, 0);
  model.heading = 0;  // east, toward the other walker
  const PathPoint goal{5000, 2000};
  const auto state = hook_toward(world, goal);
  ASSERT_TRUE(state) << state.error().reason;
  EXPECT_EQ(model.path_point, goal);  // in sight
  ASSERT_EQ(state->obstacles.count, 1u);
  EXPECT_EQ(state->obstacles.entries[0].object_id, 0x101);
  EXPECT_NE(model.steering_point, goal);
  EXPECT_EQ(model.detour_obstacle, 0x101);
  EXPECT_TRUE(model.detouring);
}

TEST(MovementHook, MoreThanFourHundredMonstersIsTheRequestsError) {
  EngineWorld world = hook_world();
  world.monsters.resize(401, world.monsters[0]);
  const auto request = build_path_request(world, 0, &model_at(world, 0));
  ASSERT_FALSE(request);
  EXPECT_EQ(request.error(), (EngineError{"more monsters than path records (new_datum can fail)", 338}));
}

}  // namespace
}  // namespace tamarack::sim
