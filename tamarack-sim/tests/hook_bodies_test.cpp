// The six hook bodies: target tracking, path planning, attack re-decisions, the next mode, the
// attack start with its block warning, and the move of a tick.

#include <gtest/gtest.h>

#include "hook_world.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/hook_bodies.hpp"
#include "tamarack/sim/monster_movement.hpp"
#include "tamarack/sim/object_sequence.hpp"

namespace tamarack::sim {
namespace {

using fixtures::HookWorld;

const EngineHooks& body_hooks() { return tick_engine_hooks(); }

TEST(TrackTarget, SlowedWalkerTakesVariantNineteenFromVersion1301) {
  for (const auto& [version, expected] : {std::pair{1300, 0}, std::pair{1301, 19}}) {
    HookWorld h(1);
    h.world.gameplay_version = version;
    MonsterActionState state = h.take(0);
    h.monster(0).motion_mode = 4;
    h.monster(0).mode_state = 0;
    h.monster(0).flags2 = bit(10);
    EngineHookContext context = h.context(0);
    ASSERT_TRUE(track_target(context, body_hooks(), state));
    EXPECT_EQ(h.monster(0).mode_state, expected) << version;
    EXPECT_EQ(state.value_copy, expected) << version;
  }
}

TEST(TrackTarget, VariantEndsByVersionAndRuleWord) {
  struct Case {
    std::int32_t version;
    std::uint32_t rule_word;
    bool ends;
  };
  const Case cases[] = {
      {1600, 0, false},         {1601, 0, true},          {1650, bit(29), false}, {1650, 0, true},
      {1709, bit(29) | bit(31), false}, {1710, bit(31), true},    {1710, 0, false},       {1852, bit(29) | bit(31), true},
  };
  for (const Case& c : cases) EXPECT_EQ(variant_19_ends(c.version, c.rule_word), c.ends) << c.version << " " << c.rule_word;
}

TEST(PlanPath, ClearsBitEighteenAndFailsWithTooManyMonsters) {
  HookWorld h(2);
  MonsterActionState state = h.take(0);
  h.monster(0).flags = bit(18) | bit(7);
  EngineHookContext context = h.context(0);
  ASSERT_TRUE(plan_path(context, body_hooks(), state));
  EXPECT_EQ(h.monster(0).flags, bit(7));  // no route planned: the walk flags stay

  HookWorld crowded(401);
  MonsterActionState crowded_state = crowded.take(3);
  EngineHookContext crowded_context = crowded.context(3);
  const auto planned = plan_path(crowded_context, body_hooks(), crowded_state);
  ASSERT_FALSE(planned);
  EXPECT_EQ(planned.error(), (EngineError{"more monsters than path records (new_datum can fail)", 338}));
}

// Monster 0 attacks monster 1; monster 1's definition is the second one.
HookWorld duel(const testing::MonsTagBuilder& target_tag = testing::MonsTagBuilder()) {
  HookWorld h(2);
  h.monster(1).definition_index = h.add_definition(target_tag);
  attack_ai_state_mut(h.world, 0).target = 1;
  return h;
}

TEST(Retarget, AttackOnARemovedOrArmouredTargetEnds) {
  testing::MonsTagBuilder armoured;
  armoured.flags(bit(3));
  struct Case {
    const char* name;
    testing::MonsTagBuilder target_tag;
    std::uint32_t target_flags;
    bool goes_on;
  };
  const Case cases[] = {
      {"plain target", testing::MonsTagBuilder(), 0, true},
      {"removed target", testing::MonsTagBuilder(), bit(30), false},
      {"target with definition bit 3 against class 0", armoured, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HookWorld h = duel(c.target_tag);
    h.monster(1).flags = c.target_flags;
    h.monster(0).flags = bit(0) | bit(3) | bit(4) | bit(17);
    h.monster(0).motion_mode = 9;
    MonsterActionState state = h.take(0);
    state.path = {{1, 1}};
    EngineHookContext context = h.context(0);
    const auto changed = retarget(context, body_hooks(), state);
    ASSERT_TRUE(changed);
    EXPECT_FALSE(*changed);
    if (c.goes_on) {
      EXPECT_EQ(h.monster(0).motion_mode, 9);
      EXPECT_EQ(h.monster(0).flags & (bit(0) | bit(3) | bit(4)), bit(0) | bit(3) | bit(4));
    } else {
      EXPECT_EQ(h.monster(0).motion_mode, 1);
      EXPECT_EQ(h.monster(0).flags & (bit(0) | bit(3) | bit(4)), 0u);
      EXPECT_TRUE(state.path.empty());
    }
  }
}

TEST(Retarget, DecidesAgainOnlyWhenTheCountdownRanOut) {
  for (const std::int16_t countdown : {1, 0}) {
    HookWorld h = duel();
    h.monster(0).motion_mode = 4;
    h.monster(0).flags = bit(0) | bit(16) | bit(29);
    h.monster(0).flags2 = bit(15);
    MonsterActionState state = h.take(0);
    state.countdown = countdown;
    EngineHookContext context = h.context(0);
    ASSERT_TRUE(retarget(context, body_hooks(), state));
    if (countdown > 0) {
      EXPECT_EQ(state.countdown, 1);
      EXPECT_EQ(h.monster(0).flags, bit(0) | bit(16) | bit(29));
    } else {
      EXPECT_EQ(state.countdown, 15);  // the re-decision delay
      EXPECT_EQ(h.monster(0).flags, bit(0));
      EXPECT_EQ(h.monster(0).flags2, bit(5));
    }
  }
}

TEST(Retarget, StandingReadyKeepsAiming) {
  HookWorld h = duel();
  h.monster(0).motion_mode = 6;
  h.monster(0).flags = bit(3) | bit(7);
  MonsterActionState state = h.take(0);
  EngineHookContext context = h.context(0);
  ASSERT_TRUE(retarget(context, body_hooks(), state));
  EXPECT_EQ(h.monster(0).flags, bit(3) | bit(5));
}

TEST(Retarget, DelayIsFifteenWithoutAComputerOwner) {
  HookWorld h(1);
  h.world.game_options = bit(7);
  h.world.setup_words[0] = 0;
  h.monster(0).owner = 0;
  EXPECT_EQ(redecision_delay(h.world, 0), 15);
}

TEST(Retarget, AComputerOwnersDelayFollowsTheCreationSetting) {
  // The byte after the owner slot's flags is 1 for a player the computer runs.
  for (const auto& [setting, delay] : {std::pair{0, 45}, std::pair{1, 30}, std::pair{2, 15}}) {
    HookWorld h(1);
    h.world.game_options = bit(7);
    h.world.setup_words[0] = static_cast<std::uint16_t>(setting);
    h.world.players_record.slots = {PlayerSlot{0, 0, 1, 0, 0}};
    h.monster(0).owner = 0;
    EXPECT_EQ(redecision_delay(h.world, 0), delay) << setting;
    h.monster(0).owner = 1;  // past the slots
    EXPECT_EQ(redecision_delay(h.world, 0), 15);
    h.monster(0).owner = 0;
    h.world.game_options = 0;
    EXPECT_EQ(redecision_delay(h.world, 0), 15);
  }
}

TEST(NextMode, WinnersCelebrate) {
  HookWorld h(1);
  h.world.winner = 0;
  MonsterActionState state = h.take(0);
  state.path = {{5, 5}};
  h.monster(0).flags = bit(5) | bit(7);
  EngineHookContext context = h.context(0);
  ASSERT_TRUE(next_mode(context, body_hooks(), state));
  EXPECT_EQ(h.monster(0).motion_mode, 2);
  EXPECT_EQ(h.monster(0).mode_state, 0);
  EXPECT_TRUE(state.path.empty());
  EXPECT_EQ(h.monster(0).flags & (bit(5) | bit(7)), 0u);

  HookWorld neutral(1, testing::MonsTagBuilder().monster_class(5));
  neutral.world.winner = 0;
  MonsterActionState neutral_state = neutral.take(0);
  EngineHookContext neutral_context = neutral.context(0);
  ASSERT_TRUE(next_mode(neutral_context, body_hooks(), neutral_state));
  EXPECT_EQ(neutral.monster(0).motion_mode, 1);
}

TEST(NextMode, AttackUnderWayKeepsAPathByVersion) {
  struct Case {
    std::int32_t version;
    std::uint32_t flags2;
    std::uint8_t mode;
  };
  const Case cases[] = {{1300, bit(18), 1}, {1301, bit(18), 4}, {1600, 0, 1}, {1601, 0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    HookWorld h(1);
    h.world.gameplay_version = c.version;
    h.monster(0).motion_mode = 8;
    h.monster(0).flags = bit(24) | bit(23) | bit(3);
    h.monster(0).flags2 = c.flags2;
    MonsterActionState state = h.take(0);
    state.path = {{20000, 1000}};
    EngineHookContext context = h.context(0);
    ASSERT_TRUE(next_mode(context, body_hooks(), state));
    EXPECT_EQ(h.monster(0).motion_mode, c.mode);
    if (c.mode == 1) {
      EXPECT_TRUE(state.path.empty());
      EXPECT_EQ(h.monster(0).flags & (bit(0) | bit(3) | bit(23) | bit(24)), 0u);
    } else {
      EXPECT_FALSE(state.path.empty());
      EXPECT_EQ(h.monster(0).mode_state, 0);
    }
  }
}

TEST(NextMode, AttackHandingOverToWalking) {
  HookWorld h(1);
  h.monster(0).motion_mode = 8;
  h.monster(0).flags = bit(24) | bit(23) | bit(5);
  h.monster(0).flags2 = bit(26) | bit(18);
  MonsterActionState state = h.take(0);
  EngineHookContext context = h.context(0);
  ASSERT_TRUE(next_mode(context, body_hooks(), state));
  EXPECT_EQ(h.monster(0).motion_mode, 4);
  EXPECT_EQ(h.monster(0).flags2 & (bit(18) | bit(26)), 0u);
  EXPECT_EQ(h.monster(0).flags & (bit(23) | bit(24) | bit(5)), bit(23) | bit(5));
}

TEST(NextMode, TargetsAndPickUps) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::uint8_t mode;
  };
  const Case cases[] = {
      {"pick-up walks", bit(14), 4},
      {"target beside stands ready", bit(0), 6},
      {"target to approach walks", bit(0) | bit(20), 4},
      {"walker of standing kind stands ready", bit(14) | bit(31) | bit(3), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HookWorld h(1);
    h.monster(0).flags = c.flags;
    MonsterActionState state = h.take(0);
    EngineHookContext context = h.context(0);
    ASSERT_TRUE(next_mode(context, body_hooks(), state));
    EXPECT_EQ(h.monster(0).motion_mode, c.mode);
  }
}

TEST(NextMode, BlockedWalkerIsNotStarted) {
  HookWorld h(1);
  h.monster(0).motion_mode = 9;
  h.monster(0).flags = bit(14);
  h.monster(0).body.object_flags = bit(23);
  MonsterActionState state = h.take(0);
  EngineHookContext context = h.context(0);
  ASSERT_TRUE(next_mode(context, body_hooks(), state));
  EXPECT_EQ(h.monster(0).motion_mode, 9);
}

TEST(StartAttack, StartsModeEightAndMovesTheFlag) {
  testing::MonsTagBuilder tag;
  tag.attack_count(1);
  HookWorld h(1, tag);
  h.monster(0).motion_mode = 7;
  h.monster(0).mode_state = 0;
  h.monster(0).flags = bit(23) | bit(5);
  MonsterActionState state = h.take(0);
  state.path = {{3, 3}};
  EngineHookContext context = h.context(0);
  ASSERT_TRUE(start_attack(context, body_hooks(), state));
  EXPECT_EQ(h.monster(0).motion_mode, 8);
  EXPECT_EQ(state.mode_copy, 8);
  EXPECT_TRUE(state.path.empty());
  EXPECT_EQ(h.monster(0).flags & (bit(23) | bit(24)), bit(24));

  HookWorld bare(1);
  bare.monster(0).mode_state = 0xBB;  // the special ability: the empty attack of no attacks
  MonsterActionState bare_state = bare.take(0);
  EngineHookContext bare_context = bare.context(0);
  const auto started = start_attack(bare_context, body_hooks(), bare_state);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().site, 257u);
  HookWorld indexed(1);
  MonsterActionState indexed_state = indexed.take(0);
  EngineHookContext indexed_context = indexed.context(0);
  EXPECT_EQ(start_attack(indexed_context, body_hooks(), indexed_state).error().site, 28u) << "index 0 of no attacks";
}

// Monster 0 warns monster 1, which stands ready aiming back and can block (sequence 4).
HookWorld blocking_duel(std::int16_t countdown) {
  testing::MonsTagBuilder blocker;
  blocker.sequence_word(5, 4);
  HookWorld h = duel(blocker);
  h.monster(1).motion_mode = 6;
  attack_ai_state_mut(h.world, 1).target = 0;
  h.world.monster_motion_records[1]->countdown = countdown;
  return h;
}

TEST(BlockWarning, ShortAttacksMakeAReadyTargetBlock) {
  struct Case {
    std::int32_t duration;
    std::int16_t countdown;
    std::uint8_t mode;
    std::uint8_t value;
    std::int16_t countdown_after;
  };
  const Case cases[] = {
      {26, 0, 6, 26, 0}, {0, 0, 6, 26, 0}, {25, 0, 9, 29, 30}, {1, 9, 9, 5, 39}, {1, 10, 6, 26, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "duration " << c.duration << " countdown " << c.countdown);
    HookWorld h = blocking_duel(c.countdown);
    h.monster(1).mode_state = 26;
    EngineHookContext context = h.context(0);
    ASSERT_TRUE(block_warning(context, body_hooks(), 1, c.duration));
    EXPECT_EQ(h.monster(1).motion_mode, c.mode);
    EXPECT_EQ(h.monster(1).mode_state, c.value);
    ASSERT_TRUE(h.world.monster_motion_records[1]);
    EXPECT_EQ(h.world.monster_motion_records[1]->countdown, c.countdown_after);
  }
}

TEST(BlockWarning, OnlyATargetThatCanAndWouldBlock) {
  HookWorld no_block = duel();
  no_block.monster(1).motion_mode = 6;
  attack_ai_state_mut(no_block.world, 1).target = 0;
  EngineHookContext context = no_block.context(0);
  ASSERT_TRUE(block_warning(context, body_hooks(), 1, 5));
  EXPECT_EQ(no_block.monster(1).motion_mode, 6);

  HookWorld elsewhere = blocking_duel(0);
  attack_ai_state_mut(elsewhere.world, 1).target = 1;
  EngineHookContext elsewhere_context = elsewhere.context(0);
  ASSERT_TRUE(block_warning(elsewhere_context, body_hooks(), 1, 5));
  EXPECT_EQ(elsewhere.monster(1).motion_mode, 6);

  HookWorld walking = blocking_duel(0);
  walking.monster(1).motion_mode = 4;
  EngineHookContext walking_context = walking.context(0);
  ASSERT_TRUE(block_warning(walking_context, body_hooks(), 1, 5));
  EXPECT_EQ(walking.monster(1).motion_mode, 4);
}

TEST(BlockWarning, TargetWithoutItsMoverFails) {
  HookWorld h = blocking_duel(0);
  static_cast<void>(h.take(1));
  EngineHookContext context = h.context(0);
  const auto warned = block_warning(context, body_hooks(), 1, 5);
  ASSERT_FALSE(warned);
  EXPECT_EQ(warned.error(), (EngineError{"monster 100: the block warning to 101 without its mover", 43}));
}

TEST(AttackDuration, FramesTimesTicksOfTheCurrentSequence) {
  HookWorld h(1);
  h.monster(0).body.sequence_index = 3;  // 4 frames of 2 ticks
  EXPECT_EQ(attack_duration(h.world, 0), 8);
  h.monster(0).body.sequence_index = 200;  // past the table: entry 0
  EXPECT_EQ(attack_duration(h.world, 0), 2);
  h.world.sequence_tables.clear();
  EXPECT_EQ(attack_duration(h.world, 0), 0);
}

TEST(FinishMove, AnimationDrivenMonsterTakesTheStatesMove) {
  testing::MonsTagBuilder tag;
  tag.flags(bit(15));
  HookWorld h(1, tag);
  h.monster(0).body.ticks_per_frame = 2;  // the step's sequence ends a frame every second tick
  MonsterActionState state = h.take(0);
  state.x = 5000;
  state.y = 1000;
  state.facing = 0x1234;
  state.velocity_x = -2;
  state.velocity_y = 3;
  state.velocity_z = 4;
  EngineHookContext context = h.context(0);
  // The engine tick steps the frame before each motion step.
  const auto tick_then_finish = [&] {
    advance_sequence_frame(h.monster(0).body, sequence_table_entry(h.world, h.monster(0).body.collection_id));
    return finish_move(context, body_hooks(), state, 0);
  };
  ASSERT_TRUE(tick_then_finish());
  EXPECT_EQ(h.monster(0).x, 1000);  // no movement frame yet
  ASSERT_TRUE(tick_then_finish());
  EXPECT_EQ(h.monster(0).x, 5000);
  EXPECT_EQ(h.monster(0).facing, 0x1234);
  EXPECT_EQ(h.monster(0).body.motion_value_a, static_cast<std::int32_t>(0x0003FFFEu));
  EXPECT_EQ(h.monster(0).body.motion_value_b, 4);
  EXPECT_EQ(h.monster(0).creation_stamp, 0x10000u);  // a new cell advances the stamp
}

}  // namespace
}  // namespace tamarack::sim
