#include "tamarack/sim/platoon_actions.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/platoon_movement.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using fixtures::param;

constexpr std::uint32_t type_of(common::FourCC code) { return code.be(); }

struct PlatoonWorld {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 7;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions;

  MapActionContext context() { return MapActionContext{engine, EngineRng(state, counts, total), 0}; }

  const MapActionParam* own(std::size_t index, common::FourCC code) const {
    for (const MapActionParam& p : actions.actions[index].params) {
      if (p.code == code) return &p;
    }
    return nullptr;
  }
};

TEST(PlatoonActionTest, WithoutStrategiesDeactivates) {
  PlatoonWorld w;
  w.actions = fixtures::actions_with_ids({1});
  w.actions.actions[0].type_code = type_of("plat");
  auto ctx = w.context();
  const auto result = run_platoon_action(w.actions, 0, ctx);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, kMapActionDeactivate);
  EXPECT_EQ(w.counts.count(kPlatoonStrategySite), 0u);
}

TEST(PlatoonActionTest, UnknownStrategyIsConsumedAndClearsCurrent) {
  PlatoonWorld w;
  w.actions = fixtures::actions_with_ids({1});
  w.actions.actions[0].type_code = type_of("plat");
  w.actions.actions[0].params = {param("stat", kParamAction, {77})};
  auto ctx = w.context();
  const auto result = run_platoon_action(w.actions, 0, ctx);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, kMapActionDeactivate);
  EXPECT_EQ(w.counts.count(kPlatoonStrategySite), 1u);
  EXPECT_EQ(w.own(0, "stat"), nullptr);
  const MapActionParam* current = w.own(0, "#cst");
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->count, 0);
  EXPECT_TRUE(current->values.empty());
}

TEST(PlatoonActionTest, EmptyStrategyListDrawsNothing) {
  PlatoonWorld w;
  w.actions = fixtures::actions_with_ids({1});
  w.actions.actions[0].type_code = type_of("plat");
  w.actions.actions[0].params = {param("stat", kParamAction, {}, 0)};
  auto ctx = w.context();
  const auto result = run_platoon_action(w.actions, 0, ctx);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, kMapActionDeactivate);
  EXPECT_EQ(w.counts.count(kPlatoonStrategySite), 0u);
  EXPECT_EQ(w.own(0, "stat"), nullptr);
}

TEST(PlatoonActionTest, DrawPicksStrategySlotAndRegistersSquads) {
  // The draw is the generator's next high half; the slot is that modulo the three slots.
  for (const std::uint32_t seed : {7u, 8u, 12345u}) {
    PlatoonWorld w;
    w.state = seed;
    w.actions = fixtures::actions_with_ids({1, 10, 11, 12, 20, 21});
    w.actions.actions[0].type_code = type_of("plat");
    w.actions.actions[0].params = {param("stat", kParamAction, {10, 0x10000 + 11, 12}),
                                   param("init", kParamAction, {20, 21})};
    for (std::size_t s = 4; s < 6; ++s) w.actions.actions[s].type_code = type_of("squa");
    const std::uint32_t draw = rng_step(seed) >> 16;
    const std::int32_t expected = std::array<std::int32_t, 3>{10, 11, 12}[draw % 3];
    auto ctx = w.context();
    const auto result = run_platoon_action(w.actions, 0, ctx);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, 0u);
    EXPECT_EQ(w.counts.count(kPlatoonStrategySite), 1u);
    const MapActionParam* current = w.own(0, "#cst");
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->values, std::vector<std::int32_t>{expected});
    const std::size_t chosen = static_cast<std::size_t>(expected - 9);
    ASSERT_NE(w.own(chosen, "#sub"), nullptr);
    EXPECT_EQ(w.own(chosen, "#sub")->values, std::vector<std::int32_t>{-1});
    ASSERT_NE(w.own(chosen, "#own"), nullptr);
    EXPECT_EQ(w.own(chosen, "#own")->values, std::vector<std::int32_t>{1});
    const MapActionParam* squads = w.own(0, "#squ");
    ASSERT_NE(squads, nullptr);
    EXPECT_EQ(squads->values, (std::vector<std::int32_t>{20, 21}));
    EXPECT_EQ(squads->count, 2);
    EXPECT_EQ(w.own(0, "stat"), nullptr);
  }
}

TEST(PlatoonActionTest, RegisteringTwiceListsEachSquadOnce) {
  PlatoonWorld w;
  w.actions = fixtures::actions_with_ids({1, 20, 21, 22});
  w.actions.actions[0].type_code = type_of("plat");
  w.actions.actions[0].params = {param("init", kParamAction, {20, 99, 21, 22})};
  for (std::size_t s = 1; s < 4; ++s) w.actions.actions[s].type_code = type_of("squa");
  auto ctx = w.context();
  ASSERT_TRUE(register_platoon_squads(w.actions, 0, ctx).has_value());
  ASSERT_TRUE(register_platoon_squads(w.actions, 0, ctx).has_value());
  const MapActionParam* squads = w.own(0, "#squ");
  ASSERT_NE(squads, nullptr);
  EXPECT_EQ(squads->values, (std::vector<std::int32_t>{20, 21, 22}));
  EXPECT_EQ(squads->count, 3);
  EXPECT_EQ(w.own(1, "#owp")->values, std::vector<std::int32_t>{1});
}

TEST(PlatoonActionTest, RegisteringIgnoresOtherTypes) {
  PlatoonWorld w;
  w.actions = fixtures::actions_with_ids({1, 20});
  w.actions.actions[0].params = {param("init", kParamAction, {20})};
  auto ctx = w.context();
  ASSERT_TRUE(register_platoon_squads(w.actions, 0, ctx).has_value());
  EXPECT_EQ(w.own(0, "#squ"), nullptr);
  EXPECT_EQ(w.own(1, "#owp"), nullptr);
}

TEST(WaypointSegmentStepsTest, StepsFromLengthAndSpacing) {
  struct Case {
    std::vector<std::int32_t> wayp;
    std::optional<std::int32_t> spacing;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {{0, 0, 1500, 0}, std::nullopt, 2},
      {{0, 0, 1500, 0}, 0, 0},
      {{0, 0, 1500, 0}, 500, 3},
      {{0, 0, 300, 400}, 100, 5},
      {{5, 5, 5, 5}, 0, 1},
      {{5, 5, 5, 5}, std::nullopt, 1},
      {{0, 0, 40000, 0}, 1, 0x7FFF},
  };
  for (const Case& c : cases) {
    MapActions actions = fixtures::actions_with_ids({3});
    actions.actions[0].params = {param("wayp", kParamPoint2d, c.wayp, 2)};
    if (c.spacing) actions.actions[0].params.push_back(param("spac", kParamDistance, {*c.spacing}));
    const auto steps = waypoint_segment_steps(actions, 0, 1, -9);
    ASSERT_TRUE(steps.has_value()) << steps.error();
    EXPECT_EQ(*steps, c.expected);
  }
}

TEST(WaypointSegmentStepsTest, DefaultWithoutWaypointsAndErrorBeforeThem) {
  MapActions actions = fixtures::actions_with_ids({3});
  EXPECT_EQ(waypoint_segment_steps(actions, 0, 1, -9).value(), -9);
  actions.actions[0].params = {param("wayp", kParamPoint2d, {0, 0, 10, 0}, 2)};
  const auto before = waypoint_segment_steps(actions, 0, 0, 0);
  ASSERT_FALSE(before.has_value());
  EXPECT_EQ(before.error().site, kWaypointReadErrorSite);
  EXPECT_EQ(before.error().reason, "interpolated waypoint 0 of 2 (reads before 'wayp')");
}

TEST(WaypointPastTest, ReadsFollowingParametersByteForByte) {
  MapActions actions = fixtures::actions_with_ids({3});
  // Past "wayp": a kind-5 parameter (header 8 bytes, then 4-byte values), then a flag with one
  // byte value and 3 padding bytes.
  actions.actions[0].params = {param("wayp", kParamPoint2d, {0, 0, 1000, 0}, 2),
                               param("abcd", kParamInt, {0x11223344, -2}),
                               param("flag", kParamFlag, {1})};
  // Waypoint 2 + 0 is the header of "abcd": kind 5, count 2, then its code.
  const auto header = waypoint_past_wayp(actions, 0, 0);
  ASSERT_TRUE(header.has_value()) << header.error();
  EXPECT_EQ(header->x, 0x00020005);
  EXPECT_EQ(header->y, static_cast<std::int32_t>(common::FourCC("abcd").bytes()[0] |
                                                 (common::FourCC("abcd").bytes()[1] << 8) |
                                                 (common::FourCC("abcd").bytes()[2] << 16) |
                                                 (common::FourCC("abcd").bytes()[3] << 24)));
  const auto values = waypoint_past_wayp(actions, 0, 1);
  ASSERT_TRUE(values.has_value()) << values.error();
  EXPECT_EQ(values->x, 0x11223344);
  EXPECT_EQ(values->y, -2);
  // Waypoint 2 + 3: its y covers the flag's value byte and its padding.
  const auto padding = waypoint_past_wayp(actions, 0, 3);
  ASSERT_FALSE(padding.has_value());
  EXPECT_EQ(padding.error().site, kWaypointReadErrorSite);
  EXPECT_EQ(padding.error().reason, "map action 0 (#3): waypoint 3 past the end of 'wayp' reads a parameter's padding");
  const auto beyond = waypoint_past_wayp(actions, 0, 4);
  ASSERT_FALSE(beyond.has_value());
  EXPECT_EQ(beyond.error().reason, "map action 0 (#3): waypoint 4 past the end of 'wayp' reads past the block");
  MapActions bare = fixtures::actions_with_ids({4});
  EXPECT_EQ(waypoint_past_wayp(bare, 0, 0).error().reason,
            "map action 0 (#4): waypoint 0 past the end of 'wayp' reads without 'wayp'");
}

TEST(WaypointPastTest, SegmentEndsAndInterpolation) {
  MapActions actions = fixtures::actions_with_ids({3});
  actions.actions[0].params = {param("wayp", kParamPoint2d, {0, 0, 1000, 0, 1000, 2000}, 3)};
  const std::vector<MapActionPoint> points = {{0, 0}, {1000, 0}, {1000, 2000}};
  // The last segment ends where it starts without "loop", at waypoint 0 with it.
  EXPECT_EQ(waypoint_segment_ends(actions, 0, points, 3).value(),
            (std::pair{MapActionPoint{1000, 2000}, MapActionPoint{1000, 2000}}));
  actions.actions[0].params.push_back(param("loop", kParamFlag, {}, 0));
  EXPECT_EQ(waypoint_segment_ends(actions, 0, points, 3).value(),
            (std::pair{MapActionPoint{1000, 2000}, MapActionPoint{0, 0}}));
  EXPECT_EQ(interpolated_waypoint(actions, 0, 1, 1, 4).value(), (MapActionPoint{250, 0}));
  EXPECT_EQ(interpolated_waypoint(actions, 0, 2, 3, 4).value(), (MapActionPoint{1000, 1500}));
  EXPECT_EQ(interpolated_waypoint(actions, 0, 2, 3, 0).value(), (MapActionPoint{1000, 0}));
  MapActions bare = fixtures::actions_with_ids({4});
  const auto missing = interpolated_waypoint(bare, 0, 1, 0, 1);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().site, kInterpolationErrorSite);
  EXPECT_EQ(missing.error().reason, "interpolation without 'wayp'");
}

TEST(PlatoonHelpersTest, AllActionsSucceeded) {
  MapActions actions = fixtures::actions_with_ids({1, 2});
  actions.actions[0].flags = kMapActionSucceeded;
  EXPECT_TRUE(all_actions_succeeded(actions, std::vector<std::int32_t>{}));
  EXPECT_TRUE(all_actions_succeeded(actions, std::vector<std::int32_t>{1, 0, 99}));
  EXPECT_FALSE(all_actions_succeeded(actions, std::vector<std::int32_t>{1, 2}));
}

}  // namespace
}  // namespace tamarack::sim
