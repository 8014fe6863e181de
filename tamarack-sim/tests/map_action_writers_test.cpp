#include "tamarack/sim/map_action_writers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "map_action_fixture.hpp"

namespace tamarack::sim {
namespace {

using common::FourCC;

using fixtures::param;

// An action (id 1) whose flag parameters pack into exactly `bytes` (a multiple of 4, at least 8).
MapAction filler_action(std::uint64_t bytes) {
  MapAction filler;
  filler.id = 1;
  while (bytes > 0) {
    const std::uint64_t chunk = bytes > 32772 ? 32008 : bytes;
    filler.params.push_back(param("fill", kParamFlag, std::vector<std::int32_t>(chunk - 8, 1)));
    bytes -= chunk;
  }
  return filler;
}

// The action written (index 0, id 2) with its parameters, and a filler bringing the budget in use
// (the table total plus the written action once more) to `in_use`.
MapActions table_at(std::uint64_t in_use, std::vector<MapActionParam> written_params) {
  MapActions actions;
  MapAction& written = actions.actions.emplace_back();
  written.id = 2;
  written.params = std::move(written_params);
  const std::uint64_t own = 2 * packed_action_size(written);
  actions.actions.push_back(filler_action(in_use - own));
  EXPECT_EQ(packed_table_size(actions) + packed_action_size(actions.actions[0]), in_use);
  return actions;
}

TEST(MapActionWriters, PackedSizes) {
  struct Case {
    std::uint16_t kind;
    std::int16_t count;
    std::uint64_t bytes;
  };
  const Case cases[] = {
      {kParamFlag, 0, 8},     {kParamFlag, 1, 12},      {kParamFlag, 4, 12},       {kParamFlag, 5, 16},
      {kParamObject, 3, 16},  {kParamInt, 2, 16},       {kParamPoint2d, 1, 16},    {kParamRect2d, 2, 40},
      {kParamPoint3d, 1, 20}, {kParamScenTag, 1, 12},   {23, 3, 12},               {kParamInt, -4, 8},
  };
  for (const Case& c : cases) {
    MapActionParam p;
    p.kind = c.kind;
    p.count = c.count;
    EXPECT_EQ(packed_param_size(p), c.bytes) << "kind " << c.kind << " count " << c.count;
  }
  MapActions actions;
  actions.actions.resize(3);
  actions.actions[0].id = 1;
  actions.actions[0].params = {param("aaaa", kParamInt, {1, 2})};
  actions.actions[1].params = {param("bbbb", kParamInt, {1})};  // id 0: not counted
  actions.actions[2].id = -3;
  actions.actions[2].params = {param("cccc", kParamFlag, {1}), param("dddd", kParamAngle, {})};
  EXPECT_EQ(packed_table_size(actions), 16u + 12u + 8u);
}

TEST(MapActionWriters, ReplaceDropsEveryParameterOfCodeAndKind) {
  MapActions actions;
  MapAction& a = actions.actions.emplace_back();
  a.id = 1;
  a.params = {param("insi", kParamObject, {4}), param("subj", kParamMonster, {1}),
              param("insi", kParamMonster, {7}), param("insi", kParamObject, {5, 6})};
  EXPECT_TRUE(replace_parameter(actions, 0, "insi", kParamObject));
  ASSERT_EQ(actions.actions[0].params.size(), 3u);
  EXPECT_EQ(actions.actions[0].params[0].code, FourCC("subj"));
  EXPECT_EQ(actions.actions[0].params[1], param("insi", kParamMonster, {7}));
  EXPECT_EQ(actions.actions[0].params[2], param("insi", kParamObject, {}));
}

TEST(MapActionWriters, ReplaceAtTheBudgetsEdge) {
  // The empty parameter needs the budget in use + 8 below 98,304.
  struct Case {
    std::uint64_t in_use;
    bool appended;
  };
  const Case cases[] = {{98'292, true}, {98'296, false}, {98'300, false}};
  for (const Case& c : cases) {
    MapActions actions = table_at(c.in_use + 12 * 2, {param("old ", kParamInt, {3})});
    // The old parameter's 12 bytes come off twice before the test.
    EXPECT_EQ(replace_parameter(actions, 0, "old ", kParamInt), c.appended) << c.in_use;
    EXPECT_EQ(actions.actions[0].params.size(), c.appended ? 1u : 0u) << c.in_use;
  }
  // The written action counts twice: with 12 bytes of its own kept, 98,276 in the rest is too much.
  MapActions actions = table_at(98'276 + 24, {param("keep", kParamInt, {3})});
  EXPECT_FALSE(replace_parameter(actions, 0, "new ", kParamInt));
  EXPECT_EQ(actions.actions[0].params.size(), 1u);
}

TEST(MapActionWriters, AppendValuesTestsTheBudgetOnlyWhenThePackedFormGrows) {
  struct Case {
    const char* what;
    std::uint16_t kind;
    std::size_t values;
    std::uint64_t in_use;
    bool appended;
  };
  const Case cases[] = {
      // A second object marker fits the 4 bytes of the first: no test, even over the budget.
      {"second marker", kParamObject, 1, 98'312, true},
      // A third one grows the padded bytes from 4 to 8, so the budget is tested.
      {"third marker within", kParamObject, 2, 98'296, true},
      {"third marker past", kParamObject, 2, 98'300, false},
      {"an integer within", kParamInt, 1, 98'296, true},
      {"an integer past", kParamInt, 1, 98'300, false},
  };
  for (const Case& c : cases) {
    std::vector<std::int32_t> values(c.values, 9);
    MapActions actions = table_at(c.in_use, {param("firs", kParamInt, {1}), param("last", c.kind, values)});
    append_parameter_values(actions, 0, std::vector<std::int32_t>{42});
    const MapActionParam& last = actions.actions[0].params.back();
    if (c.appended) values.push_back(42);
    EXPECT_EQ(last.values, values) << c.what;
    EXPECT_EQ(last.count, static_cast<std::int16_t>(values.size())) << c.what;
  }
  // Points take their two slots as one element.
  MapActions points = table_at(1000, {param("wayp", kParamPoint2d, {})});
  append_parameter_values(points, 0, std::vector<std::int32_t>{5, 6});
  EXPECT_EQ(points.actions[0].params[0].values, (std::vector<std::int32_t>{5, 6}));
  EXPECT_EQ(points.actions[0].params[0].count, 1);
  // Nothing to append to.
  MapActions bare = table_at(1000, {});
  append_parameter_values(bare, 0, std::vector<std::int32_t>{1});
  EXPECT_TRUE(bare.actions[0].params.empty());
}

TEST(MapActionWriters, AppendCopyAtTheBudgetsEdge) {
  const MapActionParam copied = param("copy", kParamInt, {1, 2, 3});  // 12 value bytes
  struct Case {
    std::uint64_t in_use;
    std::size_t params;
    std::int16_t count;
  };
  const Case cases[] = {
      {98'272, 2, 3},   // 98,272 + 12 stays below 98,288: with its values
      {98'276, 2, 0},   // 98,288: without them
      {98'292, 2, 0},   // the header still fits
      {98'296, 1, 0},   // + 8 passes 98,303: nothing
  };
  for (const Case& c : cases) {
    MapActions actions = table_at(c.in_use, {param("firs", kParamInt, {1})});
    append_parameter_copy(actions, 0, copied);
    ASSERT_EQ(actions.actions[0].params.size(), c.params) << c.in_use;
    if (c.params == 2) {
      const MapActionParam& added = actions.actions[0].params.back();
      EXPECT_EQ(added.code, FourCC("copy"));
      EXPECT_EQ(added.kind, kParamInt);
      EXPECT_EQ(added.count, c.count) << c.in_use;
      EXPECT_EQ(added.values.size(), c.count == 0 ? 0u : 3u) << c.in_use;
    }
  }
  // A copy without values keeps its count whatever the budget left.
  MapActions empty_copy = table_at(98'292, {param("firs", kParamInt, {1})});
  MapActionParam flagged = param("flag", kParamFlag, {});
  append_parameter_copy(empty_copy, 0, flagged);
  EXPECT_EQ(empty_copy.actions[0].params.back(), flagged);
  // Copying one of the action's own parameters.
  MapActions own = table_at(1000, {param("self", kParamInt, {7, 8})});
  append_parameter_copy(own, 0, own.actions[0].params[0]);
  ASSERT_EQ(own.actions[0].params.size(), 2u);
  EXPECT_EQ(own.actions[0].params[1], param("self", kParamInt, {7, 8}));
}

}  // namespace
}  // namespace tamarack::sim
