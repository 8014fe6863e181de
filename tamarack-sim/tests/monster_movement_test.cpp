// The walking machine: paths, heading toward a point, turning, stepping and arrival.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "hook_world.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/monster_movement.hpp"
#include "tamarack/sim/terrain_height.hpp"

namespace tamarack::sim {
namespace {

using fixtures::HookWorld;

const EngineHooks& movement_hooks() { return tick_engine_hooks(); }

TEST(SetMonsterPath, ReplacesThePathWithItsFlags) {
  HookWorld h(1);
  MonsterActionState state = h.take(0);
  h.monster(0).flags = 0x18A0 | bit(2);
  EngineHookContext context = h.context(0);
  const std::vector<PathPoint> points = {{1, 2}, {3, 4}, {5, 6}};
  set_monster_path(context, movement_hooks(), state, points, 3, 0x1234, 9);
  EXPECT_EQ(state.path, points);
  EXPECT_EQ(state.path_index, 0u);
  EXPECT_EQ(state.route_marker, -1);
  EXPECT_TRUE(state.path_loops);
  EXPECT_TRUE(state.path_ping_pong);
  EXPECT_EQ(state.final_facing, 0x1234);
  EXPECT_EQ(state.arrival_action, 9);
  EXPECT_EQ(h.monster(0).flags, 0x1020 | bit(2));

  set_monster_path(context, movement_hooks(), state, std::vector<PathPoint>{{7, 8}}, 3, 0, 11);
  EXPECT_FALSE(state.path_loops);
  EXPECT_FALSE(state.path_ping_pong);
  set_monster_path(context, movement_hooks(), state, points, 1, 0, 11);
  EXPECT_TRUE(state.path_loops);
  EXPECT_FALSE(state.path_ping_pong);
}

TEST(SetMonsterPath, OnePointAtThePositionKeepsTheOldPath) {
  HookWorld h(1);
  MonsterActionState state = h.take(0);
  state.path = {{5, 5}};
  state.path_index = 1;
  EngineHookContext context = h.context(0);
  set_monster_path(context, movement_hooks(), state, std::vector<PathPoint>{{state.x, state.y}}, 0, 0x4000, 3);
  EXPECT_EQ(state.path, (std::vector<PathPoint>{{5, 5}}));
  EXPECT_EQ(state.path_index, 1u);
  EXPECT_EQ(state.arrival_action, 3);
  EXPECT_EQ(h.monster(0).flags, 0u);
}

TEST(HeadToward, CloseEnoughStartsNothingUnlessKeptWalking) {
  HookWorld h(1);
  MonsterActionState state = h.take(0);
  EngineHookContext context = h.context(0);
  auto done = head_toward(context, movement_hooks(), state, state.x + 84, state.y);
  ASSERT_TRUE(done);
  EXPECT_FALSE(*done);
  EXPECT_EQ(state.remaining, 84);
  EXPECT_EQ(h.monster(0).motion_mode, 1);

  done = head_toward(context, movement_hooks(), state, state.x + 85, state.y);
  ASSERT_TRUE(done);
  EXPECT_TRUE(*done);
  EXPECT_EQ(h.monster(0).motion_mode, 4);
  EXPECT_EQ(state.mode_copy, 4);
  EXPECT_EQ(h.monster(0).mode_state, 0);  // started from standing: value source 0

  HookWorld kept(1);
  MonsterActionState kept_state = kept.take(0);
  kept.monster(0).flags = bit(7);
  EngineHookContext kept_context = kept.context(0);
  done = head_toward(kept_context, movement_hooks(), kept_state, kept_state.x + 10, kept_state.y);
  ASSERT_TRUE(done);
  EXPECT_TRUE(*done);
  EXPECT_EQ(kept.monster(0).motion_mode, 4);
}

TEST(HeadToward, AimsAndMeasures) {
  HookWorld h(1);
  MonsterActionState state = h.take(0);
  EngineHookContext context = h.context(0);
  ASSERT_TRUE(head_toward(context, movement_hooks(), state, state.x + 300, state.y + 400));
  EXPECT_EQ(state.remaining, 500);
  EXPECT_EQ(state.heading, math::math_arctan2(300, 400));
  EXPECT_EQ(state.target_x, state.x + 300);
  // Steering takes a far point 8192 units along the way.
  ASSERT_TRUE(head_toward(context, movement_hooks(), state, state.x - 0x8000, state.y));
  EXPECT_EQ(state.target_x, state.x - 8192);
  EXPECT_EQ(state.remaining, 8192);
}

TEST(HeadToward, BlockedWalkerReportsDoneWithoutWalking) {
  HookWorld h(1);
  MonsterActionState state = h.take(0);
  h.monster(0).body.object_flags = bit(23);
  EngineHookContext context = h.context(0);
  const auto done = head_toward(context, movement_hooks(), state, state.x + 1000, state.y);
  ASSERT_TRUE(done);
  EXPECT_TRUE(*done);
  EXPECT_EQ(h.monster(0).motion_mode, 1);
}

TEST(HeadToward, WalkingModeAndSlowedVariant) {
  HookWorld h(1);
  MonsterActionState state = h.take(0);
  h.monster(0).flags = bit(31) | bit(3);
  attack_ai_state_mut(h.world, 0).target = 0;  // steering follows the target's definition
  EngineHookContext context = h.context(0);
  ASSERT_TRUE(head_toward(context, movement_hooks(), state, state.x + 1000, state.y));
  EXPECT_EQ(h.monster(0).motion_mode, 6);

  HookWorld s(1);
  MonsterActionState slowed = s.take(0);
  slowed.mode_copy = 4;
  s.monster(0).motion_mode = 4;
  s.monster(0).flags2 = bit(10);
  EngineHookContext slowed_context = s.context(0);
  ASSERT_TRUE(head_toward(slowed_context, movement_hooks(), slowed, slowed.x + 1000, slowed.y));
  EXPECT_EQ(slowed.value_copy, 19);
  EXPECT_EQ(s.monster(0).mode_state, 19);
}

TEST(StartMonsterMode, ResolvesWalkingAndStopsTheWalkForStandingModes) {
  HookWorld h(1);
  MonsterActionState state = h.take(0);
  state.path = {{1, 1}};
  state.route_pending = 5;
  state.velocity_x = 3;
  h.monster(0).flags = bit(31) | bit(3) | bit(5) | bit(7);
  h.monster(0).flags2 = bit(20);
  EngineHookContext context = h.context(0);
  ASSERT_TRUE(start_monster_mode(context, movement_hooks(), state, 4, 0, 0));
  EXPECT_EQ(h.monster(0).motion_mode, 6);
  EXPECT_EQ(state.mode_copy, 6);
  EXPECT_EQ(state.velocity_x, 0);
  EXPECT_EQ(state.path.size(), 1u);
  ASSERT_TRUE(start_monster_mode(context, movement_hooks(), state, 2, 2, 3));
  EXPECT_TRUE(state.path.empty());
  EXPECT_EQ(state.route_pending, 0u);
  EXPECT_EQ(h.monster(0).flags & (bit(5) | bit(7)), 0u);
  EXPECT_EQ(h.monster(0).flags2 & bit(20), 0u);

  HookWorld b(1);
  MonsterActionState blocked = b.take(0);
  b.monster(0).body.object_flags = bit(23);
  EngineHookContext blocked_context = b.context(0);
  ASSERT_TRUE(start_monster_mode(blocked_context, movement_hooks(), blocked, 4, 0, 0));
  EXPECT_EQ(b.monster(0).motion_mode, 1);
}

// A state in mode `mode` facing `facing` and wanting `heading`, ready to move this tick.
MonsterActionState turning_state(HookWorld& h, std::uint8_t mode, std::uint16_t facing, std::uint16_t heading) {
  MonsterActionState state = h.take(0);
  h.monster(0).motion_mode = mode;
  state.mode_copy = mode;
  state.facing = facing;
  state.heading = heading;
  state.step_flag = true;
  state.frame_counter = 1;
  state.header.turn_rate = 0x100;
  state.target_x = state.x;
  state.target_y = state.y;
  return state;
}

TEST(WalkStep, HalfATurnTurnsPositive) {
  const std::pair<std::uint16_t, std::uint16_t> cases[] = {{0x8000, 0x0100}, {0x8001, 0xFF00}, {0x7FFF, 0x0100}};
  for (const auto& [heading, facing] : cases) {
    HookWorld h(1);
    MonsterActionState state = turning_state(h, 5, 0, heading);
    EngineHookContext context = h.context(0);
    ASSERT_TRUE(walk_step(context, movement_hooks(), state, nullptr));
    EXPECT_EQ(state.facing, facing) << heading;
    EXPECT_EQ(state.reaim_countdown, 15);
  }
}

TEST(WalkStep, TurnRateScalesWithTheFrameCounterOrBoost) {
  HookWorld h(1);
  MonsterActionState state = turning_state(h, 5, 0, 0x2000);
  state.frame_counter = 3;
  EngineHookContext context = h.context(0);
  ASSERT_TRUE(walk_step(context, movement_hooks(), state, nullptr));
  EXPECT_EQ(state.facing, 0x0300);
  state.reaim_countdown = 0;
  state.value_copy = 20;  // boost: one frame's worth, moving without the step flag
  state.step_flag = false;
  ASSERT_TRUE(walk_step(context, movement_hooks(), state, nullptr));
  EXPECT_EQ(state.facing, 0x0400);
}

TEST(WalkStep, FinishedTurnStandsAndTakesTheHeading) {
  HookWorld h(1);
  MonsterActionState state = turning_state(h, 5, 0x1000, 0x1080);
  EngineHookContext context = h.context(0);
  ASSERT_TRUE(walk_step(context, movement_hooks(), state, nullptr));
  EXPECT_EQ(state.facing, 0x1080);
  EXPECT_EQ(h.monster(0).motion_mode, 1);
  EXPECT_EQ(state.mode_copy, 1);
}

TEST(WalkStep, LargeTurnStartsTheTurningMode) {
  testing::MonsTagBuilder tag;
  tag.sequence_word(4, 3);
  HookWorld h(1, tag);
  MonsterActionState state = turning_state(h, 4, 0, 0x4001);
  state.header.turn_sequence = 3;
  state.remaining = 100;
  EngineHookContext context = h.context(0);
  ASSERT_TRUE(walk_step(context, movement_hooks(), state, nullptr));
  EXPECT_EQ(state.facing, 0x0100);
  EXPECT_EQ(h.monster(0).motion_mode, 5);
  EXPECT_EQ(state.mode_copy, 5);
}

TEST(WalkStep, WithoutAMovementFrameOnlyTheCountdownRuns) {
  HookWorld h(1);
  MonsterActionState state = turning_state(h, 4, 0, 0x2000);
  state.step_flag = false;
  state.reaim_countdown = 4;
  state.target_x = state.x + 1000;
  EngineHookContext context = h.context(0);
  ASSERT_TRUE(walk_step(context, movement_hooks(), state, nullptr));
  EXPECT_EQ(state.reaim_countdown, 3);
  EXPECT_EQ(state.facing, 0);
  EXPECT_EQ(state.heading, 0x2000);
}

TEST(WalkStep, StepsAlongTheFacingAtTheTerrainSpeed) {
  HookWorld h(1);
  MonsterActionState state = turning_state(h, 4, 0, 0);
  state.frame_counter = 2;
  state.target_x = state.x + 1000;
  state.remaining = 1000;
  state.speed = 20;
  state.header.terrain_speed[4] = 100;
  EngineHookContext context = h.context(0);
  ASSERT_TRUE(walk_step(context, movement_hooks(), state, nullptr));
  // speed (100 + 1) × 20 = 2020; step (2 × 2020) >> 8 = 15.
  EXPECT_EQ(state.terrain_type, 4u);
  EXPECT_EQ(state.remaining, 985);
  // After the collision step the velocity is one speed >> 8 = 7 along the facing.
  EXPECT_EQ(state.velocity_x, 7);
  EXPECT_EQ(state.velocity_y, 0);
  EXPECT_EQ(state.velocity_z, 0);
}

TEST(WalkStep, OvershootingStepLandsExactly) {
  HookWorld h(1);
  MonsterActionState state = turning_state(h, 4, 0x2000, 0x2000);
  state.value_copy = 20;  // boost keeps the arrival velocity
  state.target_x = state.x + 3;
  state.target_y = state.y + 4;
  state.remaining = 5;
  state.speed = 20;
  state.header.terrain_speed[4] = 100;
  EngineHookContext context = h.context(0);
  ASSERT_TRUE(walk_step(context, movement_hooks(), state, nullptr));
  EXPECT_EQ(state.remaining, 0);
  EXPECT_EQ(state.velocity_x, 3);
  EXPECT_EQ(state.velocity_y, 4);
}

TEST(WalkStep, ArrivedWalkerThatStillTurnsStands) {
  HookWorld h(1);
  MonsterActionState state = turning_state(h, 4, 0, 0x0010);
  state.velocity_x = 9;
  state.remaining = 0;
  EngineHookContext context = h.context(0);
  ASSERT_TRUE(walk_step(context, movement_hooks(), state, nullptr));
  EXPECT_EQ(state.velocity_x, 0);
  EXPECT_EQ(h.monster(0).flags & bit(5), bit(5));
}

TEST(VariantBonus, QuotientFirstTruncatedAndSaturated) {
  EXPECT_EQ(variant_19_bonus(100, true, 29), 28);
  EXPECT_EQ(variant_19_bonus(100, false, 29), 100);
  EXPECT_EQ(variant_19_bonus(100, true, 0), 20);
  EXPECT_EQ(variant_19_bonus(-101, true, -5), -20);
  EXPECT_EQ(variant_19_bonus(-1000, true, 33), -330);
  EXPECT_EQ(variant_19_bonus(std::numeric_limits<std::int32_t>::max(), true, 127),
            std::numeric_limits<std::int32_t>::max());
}

std::vector<std::uint64_t> waypoint_visits(bool ping_pong, int steps) {
  HookWorld h(1);
  MonsterActionState state = h.take(0);
  EngineHookContext context = h.context(0);
  const std::vector<PathPoint> points = {{10, 10}, {20, 20}, {30, 30}};
  set_monster_path(context, movement_hooks(), state, points, ping_pong ? 3 : 1, 0, kNoArrivalAction);
  std::vector<std::uint64_t> visits{state.path_index};
  for (int k = 0; k < steps; ++k) {
    EXPECT_TRUE(advance_waypoint(context, movement_hooks(), state));
    visits.push_back(state.path_index);
  }
  EXPECT_EQ(h.monster(0).flags & bit(5), bit(5));
  return visits;
}

TEST(AdvanceWaypoint, LoopsAndPingPongs) {
  EXPECT_EQ(waypoint_visits(true, 8), (std::vector<std::uint64_t>{0, 1, 2, 1, 0, 1, 2, 1, 0}));
  EXPECT_EQ(waypoint_visits(false, 5), (std::vector<std::uint64_t>{0, 1, 2, 0, 1, 2}));
}

TEST(AdvanceWaypoint, EndOfPathTakesTheFinalFacingOrSettlesTheNextMode) {
  HookWorld h(1);
  MonsterActionState state = h.take(0);
  EngineHookContext context = h.context(0);
  set_monster_path(context, movement_hooks(), state, std::vector<PathPoint>{{10, 10}}, 0, 0x3000, kNoArrivalAction);
  h.monster(0).flags |= bit(1);
  ASSERT_TRUE(advance_waypoint(context, movement_hooks(), state));
  EXPECT_TRUE(state.path.empty());
  EXPECT_EQ(state.heading, 0x3000);
  EXPECT_EQ(h.monster(0).flags & (bit(1) | bit(12)), 0u);
  EXPECT_EQ(h.monster(0).motion_mode, 1);

  testing::MonsTagBuilder tag;
  tag.sequence_word(4, 3);
  HookWorld t(1, tag);
  MonsterActionState turning = t.take(0);
  turning.header.turn_sequence = 3;
  EngineHookContext turning_context = t.context(0);
  set_monster_path(turning_context, movement_hooks(), turning, std::vector<PathPoint>{{10, 10}}, 0, 0x3000, kNoArrivalAction);
  ASSERT_TRUE(advance_waypoint(turning_context, movement_hooks(), turning));
  EXPECT_EQ(t.monster(0).motion_mode, 5);

  HookWorld n(1);
  MonsterActionState settled = n.take(0);
  n.monster(0).motion_mode = 4;
  settled.path = {{10, 10}};
  EngineHookContext settled_context = n.context(0);
  ASSERT_TRUE(advance_waypoint(settled_context, movement_hooks(), settled));
  EXPECT_EQ(n.monster(0).motion_mode, 1);  // no target: next_mode stands the monster
}

TEST(FollowPathStep, RunsOnlyWhenAskedAndMovesOnFromReachedPoints) {
  HookWorld h(1);
  MonsterActionState state = h.take(0);
  EngineHookContext context = h.context(0);
  const std::vector<PathPoint> points = {{state.x + 50, state.y}, {state.x + 2000, state.y}};
  set_monster_path(context, movement_hooks(), state, points, 0, 0, kNoArrivalAction);
  h.monster(0).flags &= ~bit(5);
  ASSERT_TRUE(follow_path_step(context, movement_hooks(), state));
  EXPECT_EQ(state.path_index, 0u);

  h.monster(0).flags |= bit(5);
  ASSERT_TRUE(follow_path_step(context, movement_hooks(), state));
  EXPECT_EQ(state.path_index, 1u);  // 50 units away counts as reached
  EXPECT_EQ(h.monster(0).flags & bit(5), bit(5));
  ASSERT_TRUE(follow_path_step(context, movement_hooks(), state));
  EXPECT_EQ(state.path_index, 1u);
  EXPECT_EQ(h.monster(0).motion_mode, 4);
  EXPECT_EQ(state.remaining, 2000);
}

}  // namespace
}  // namespace tamarack::sim
