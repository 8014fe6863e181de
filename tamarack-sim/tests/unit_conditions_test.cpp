#include "tamarack/sim/unit_conditions.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tamarack::sim {
namespace {

// A unit that clears the thresholds below: every value above its minimum.
UnitCondition passing_unit() {
  UnitCondition u;
  u.a = 10;
  u.b = 10;
  u.c = 10;
  u.d = 10;
  u.flag = 1;
  return u;
}

ConditionThresholds all_tests() {
  ConditionThresholds t;
  t.mode = 1;
  t.min_b = 5;
  t.test_a = 1;
  t.min_a = 5;
  t.min_c = 5;
  t.min_ratio = 0x8000;  // above one half
  t.min_d = 5;
  t.need_flag = 1;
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
      {"a at its minimum", [](UnitCondition& u) { u.a = 5; }, false},
      {"b at its minimum", [](UnitCondition& u) { u.b = 5; }, false},
      {"c at its minimum", [](UnitCondition& u) { u.c = 5; }, false},
      {"c negative", [](UnitCondition& u) { u.c = -100; }, false},
      {"d at its minimum", [](UnitCondition& u) { u.d = 5; }, false},
      {"d above 127", [](UnitCondition& u) { u.d = 200; }, true},
      {"no flag", [](UnitCondition& u) { u.flag = 0; }, false},
      {"ratio 3/4", [](UnitCondition& u) { u.ratio_num = 3, u.ratio_den = 4; }, true},
      {"ratio 1/2", [](UnitCondition& u) { u.ratio_num = 1, u.ratio_den = 2; }, false},
      {"ratio -32768/-1", [](UnitCondition& u) { u.ratio_num = -32768, u.ratio_den = -1; }, false},
      {"ratio -1/-1", [](UnitCondition& u) { u.ratio_num = -1, u.ratio_den = -1; }, true},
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
  t.mode = 0;
  t.test_a = 0;
  t.need_flag = 0;
  UnitCondition unit = passing_unit();
  unit.a = unit.b = -1;
  unit.flag = 0;
  const std::vector<UnitCondition> units = {unit};
  EXPECT_TRUE(units_meet_conditions(t, units, 1852));
}

TEST(UnitConditions, WantingStateThreeNeedsOneUnitInIt) {
  ConditionThresholds t = all_tests();
  t.want_state3 = 1;
  std::vector<UnitCondition> units = {passing_unit(), passing_unit()};
  EXPECT_FALSE(units_meet_conditions(t, units, 1852));
  units[1].state = 3;
  EXPECT_TRUE(units_meet_conditions(t, units, 1852));
  units[0].d = 0;
  EXPECT_FALSE(units_meet_conditions(t, units, 1852));
}

TEST(UnitConditions, NoUnitsDependOnTheGameplayVersion) {
  ConditionThresholds t;
  EXPECT_TRUE(units_meet_conditions(t, {}, 1710));
  EXPECT_FALSE(units_meet_conditions(t, {}, 1711));
  t.want_state3 = 1;
  EXPECT_FALSE(units_meet_conditions(t, {}, 1710));
  EXPECT_FALSE(units_meet_conditions(t, {}, 1852));
}

}  // namespace
}  // namespace tamarack::sim
