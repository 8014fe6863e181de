#include "tamarack/sim/unit_conditions.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tamarack::sim {
namespace {

// A unit that clears the thresholds below: every value above its minimum.
UnitCondition passing_unit() {
  UnitCondition u;
  u.height = 10;
  u.charge = 10;
  u.ammunition = 10;
  u.experience = 10;
  u.selected = 1;
  return u;
}

ConditionThresholds all_tests() {
  ConditionThresholds t;
  t.test_charge = 1;
  t.min_charge = 5;
  t.test_height = 1;
  t.min_height = 5;
  t.min_ammunition = 5;
  t.min_mana_fraction = 0x8000;  // above one half
  t.min_experience = 5;
  t.need_selected = 1;
  return t;
}

TEST(UnitConditions, EachActiveTestCanFailAUnit) {
  struct Case {
    const char* name;
    void (*change)(UnitCondition&);
    bool passes;
  };
  const Case cases[] = {
      {"passing", [](UnitCondition&) {}, true},
      {"height at its minimum", [](UnitCondition& u) { u.height = 5; }, false},
      {"charge at its minimum", [](UnitCondition& u) { u.charge = 5; }, false},
      {"ammunition at its minimum", [](UnitCondition& u) { u.ammunition = 5; }, false},
      {"ammunition negative", [](UnitCondition& u) { u.ammunition = -100; }, false},
      {"experience at its minimum", [](UnitCondition& u) { u.experience = 5; }, false},
      {"experience above 127", [](UnitCondition& u) { u.experience = 200; }, true},
      {"not selected", [](UnitCondition& u) { u.selected = 0; }, false},
      {"mana 3/4", [](UnitCondition& u) { u.mana = 3, u.mana_maximum = 4; }, true},
      {"mana 1/2", [](UnitCondition& u) { u.mana = 1, u.mana_maximum = 2; }, false},
      {"mana -32768/-1", [](UnitCondition& u) { u.mana = -32768, u.mana_maximum = -1; }, false},
      {"mana -1/-1", [](UnitCondition& u) { u.mana = -1, u.mana_maximum = -1; }, true},
  };
  for (const auto& c : cases) {
    UnitCondition unit = passing_unit();
    c.change(unit);
    const std::vector<UnitCondition> units = {passing_unit(), unit};
    EXPECT_EQ(units_meet_conditions(all_tests(), units, 1852), c.passes) << c.name;
  }
}

TEST(UnitConditions, InactiveTestsAreSkipped) {
  ConditionThresholds t = all_tests();
  t.test_charge = 0;
  t.test_height = 0;
  t.need_selected = 0;
  UnitCondition unit = passing_unit();
  unit.height = unit.charge = -1;
  unit.selected = 0;
  const std::vector<UnitCondition> units = {unit};
  EXPECT_TRUE(units_meet_conditions(t, units, 1852));
}

TEST(UnitConditions, TauntingNeedsOneUnitInMotionModeThree) {
  ConditionThresholds t = all_tests();
  t.need_taunting = 1;
  std::vector<UnitCondition> units = {passing_unit(), passing_unit()};
  EXPECT_FALSE(units_meet_conditions(t, units, 1852));
  units[1].motion_mode = 3;
  EXPECT_TRUE(units_meet_conditions(t, units, 1852));
  units[0].experience = 0;
  EXPECT_FALSE(units_meet_conditions(t, units, 1852));
}

TEST(UnitConditions, NoUnitsDependOnTheGameplayVersion) {
  ConditionThresholds t;
  EXPECT_TRUE(units_meet_conditions(t, {}, 1710));
  EXPECT_FALSE(units_meet_conditions(t, {}, 1711));
  t.need_taunting = 1;
  EXPECT_FALSE(units_meet_conditions(t, {}, 1710));
  EXPECT_FALSE(units_meet_conditions(t, {}, 1852));
}

}  // namespace
}  // namespace tamarack::sim
