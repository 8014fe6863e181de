// The step handlers: counting and replaying modes, pick-ups, the countdown with its wandering,
// and following a target.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "hook_world.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/decision_trace.hpp"
#include "tamarack/sim/step_handlers.hpp"
#include "tamarack/sim/terrain_height.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

using fixtures::HookWorld;

const EngineHooks& step_hooks() { return tick_engine_hooks(); }

std::vector<std::uint32_t> sites_of(const std::vector<RngTraceEntry>& trace) {
  std::vector<std::uint32_t> sites;
  for (const RngTraceEntry& e : trace) sites.push_back(e.site);
  return sites;
}

TEST(CountStep, CountsFinishedPlaysDownToTheNextMode) {
  struct Case {
    std::uint8_t value;
    std::uint8_t flags;
    std::uint8_t value_after;
    std::uint8_t mode_after;
  };
  const Case cases[] = {{2, kSequenceFinished, 1, 3}, {1, kSequenceFinished, 26, 1}, {0, kSequenceFinished, 26, 1},
                        {1, kSequenceEndReached, 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "value " << int{c.value} << " flags " << int{c.flags});
    HookWorld h(1);
    h.monster(0).motion_mode = 3;
    h.monster(0).mode_state = c.value;
    h.monster(0).body.sequence_flags = c.flags;
    MonsterActionState state = h.take(0);
    EngineHookContext context = h.context(0);
    ASSERT_TRUE(count_step(context, step_hooks(), state));
    EXPECT_EQ(h.monster(0).mode_state, c.value_after);
    EXPECT_EQ(h.monster(0).motion_mode, c.mode_after);
  }
}

TEST(RepeatStep, ReplaysAtANewSpeedUntilTheCountRunsOut) {
  HookWorld h(1);
  h.world.sequence_tables.insert_or_assign(fixtures::kHookCollection, SequenceTable(8, SequenceEntry{0, 1, 5, 30, 0, 2}));
  h.monster(0).motion_mode = 2;
  h.monster(0).mode_state = 3;
  h.monster(0).body.sequence_index = 4;
  h.monster(0).body.frame = 4;
  MonsterActionState state = h.take(0);
  for (std::uint8_t left = 2; left >= 1; --left) {
    h.monster(0).body.sequence_flags = kSequenceFinished;
    std::uint32_t before = 0;
    const auto trace = rng_trace_capture([&] {
      before = h.rng_state;
      EngineHookContext context = h.context(0);
      ASSERT_TRUE(repeat_step(context, step_hooks(), state));
    });
    EXPECT_EQ(sites_of(trace), std::vector<std::uint32_t>{50});
    const std::int32_t speed = 256 + static_cast<std::int32_t>((rng_step(before) >> 16) >> 8);
    EXPECT_EQ(h.monster(0).mode_state, left);
    EXPECT_EQ(h.monster(0).body.sequence_index, 4);
    EXPECT_EQ(h.monster(0).body.frame, 2);  // restarted at the entry's start frame
    EXPECT_EQ(h.monster(0).body.sequence_flags, 0);
    EXPECT_EQ(h.monster(0).body.ticks_per_frame, (speed * 30) >> 8);
  }
  h.monster(0).body.sequence_flags = kSequenceFinished;
  EngineHookContext context = h.context(0);
  ASSERT_TRUE(repeat_step(context, step_hooks(), state));
  EXPECT_EQ(h.monster(0).motion_mode, 1);
}

TEST(PickUp, ReachIsARoundedDistanceOf256) {
  MonsterActionState state;
  state.x = 1000;
  state.y = 1000;
  EXPECT_TRUE(within_pick_up_reach(state, 1256, 1000));
  EXPECT_FALSE(within_pick_up_reach(state, 1257, 1000));
  EXPECT_TRUE(within_pick_up_reach(state, 1181, 1181));   // 255.97 rounds to 256
  EXPECT_FALSE(within_pick_up_reach(state, 1182, 1182));  // 257.39
  EXPECT_FALSE(within_pick_up_reach(state, 1000 - 32768, 1000));
}

TEST(PickUp, ActionStepSettlesTheNextModeWhenThePlayEnds) {
  HookWorld h(1);
  h.monster(0).motion_mode = 10;
  h.monster(0).body.sequence_flags = kSequenceKeyFrame;
  MonsterActionState state = h.take(0);
  const std::vector<WorldReference> references = {{1100, 1000, 0, 0, 0}};
  EngineHookContext context = h.context(0);
  ASSERT_TRUE(pickup_action_step(context, step_hooks(), state, references));
  EXPECT_EQ(h.monster(0).motion_mode, 10);
  h.monster(0).body.sequence_flags = kSequenceFinished;
  ASSERT_TRUE(pickup_action_step(context, step_hooks(), state, references));
  EXPECT_EQ(h.monster(0).motion_mode, 1);
}

TEST(PickUp, ActionStepTakesTheTargetObjectWithinReach) {
  HookWorld h(1);
  std::vector<std::uint8_t>& raw = h.world.definitions[0].raw;
  ASSERT_GE(raw.size(), 140u);
  raw[1] = static_cast<std::uint8_t>(raw[1] & ~0x20);  // keeps no inventory
  raw[138] = 0;
  raw[139] = 7;  // takes objects of class 7
  tag::ProjectileTag stone;
  stone.tag_id = common::TagId("ston");
  stone.kept[39] = 7;
  h.world.tag_tables.projectiles.insert_or_assign(stone.tag_id, std::make_shared<const tag::ProjectileTag>(stone));
  MapItem item;
  item.body.model_handle = 5;
  item.body.serial_word = 3;
  item.tag_id = stone.tag_id;
  h.world.map_items.push_back(item);
  attack_ai_state_mut(h.world, 0).pick_up_target = PickUpTarget{5, 3};
  h.monster(0).motion_mode = 10;
  h.monster(0).body.sequence_flags = kSequenceKeyFrame;
  MonsterActionState state = h.take(0);
  EngineHookContext context = h.context(0);
  const std::vector<WorldReference> far = {{1400, 1000, 5, 3, 0}};
  ASSERT_TRUE(pickup_action_step(context, step_hooks(), state, far));
  EXPECT_EQ(attack_ai_record(h.world, 0)->object_in_hand, -1) << "out of reach";
  const std::vector<WorldReference> near = {{1100, 1000, 5, 3, 0}};
  ASSERT_TRUE(pickup_action_step(context, step_hooks(), state, near));
  EXPECT_EQ(attack_ai_record(h.world, 0)->object_in_hand, 5);
  EXPECT_EQ(h.world.map_items[0].carried, 1);
}

TEST(PickUp, NothingToPickUpGivesUpAndFollowsThePath) {
  HookWorld h(1);
  h.monster(0).flags = bit(5) | bit(14);
  h.monster(0).flags2 = bit(18);
  MonsterActionState state = h.take(0);
  EngineHookContext context = h.context(0);
  ASSERT_TRUE(pickup_step(context, step_hooks(), state, {}));
  EXPECT_EQ(h.monster(0).flags & bit(14), 0u);
  EXPECT_EQ(h.monster(0).flags2 & bit(18), 0u);
  EXPECT_EQ(h.monster(0).flags & bit(5), 0u);  // the path step took the flag
  EXPECT_EQ(h.monster(0).motion_mode, 1);

  ASSERT_TRUE(pickup_arrival(context, step_hooks(), state, state.x, state.y));
  EXPECT_EQ(h.monster(0).motion_mode, 1);
}

TEST(CountdownStep, IdleMonsterWandersWithDraws79_81_80) {
  HookWorld h(1);
  h.monster(0).flags2 = bit(8);
  attack_ai_state_mut(h.world, 0).countdown = 5;
  MonsterActionState state = h.take(0);
  std::vector<std::uint32_t> states;
  const auto trace = rng_trace_capture([&] {
    EngineHookContext context = h.context(0);
    ASSERT_TRUE(countdown_step(context, step_hooks(), state));
  });
  ASSERT_EQ(sites_of(trace), (std::vector<std::uint32_t>{79, 81, 80}));
  EXPECT_EQ(h.world.attack_ai_records[0].countdown, 4);
  const std::uint32_t direction = rng_step(trace[1].state) >> 16;
  const std::size_t row = ((direction + 32) >> 6) & 0x3FF;
  ASSERT_EQ(state.path.size(), 1u);
  EXPECT_EQ(state.path[0], (PathPoint{1000 + (trig_table().cosine[row] >> 5), 1000 + (trig_table().sine[row] >> 5)}));
  const std::int64_t dx = state.path[0].x - 1000;
  const std::int64_t dy = state.path[0].y - 1000;
  EXPECT_LE(dx * dx + dy * dy, 512 * 512);
  EXPECT_EQ(state.final_facing, static_cast<std::uint16_t>(rng_step(trace[2].state) >> 16));
  EXPECT_EQ(state.route_marker, -1);
  EXPECT_EQ(h.monster(0).flags, 0x1022u);  // the new order's reset
}

TEST(CountdownStep, RunningOutEndsTheStateByVersion) {
  struct Case {
    std::int32_t version;
    std::uint8_t mode;
    std::uint32_t flags_after;
    std::uint8_t mode_after;
  };
  const Case cases[] = {{1510, 9, 0, 1}, {1511, 9, bit(28), 1}, {1852, 12, bit(28), 12}, {1500, 12, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.version << " mode " << int{c.mode});
    HookWorld h(1);
    h.world.gameplay_version = c.version;
    h.monster(0).motion_mode = c.mode;
    h.monster(0).flags = bit(28);
    h.monster(0).flags2 = bit(8) | bit(3);
    attack_ai_state_mut(h.world, 0).countdown = 1;
    MonsterActionState state = h.take(0);
    EngineHookContext context = h.context(0);
    const auto trace = rng_trace_capture([&] { ASSERT_TRUE(countdown_step(context, step_hooks(), state)); });
    EXPECT_EQ(h.monster(0).flags & bit(28), c.flags_after);
    EXPECT_EQ(h.monster(0).flags2 & (bit(8) | bit(3)), 0u);
    EXPECT_EQ(h.monster(0).motion_mode, c.mode_after);
  }
}

TEST(CountdownStep, EngagedIdleMonsterDropsItsTarget) {
  HookWorld h(1);
  h.monster(0).flags = bit(3) | bit(24);
  attack_ai_state_mut(h.world, 0).countdown = 9;
  attack_ai_state_mut(h.world, 0).target = 3;
  attack_ai_state_mut(h.world, 0).target_data = 77;
  MonsterActionState state = h.take(0);
  EngineHookContext context = h.context(0);
  ASSERT_TRUE(countdown_step(context, step_hooks(), state));
  EXPECT_EQ(h.world.attack_ai_records[0].target, -1);
  EXPECT_EQ(h.world.attack_ai_records[0].target_data, 77u);
  EXPECT_EQ(h.monster(0).flags & (bit(3) | bit(24) | bit(15)), bit(15));
}

TEST(FollowTargetStep, NamesItsMissingTargetOrMover) {
  HookWorld h(2);
  h.monster(0).flags = bit(0) | bit(5);
  MonsterActionState state = h.take(0);
  EngineHookContext context = h.context(0);
  // The attack check asks for the target first.
  auto followed = follow_target_step(context, step_hooks(), state);
  ASSERT_FALSE(followed);
  EXPECT_EQ(followed.error(), (EngineError{"monster 100: no target +0x62", kAttackCheckNoTargetCode}));

  attack_ai_state_mut(h.world, 0).target = -1;
  followed = follow_target_step(context, step_hooks(), state);
  ASSERT_FALSE(followed);
  EXPECT_EQ(followed.error().site, kAttackCheckNoTargetCode);

  attack_ai_state_mut(h.world, 0).target = 1;
  h.monster(1).motion_mode = 4;
  static_cast<void>(h.take(1));
  followed = follow_target_step(context, step_hooks(), state);
  ASSERT_FALSE(followed);
  EXPECT_EQ(followed.error(), (EngineError{"monster 100: target without a mover", 118}));
}

TEST(FollowTargetStep, WalksTowardTheTargetAndTracesTheDecision) {
  HookWorld h(2);
  h.monster(0).flags = bit(0) | bit(5) | bit(19 + 1);
  attack_ai_state_mut(h.world, 0).target = 1;
  MonsterActionState state = h.take(0);
  EngineHookContext context = h.context(0);
  decision_trace_enable();
  ASSERT_TRUE(follow_target_step(context, step_hooks(), state));
  const std::vector<DecisionRecord> decisions = decision_trace_take();
  decision_trace_disable();
  EXPECT_EQ(decisions, (std::vector<DecisionRecord>{{4, 0, 0, 2000, 1000}}));
  EXPECT_EQ(h.monster(0).motion_mode, 4);
  EXPECT_EQ(state.target_x, 2000);
  EXPECT_EQ(state.heading, 0);
  EXPECT_EQ(h.monster(0).flags & (bit(5) | bit(20)), 0u);
}

TEST(FollowTargetStep, GivingUpTurnsOrWalksAndFollowsTheStoredPoint) {
  testing::MonsTagBuilder turner;
  turner.sequence_word(4, 3);
  for (const bool turns : {false, true}) {
    HookWorld h(2, turns ? turner : testing::MonsTagBuilder());
    h.monster(0).flags = bit(0) | bit(3) | bit(4) | bit(5) | bit(19);
    attack_ai_state_mut(h.world, 0).stored_point = PathPoint{1000, 4000};
    // A target whose definition holds no fire-at-once distance: the attack check answers 0.
    attack_ai_state_mut(h.world, 0).target = 1;
    MonsterActionState state = h.take(0);
    EngineHookContext context = h.context(0);
    ASSERT_TRUE(follow_target_step(context, step_hooks(), state));
    EXPECT_EQ(h.monster(0).flags & (bit(0) | bit(3) | bit(4) | bit(19)), 0u);
    EXPECT_EQ(h.monster(0).motion_mode, turns ? 5 : 4) << turns;
    EXPECT_EQ(state.heading, 0x4000);
  }
}

}  // namespace
}  // namespace tamarack::sim
