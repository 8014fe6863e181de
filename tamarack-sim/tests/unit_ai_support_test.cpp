#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/sim/map_action_writers.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/unit_ai_geometry.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {
namespace unit_ai_support_test {

using fixtures::param;

TEST(UnitAiGeometry, ProjectionOntoASegment) {
  struct Case {
    const char* name;
    PathPoint p;
    PathPoint a;
    PathPoint b;
    SegmentProjection expected;
  };
  const Case cases[] = {
      {"inside the segment", {500, 300}, {0, 0}, {1024, 0}, {{500, 0}, {500, 0}}},
      {"before its start: kept at a", {-400, 50}, {0, 0}, {1024, 0}, {{-400, 0}, {0, 0}}},
      {"past its end: kept at b", {3000, -70}, {0, 0}, {1024, 0}, {{3000, 0}, {1024, 0}}},
      // 22 * 22 = 484 is below 512: everything projects onto b.
      {"a very short segment", {9000, 9000}, {0, 0}, {22, 0}, {{22, 0}, {22, 0}}},
      // t is in 1/512 steps of the segment: 100 / 1000 of it is 51 steps, 99.6 units.
      {"steps of 1/512", {100, 40}, {0, 0}, {1000, 0}, {{99, 0}, {99, 0}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(project_on_segment(c.p, c.a, c.b), c.expected) << c.name;
  }
}

TEST(UnitAiGeometry, CosineAndSineByTableStep) {
  EXPECT_EQ(angle_cos_sin(0), std::make_pair(16384, 0));
  EXPECT_EQ(angle_cos_sin(0x4000), std::make_pair(0, 16384));
  // 0xFFE0 rounds up to step 1024, which wraps to step 0.
  EXPECT_EQ(angle_cos_sin(0xFFE0), angle_cos_sin(0));
  EXPECT_EQ(angle_cos_sin(0xFFDF), std::make_pair(std::int32_t{math::trig_tables().cosine[1023]},
                                                  std::int32_t{math::trig_tables().sine[1023]}));
}

TEST(UnitAiGeometry, DistanceSaturatesOutOfRange) {
  EXPECT_EQ(point_distance({0, 0}, {3, 4}), 5);
  EXPECT_EQ(point_distance({40000, 0}, {0, 0}), 0x7FFF);
  EXPECT_EQ(point_distance({0, 0}, {32767, 0}), 0x7FFF);
  EXPECT_EQ(point_distance({0, 0}, {1, 1}), 1);
}

TEST(SetMapActionParam, ReplacesByCodeAndKindAndCountsByKind) {
  MapActions actions = fixtures::actions_with_ids({1});
  actions.actions[0].params = {param("#stt", kParamInt, {5}), param("#stt", kParamPoint2d, {1, 2}),
                               param("#stt", kParamInt, {6})};
  EXPECT_EQ(set_map_action_param(actions, 0, "#stt", kParamInt, std::vector<std::int32_t>{7, 8}), 2);
  ASSERT_EQ(actions.actions[0].params.size(), 2u);
  EXPECT_EQ(actions.actions[0].params[0], param("#stt", kParamPoint2d, {1, 2}));  // another kind: kept
  EXPECT_EQ(actions.actions[0].params[1], param("#stt", kParamInt, {7, 8}));
  EXPECT_EQ(set_map_action_param(actions, 0, "#pts", kParamPoint2d, std::vector<std::int32_t>{1, 2, 3, 4}), 2);
  EXPECT_EQ(set_map_action_param(actions, 0, "#rct", kParamRect2d, std::vector<std::int32_t>{1, 2, 3, 4}), 1);
  EXPECT_EQ(set_map_action_param(actions, 0, "#p3d", kParamPoint3d, std::vector<std::int32_t>{1, 2, 3}), 3);
  EXPECT_EQ(set_map_action_param(actions, 0, "#emp", kParamAction, std::vector<std::int32_t>{}), 0);
  EXPECT_EQ(actions.actions[0].params.back(), param("#emp", kParamAction, {}));
}

struct NamedActionsTable {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 5;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions = fixtures::actions_with_ids({1, 10, 11});

  MapActionContext context() { return MapActionContext{engine, EngineRng(state, counts, total), 64}; }
};

TEST(NamedActions, ActivateAndDeactivateTheListedActionsAndTellWhetherTheListIsThere) {
  NamedActionsTable t;
  t.actions.actions[0].params = {param("acat", kParamAction, {10, 0, 99, 11})};
  MapActionContext context = t.context();
  const auto absent = activate_named_actions(t.actions, 0, "fall", context);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);
  const auto present = activate_named_actions(t.actions, 0, "acat", context);
  ASSERT_TRUE(present);
  EXPECT_TRUE(*present);
  EXPECT_NE(t.actions.actions[1].flags & kMapActionActive, 0u);
  EXPECT_NE(t.actions.actions[2].flags & kMapActionActive, 0u);
  const auto off = deactivate_named_actions(t.actions, 0, "acat", context);
  ASSERT_TRUE(off);
  EXPECT_TRUE(*off);
  EXPECT_EQ(t.actions.actions[1].flags & kMapActionActive, 0u);
  EXPECT_EQ(t.actions.actions[2].flags & kMapActionActive, 0u);
}

TEST(NamedActions, AtMostThirtyValuesAreRead) {
  NamedActionsTable t;
  std::vector<std::int32_t> values(30, 99);
  values.push_back(10);
  t.actions.actions[0].params = {param("acat", kParamAction, values)};
  MapActionContext context = t.context();
  ASSERT_TRUE(activate_named_actions(t.actions, 0, "acat", context));
  EXPECT_EQ(t.actions.actions[1].flags & kMapActionActive, 0u);
}

}  // namespace unit_ai_support_test
}  // namespace
}  // namespace tamarack::sim
