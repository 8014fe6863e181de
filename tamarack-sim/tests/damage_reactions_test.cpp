// The reactions to a hit or a kill: the victim's two answer rules, the release of an attack on a
// hit, the killer's taunt, the stun and the conversion to another player.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "hook_world.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/damage_reactions.hpp"

namespace tamarack::sim {
namespace {

using fixtures::HookWorld;

// Victim 0 at (1000, 1000), attacker 1 at (2000, 1000): 1000 apart.
struct ReactionWorld {
  // An ordered target keeps the victim from engaging, so the tests see the answer rules' own
  // changes only.
  ReactionWorld() : h(2) {
    h.monster(1).team = 1;
    attack_ai_state_mut(h.world, 0).ordered_target = 1;
  }

  Monster& victim() { return h.monster(0); }
  HookWorld h;
};

TEST(MonsterDistance, SaturatesFarApart) {
  ReactionWorld w;
  EXPECT_EQ(monster_distance(w.h.monster(0), w.h.monster(1)), 1000);
  w.h.monster(1).x = 1000 + 40000;
  EXPECT_EQ(monster_distance(w.h.monster(0), w.h.monster(1)), 32767);
  w.h.monster(1).x = 1000 + 3;
  w.h.monster(1).y = 1000 + 4;
  EXPECT_EQ(monster_distance(w.h.monster(0), w.h.monster(1)), 5);
}

TEST(DistanceToThreat, TargetThreatAndTheirExceptions) {
  // Monster 0 at (1000, 1000); monster 1 (an enemy) at (2000, 1000); monster 2 (a friend) at
  // (3000, 1000). Measured from (1000, 1300).
  struct Case {
    const char* what;
    bool record;
    std::uint32_t flags;
    std::int16_t target;
    std::int16_t threat;
    std::uint32_t reference_flags2;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {"no record", false, 0x8, 1, 1, 0, kNoThreatDistance},
      {"the target", true, 0x8, 1, -1, 0, 1044},
      {"a friend as target still counts", true, 0x8, 2, -1, 0, 2022},
      {"no target", true, 0x8, -1, 1, 0, kNoThreatDistance},
      {"a target flagged 0x2000000", true, 0x8, 1, -1, 0x2000000, kNoThreatDistance},
      {"a target flagged 0x4 counts", true, 0x8, 1, -1, 0x4, 1044},
      {"the threat", true, 0, 2, 1, 0, 1044},
      {"a friendly threat", true, 0, 1, 2, 0, kNoThreatDistance},
      {"a threat flagged 0x4", true, 0, -1, 1, 0x4, kNoThreatDistance},
      {"a threat flagged 0x2000000", true, 0, -1, 1, 0x2000000, kNoThreatDistance},
      {"a threat past the list", true, 0, -1, 9, 0, kNoThreatDistance},
      {"itself as target stands at the point", true, 0x8, 0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    HookWorld h(3);
    h.monster(1).team = 1;
    h.monster(0).flags = c.flags;
    if (c.record) {
      AttackAiState& r = attack_ai_state_mut(h.world, 0);
      r.target = c.target;
      r.threat = c.threat;
    }
    for (std::uint64_t i = 0; i < 3; ++i) h.monster(i).flags2 = i == 0 ? 0 : c.reference_flags2;
    EXPECT_EQ(distance_to_threat(h.world, 0, 1000, 1300), c.expected) << c.what;
  }
  HookWorld distant(2);
  distant.monster(1).team = 1;
  distant.monster(1).x = 1000 + 40000;
  attack_ai_state_mut(distant.world, 0).threat = 1;
  EXPECT_EQ(distance_to_threat(distant.world, 0, 1000, 1000), 0x7FFF);
}

TEST(AnswerAttacker, RuleOneDropsTheStanceOfAVictimStandingItsGround) {
  struct Case {
    std::uint32_t flags;
    std::uint32_t flags2;
    std::uint32_t after;
  };
  const std::vector<Case> cases = {
      {0x08 | 0x10, 0x20, 0x10},       // loses 0x0C
      {0x08 | 0x01, 0x20, 0x00},       // lacks 0x10: loses 0x1D
      {0x08 | 0x04, 0x20, 0x0C},       // has 0x4: kept
      {0x08, 0x00, 0x08},              // no status 0x20: kept
  };
  for (const Case& c : cases) {
    ReactionWorld w;
    w.victim().flags = c.flags;
    w.victim().flags2 = c.flags2;
    ASSERT_TRUE(answer_attacker(w.h.world, 0, 1, true, 0, AnswerRule{1, 0, 500, false}));
    EXPECT_EQ(w.victim().flags, c.after) << c.flags;
  }
}

TEST(AnswerAttacker, RuleZeroRefusesWithoutChangingAnything) {
  ReactionWorld w;
  w.victim().flags = 0x2 | 0x8;
  w.victim().flags2 = 0x20;
  const auto trace = rng_trace_capture(
      [&] { ASSERT_TRUE(answer_attacker(w.h.world, 0, 1, true, 0, AnswerRule{0, 30000, 30000, true})); });
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(w.victim().flags, 0xAu);
}

TEST(AnswerAttackerSecond, AVictimHoldingItsPlaceDoesNothing) {
  ReactionWorld w;
  w.victim().flags = 0x400000 | 0x8 | 0x10;
  w.victim().flags2 = 0x20;
  const auto trace = rng_trace_capture(
      [&] { ASSERT_TRUE(answer_attacker_second(w.h.world, 0, 1, true, 4, 0x8, AnswerRule{1, 0, 0, false})); });
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(w.victim().flags, 0x400018u);
}

TEST(AnswerAttackerSecond, TheHuntMarksPursuitBeyondTheFarDistance) {
  struct Case {
    std::int16_t near_distance;
    std::int16_t far_distance;
    std::uint32_t flags;
    std::uint32_t after;
  };
  const std::vector<Case> cases = {
      {2000, 500, 0x08 | 0x10, 0x10 | 0x80000},  // loses 0x0A, then pursuit
      {2000, 1500, 0x00, 0x00},                                // not beyond the far distance
      {500, 100, 0x00, 0x00},                                  // refused beyond the near one
      {2000, -1, 0x04, 0x04},                                  // 0x4: no best distance asked
  };
  for (const Case& c : cases) {
    ReactionWorld w;
    w.victim().flags = c.flags;
    w.victim().flags2 = 0x20;
    ASSERT_TRUE(answer_attacker_second(w.h.world, 0, 1, true, 4, 0, AnswerRule{0, c.near_distance, c.far_distance, true}));
    EXPECT_EQ(w.victim().flags, c.after) << c.near_distance << " " << c.far_distance;
  }
}

TEST(AnswerAttackerSecond, RuleOneLosesTheStance) {
  ReactionWorld w;
  w.victim().flags = 0x08 | 0x10;
  w.victim().flags2 = 0x20;
  ASSERT_TRUE(answer_attacker_second(w.h.world, 0, 1, true, 0, 0, AnswerRule{1, 0, 0, false}));
  EXPECT_EQ(w.victim().flags, 0x10u);
}

TEST(StopAttackOnHit, ClearsTheHeldBitsByVersion) {
  struct Case {
    std::int32_t version;
    std::uint32_t flags2;
    std::uint32_t flags_after;
    std::uint32_t flags2_after;
  };
  const std::vector<Case> cases = {
      {1300, 0x40000, 0x1F, 0x40000},
      {1301, 0x40000, 0x1F, 0},
      {1601, 0x40000, 0x07, 0},
      {1691, 0x40000, 0x06, 0},
      {1852, 0, 0x1F, 0},
  };
  for (const Case& c : cases) {
    ReactionWorld w;
    w.h.world.gameplay_version = c.version;
    w.victim().flags = 0x1F;
    w.victim().flags2 = c.flags2;
    MovementModel model = w.h.take(0);
    EngineHookContext context = w.h.context(0);
    ASSERT_TRUE(stop_attack_on_hit(context, &model));
    EXPECT_EQ(w.victim().flags, c.flags_after) << c.version;
    EXPECT_EQ(w.victim().flags2, c.flags2_after) << c.version;
  }
}

TEST(TauntAfterKill, TauntsWithADrawAt324) {
  ReactionWorld w;
  w.h.world.winner = -1;
  w.h.monster(1).flags2 = 0x40000 | 0x100000;
  w.h.monster(1).flags = 0xA0;
  attack_ai_state_mut(w.h.world, 1).ordered_target = 3;
  std::uint32_t before = w.h.rng_state;
  const auto trace = rng_trace_capture([&] {
    EngineHookContext context = w.h.context(0);
    ASSERT_TRUE(taunt_after_kill(context, 1));
  });
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.front().site, 324u);
  const std::uint32_t r = rng_step(before) >> 16;
  EXPECT_EQ(w.h.monster(1).motion_mode, 3);
  EXPECT_EQ(w.h.monster(1).mode_state, 3 + ((r * 3) >> 16));
  EXPECT_EQ(w.h.monster(1).flags & 0xA0, 0u);
  EXPECT_EQ(w.h.monster(1).flags2, 0u);
  EXPECT_EQ(attack_ai_record(w.h.world, 1)->ordered_target, -1);
  EXPECT_TRUE(w.h.world.monster_motion_records[1].has_value()) << "the model goes back";
}

TEST(TauntAfterKill, AStunnedKillerDrawsNothing) {
  ReactionWorld w;
  w.h.world.winner = -1;
  w.h.monster(1).motion_mode = 12;
  w.h.monster(1).flags2 = 0x40000;
  attack_ai_state_mut(w.h.world, 1).ordered_target = 3;
  const auto trace = rng_trace_capture([&] {
    EngineHookContext context = w.h.context(0);
    ASSERT_TRUE(taunt_after_kill(context, 1));
  });
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(w.h.monster(1).motion_mode, 12);
  EXPECT_EQ(w.h.monster(1).flags2, 0u);
  EXPECT_EQ(attack_ai_record(w.h.world, 1)->ordered_target, -1);
}

TEST(TauntAfterKill, WithoutTheKillersMover) {
  ReactionWorld w;
  w.h.world.monster_motion_records[1].reset();
  EngineHookContext context = w.h.context(0);
  EXPECT_EQ(taunt_after_kill(context, 1).error(), (EngineError{"monster 101: the killer's taunt without its mover", 325}));
}

TEST(StunMonster, DurationByVersionFlagsAndEvent) {
  struct Case {
    std::int32_t version;
    std::int16_t source;
    std::int32_t applied;
    std::int16_t duration;
  };
  const std::vector<Case> cases = {
      {1301, 0, 128, 15},
      {1300, 0, 128, 0},
      {1852, 85, 0, ((85 * 30) >> 8) / 5},
  };
  for (const Case& c : cases) {
    ReactionWorld w;
    w.h.world.gameplay_version = c.version;
    w.victim().flags = 0xFFFFFFFF;
    w.victim().flags2 = 0xFFFFFFFF;
    w.victim().body.model_handle = 77;
    w.victim().body.serial_word = 9;
    attack_ai_state_mut(w.h.world, 0).target = 1;
    w.h.world.monster_motion_records[0]->route_pending = 3;
    stun_monster(w.h.world, 0, nullptr, c.source, c.applied);
    const AttackAiState* record = attack_ai_record(w.h.world, 0);
    EXPECT_EQ(record->pause_ticks, c.duration) << c.version;
    EXPECT_EQ(record->target, -1);
    EXPECT_EQ(record->effect, common::TagId("coef"));
    EXPECT_EQ(w.victim().flags, 0x8000u | 0xDE7E7F40u);
    EXPECT_EQ(w.victim().flags2, 0x108u | 0xF7FF7CD7u);
    EXPECT_EQ(w.h.world.monster_motion_records[0]->route_pending, 0u);
    ASSERT_EQ(w.h.world.engine_events.size(), 1u);
    EXPECT_EQ(w.h.world.engine_events[0],
              (WorldEvent{0, MonsterLocalGroup{0, common::TagId("coef"), 77, 9}}));
  }
}

TEST(GiveFreshMonsterId, TheLowestFromMinus32768) {
  ReactionWorld w;
  w.h.monster(1).id = 0x8000;
  EXPECT_EQ(give_fresh_monster_id(w.h.world, 0), 0x8001);
  EXPECT_EQ(w.victim().id, 0x8001);
  ASSERT_EQ(w.h.world.id_reassignments.size(), 1u);
  EXPECT_EQ(w.h.world.id_reassignments[0].old_id, 100);
}

TEST(ConvertMonster, KeepsTheIdWithoutNewId) {
  ReactionWorld w;
  w.h.world.players_record.slots.resize(2);
  w.victim().motion_mode = 12;  // its action stays: the flags are the conversion's alone
  w.victim().flags = 0xFFFFFFFF;
  w.victim().flags2 = 0xFFFFFFFF;
  MovementModel model = w.h.take(0);
  EngineHookContext context = w.h.context(0);
  ASSERT_TRUE(convert_monster(context, &model, -1, false));
  EXPECT_EQ(w.victim().id, 100);
  EXPECT_TRUE(w.h.world.id_reassignments.empty());
  EXPECT_EQ(w.victim().flags, 0xDE7E7FE0u | 0x8000u);
  EXPECT_EQ(w.victim().flags2, 0xF7FF7DDFu);
  EXPECT_EQ(attack_ai_record(w.h.world, 0)->target, -1);
}

TEST(ConvertMonster, GivesANewIdAndNeedsTheMover) {
  ReactionWorld w;
  EngineHookContext context = w.h.context(0);
  EXPECT_EQ(convert_monster(context, nullptr, -1, true).error(),
            (EngineError{"monster -32768: change_monster_owner without its mover", 65}));
  ASSERT_EQ(w.h.world.id_reassignments.size(), 1u);
  EXPECT_EQ(w.h.world.id_reassignments[0].new_id, 0x8000);
}

TEST(ConvertMonster, AHeldMonsterKeepsItsActionFrom1501) {
  for (const std::int32_t version : {1500, 1501}) {
    ReactionWorld w;
    w.h.world.gameplay_version = version;
    w.victim().motion_mode = 12;
    EngineHookContext context = w.h.context(0);
    const auto result = convert_monster(context, nullptr, -1, false);
    EXPECT_EQ(result.has_value(), version == 1501) << version;
  }
}

}  // namespace
}  // namespace tamarack::sim
