#include "tamarack/sim/platoon_movement.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_writers.hpp"
#include "tamarack/sim/platoon_actions.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using fixtures::param;

// A platoon (action 0, id 1) of two squads (ids 20 and 21, one monster each, at (0, 0) and
// (400, 0): centre (200, 0)) running the movement action 3 (id 10) of the given type. The
// platoon's reference is centre (0, 0), facing 0; the squads sit at (-200, 0) and (200, 0).
struct MovementWorld {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 11;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions = fixtures::actions_with_ids({1, 20, 21, 10});

  explicit MovementWorld(common::FourCC type = "plmo") {
    engine.players_record.teams.resize(4);
    engine.players_record.slots = {PlayerSlot{1, 1, 0, 0, 0}};
    engine.local_player = 0;
    engine.definitions.resize(1);
    engine.definitions[0].word_498 = 10;
    engine.grid_width = 64;
    engine.grid_height = 64;
    add_monster(0, 0);
    add_monster(400, 0);
    actions.actions[0].type_code = common::FourCC("plat").be();
    actions.actions[0].params = {param("cent", kParamPoint2d, {0, 0}, 1), param("faci", kParamAngle, {0}),
                                 param("init", kParamAction, {20, 21}), param("#squ", kParamAction, {20, 21})};
    for (std::size_t s = 1; s < 3; ++s) {
      actions.actions[s].type_code = common::FourCC("squa").be();
      actions.actions[s].params = {param("subj", kParamMonster, {static_cast<std::int32_t>(s)}),
                                   param("form", kParamInt, {0}),
                                   param("cent", kParamPoint2d, {s == 1 ? -200 : 200, 0}, 1),
                                   param("#owp", kParamAction, {1})};
    }
    actions.actions[3].type_code = type.be();
    actions.actions[3].params = {param("#own", kParamAction, {1}), param("#sub", kParamInt, {-1})};
  }

  void add_monster(std::int32_t x, std::int32_t y) {
    Monster m;
    m.id = static_cast<std::uint16_t>(engine.monsters.size() + 1);
    m.index = engine.monsters.size();
    m.x = x;
    m.y = y;
    m.motion_mode = 1;
    engine.monsters.push_back(m);
  }

  void summary(std::int16_t team, std::int32_t x, std::int32_t y, std::int16_t radius, std::int16_t reach,
               std::int16_t strength = 1) {
    SpatialGroup g;
    g.is_lead = 1;
    g.lead.team = team;
    g.lead.x = x;
    g.lead.y = y;
    g.lead.reach = radius;
    g.lead.reach_plus_size = reach;
    g.lead.weight = strength;
    engine.spatial_groups.push_back(g);
  }

  void add(std::vector<MapActionParam> params) {
    for (MapActionParam& p : params) actions.actions[3].params.push_back(std::move(p));
  }

  const MapActionParam* own(std::size_t index, common::FourCC code) const {
    for (const MapActionParam& p : actions.actions[index].params) {
      if (p.code == code) return &p;
    }
    return nullptr;
  }

  MapActionHandlerResult run() {
    MapActionContext c{engine, EngineRng(state, counts, total), 0};
    return run_platoon_movement_action(actions, 3, c);
  }
};

std::vector<std::uint32_t> movement_draw_sites(const std::vector<RngTraceEntry>& trace) {
  std::vector<std::uint32_t> out;
  for (const RngTraceEntry& e : trace) out.push_back(e.site);
  return out;
}

TEST(PlatoonMovementTest, TwoSquadPlatoonWalksItsWaypoints) {
  MovementWorld w;
  w.add({param("wayp", kParamPoint2d, {1000, 0, 2000, 0, 2000, 3000}, 3)});
  platoon_trace_enable();
  // First execution: the nearest waypoint, squads placed around it.
  ASSERT_EQ(w.run().value(), 0u);
  ASSERT_EQ(w.engine.movement_orders.size(), 2u);
  EXPECT_EQ(w.own(3, "#wpi")->values, std::vector<std::int32_t>{0});
  EXPECT_EQ(w.own(3, "#sub")->values, std::vector<std::int32_t>{0});
  // Second: the squads have not arrived, nothing ordered.
  w.engine.movement_orders.clear();
  ASSERT_EQ(w.run().value(), 0u);
  EXPECT_TRUE(w.engine.movement_orders.empty());
  // Third: both arrived; re-armed, on to waypoint 1.
  w.actions.actions[1].flags |= kMapActionSucceeded;
  w.actions.actions[2].flags |= kMapActionSucceeded;
  ASSERT_EQ(w.run().value(), 0u);
  EXPECT_EQ(w.engine.movement_orders.size(), 2u);
  EXPECT_EQ(w.own(3, "#wpi")->values, std::vector<std::int32_t>{1});
  EXPECT_EQ(w.own(0, "#squ")->values, (std::vector<std::int32_t>{20, 21}));
  const std::vector<PlatoonTraceRecord> trace = platoon_trace_take();
  platoon_trace_disable();
  EXPECT_EQ(trace, (std::vector<PlatoonTraceRecord>{{3, 0, false, 0, 0}, {3, 1, false, 0, 0}}));
}

TEST(PlatoonMovementTest, InterpolatedMovementStepsAlongSegments) {
  MovementWorld w;
  w.add({param("wayp", kParamPoint2d, {0, 0, 2048, 0}, 2), param("ntrp", kParamFlag, {}, 0),
         param("spac", kParamDistance, {1024})});
  platoon_trace_enable();
  waypoint_overrun_trace_enable();
  const auto arrive = [&] {
    w.actions.actions[1].flags |= kMapActionSucceeded;
    w.actions.actions[2].flags |= kMapActionSucceeded;
  };
  // Restart of segment 1 at step 0 of 2 steps, facing along the segment.
  ASSERT_EQ(w.run().value(), 0u);
  ASSERT_EQ(w.engine.movement_orders.size(), 2u);
  EXPECT_EQ(w.engine.movement_orders[0].facing, 0);
  EXPECT_EQ(w.own(3, "#iwi")->values, std::vector<std::int32_t>{0});
  EXPECT_EQ(w.own(3, "#iwc")->values, std::vector<std::int32_t>{2});
  arrive();
  ASSERT_EQ(w.run().value(), 0u);
  arrive();
  ASSERT_EQ(w.run().value(), 0u);  // segment 2 (the last point to itself): one step
  arrive();
  // Segment 3 lies past the waypoints: its ends are read from the parameters after "wayp" (the
  // flag's and "spac"'s headers, far apart: length 0x7FFF, 31 steps), and the movement finishes.
  ASSERT_EQ(w.run().value(), 0u);
  EXPECT_NE(w.actions.actions[3].flags & kMapActionSucceeded, 0u);
  const std::vector<PlatoonTraceRecord> trace = platoon_trace_take();
  const std::vector<WaypointOverrunRecord> overrun = waypoint_overrun_trace_take();
  platoon_trace_disable();
  waypoint_overrun_trace_disable();
  EXPECT_EQ(trace, (std::vector<PlatoonTraceRecord>{
                       {3, 1, true, 0, 2}, {3, 1, true, 1, 2}, {3, 2, true, 0, 1}, {3, 3, true, 0, 31}}));
  ASSERT_EQ(overrun.size(), 1u);
  EXPECT_EQ(overrun[0].segment, 3);
  EXPECT_EQ(overrun[0].waypoints, 2);
  // Waypoint 2 is the header of the flag that follows "wayp": kind 0, count 0.
  EXPECT_EQ(overrun[0].first.x, 0);
  ASSERT_FALSE(overrun[0].params.empty());
  EXPECT_EQ(overrun[0].params[0], "#own/3/1");
}

TEST(PlatoonMovementTest, PassingTheLastWaypointSucceedsAndClearsTheStrategy) {
  MovementWorld w;
  w.add({param("wayp", kParamPoint2d, {1000, 0}, 1)});
  w.actions.actions[3].params[1].values = {0};  // #sub 0: arrival check
  w.actions.actions[1].flags |= kMapActionSucceeded;
  w.actions.actions[2].flags |= kMapActionSucceeded;
  w.actions.actions[0].params.push_back(param("#cst", kParamAction, {10}));
  ASSERT_EQ(w.run().value(), 0u);
  EXPECT_NE(w.actions.actions[3].flags & kMapActionSucceeded, 0u);
  ASSERT_NE(w.own(0, "#cst"), nullptr);
  EXPECT_TRUE(w.own(0, "#cst")->values.empty());
  EXPECT_EQ(w.own(3, "#wpi")->values, std::vector<std::int32_t>{1});
  EXPECT_TRUE(w.engine.movement_orders.empty());
}

TEST(PlatoonMovementTest, CongInsertsTheCentreBelowThirtyOnePoints) {
  for (const std::size_t points : {std::size_t{2}, std::size_t{30}, std::size_t{31}}) {
    SCOPED_TRACE(points);
    MovementWorld w;
    std::vector<std::int32_t> xy;
    for (std::size_t p = 0; p < points; ++p) {
      xy.push_back(static_cast<std::int32_t>(1000 * (p + 1)));
      xy.push_back(0);
    }
    w.add({param("wayp", kParamPoint2d, xy, static_cast<std::int16_t>(points)), param("cong", kParamFlag, {}, 0)});
    ASSERT_TRUE(w.run().has_value());
    EXPECT_EQ(w.own(3, "cong"), nullptr);
    const MapActionParam* wayp = w.own(3, "wayp");
    ASSERT_NE(wayp, nullptr);
    if (points < 31) {
      ASSERT_EQ(wayp->count, static_cast<std::int16_t>(points + 1));
      EXPECT_EQ(wayp->values[0], 200);
      EXPECT_EQ(wayp->values[1], 0);
    } else {
      EXPECT_EQ(wayp->values, xy);
    }
  }
}

TEST(PlatoonMovementTest, ScatterDrawsAngleThenDistance) {
  MovementWorld w;
  w.add({param("wayp", kParamPoint2d, {1000, 0, 2000, 0}, 2), param("wayr", kParamDistance, {300, 0})});
  rng_trace_enable();
  ASSERT_TRUE(w.run().has_value());
  const auto sites = movement_draw_sites(rng_trace_take());
  rng_trace_disable();
  EXPECT_EQ(sites, (std::vector<std::uint32_t>{kPlatoonScatterAngleSite, kPlatoonScatterDistanceSite}));
  // Waypoint 1 has no scatter radius.
  MovementWorld plain;
  plain.add({param("wayp", kParamPoint2d, {5000, 0, 2000, 0}, 2), param("wayr", kParamDistance, {300, 0})});
  ASSERT_TRUE(plain.run().has_value());
  EXPECT_EQ(plain.own(3, "#wpi")->values, std::vector<std::int32_t>{1});
  EXPECT_EQ(plain.total, 0u);
}

TEST(PlatoonMovementTest, MissingOwnerOrSquadsChangesNothing) {
  MovementWorld w;
  w.add({param("wayp", kParamPoint2d, {1000, 0}, 1)});
  w.actions.actions[3].params[0].values = {99};
  const MapActions before = w.actions;
  ASSERT_EQ(w.run().value(), 0u);
  EXPECT_EQ(w.actions.actions, before.actions);
  MovementWorld bare;
  bare.actions.actions[0].params.pop_back();  // no #squ
  const MapActions kept = bare.actions;
  ASSERT_EQ(bare.run().value(), 0u);
  EXPECT_EQ(bare.actions.actions, kept.actions);
}

TEST(PlatoonMovementTest, EngagementStateByBand) {
  // inner 1000, outer 3000; the enemy summary's edge is h from the centre (200, 0).
  struct Case {
    const char* what;
    std::int32_t h;
    std::int32_t state;
    std::int32_t expected;  // -1: decided by the draw
    std::uint64_t draws;
  };
  const Case cases[] = {
      {"beyond outer", 3000, 0, 0, 0},
      {"inside inner", 999, 0, 3, 0},
      {"in band, attacking already", 1500, 3, 3, 0},
      {"in band, drawn", 1500, 0, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MovementWorld w;
    w.summary(1, 200 + c.h + 100, 0, 100, 0);
    w.summary(0, 200, 5, 10, 0);  // own team: ignored
    const std::uint32_t draw = rng_step(w.state) >> 16;
    const auto result = plmo_engagement_state(w.engine, EngineRng(w.state, w.counts, w.total), {200, 0}, 0, 1000,
                                              3000, c.state);
    ASSERT_TRUE(result.has_value());
    const std::int32_t expected =
        c.expected >= 0 ? c.expected : (static_cast<std::int32_t>(draw) < 0x4000 - (500 * 0x4000) / 2000 ? 3 : 0);
    EXPECT_EQ(*result, expected);
    EXPECT_EQ(w.counts.count(kPlatoonEngageDrawSite), c.draws);
  }
}

TEST(PlatoonMovementTest, AttackAlertsAlliesAndQueuesAMapAttack) {
  MovementWorld w("plmo");
  w.add({param("radi", kParamDistance, {1000, 3000})});
  w.actions.actions.push_back(MapAction{});
  w.actions.actions[4].id = 30;
  // An ally list naming the movement itself rewrites its parameters while it runs.
  w.actions.actions[0].params.push_back(param("alli", kParamAction, {30, 0, 10}));
  w.summary(1, 900, 0, 100, 0);  // edge 600 from the centre: inside inner
  ASSERT_EQ(w.run().value(), 0u);
  EXPECT_EQ(w.own(3, "#sub")->values, std::vector<std::int32_t>{3});
  EXPECT_NE(w.own(4, "#att"), nullptr);
  EXPECT_NE(w.own(3, "#att"), nullptr);
  ASSERT_EQ(w.engine.map_attacks.size(), 1u);
  EXPECT_EQ(w.engine.map_attacks[0].x, 200);
  EXPECT_EQ(w.engine.map_attacks[0].units.size(), 2u);
  EXPECT_EQ(w.engine.map_attacks[0].radius, 3000);
  EXPECT_EQ(w.engine.map_attacks[0].no_radius, 0u);
  EXPECT_TRUE(w.engine.movement_orders.empty());
}

TEST(PlatoonMovementTest, AllyAttackFlagIsConsumedAndRadiiNotTwoKeepMoving) {
  for (const std::vector<std::int32_t>& radii : {std::vector<std::int32_t>{3000}, {1000, 3000, 5}}) {
    MovementWorld w("plsc");
    w.add({param("radi", kParamDistance, radii), param("wayp", kParamPoint2d, {1000, 0}, 1)});
    w.actions.actions[0].params.push_back(param("#att", kParamFlag, {}, 0));
    w.summary(1, 900, 0, 100, 0);
    ASSERT_EQ(w.run().value(), 0u);
    EXPECT_EQ(w.own(0, "#att"), nullptr);
    EXPECT_TRUE(w.engine.map_attacks.empty());
    EXPECT_EQ(w.own(3, "#sub")->values, std::vector<std::int32_t>{0});
    EXPECT_EQ(w.engine.movement_orders.size(), 2u);
    EXPECT_EQ(w.total, 0u);
  }
}

TEST(PlatoonMovementTest, PlscChoice) {
  struct Case {
    const char* what;
    std::int16_t strength;
    std::int32_t state;
    bool charge;
    std::int32_t expected;
    std::uint64_t draws;
  };
  // Ours: 2 units of strength 10.
  const Case cases[] = {
      {"weak enemy: attack after the draw", 1, 0, false, 3, 1},
      {"strong enemy: fall back", 1000, 0, false, 2, 1},
      {"attacking: no draw", 1000, 3, false, 2, 0},
      {"charging: the flag keeps attacking", 1000, 3, true, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MovementWorld w("plsc");
    w.summary(1, 1200, 0, 100, 1000, c.strength);  // margin 700 - 1000 < 0
    const std::vector<std::uint64_t> units = {0, 1};
    const PlscChoice choice = plsc_choose_summary(w.engine, EngineRng(w.state, w.counts, w.total), units, {200, 0},
                                                  0, 5000, c.state, c.charge);
    EXPECT_EQ(choice.state, c.expected);
    EXPECT_TRUE(choice.found);
    EXPECT_EQ(w.counts.count(kPlatoonRetreatDrawSite), c.draws);
  }
  MovementWorld far("plsc");
  far.summary(1, 1200, 0, 100, 1000);
  const std::vector<std::uint64_t> units = {0, 1};
  EXPECT_EQ(plsc_choose_summary(far.engine, EngineRng(far.state, far.counts, far.total), units, {200, 0}, 0, 900, 0,
                                false),
            (PlscChoice{0, false, 0}));
}

TEST(PlatoonMovementTest, FallBackOrdersOnceWithinTheLastPoint) {
  MovementWorld w("plsc");
  w.add({param("radi", kParamDistance, {0, 5000})});
  w.summary(1, 1200, 0, 100, 1000, 1000);
  ASSERT_EQ(w.run().value(), 0u);
  EXPECT_EQ(w.own(3, "#sub")->values, std::vector<std::int32_t>{2});
  const MapActionParam* last = w.own(3, "#lde");
  ASSERT_NE(last, nullptr);
  // Facing the enemy (straight along +x): the point lies radius + reach before it.
  EXPECT_EQ(last->values, (std::vector<std::int32_t>{1200 - 1100, 0}));
  EXPECT_EQ(w.engine.movement_orders.size(), 2u);
  w.engine.movement_orders.clear();
  ASSERT_EQ(w.run().value(), 0u);
  EXPECT_TRUE(w.engine.movement_orders.empty());
}

TEST(PlatoonFormationTest, SquadsTurnWithTheTargetFacing) {
  MovementWorld w;
  auto ctx = MapActionContext{w.engine, EngineRng(w.state, w.counts, w.total), 0};
  ASSERT_TRUE(move_squads_in_formation(w.actions, 0, {5000, 5000}, 0x4000, ctx).has_value());
  ASSERT_EQ(w.engine.movement_orders.size(), 2u);
  // Index ((0 - 0x4000 + 32) >> 6) mod 1024 = 768: cos 0, sin -1; the squad at (-200, 0) goes
  // to (5000, 5000 - 200).
  EXPECT_EQ(w.engine.movement_orders[0].monster_index, 0u);
  EXPECT_EQ(w.engine.movement_orders[0].points.back(), (PathPoint{5000, 4800}));
  EXPECT_EQ(w.engine.movement_orders[0].facing, 0x4000);
  EXPECT_EQ(w.engine.movement_orders[1].points.back(), (PathPoint{5000, 5200}));
}

TEST(PlatoonFormationTest, KindEighteenCountsSlots) {
  MapActions actions = fixtures::actions_with_ids({1});
  const std::vector<std::int32_t> values = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(set_map_action_param(actions, 0, "p3dd", kParamPoint3d, values), 6);
  EXPECT_EQ(set_map_action_param(actions, 0, "p2dd", kParamPoint2d, values), 3);
}

}  // namespace
}  // namespace tamarack::sim
