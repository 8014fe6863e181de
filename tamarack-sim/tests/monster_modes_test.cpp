// The set-mode hook: each mode's sequence, value, speed and draws, the attack sequence choice,
// the flag resets and the version rules.

#include <gtest/gtest.h>

#include <vector>

#include "hook_world.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/monster_modes.hpp"

namespace tamarack::sim {
namespace {

using fixtures::HookWorld;

// Sequence words: walk 1, ready 2, turn 3, block 4, special 5, pick-up 6, replay 7,
// variant 19 8, count 9, variant 20 10.
testing::MonsTagBuilder mode_tag() {
  testing::MonsTagBuilder b;
  b.sequence_word(1, 1).sequence_word(3, 2).sequence_word(4, 3).sequence_word(5, 4).sequence_word(6, 5);
  b.sequence_word(7, 6).sequence_word(9, 7).sequence_word(13, 8).sequence_word(16, 9).sequence_word(17, 10);
  return b;
}

struct Started {
  EngineResult<ModeStart> result;
  std::vector<std::uint32_t> sites;
  std::vector<std::uint32_t> states;  // generator state before each draw
};

Started start_mode(HookWorld& h, std::uint64_t i, std::uint8_t mode, std::uint8_t source, std::uint8_t value,
                   MonsterActionState& state) {
  Started out{ModeStart{}, {}, {}};
  const auto trace = rng_trace_capture([&] {
    EngineHookContext context = h.context(i);
    out.result = tick_engine_hooks().hook_monster_attack(context, state, mode, source, value);
  });
  for (const RngTraceEntry& e : trace) {
    out.sites.push_back(e.site);
    out.states.push_back(e.state);
  }
  return out;
}

std::uint32_t draw_of(std::uint32_t state_before) { return rng_step(state_before) >> 16; }

struct ModeCase {
  std::uint8_t mode;
  std::uint8_t value;  // source 2
  std::uint8_t sequence;
  std::uint8_t mode_value;
  std::vector<std::uint32_t> sites;
};

TEST(HookMonsterAttack, EachModeStartsItsSequenceWithItsDraws) {
  const std::vector<ModeCase> cases = {
      {1, 5, 0, 26, {62, 318, 321}},
      {2, 5, 7, 5, {63}},
      {3, 5, 9, 5, {64}},
      {4, 5, 1, 5, {318, 321}},
      {4, 19, 8, 19, {318, 321}},
      {4, 20, 10, 20, {318, 321}},
      {5, 5, 3, 0, {318, 321}},
      {6, 5, 2, 0, {318, 321}},
      {7, 5, 1, 5, {318, 321}},
      {9, 5, 4, 5, {}},
      {10, 5, 6, 5, {}},
      {11, 5, 5, 5, {}},
      {12, 5, 5, 5, {}},
      {14, 5, 5, 5, {}},
      {15, 5, 5, 5, {}},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << int{c.mode} << " value " << int{c.value});
    HookWorld h(1, mode_tag(), 12);
    MonsterActionState state = h.take(0);
    const Started s = start_mode(h, 0, c.mode, 2, c.value, state);
    ASSERT_TRUE(s.result) << s.result.error();
    EXPECT_EQ(s.sites, c.sites);
    EXPECT_TRUE(s.result->sequence_changed);
    EXPECT_EQ(h.monster(0).body.sequence_index, c.sequence);
    EXPECT_EQ(h.monster(0).motion_mode, c.mode);
    EXPECT_EQ(h.monster(0).mode_state, c.mode_value);
    EXPECT_EQ(s.result->frame_a, h.monster(0).body.ticks_per_frame);
    EXPECT_EQ(s.result->frame_b, h.monster(0).body.tick_phase);
  }
}

TEST(HookMonsterAttack, ValueSourcesAndTheModesThatFixTheirValue) {
  HookWorld h(1, mode_tag(), 12);
  MonsterActionState state = h.take(0);
  h.monster(0).mode_state = 44;
  ASSERT_TRUE(start_mode(h, 0, 9, 1, 3, state).result);
  EXPECT_EQ(h.monster(0).mode_state, 44);
  ASSERT_TRUE(start_mode(h, 0, 9, 0, 3, state).result);
  EXPECT_EQ(h.monster(0).mode_state, 0);
  ASSERT_TRUE(start_mode(h, 0, 1, 1, 3, state).result);
  EXPECT_EQ(h.monster(0).mode_state, 26);
  ASSERT_TRUE(start_mode(h, 0, 6, 2, 3, state).result);
  EXPECT_EQ(h.monster(0).mode_state, 0);
}

TEST(HookMonsterAttack, DrawnSpeedsStayInTheirRanges) {
  // With 30 ticks per frame the body's ticks per frame shows the speed: (speed × 30) >> 8.
  for (std::uint32_t seed = 1; seed < 4000000000u; seed += 397'000'001u) {
    for (const std::uint8_t mode : {1, 2}) {
      HookWorld h(1, mode_tag(), 12);
      h.world.sequence_tables.insert_or_assign(fixtures::kHookCollection, SequenceTable(12, SequenceEntry{0, 1, 1, 30}));
      h.rng_state = seed;
      MonsterActionState state = h.take(0);
      const Started s = start_mode(h, 0, mode, 2, 1, state);
      ASSERT_TRUE(s.result);
      const std::uint32_t r = draw_of(s.states.at(0));
      const std::int32_t speed = mode == 1 ? 768 + static_cast<std::int32_t>(r >> 9) : 256 + static_cast<std::int32_t>(r >> 8);
      EXPECT_GE(speed, mode == 1 ? 768 : 256);
      EXPECT_LE(speed, mode == 1 ? 895 : 511);
      EXPECT_EQ(h.monster(0).body.ticks_per_frame, (speed * 30) >> 8);
    }
  }
}

TEST(HookMonsterAttack, ShortTagsGiveSequenceZero) {
  HookWorld h(1, mode_tag(), 12);
  h.monster(0).body.sequence_index = 3;
  h.world.definitions[0].raw.resize(27);
  MonsterActionState state = h.take(0);
  ASSERT_TRUE(start_mode(h, 0, 2, 2, 1, state).result);
  EXPECT_EQ(h.monster(0).body.sequence_index, 0);
  h.monster(0).body.sequence_index = 3;
  h.world.definitions[0].raw.resize(23);
  ASSERT_TRUE(start_mode(h, 0, 10, 2, 1, state).result);
  EXPECT_EQ(h.monster(0).body.sequence_index, 0);
}

TEST(HookMonsterAttack, MissingWalkingVariantFallsBackButKeepsTheValue) {
  testing::MonsTagBuilder tag = mode_tag();
  tag.sequence_word(13, -1);
  HookWorld h(1, tag, 12);
  MonsterActionState state = h.take(0);
  ASSERT_TRUE(start_mode(h, 0, 4, 2, 19, state).result);
  EXPECT_EQ(h.monster(0).body.sequence_index, 1);
  EXPECT_EQ(h.monster(0).mode_state, 19);
}

TEST(HookMonsterAttack, NoSequenceChangesModeButNotTheAnimation) {
  testing::MonsTagBuilder tag = mode_tag();
  tag.sequence_word(0, -1).sequence_word(5, -1);
  HookWorld h(1, tag, 12);
  h.monster(0).body.sequence_index = 3;
  h.monster(0).body.frame = 2;
  MonsterActionState state = h.take(0);
  const Started s = start_mode(h, 0, 9, 2, 4, state);
  ASSERT_TRUE(s.result);
  EXPECT_FALSE(s.result->sequence_changed);
  EXPECT_EQ(h.monster(0).motion_mode, 9);
  EXPECT_EQ(h.monster(0).body.sequence_index, 3);
  EXPECT_EQ(h.monster(0).body.frame, 2);
  EXPECT_TRUE(s.sites.empty());
}

TEST(HookMonsterAttack, ModeEightWithoutAttacksFails) {
  HookWorld h(1, mode_tag(), 12);
  MonsterActionState state = h.take(0);
  // The special ability of a definition without attacks is the empty attack.
  const Started s = start_mode(h, 0, 8, 2, 0xBB, state);
  ASSERT_FALSE(s.result);
  EXPECT_EQ(s.result.error(), (EngineError{"mons mon0: mode 8 without attacks", 257}));
  EXPECT_TRUE(s.sites.empty());
  // A list index into no attacks fails in the lookup.
  HookWorld again(1, mode_tag(), 12);
  MonsterActionState again_state = again.take(0);
  const Started indexed = start_mode(again, 0, 8, 2, 0, again_state);
  ASSERT_FALSE(indexed.result);
  EXPECT_EQ(indexed.result.error().site, 28u);
}

TEST(HookMonsterAttack, ModeEightDrawsAtSixtyOneEvenForOneCandidate) {
  testing::MonsTagBuilder tag = mode_tag();
  tag.attack_count(1).attack(0, "prj0", {-1, -1, -1, -1});
  HookWorld h(1, tag, 12);
  h.monster(0).body.sequence_index = 4;
  h.monster(0).flags = bit(5) | bit(7) | bit(17) | bit(9);
  MonsterActionState state = h.take(0);
  state.attack_word = 0x1234;
  const Started s = start_mode(h, 0, 8, 2, 0, state);
  ASSERT_TRUE(s.result) << s.result.error();
  EXPECT_EQ(s.sites, std::vector<std::uint32_t>{61});
  EXPECT_EQ(h.monster(0).body.sequence_index, 0);
  EXPECT_EQ(state.attack_word, 0);
  EXPECT_EQ(h.monster(0).flags, bit(9));  // bits 5, 7 and 17 leave with the mode; no reset
}

TEST(AttackSequences, HeightClassesByTheTargetsHeightWord) {
  const std::pair<std::int16_t, std::uint16_t> cases[] = {
      {4096, kHeightAbove}, {4095, kHeightLevel}, {0, kHeightLevel}, {-1024, kHeightLevel}, {-1025, kHeightBelow}};
  for (const auto& [height, expected] : cases) {
    AttackAiState record;
    record.height = height;
    EXPECT_EQ(attack_height_class(&record), expected) << height;
  }
  EXPECT_EQ(attack_height_class(nullptr), kHeightLevel);
}

TEST(AttackSequences, CandidatesWithBothFallbacks) {
  AttackDefinition attack;
  attack.pairs = {AttackSequencePair{1, 3}, AttackSequencePair{2, 4}, AttackSequencePair{4, -1}, AttackSequencePair{3, 5}};
  const auto list = [](const SequenceCandidates& c) {
    return std::vector<std::int16_t>(c.sequences.begin(), c.sequences.begin() + static_cast<std::ptrdiff_t>(c.count));
  };
  EXPECT_EQ(list(attack_sequence_candidates(attack, kHeightLevel)), (std::vector<std::int16_t>{3, 5}));
  EXPECT_EQ(list(attack_sequence_candidates(attack, kHeightBelow)), (std::vector<std::int16_t>{4, 5}));
  EXPECT_EQ(list(attack_sequence_candidates(attack, kHeightAbove)), (std::vector<std::int16_t>{3, 5}));
  attack.pairs = {AttackSequencePair{2, 7}, AttackSequencePair{1, -1}, AttackSequencePair{}, AttackSequencePair{}};
  EXPECT_EQ(list(attack_sequence_candidates(attack, kHeightAbove)), (std::vector<std::int16_t>{0}));
  EXPECT_EQ(list(attack_sequence_candidates(attack, kHeightLevel)), (std::vector<std::int16_t>{0}));
  EXPECT_EQ(list(attack_sequence_candidates(attack, kHeightBelow)), (std::vector<std::int16_t>{7}));
}

TEST(HookMonsterAttack, LeavingAnAttackResetsFlagsAndTarget) {
  HookWorld h(1, mode_tag(), 12);
  AttackAiState& record = attack_ai_state_mut(h.world, 0);
  record.target = 4;
  record.target_data = 99;
  h.monster(0).flags = 0xFFFFFFFFu;
  h.monster(0).flags2 = 0xFFFFFFFFu;
  h.monster(0).body.object_flags = 0xFFFFFFFFu;
  MonsterActionState state = h.take(0);
  ASSERT_TRUE(start_mode(h, 0, 6, 0, 0, state).result);
  EXPECT_EQ(h.monster(0).flags, ((0xFFFFFFFFu & ~0x20000u) & 0xDE7E7FE0u) | 0x8000u);
  EXPECT_EQ(h.monster(0).flags2, (0xFFFFFFFFu & ~bit(24)) & 0xF7FF7DDFu);
  EXPECT_EQ(h.monster(0).body.object_flags, 0xFFFFFFFFu & ~bit(23));
  EXPECT_EQ(h.world.attack_ai_records[0].target, -1);
  EXPECT_EQ(h.world.attack_ai_records[0].target_data, 0u);
}

TEST(HookMonsterAttack, OtherModesKeepFlagsWithoutAnAttack) {
  HookWorld h(1, mode_tag(), 12);
  h.monster(0).flags = bit(5) | bit(7) | bit(17) | bit(2);
  h.monster(0).flags2 = bit(24) | bit(20);
  h.monster(0).body.object_flags = bit(23);
  MonsterActionState state = h.take(0);
  ASSERT_TRUE(start_mode(h, 0, 4, 0, 0, state).result);
  EXPECT_EQ(h.monster(0).flags, bit(5) | bit(7) | bit(2));
  EXPECT_EQ(h.monster(0).flags2, bit(20));
  EXPECT_EQ(h.monster(0).body.object_flags, bit(23));
  EXPECT_TRUE(h.world.attack_ai_records.empty());
}

TEST(HookMonsterAttack, ReplayModeSetsBitTwentyFiveThroughTheReset) {
  HookWorld h(1, mode_tag(), 12);
  h.monster(0).flags = bit(5) | bit(20);
  h.monster(0).flags2 = bit(20) | bit(3);
  MonsterActionState state = h.take(0);
  ASSERT_TRUE(start_mode(h, 0, 2, 2, 1, state).result);
  EXPECT_EQ(h.monster(0).flags, bit(25) | bit(20) | bit(15));
  EXPECT_EQ(h.monster(0).flags2, bit(3));
  EXPECT_EQ(h.world.attack_ai_records.at(0).target, -1);
}

TEST(HookMonsterAttack, SpecialStatesSetTheirCountdowns) {
  const std::pair<std::uint8_t, std::int16_t> cases[] = {{11, 75}, {12, 1590}, {13, 45}, {14, 30}};
  for (const auto& [mode, countdown] : cases) {
    HookWorld h(1, mode_tag(), 12);
    MonsterActionState state = h.take(0);
    state.countdown = -3;
    ASSERT_TRUE(start_mode(h, 0, mode, 0, 0, state).result);
    EXPECT_EQ(state.countdown, countdown) << int{mode};
  }
}

TEST(HookMonsterAttack, ModeElevenFromThirteenKeepsTheSequenceAndMarksIt) {
  HookWorld h(1, mode_tag(), 12);
  h.monster(0).motion_mode = 13;
  h.monster(0).body.sequence_index = 2;
  h.monster(0).flags2 = bit(24);
  MonsterActionState state = h.take(0);
  const Started s = start_mode(h, 0, 11, 0, 0, state);
  ASSERT_TRUE(s.result);
  EXPECT_FALSE(s.result->sequence_changed);
  EXPECT_EQ(h.monster(0).body.sequence_index, 2);
  EXPECT_EQ(h.monster(0).flags2 & bit(24), bit(24));
  EXPECT_EQ(h.monster(0).flags & bit(26), bit(26));
}

TEST(HookMonsterAttack, StunFromThirteenKeepsTheSequenceFromVersion1511) {
  for (const auto& [version, sequence] : {std::pair{1510, 5}, std::pair{1511, 2}}) {
    HookWorld h(1, mode_tag(), 12);
    h.world.gameplay_version = version;
    h.monster(0).motion_mode = 13;
    h.monster(0).body.sequence_index = 2;
    MonsterActionState state = h.take(0);
    ASSERT_TRUE(start_mode(h, 0, 12, 0, 0, state).result);
    EXPECT_EQ(h.monster(0).body.sequence_index, sequence) << version;
  }
}

TEST(HookMonsterAttack, FadingModesFailBeforeVersion1718) {
  for (const std::uint8_t mode : {13, 14}) {
    HookWorld h(1, mode_tag(), 12);
    h.world.gameplay_version = 1717;
    MonsterActionState state = h.take(0);
    const Started s = start_mode(h, 0, mode, 0, 0, state);
    ASSERT_FALSE(s.result);
    EXPECT_EQ(s.result.error(), (EngineError{"fade_object of gameplay 0x6b5", 133}));
    EXPECT_EQ(h.monster(0).motion_mode, mode);  // the changes before the fade stay
  }
  HookWorld h(1, mode_tag(), 12);
  h.world.gameplay_version = 1717;
  h.monster(0).body.fade_byte = 0;
  MonsterActionState state = h.take(0);
  EXPECT_TRUE(start_mode(h, 0, 11, 0, 0, state).result);
  EXPECT_EQ(h.monster(0).flags & bit(26), bit(26));  // from the mode-11 word, not the fade
}

TEST(HookMonsterAttack, ModeThirteenClearsTheSecondFrameByte) {
  HookWorld h(1, mode_tag(), 12);
  h.monster(0).body.tick_phase = 9;
  MonsterActionState state = h.take(0);
  ASSERT_TRUE(start_mode(h, 0, 13, 0, 0, state).result);
  EXPECT_EQ(h.monster(0).body.tick_phase, 0);
}

TEST(HookMonsterAttack, DefinitionFlagFourteenMarksTheBodyOutsideWalkingAndTurning) {
  testing::MonsTagBuilder tag = mode_tag();
  tag.flags(bit(14));
  HookWorld h(1, tag, 12);
  MonsterActionState state = h.take(0);
  ASSERT_TRUE(start_mode(h, 0, 6, 0, 0, state).result);
  EXPECT_EQ(h.monster(0).body.object_flags & bit(10), bit(10));
  ASSERT_TRUE(start_mode(h, 0, 5, 0, 0, state).result);
  EXPECT_EQ(h.monster(0).body.object_flags & bit(10), 0u);
}

TEST(HookMonsterAttack, ClearsTheMotionValues) {
  HookWorld h(1, mode_tag(), 12);
  h.monster(0).body.motion_value_a = 0x00050003;
  h.monster(0).body.motion_value_b = 7;
  MonsterActionState state = h.take(0);
  ASSERT_TRUE(start_mode(h, 0, 9, 0, 0, state).result);
  EXPECT_EQ(h.monster(0).body.motion_value_a, 0);
  EXPECT_EQ(h.monster(0).body.motion_value_b, 0);
}

}  // namespace
}  // namespace tamarack::sim
