#include "tamarack/sim/engagement.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "attack_ai_fixture.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/spatial_grid.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

constexpr std::int32_t kEngageCell = 512;

struct EngageWorld {
  EngineWorld engine = empty_engine_world();

  EngageWorld() {
    engine.terrain.mut().width = 40;
    engine.terrain.mut().height = 40;
    engine.grid_width = 40;
    engine.grid_height = 40;
  }

  std::uint64_t definition(std::int16_t cls, std::uint8_t first = 0, std::int16_t alert = 0, std::int16_t search = 0,
                           std::int16_t close = 0, std::uint32_t flags = 0) {
    MonsterDefinition d;
    d.monster_class = cls;
    d.first_flag_byte = first;
    d.alert_range = alert;
    d.search_range = search;
    d.close_range = close;
    d.flags = flags;
    engine.definitions.push_back(d);
    return engine.definitions.size() - 1;
  }

  std::uint64_t monster(std::int32_t x, std::int32_t y, std::int16_t team, std::uint64_t definition,
                        std::uint32_t flags = 0, std::uint32_t flags2 = 0) {
    return fixtures::place_monster(engine, x, y, team, definition, flags, flags2);
  }

  void target(std::uint64_t monster, std::uint64_t target) {
    fixtures::give_target(engine, monster, static_cast<std::int16_t>(target));
  }

  std::int16_t target_of(std::uint64_t monster) const {
    const AttackAiState* r = attack_ai_record(engine, monster);
    return r != nullptr ? r->target : -1;
  }

  bool plan(std::uint64_t monster, std::uint64_t candidate, std::uint32_t options) {
    const auto result = attack_ai_plan(engine, monster, candidate, options);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().reason);
    return result.value_or(false);
  }
};

TEST(Engagement, MonstersThatKeepWhatTheyHave) {
  EngageWorld w;
  const auto def = w.definition(2);
  const auto self = w.monster(1000, 1000, 0, def);
  const auto enemy = w.monster(2000, 1000, 1, def);
  const auto mate = w.monster(1500, 1000, 0, def);

  // An ordered target: every candidate is refused and nothing changes.
  attack_ai_state_mut(w.engine, self).ordered_target = 7;
  EXPECT_FALSE(w.plan(self, enemy, kEngageForce));
  EXPECT_EQ(w.engine.monsters[self].flags, 0u);
  attack_ai_state_mut(w.engine, self).ordered_target = -1;

  // Busy (behaviour 0x8) without state 0x4; with it the monster may engage.
  w.engine.monsters[self].flags2 = 0x8;
  EXPECT_FALSE(w.plan(self, enemy, 0));
  w.engine.monsters[self].flags = 0x4;
  EXPECT_TRUE(w.plan(self, enemy, 0));
  EXPECT_EQ(w.target_of(self), static_cast<std::int16_t>(enemy));

  // A friend as candidate: whether the monster already attacks it.
  EXPECT_FALSE(w.plan(self, mate, kEngageForce));
  w.target(self, mate);
  EXPECT_TRUE(w.plan(self, mate, kEngageForce));
}

TEST(Engagement, HoldFlagKeepsTheTargetUntilAForcedCall) {
  EngageWorld w;
  const auto def = w.definition(0, 0x1);  // holds after engaging
  const auto self = w.monster(1000, 1000, 0, def);
  const auto first = w.monster(5000, 1000, 1, def);
  const auto second = w.monster(1500, 1000, 1, def);
  EXPECT_TRUE(w.plan(self, first, 0));
  EXPECT_EQ(w.engine.monsters[self].flags & 0x2, 0x2u);
  EXPECT_FALSE(w.plan(self, second, 0));
  EXPECT_TRUE(w.plan(self, first, 0));
  EXPECT_EQ(w.target_of(self), static_cast<std::int16_t>(first));
  // Forced, a same-definition candidate attacking the monster more than 2048 nearer is taken.
  w.target(second, self);
  w.engine.monsters[second].x = 1000 + 1951;
  EXPECT_TRUE(w.plan(self, second, kEngageForce));
  EXPECT_EQ(w.target_of(self), static_cast<std::int16_t>(second));
}

TEST(Engagement, EngagingSetsTheStateFlags) {
  struct Row {
    std::int16_t cls;
    std::uint8_t first;
    std::int16_t candidate_class;
    std::uint32_t flags;   // before
    std::uint32_t flags2;  // before
    std::uint8_t option_byte;
    bool fire_at_once;
  };
  const Row rows[] = {
      {0, 0, 0, 0, 0, 0, false},
      {0, 0, 2, 0, 0, 0, true},              // a class-2 candidate
      {0, 0x40, 0, 0x80000, 0, 0, true},     // keeps its fire-at-once bit
      {0, 0, 0, 0x80000, 0, 0, false},
      {3, 0, 2, 0, 0, 0, true},
      {1, 0, 2, 0x80000, 0, 0, false},
      {2, 0, 0, 0, 0, 0, true},
      {2, 0, 0, 0x80000000, 0, 0x20, false},  // bit 31 with the option byte: its own bit
      {2, 0, 0, 0x80080000, 0, 0x40, true},
      {2, 0, 0, 0x80000000, 0, 0x10, true},
      {4, 0, 0, 0, 0, 0, true},
      {6, 0, 0, 0, 0, 0, true},
      {4, 0, 0, 0, 0x4000, 0, false},
      {0, 0, 2, 0, 0x4000, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "class " << row.cls << " flags " << row.flags);
    EngageWorld w;
    w.engine.option_byte = row.option_byte;
    const auto def = w.definition(row.cls, row.first);
    const auto other = w.definition(row.candidate_class);
    const auto self = w.monster(1000, 1000, 0, def, row.flags | 0x80 | 0x20000000 | 0x400000,
                                row.flags2 | 0x8000 | 0x20);
    w.engine.monsters[self].body.object_flags = 0x800001;
    const auto enemy = w.monster(2000, 1000, 1, other);
    // 0x4000 makes nobody a friend; class 1 with behaviour 0x20 engages at once.
    ASSERT_TRUE(w.plan(self, enemy, 0));
    const Monster& m = w.engine.monsters[self];
    const std::uint32_t expected = (row.flags & 0x80080000u) | 0x8029u;
    EXPECT_EQ(m.flags & ~0x80000u, expected & ~0x80000u);
    EXPECT_EQ((m.flags & 0x80000u) != 0, row.fire_at_once);
    EXPECT_EQ(m.flags2, row.flags2);
    EXPECT_EQ(m.body.object_flags, 0x1u);
    EXPECT_EQ(w.target_of(self), static_cast<std::int16_t>(enemy));
  }
}

TEST(Engagement, SwitchingByDistanceNeedsTheCandidateToAttackAndTheMargin) {
  struct Row {
    std::int32_t candidate_distance;
    bool candidate_attacks;
    bool current_attacks;
    bool switched;
  };
  const Row rows[] = {
      {3000, true, false, false},  // 5000 - 2048 is not above 3000
      {2900, true, false, true},
      {2900, false, false, false},
      {2900, true, true, false},
  };
  for (const Row& row : rows) {
    EngageWorld w;
    const auto def = w.definition(2);
    const auto self = w.monster(1000, 1000, 0, def);
    const auto current = w.monster(6000, 1000, 1, def);
    const auto candidate = w.monster(1000, 1000 + row.candidate_distance, 1, def);
    w.target(self, current);
    if (row.candidate_attacks) w.target(candidate, self);
    if (row.current_attacks) w.target(current, self);
    EXPECT_EQ(w.plan(self, candidate, 0), row.switched);
    EXPECT_EQ(w.target_of(self), static_cast<std::int16_t>(row.switched ? candidate : current));
  }
  // Another definition switches only when forced, and only with state 0x4 (else the distance rule).
  EngageWorld w;
  const auto def = w.definition(2);
  const auto other = w.definition(2);
  const auto self = w.monster(1000, 1000, 0, def, 0x4);
  const auto current = w.monster(6000, 1000, 1, def);
  const auto candidate = w.monster(1000, 2000, 1, other);
  w.target(self, current);
  w.target(candidate, self);
  EXPECT_FALSE(w.plan(self, candidate, 0));
  EXPECT_TRUE(w.plan(self, candidate, kEngageForce));
  EXPECT_EQ(w.target_of(self), static_cast<std::int16_t>(candidate));
}

TEST(Engagement, SwitchingByFacing) {
  struct Row {
    std::uint32_t definition_flags;
    std::uint16_t facing;
    bool switched;
  };
  // The current target due east, the candidate due north (0x4000), both attacking.
  const Row rows[] = {
      {0x200, 0x4000, true},   // facing the candidate: 0x4000 - 0x1000 > 0
      {0x200, 0x0000, false},  // facing the current target
      {0x200, 0x2000, false},  // halfway: 0x2000 - 0x1000 is not above 0x2000
      {0x200, 0x2900, true},
      {0, 0x0000, true},       // without the definition flag: switch
  };
  for (const Row& row : rows) {
    EngageWorld w;
    const auto def = w.definition(2, 0, 0, 0, 0, row.definition_flags);
    const auto self = w.monster(5000, 5000, 0, def);
    w.engine.monsters[self].facing = row.facing;
    const auto current = w.monster(9000, 5000, 1, def);
    const auto candidate = w.monster(5000, 9000, 1, def);
    w.target(self, current);
    w.target(candidate, self);
    EXPECT_EQ(w.plan(self, candidate, kEngageJudgeByFacing), row.switched) << row.facing;
  }
}

TEST(Engagement, ATargetBitWithoutARecordFails) {
  EngageWorld w;
  const auto def = w.definition(2);
  const auto self = w.monster(1000, 1000, 0, def, 0x8);
  w.engine.monsters[self].id = 0xFFFF;
  const auto enemy = w.monster(2000, 1000, 1, def);
  const auto result = attack_ai_plan(w.engine, self, enemy, 0);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (EngineError{"monster -1: target bit without +0x62", 119}));
  attack_ai_state_mut(w.engine, self).target = -1;
  EXPECT_EQ(attack_ai_plan(w.engine, self, enemy, 0).error().site, 119u);
}

TEST(Engagement, ComradesInTheAlertSquareJoin) {
  for (const bool grid : {true, false}) {
    EngageWorld w;
    // Alert range 2048: a square of 9 cells around the monster. Class 3 does not fire at once
    // here, so it alerts.
    const auto archer = w.definition(3, 0, 2048, 1000, 500);
    const auto soldier = w.definition(0, 0, 2048, 1000, 500);
    const std::int32_t c = 20 * kEngageCell;
    const auto self = w.monster(c, c, 0, archer);
    const auto prey = w.monster(c + 1000, c, 1, archer);
    const auto near_mate = w.monster(c + 200, c + 200, 0, archer);   // 1000 from the prey: joins
    const auto far_mate = w.monster(c - 1500, c, 0, archer);         // 2500 from the prey: stays
    const auto other_class = w.monster(c, c + 300, 0, soldier);
    const auto foreign = w.monster(c, c - 300, 2, archer);
    const auto excluded = w.monster(c + 300, c, 0, archer, 0x400000);
    const auto outside = w.monster(c + 6 * kEngageCell, c, 0, archer);
    if (grid) {
      ASSERT_TRUE(rebuild_spatial_grid(w.engine));
    }
    EXPECT_TRUE(w.plan(self, prey, kEngageAlertComrades));
    EXPECT_EQ(w.target_of(near_mate), static_cast<std::int16_t>(prey));
    for (const auto idle : {far_mate, other_class, foreign, excluded, outside}) {
      EXPECT_EQ(w.target_of(idle), -1) << idle;
    }
  }
  // Class 0 comrades join at any distance inside the square; alerted comrades alert nobody.
  EngageWorld w;
  const auto soldier = w.definition(0, 0, 2048, 1000, 500);
  const std::int32_t c = 20 * kEngageCell;
  const auto self = w.monster(c, c, 0, soldier);
  const auto prey = w.monster(c + 9000, c, 1, soldier);
  const auto mate = w.monster(c - 1900, c, 0, soldier);
  const auto mate_of_mate = w.monster(c - 3000, c, 0, soldier);  // only in the mate's square
  EXPECT_TRUE(w.plan(self, prey, kEngageAlertComrades));
  EXPECT_EQ(w.target_of(mate), static_cast<std::int16_t>(prey));
  EXPECT_EQ(w.target_of(mate_of_mate), -1);
  // Without the option nobody is alerted.
  EngageWorld quiet;
  const auto q_def = quiet.definition(0, 0, 2048);
  const auto q_self = quiet.monster(c, c, 0, q_def);
  const auto q_prey = quiet.monster(c + 3000, c, 1, q_def);
  const auto q_mate = quiet.monster(c + 100, c, 0, q_def);
  EXPECT_TRUE(quiet.plan(q_self, q_prey, 0));
  EXPECT_EQ(quiet.target_of(q_mate), -1);
}

TEST(Engagement, AComradesErrorEndsTheCall) {
  EngageWorld w;
  const auto soldier = w.definition(0, 0, 2048);
  const std::int32_t c = 20 * kEngageCell;
  const auto self = w.monster(c, c, 0, soldier);
  const auto prey = w.monster(c + 3000, c, 1, soldier);
  const auto broken = w.monster(c + 100, c, 0, soldier, 0x8);  // a target bit without a record
  w.engine.monsters[broken].id = 77;
  const auto result = attack_ai_plan(w.engine, self, prey, kEngageAlertComrades);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (EngineError{"monster 77: target bit without +0x62", 119}));
  EXPECT_EQ(w.target_of(self), static_cast<std::int16_t>(prey));  // engaged before the alert
}

}  // namespace
}  // namespace tamarack::sim
