#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <variant>
#include <vector>

#include "sim_world_fixture.hpp"
#include "tamarack/sim/client_calls.hpp"
#include "tamarack/sim/tick_driver.hpp"

namespace tamarack::sim {
namespace {

using fixtures::extras_of;
using fixtures::model_of;

// Six resting units (ids 1 to 6; 1 and 4 of team 2, the others of team 1) played locally by
// player 0, the leader of team 1.
SimWorld order_road_world() {
  SimWorld world = fixtures::fixture_sim_world(fixtures::idle_units_map(6));
  world.play_mode = kPlayModeLocal;
  world.input_delay = 1;
  world.engine.game_state = 1;
  world.engine.local_player = 0;
  PlayersRecord& players = world.engine.players_record;
  players.slots = {PlayerSlot{0, 0x01, 0, 1, 1}, PlayerSlot{1, 0x01, 0, 2, 2}};
  players.colours.resize(2);
  players.teams = {TeamEntry{0, -1, 0, 0}, TeamEntry{0, 0, 1, 0}, TeamEntry{0, 1, 1, 0}};
  return world;
}

// The orders of the player between ticks 0 and 1: units 2 and 3 clicked along two waypoints
// with a facing (in formation, paired with their places), an attack of unit 5 on unit 4 and a
// scatter of unit 6.
void give_orders(SimWorld& world) {
  const std::vector<std::uint32_t> movers = {2, 3};
  const auto kept = plan_monster_group_move(world, movers, MoveClick{false, 9000, 6000}, 1, 0x4000, true);
  EXPECT_TRUE(kept && !*kept);
  const auto moved = plan_monster_group_move(world, movers, MoveClick{false, 12000, 6000}, 1, 0x4000, false);
  EXPECT_TRUE(moved && *moved);
  queue_target(world, std::vector<std::uint32_t>{5}, std::vector<std::uint32_t>{4}, 0);
  queue_general_order(world, std::vector<std::uint32_t>{6}, 1);
}

// Per tick the tick's result, and every unit's model position, final facing and path.
struct RunRecord {
  std::vector<TickResult> ticks;
  std::vector<std::int32_t> positions;
};

RunRecord run_road(std::uint32_t ticks) {
  SimWorld world = order_road_world();
  RunRecord run;
  for (std::uint32_t t = 0; t < ticks; ++t) {
    if (t == 0) give_orders(world);
    run.ticks.push_back(advance_world_tick(world));
    for (const Monster& m : world.engine.monsters) {
      const MovementModel& model = model_of(world, m.id);
      run.positions.push_back(model.x);
      run.positions.push_back(model.y);
      run.positions.push_back(model.final_facing);
      for (const PathPoint& p : model.path) {
        run.positions.push_back(p.x);
        run.positions.push_back(p.y);
      }
    }
  }
  return run;
}

TEST(CommandRoad, QueuedOrdersReachTheUnitsAtTheirTick) {
  SimWorld world = order_road_world();
  give_orders(world);
  ASSERT_EQ(world.local_commands.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<local::PairedMovement>(world.local_commands[0]));
  const TickResult first = advance_world_tick(world);  // converts and schedules them for tick 1
  EXPECT_EQ(first.commands_executed, 0u);
  ASSERT_EQ(world.scheduled_commands.size(), 1u);
  EXPECT_EQ(world.scheduled_commands.begin()->first, 1u);
  const TickResult second = advance_world_tick(world);
  EXPECT_EQ(second.commands_executed, 3u);
  ASSERT_FALSE(world.engine_error) << *world.engine_error;
  EXPECT_TRUE(world.scheduled_commands.empty() || world.scheduled_commands.begin()->first > 1);

  // The movers share the first group stamp, hold their own slots of one formation and walk the
  // two waypoints to their places' facings.
  const Monster& two = world.engine.monsters[1];
  const Monster& three = world.engine.monsters[2];
  ASSERT_EQ(two.id, 2);
  ASSERT_EQ(three.id, 3);
  EXPECT_EQ(two.group_stamp, 1);
  EXPECT_EQ(three.group_stamp, 1);
  EXPECT_NE(two.group_slot, three.group_slot);
  EXPECT_EQ(two.formation_kind, three.formation_kind);
  for (const std::uint32_t id : {2u, 3u}) {
    SCOPED_TRACE(id);
    const MovementModel& model = model_of(world, id);
    ASSERT_EQ(model.path.size(), 2u);
    EXPECT_EQ(model.final_facing, world.engine.monsters[id - 1].formation_facing);
    EXPECT_LT(std::abs(model.path.front().x - 9000) + std::abs(model.path.front().y - 6000), 1024);
    EXPECT_LT(std::abs(model.path.back().x - 12000) + std::abs(model.path.back().y - 6000), 1024);
    EXPECT_EQ(extras_of(world, id).engagement_state, kEngagementMoving);
  }
  EXPECT_NE(model_of(world, 2).path.back(), model_of(world, 3).path.back());

  // The attacker notes its target; the scattered unit has a place to go to.
  EXPECT_EQ(extras_of(world, 5).attack_has_target, 1);
  EXPECT_EQ(extras_of(world, 5).attack_target, 4u);
  EXPECT_FALSE(model_of(world, 6).path.empty());
  // Units nobody ordered stay where they are.
  EXPECT_TRUE(model_of(world, 1).path.empty());
}

TEST(CommandRoad, TwoRunsGiveTheSameHashesTickByTick) {
  const RunRecord a = run_road(40);
  const RunRecord b = run_road(40);
  EXPECT_EQ(a.ticks, b.ticks);
  EXPECT_EQ(a.positions, b.positions);
}

}  // namespace
}  // namespace tamarack::sim
