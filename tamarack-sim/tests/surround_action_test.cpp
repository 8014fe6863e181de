#include "tamarack/sim/surround_action.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/math/trig_table.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

// Three monsters of team 0 in a row at y 4000 (x 4000, 4500, 5000), four teams with 0 and 1
// allied, and the summaries given by the test.
EngineWorld surround_world() {
  EngineWorld engine = empty_engine_world();
  engine.definitions.emplace_back();
  engine.players_record.slots.push_back(PlayerSlot{1, 0, 0, 0, 0});
  engine.players_record.teams.resize(4);
  engine.local_player = 0;
  engine.grid_width = 64;
  engine.grid_height = 64;
  engine.alliances[0] = 0x2;
  engine.alliances[1] = 0x1;
  for (std::int32_t i = 0; i < 3; ++i) {
    Monster m;
    m.id = static_cast<std::uint16_t>(i + 1);
    m.index = static_cast<std::uint64_t>(i);
    m.team = 0;
    m.x = 4000 + i * 500;
    m.y = 4000;
    engine.monsters.push_back(m);
  }
  return engine;
}

SpatialGroup enemy_summary(std::int16_t team, std::int32_t x, std::int32_t y, std::int16_t spread, std::int16_t size) {
  SpatialGroup g;
  g.team = team;
  g.x = x;
  g.y = y;
  g.spread = spread;
  g.size = size;
  return g;
}

PathPoint point_around(PathPoint centre, std::uint16_t angle, std::int32_t reach) {
  const auto& trig = math::trig_tables();
  const std::size_t i = ((angle + 32u) >> 6) & 1023u;
  return {centre.x + ((trig.cosine[i] * reach) >> 14), centre.y + ((trig.sine[i] * reach) >> 14)};
}

TEST(SurroundGroup, EachMonsterClosesInOnTheNearestEnemyTurnedTowardItsSpread) {
  EngineWorld engine = surround_world();
  engine.spatial_groups = {enemy_summary(0, 4100, 4000, 0, 0),       // its own team
                           enemy_summary(1, 4200, 4000, 0, 0),       // allied
                           enemy_summary(3, 4000, 12000, 900, 900),  // 8000 away less 1800 for the far ones
                           enemy_summary(2, 10000, 4000, 100, 20)};
  const std::uint64_t group[] = {0, 1, 2};
  ASSERT_TRUE(surround_group(SurroundCommand{0, -2}, group, engine));
  ASSERT_EQ(engine.movement_orders.size(), 3u);
  const PathPoint enemy{10000, 4000};
  // The first spreads away from the enemy's side: no turn; the middle one's spread sums to zero
  // (direction 0x4000), the last spreads toward the enemy: both turn the most, a sixth of a turn.
  const std::vector<PathPoint> expected = {point_around(enemy, 0x8000, 120), point_around(enemy, 0x8000 - 10922, 120),
                                           point_around(enemy, 0x8000 - 10922, 120)};
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(engine.movement_orders[k].monster_index, k);
    EXPECT_EQ(engine.movement_orders[k].points, (std::vector<PathPoint>{expected[k]}));
  }
  EXPECT_EQ(expected[0], (PathPoint{9880, 4000}));
}

TEST(SurroundGroup, NoOrderWithoutEnemiesOrASpread) {
  struct Case {
    const char* name;
    std::vector<SpatialGroup> summaries;
    std::vector<std::uint64_t> group;
  };
  const Case cases[] = {
      {"no summaries", {}, {0, 1, 2}},
      {"only allies and its own team", {enemy_summary(0, 9000, 4000, 0, 0), enemy_summary(1, 9000, 5000, 0, 0)}, {0, 1, 2}},
      {"alone, nothing to spread from", {enemy_summary(2, 9000, 4000, 0, 0)}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineWorld engine = surround_world();
    engine.spatial_groups = c.summaries;
    ASSERT_TRUE(surround_group(SurroundCommand{}, c.group, engine));
    EXPECT_TRUE(engine.movement_orders.empty());
  }
}

TEST(SurroundGroup, AnInvalidTeamIsNeverAnAlly) {
  EngineWorld engine = surround_world();
  engine.alliances[0] = 0xFFFF;
  engine.spatial_groups = {enemy_summary(9, 9000, 4000, 0, 0)};  // past the team count
  const std::uint64_t group[] = {0, 2};
  ASSERT_TRUE(surround_group(SurroundCommand{}, group, engine));
  EXPECT_EQ(engine.movement_orders.size(), 2u);
}

// The handler: a surround action (index 0, id 5) over monsters 1..3 and an action (index 1,
// id 8) its attack start activates; one enemy summary far to the east.
struct SurroundActionWorld {
  EngineWorld engine = surround_world();
  std::uint32_t state = 3;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions = fixtures::actions_with_ids({5, 8});

  explicit SurroundActionWorld(std::vector<MapActionParam> extra = {}) {
    engine.spatial_groups = {enemy_summary(2, 10000, 4000, 100, 20)};
    actions.actions[0].params = {fixtures::param("subj", kParamMonster, {1, 2, 3}),
                                 fixtures::param("acat", kParamAction, {8})};
    for (MapActionParam& p : extra) actions.actions[0].params.push_back(std::move(p));
  }

  EngineResult<MapActionResult> run() {
    MapActionContext context{engine, EngineRng(state, counts, total), 0};
    return update_surround_action(actions, 0, context);
  }
  bool attack_started() const { return (actions.actions[1].flags & kMapActionActive) != 0; }
};

TEST(SurroundAction, ClosesInUntilTheCountdownEndsThenAttacksTheCentre) {
  SurroundActionWorld w({fixtures::param("time", kParamInt, {2})});
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const auto result = w.run();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 0u);
    EXPECT_FALSE(w.attack_started());
    EXPECT_TRUE(w.engine.map_attacks.empty());
  }
  EXPECT_GE(w.engine.movement_orders.size(), 3u) << "closing in";
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 0u);
  EXPECT_TRUE(w.attack_started());
  ASSERT_EQ(w.engine.map_attacks.size(), 1u);
  const MapAttackRequest& request = w.engine.map_attacks[0];
  EXPECT_EQ(request.units, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 1}, {1, 2}, {2, 3}}));
  EXPECT_EQ(std::tuple(request.x, request.y, request.no_radius, request.radius), std::tuple(4500, 4000, 1u, 0));
  EXPECT_EQ(w.actions.surround_states.at(0), (SurroundState{-1, -1, 1, 3}));
  // Attacking goes on; the countdown keeps falling and the actions are not activated again.
  w.actions.actions[1].flags = 0;
  ASSERT_TRUE(w.run());
  EXPECT_FALSE(w.attack_started());
  EXPECT_EQ(w.engine.map_attacks.size(), 2u);
  EXPECT_EQ(w.actions.surround_states.at(0).countdown, -2);
}

TEST(SurroundAction, TimeZeroAttacksAtOnceWithTheSecondRadius) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> radii;
    std::uint32_t no_radius;
    std::int32_t radius;
  };
  const Case cases[] = {
      {"two values", {100, 2500}, 0, 2500},
      {"one value", {2500}, 1, 0},
      {"three values", {100, 2500, 7}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurroundActionWorld w({fixtures::param("time", kParamInt, {0}), fixtures::param("radi", kParamDistance, c.radii)});
    ASSERT_TRUE(w.run());
    EXPECT_TRUE(w.attack_started());
    EXPECT_TRUE(w.engine.movement_orders.empty());
    ASSERT_EQ(w.engine.map_attacks.size(), 1u);
    EXPECT_EQ(w.engine.map_attacks[0].no_radius, c.no_radius);
    EXPECT_EQ(w.engine.map_attacks[0].radius, c.radius);
  }
}

TEST(SurroundAction, LossesEndTheClosingInAndAreReadOnce) {
  SurroundActionWorld w({fixtures::param("loss", kParamInt, {2})});
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.actions.surround_states.at(0), (SurroundState{2, -2, 0, 3}));
  // A later edit of the values changes nothing.
  w.actions.actions[0].params.back() = fixtures::param("loss", kParamInt, {1});
  w.engine.monsters[0].id = 40;
  ASSERT_TRUE(w.run());
  EXPECT_FALSE(w.attack_started()) << "one lost of two allowed";
  w.engine.monsters[1].id = 41;
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 0u);
  EXPECT_TRUE(w.attack_started());
  ASSERT_EQ(w.engine.map_attacks.size(), 1u);
  EXPECT_EQ(w.engine.map_attacks[0].units.size(), 1u);
}

TEST(SurroundAction, UnitsThatJoinCountAgainstTheLosses) {
  SurroundActionWorld w({fixtures::param("loss", kParamInt, {1})});
  w.engine.monsters[1].id = 40;
  w.engine.monsters[2].id = 41;
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.actions.surround_states.at(0).initial_count, 1);
  w.engine.monsters[1].id = 2;  // joins as the first leaves
  w.engine.monsters[0].id = 39;
  ASSERT_TRUE(w.run());
  EXPECT_FALSE(w.attack_started()) << "one lost, one joined";
  w.engine.monsters[1].id = 40;
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, kMapActionDeactivate) << "no unit left";
  EXPECT_TRUE(w.attack_started());
  EXPECT_EQ(w.actions.surround_states.at(0).attacking, 1);
}

TEST(SurroundAction, WithoutUnitsTheActionEnds) {
  SurroundActionWorld w;
  for (Monster& m : w.engine.monsters) m.id = static_cast<std::uint16_t>(m.id + 100);
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, kMapActionDeactivate);
  EXPECT_FALSE(w.attack_started()) << "no countdown and no losses set: no switch";
  EXPECT_EQ(w.actions.surround_states.at(0), (SurroundState{-1, -2, 0, 0}));
}

TEST(SurroundAction, TheSubjectLimitFollowsTheVersionAndTheBudgetDropsRequests) {
  struct Case {
    std::int32_t version;
    std::int32_t budget;
    std::size_t units;
  };
  const Case cases[] = {{1300, 0, 30}, {1301, 0, 31}, {1301, 16384 - 4 * 31 - 32, 31}, {1301, 16384 - 4 * 31 - 31, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    SCOPED_TRACE(c.budget);
    SurroundActionWorld w({fixtures::param("time", kParamInt, {0})});
    w.engine.gameplay_version = c.version;
    w.engine.map_attack_budget = c.budget;
    std::vector<std::int32_t> ids;
    for (std::int32_t i = 0; i < 31; ++i) {
      Monster m = w.engine.monsters[0];
      m.id = static_cast<std::uint16_t>(100 + i);
      m.index = w.engine.monsters.size();
      w.engine.monsters.push_back(m);
      ids.push_back(100 + i);
    }
    w.actions.actions[0].params[0] = fixtures::param("subj", kParamMonster, ids);
    ASSERT_TRUE(w.run());
    if (c.units == 0) {
      EXPECT_TRUE(w.engine.map_attacks.empty());
      EXPECT_EQ(w.engine.map_attack_budget, c.budget);
    } else {
      ASSERT_EQ(w.engine.map_attacks.size(), 1u);
      EXPECT_EQ(w.engine.map_attacks[0].units.size(), c.units);
    }
  }
}

}  // namespace
}  // namespace tamarack::sim
