#include "tamarack/sim/melee_action.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_attacks.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using fixtures::param;

// A melee action (index 0, id 7) over monsters 1 and 2 of team 0 at (0, 0) and (2000, 0):
// centre (1000, 0), spread 1000. Four teams, none allied.
struct MeleeWorld {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 11;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions = fixtures::actions_with_ids({7});

  MeleeWorld() {
    engine.players_record.teams.resize(4);
    engine.players_record.slots = {PlayerSlot{1, 1, 0, 0, 0}};
    engine.local_player = 0;
    engine.definitions.resize(1);
    engine.grid_width = 64;
    engine.grid_height = 64;
    add(0, 0, 0);
    add(0, 2000, 0);
    actions.actions[0].params = {param("subj", kParamMonster, {1, 2})};
  }

  void add(std::int16_t team, std::int32_t x, std::int32_t y) {
    Monster m;
    m.id = static_cast<std::uint16_t>(engine.monsters.size() + 1);
    m.index = engine.monsters.size();
    m.team = team;
    m.x = x;
    m.y = y;
    engine.monsters.push_back(m);
  }

  void summary(std::int16_t team, std::int32_t x, std::int32_t y, std::int16_t strength) {
    SpatialGroup g;
    g.clustered = 1;
    g.cluster = engine.spatial_groups.size();
    g.is_lead = 1;
    g.lead.x = x;
    g.lead.y = y;
    g.lead.team = team;
    g.lead.weight = strength;
    g.team = team;
    g.x = x;
    g.y = y;
    engine.spatial_groups.push_back(g);
  }

  EngineResult<MapActionResult> run() {
    MapActionContext context{engine, EngineRng(state, counts, total), 0};
    return update_melee_action(actions, 0, context);
  }
};

TEST(MeleeAction, FirstExecutionTakesDefaultsAndRecordsTheDecision) {
  struct Case {
    const char* name;
    std::vector<PathPoint> enemies;
    std::int16_t decision;
    std::size_t queued;
    std::size_t moved;
  };
  const Case cases[] = {
      {"no enemy", {}, -1, 0, 0},
      {"an enemy within the spread", {{1500, 300}}, 1, 1, 0},
      {"an enemy further off", {{5000, 0}}, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeleeWorld w;
    for (const PathPoint& e : c.enemies) w.summary(2, e.x, e.y, 5);
    ASSERT_EQ(w.run(), MapActionResult{0});
    ASSERT_TRUE(w.actions.melee_states.contains(0));
    EXPECT_EQ(w.actions.melee_states.at(0), (MeleeState{0, kMeleeDefaultPrefer, c.decision}));
    EXPECT_EQ(w.engine.map_attacks.size(), c.queued);
    EXPECT_EQ(w.engine.movement_orders.size(), c.moved);
  }
}

TEST(MeleeAction, AnAttackQueuesEverySubjectWithoutAnArea) {
  MeleeWorld w;
  w.summary(2, 1500, 300, 5);
  ASSERT_EQ(w.run(), MapActionResult{0});
  ASSERT_EQ(w.engine.map_attacks.size(), 1u);
  const MapAttackRequest& r = w.engine.map_attacks[0];
  EXPECT_EQ(r.units, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 1}, {1, 2}}));
  EXPECT_EQ(r.no_radius, 1u);
  EXPECT_EQ(w.engine.map_attack_budget, 32 + 4 * 2);
}

TEST(MeleeAction, AFullAttackBudgetDropsTheRequestButKeepsTheDecision) {
  MeleeWorld w;
  w.summary(2, 1500, 300, 5);
  w.engine.map_attack_budget = kMapAttackBudgetLimit - 39;
  ASSERT_EQ(w.run(), MapActionResult{0});
  EXPECT_TRUE(w.engine.map_attacks.empty());
  EXPECT_EQ(w.engine.map_attack_budget, kMapAttackBudgetLimit - 39);
  EXPECT_EQ(w.actions.melee_states.at(0).last_decision, 1);
}

TEST(MeleeAction, FormationAndPreferenceComeFromTheParametersOnce) {
  MeleeWorld w;
  w.actions.actions[0].params.push_back(param("form", kParamInt, {3}));
  w.actions.actions[0].params.push_back(param("dith", kParamDistance, {600}));
  ASSERT_EQ(w.run(), MapActionResult{0});
  EXPECT_EQ(w.actions.melee_states.at(0), (MeleeState{3, 600, -1}));
  // Later executions keep the stored values.
  w.actions.actions[0].params[1].values = {9};
  ASSERT_EQ(w.run(), MapActionResult{0});
  EXPECT_EQ(w.actions.melee_states.at(0), (MeleeState{3, 600, -1}));
}

TEST(MeleeAction, TheLastDecisionIsTheNextDecisionsMode) {
  // Mode 0 prefers the stronger group within 600 more; mode 1 takes the nearest.
  struct Case {
    std::int16_t last;
    std::int32_t x;
  };
  for (const Case c : {Case{0, 5500}, Case{1, 5000}}) {
    SCOPED_TRACE(c.last);
    MeleeWorld w;
    w.summary(2, 5000, 0, 5);
    w.summary(3, 5500, 0, 50);
    w.actions.melee_states[0] = MeleeState{0, 600, c.last};
    ASSERT_EQ(w.run(), MapActionResult{0});
    ASSERT_EQ(w.engine.movement_orders.size(), 2u);
    EXPECT_EQ(w.actions.melee_states.at(0).last_decision, 0);
    // Both members are placed around the chosen group.
    std::int64_t sum_x = 0;
    for (const MovementOrder& o : w.engine.movement_orders) {
      ASSERT_EQ(o.points.size(), 1u);
      sum_x += o.points[0].x;
    }
    EXPECT_NEAR(static_cast<double>(sum_x) / 2.0, c.x, 400.0);
  }
}

TEST(MeleeAction, SubjectsAllGoneDeactivatesWithoutStoringTheState) {
  MeleeWorld w;
  w.actions.actions[0].params = {param("subj", kParamMonster, {40, 41})};
  EXPECT_EQ(w.run(), kMapActionDeactivate);
  EXPECT_TRUE(w.actions.melee_states.empty());

  MeleeWorld kept;
  kept.actions.actions[0].params = {param("subj", kParamMonster, {40})};
  kept.actions.melee_states[0] = MeleeState{2, 700, 1};
  EXPECT_EQ(kept.run(), kMapActionDeactivate);
  EXPECT_EQ(kept.actions.melee_states.at(0), (MeleeState{2, 700, 1}));
}

TEST(MapActionDispatch, RoutesTheEscortAndBandTypes) {
  for (const common::FourCC type : {common::FourCC("lead"), common::FourCC("mele"), common::FourCC("foll")}) {
    SCOPED_TRACE(type.be());
    MeleeWorld w;
    w.actions.actions[0].type_code = type.be();
    w.actions.actions[0].params.clear();
    MapActionContext context{w.engine, EngineRng(w.state, w.counts, w.total), 0};
    EXPECT_EQ(dispatch_map_action(w.actions, 0, context), kMapActionDeactivate);
  }
}

}  // namespace
}  // namespace tamarack::sim
