#include <gtest/gtest.h>

#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using fixtures::param;

constexpr std::uint32_t kRoutCharmed = 0x08000000;

// A rout action at index 2 (id 9) over monsters 1, 2 and 3 placed at the given points.
struct RoutWorld {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 3;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions = fixtures::actions_with_ids({7, 8, 9});

  RoutWorld(std::vector<PathPoint> at, std::vector<std::int32_t> destinations) {
    engine.definitions.emplace_back();
    engine.players_record.slots.push_back(PlayerSlot{1, 0, 0, 0, 0});
    engine.players_record.teams.resize(2);
    engine.local_player = 0;
    engine.grid_width = 256;
    engine.grid_height = 256;
    for (std::size_t i = 0; i < at.size(); ++i) {
      Monster m;
      m.id = static_cast<std::uint16_t>(i + 1);
      m.index = i;
      m.team = 0;
      m.x = at[i].x;
      m.y = at[i].y;
      engine.monsters.push_back(m);
    }
    actions.actions[2].params = {param("subj", kParamMonster, {1, 0, 44, 2, 3})};
    if (!destinations.empty()) {
      actions.actions[2].params.push_back(
          param("dest", kParamPoint2d, destinations, static_cast<std::int16_t>(destinations.size() / 2)));
    }
  }

  EngineResult<MapActionResult> run() {
    MapActionContext context{engine, EngineRng(state, counts, total), 64};
    return update_rout_action(actions, 2, context);
  }

  // (monster, destination) of every order given, in order.
  std::vector<std::pair<std::uint64_t, PathPoint>> orders() const {
    std::vector<std::pair<std::uint64_t, PathPoint>> out;
    for (const MovementOrder& order : engine.movement_orders) {
      EXPECT_EQ(order.points.size(), 1u);
      EXPECT_EQ(order.order_word, 2u);  // the rout action's own index as requester
      if (!order.points.empty()) out.emplace_back(order.monster_index, order.points.back());
    }
    return out;
  }
};

TEST(RoutAction, SendsEachSubjectToItsNearestDestination) {
  RoutWorld w({{1000, 1000}, {9000, 1000}, {5000, 1000}}, {2000, 1000, 8000, 1000, 4000, 1000, 6000, 1000});
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 0u);
  // Monster 2 (at 5000) stands exactly between the destinations 4000 and 6000: the first listed wins.
  EXPECT_EQ(w.orders(), (std::vector<std::pair<std::uint64_t, PathPoint>>{
                            {0, {2000, 1000}}, {1, {8000, 1000}}, {2, {4000, 1000}}}));
  EXPECT_EQ(w.total, 0u);
  // Stateless: the next execution orders them all again.
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.engine.movement_orders.size(), 6u);
}

TEST(RoutAction, FarDestinationsCountAsTheSaturatedDistance) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> destinations;
    PathPoint expected;
  };
  const Case cases[] = {
      // Both more than 32766 away along x: equally far, the first wins though the second is nearer.
      {"both saturated", {60000, 1000, 40000, 1000}, {60000, 1000}},
      {"one within reach", {60000, 1000, 1000, 33000}, {1000, 33000}},
      {"length saturated", {1000, 31000, 25000, 25000}, {1000, 31000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoutWorld w({{1000, 1000}}, c.destinations);
    w.actions.actions[2].params[0] = param("subj", kParamMonster, {1});
    ASSERT_TRUE(w.run());
    EXPECT_EQ(w.orders(), (std::vector<std::pair<std::uint64_t, PathPoint>>{{0, c.expected}}));
  }
}

TEST(RoutAction, CharmedSubjectsAreLeftOut) {
  RoutWorld w({{1000, 1000}, {9000, 1000}, {5000, 1000}}, {2000, 1000});
  w.engine.monsters[0].flags |= kRoutCharmed;
  w.engine.monsters[2].flags |= kRoutCharmed;
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.orders(), (std::vector<std::pair<std::uint64_t, PathPoint>>{{1, {2000, 1000}}}));

  // With every subject charmed or gone the action succeeds and ends.
  w.engine.monsters[1].flags |= kRoutCharmed;
  w.engine.movement_orders.clear();
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, kMapActionResultSucceeded | kMapActionDeactivate);
  EXPECT_TRUE(w.engine.movement_orders.empty());
}

TEST(RoutAction, WithoutDestinationsNobodyMoves) {
  RoutWorld w({{1000, 1000}}, {});
  w.actions.actions[2].params.push_back(param("dest", kParamPoint2d, {}, 0));
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 0u);
  EXPECT_TRUE(w.engine.movement_orders.empty());

  RoutWorld none({}, {2000, 1000});
  const auto ended = none.run();
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, kMapActionResultSucceeded | kMapActionDeactivate);
}

}  // namespace
}  // namespace tamarack::sim
