// A move order played out end to end: units ordered through the client's command calls walk
// round a wall of blocked cells to their places, path search and steering planning each leg,
// and two runs agree tick by tick.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sim_world_fixture.hpp"
#include "tamarack/sim/client_calls.hpp"
#include "tamarack/sim/passability.hpp"
#include "tamarack/sim/tick_driver.hpp"

namespace tamarack::sim {
namespace {

using fixtures::model_of;

constexpr std::uint8_t kWallType = 5;
constexpr std::uint16_t kWallMask = 1u << kWallType;
constexpr std::int32_t kGoalX = 18 * 1024;
constexpr std::int32_t kGoalY = 12 * 1024;
constexpr std::uint32_t kUnits = 4;

// A 64 × 64-cell map with a wall two cells thick across columns 24 and 25 from row 8 to row 40;
// four units of team 1, who cannot enter the wall's terrain, stand west of it.
testing::SyntheticMapData walled_map() {
  testing::SyntheticMap map(2, 2);
  map.terrain_block(24, 8, 25, 40, kWallType);
  testing::SyntheticUnitType walker;
  walker.mons_fields.speed(36).i16(126, 1024).blocked_types(kWallMask).i16(42, 96);  // turn rate 1024
  const std::int16_t w = map.unit_type(walker, 1);
  for (std::uint16_t k = 0; k < kUnits; ++k) {
    map.marker(testing::SyntheticMarker{3, w, static_cast<std::uint16_t>(k + 1), 6000 + 700 * (k % 2),
                                         10000 + 900 * k, 0, 0});
  }
  return map.build();
}

SimWorld walled_world() {
  SimWorld world = fixtures::fixture_sim_world(walled_map());
  // Steering finds each walker by its object id.
  for (Monster& m : world.engine.monsters) m.body.model_handle = 0x100 + static_cast<std::uint32_t>(m.index);
  world.play_mode = kPlayModeLocal;
  world.input_delay = 1;
  world.engine.game_state = 1;
  world.engine.local_player = 0;
  world.engine.gameplay_version = 1852;
  PlayersRecord& players = world.engine.players_record;
  players.slots = {PlayerSlot{0, 0x01, 0, 1, 1}};
  players.colours.resize(1);
  players.teams = {TeamEntry{0, -1, 0, 0}, TeamEntry{0, 0, 1, 0}};
  return world;
}

void order_across_the_wall(SimWorld& world) {
  std::vector<std::uint32_t> units;
  for (std::uint32_t id = 1; id <= kUnits; ++id) units.push_back(id);
  const auto moved = plan_monster_group_move(world, units, MoveClick{false, kGoalX, kGoalY}, 1, 0, false);
  ASSERT_TRUE(moved && *moved);
}

bool on_blocked_triangle(const SimWorld& world, std::int32_t x, std::int32_t y) {
  return ((kWallMask >> terrain_type_at(*world.engine.terrain, x, y)) & 1u) != 0;
}

struct WalkRecord {
  std::vector<TickResult> ticks;
  std::vector<std::int32_t> state;  // per tick every unit's position, facing and frame
  bool stood_on_wall = false;
  std::int32_t farthest_south = 0x7FFFFFFF;  // the smallest y any unit reached
};

WalkRecord walk(std::uint32_t ticks, SimWorld& world) {
  WalkRecord run;
  for (std::uint32_t t = 0; t < ticks; ++t) {
    if (t == 0) order_across_the_wall(world);
    run.ticks.push_back(advance_world_tick(world));
    if (world.engine_error) break;
    for (const Monster& m : world.engine.monsters) {
      const MovementModel& model = model_of(world, m.id);
      run.state.insert(run.state.end(), {model.x, model.y, std::int32_t{model.facing}, std::int32_t{m.body.frame},
                                          std::int32_t{m.body.tick_phase}});
      run.stood_on_wall = run.stood_on_wall || on_blocked_triangle(world, model.x, model.y);
      run.farthest_south = std::min(run.farthest_south, model.y);
    }
  }
  return run;
}

TEST(WalkRoundWall, UnitsWalkRoundTheWallAndArrive) {
  SimWorld world = walled_world();
  const WalkRecord run = walk(2400, world);
  ASSERT_FALSE(world.engine_error) << *world.engine_error;
  EXPECT_FALSE(run.stood_on_wall);
  // The wall starts at row 8: the shorter way round passes south of it.
  EXPECT_LT(run.farthest_south, 8 * 512);
  for (std::uint32_t id = 1; id <= kUnits; ++id) {
    SCOPED_TRACE(id);
    const MovementModel& model = model_of(world, id);
    EXPECT_GT(model.x, 26 * 512);  // east of the wall
    EXPECT_LT(std::abs(model.x - kGoalX) + std::abs(model.y - kGoalY), 2048);
    EXPECT_TRUE(model.path.empty());
  }
}

TEST(WalkRoundWall, TwoRunsGiveTheSameHashesTickByTick) {
  SimWorld first = walled_world();
  SimWorld second = walled_world();
  const WalkRecord a = walk(400, first);
  const WalkRecord b = walk(400, second);
  EXPECT_EQ(a.ticks, b.ticks);
  EXPECT_EQ(a.state, b.state);
}

// The engine tick steps a walker's frame once a tick: its frame counter moves by one each tick.
TEST(WalkRoundWall, WalkersStepTheirFrameOnceATick) {
  SimWorld world = walled_world();
  order_across_the_wall(world);
  for (int t = 0; t < 20; ++t) advance_world_tick(world);
  ASSERT_FALSE(world.engine_error) << *world.engine_error;
  const Monster& m = world.engine.monsters[0];
  ASSERT_EQ(m.motion_mode, 4);
  const std::span<const SequenceEntry> table = sequence_table_entry(world.engine, m.body.collection_id);
  ASSERT_FALSE(table.empty());
  const std::int32_t per_frame = table[m.body.sequence_index < table.size() ? m.body.sequence_index : 0].ticks_per_frame;
  ASSERT_GT(per_frame, 1);
  // Over one frame's ticks the walker passes exactly one frame.
  const std::int32_t frames = table[m.body.sequence_index < table.size() ? m.body.sequence_index : 0].frames;
  const std::int32_t before = m.body.frame;
  for (std::int32_t t = 0; t < per_frame; ++t) advance_world_tick(world);
  ASSERT_FALSE(world.engine_error) << *world.engine_error;
  ASSERT_EQ(world.engine.monsters[0].motion_mode, 4);
  EXPECT_EQ(world.engine.monsters[0].body.frame, (before + 1) % frames);
}

}  // namespace
}  // namespace tamarack::sim
