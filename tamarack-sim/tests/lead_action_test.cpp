#include "tamarack/sim/lead_action.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using fixtures::param;

// A lead action (index 0, id 5). The leader (id 1, team 0) at (1000, 1000); followers id 2 at
// (1000, 0) (nearest, 1000 off) and id 3 at (1600, 0). Band 500 / 1000 / 2000; a route of
// three waypoints. Actions 1 to 5 (ids 21 to 25) are the targets of "flee", "beck", "died",
// "gone" and "succ".
struct LeadWorld {
  EngineWorld engine = empty_engine_world();
  std::uint32_t seed = 12345;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions = fixtures::actions_with_ids({5, 21, 22, 23, 24, 25});

  LeadWorld() {
    engine.players_record.teams.resize(4);
    engine.players_record.slots = {PlayerSlot{1, 1, 0, 0, 0}};
    engine.local_player = 0;
    engine.definitions.resize(1);
    engine.grid_width = 64;
    engine.grid_height = 64;
    add(0, 1000, 1000);
    add(0, 1000, 0);
    add(0, 1600, 0);
    actions.actions[0].params = {
        param("subj", kParamMonster, {2, 3}),       param("lead", kParamMonster, {1}),
        param("mira", kParamDistance, {500}),       param("dera", kParamDistance, {1000}),
        param("mara", kParamDistance, {2000}),      param("type", kParamInt, {0}),
        param("wayp", kParamPoint2d, {9000, 1000, 9000, 9000, 1000, 9000}),
        param("flee", kParamAction, {21}),          param("beck", kParamAction, {22}),
        param("died", kParamAction, {23}),          param("gone", kParamAction, {24}),
        param("succ", kParamAction, {25})};
  }

  std::uint64_t add(std::int16_t team, std::int32_t x, std::int32_t y) {
    Monster m;
    m.id = static_cast<std::uint16_t>(engine.monsters.size() + 1);
    m.index = engine.monsters.size();
    m.team = team;
    m.x = x;
    m.y = y;
    engine.monsters.push_back(m);
    engine.attack_ai_records.resize(engine.monsters.size());
    return m.index;
  }

  void set(common::FourCC code, std::uint16_t kind, std::vector<std::int32_t> values) {
    std::erase_if(actions.actions[0].params, [&](const MapActionParam& p) { return p.code == code; });
    actions.actions[0].params.push_back(param(code, kind, std::move(values)));
  }
  void drop(common::FourCC code) {
    std::erase_if(actions.actions[0].params, [&](const MapActionParam& p) { return p.code == code; });
  }

  EngineResult<MapActionResult> run(std::int32_t tick = 0) {
    MapActionContext context{engine, EngineRng(seed, counts, total), tick};
    return update_lead_action(actions, 0, context);
  }

  bool active(std::size_t index) const { return (actions.actions[index].flags & kMapActionActive) != 0; }
  void calm() {
    for (std::size_t k = 1; k < actions.actions.size(); ++k) actions.actions[k].flags &= ~kMapActionActive;
  }
  std::optional<std::int32_t> memory(common::FourCC code) const {
    return map_action_param_int(actions, 0, code, kParamInt);
  }
  std::vector<std::int32_t> memories() const {
    std::vector<std::int32_t> out;
    for (const common::FourCC code : {common::FourCC("#stt"), common::FourCC("#tye"), common::FourCC("#yel"),
                                      common::FourCC("#tbe"), common::FourCC("#bec"), common::FourCC("#way")}) {
      out.push_back(memory(code).value_or(-99));
    }
    return out;
  }
};

TEST(LeadPointToward, AlongTheRoundedLength) {
  struct Case {
    PathPoint from;
    std::int32_t distance;
    PathPoint to;
    PathPoint expected;
  };
  const Case cases[] = {
      {{1000, 0}, 1000, {9000, 1000}, {1992, 124}},  // length 8062
      {{0, 0}, 500, {0, 2000}, {0, 500}},
      {{0, 0}, -500, {0, 2000}, {0, -500}},          // away from `to`
      {{300, 300}, 700, {300, 300}, {300, 300}},     // no length: `to` itself
      {{0, 0}, 100, {3, 4}, {60, 80}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(point_toward(c.from, c.distance, c.to), c.expected);
  }
}

TEST(LeadAction, RefusesAnIncompleteOrDisorderedBand) {
  struct Case {
    const char* name;
    std::optional<common::FourCC> drop;
    std::vector<std::int32_t> band;  // mira, dera, mara when not empty
  };
  const Case cases[] = {
      {"no lead", common::FourCC("lead"), {}},
      {"no type", common::FourCC("type"), {}},
      {"no mira", common::FourCC("mira"), {}},
      {"no dera", common::FourCC("dera"), {}},
      {"no mara", common::FourCC("mara"), {}},
      {"mira above dera", std::nullopt, {1001, 1000, 2000}},
      {"dera above mara", std::nullopt, {500, 2001, 2000}},
      {"no waypoints", common::FourCC("wayp"), {}},
      {"followers gone", common::FourCC("subj"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LeadWorld w;
    if (c.drop) w.drop(*c.drop);
    if (!c.band.empty()) {
      w.set("mira", kParamDistance, {c.band[0]});
      w.set("dera", kParamDistance, {c.band[1]});
      w.set("mara", kParamDistance, {c.band[2]});
    }
    EXPECT_EQ(w.run(), kMapActionDeactivate);
    for (std::size_t k = 1; k < 6; ++k) EXPECT_FALSE(w.active(k));
    EXPECT_FALSE(w.memory("#stt").has_value());
    EXPECT_TRUE(w.engine.movement_orders.empty());
  }

  // Sixteen waypoints are one too many; mira = dera = mara is a band.
  LeadWorld sixteen;
  sixteen.set("wayp", kParamPoint2d, std::vector<std::int32_t>(32, 9000));
  EXPECT_EQ(sixteen.run(), kMapActionDeactivate);
  LeadWorld equal;
  for (const common::FourCC code : {common::FourCC("mira"), common::FourCC("dera"), common::FourCC("mara")}) {
    equal.set(code, kParamDistance, {1000});
  }
  EXPECT_EQ(equal.run(), MapActionResult{0});
}

TEST(LeadAction, LeadsTowardTheRoutePointAndKeepsItsMemory) {
  LeadWorld w;
  ASSERT_EQ(w.run(), MapActionResult{0});
  ASSERT_EQ(w.engine.movement_orders.size(), 1u);
  EXPECT_EQ(w.engine.movement_orders[0].monster_index, 0u);
  EXPECT_EQ(w.engine.movement_orders[0].points, (std::vector<PathPoint>{{1992, 124}}));
  EXPECT_EQ(w.memories(), (std::vector<std::int32_t>{1, 0, -1, 0, -1, 0}));
  EXPECT_EQ(w.total, 0u);
}

TEST(LeadAction, OutcomesRunTheirListAndWriteNothing) {
  struct Case {
    const char* name;
    std::size_t list;
  };
  const Case cases[] = {{"leader died", 3}, {"target monster gone", 4}, {"last waypoint reached", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LeadWorld w;
    if (c.list == 3) w.engine.monsters[0].id = 0;
    if (c.list == 4) {
      w.set("type", kParamInt, {1});
      w.set("mons", kParamMonster, {77});
    }
    if (c.list == 5) {
      w.set("#way", kParamInt, {2});
      w.engine.monsters[0].x = 1500;
      w.engine.monsters[0].y = 9500;
    }
    EXPECT_EQ(w.run(), kMapActionDeactivate);
    for (std::size_t k = 1; k < 6; ++k) EXPECT_EQ(w.active(k), k == c.list);
    EXPECT_FALSE(w.memory("#stt").has_value());
  }
}

TEST(LeadAction, AReachedPointAdvancesTheRouteWithoutAnOrder) {
  LeadWorld w;
  w.engine.monsters[0].x = 8000;  // 1000 from the first waypoint: below 1024
  ASSERT_EQ(w.run(), MapActionResult{0});
  EXPECT_TRUE(w.engine.movement_orders.empty());
  EXPECT_EQ(w.memories(), (std::vector<std::int32_t>{1, 0, -1, 0, -1, 1}));

  // Not closer than 1000: the leader, 6477 from its nearest follower, turns back for it.
  LeadWorld exact;
  exact.engine.monsters[0].x = 8000;
  exact.set("rata", kParamDistance, {1000});
  ASSERT_EQ(exact.run(), MapActionResult{0});
  EXPECT_EQ(exact.memory("#way"), 0);
  ASSERT_EQ(exact.engine.movement_orders.size(), 1u);
  EXPECT_EQ(exact.engine.movement_orders[0].points,
            (std::vector<PathPoint>{point_toward({1600, 0}, 1000, {9000, 1000})}));
}

TEST(LeadAction, FollowersOutOfTheBandTurnTheRouteToTheirNearestPoint) {
  LeadWorld w;
  // The nearest follower 2500 off: beyond mara; from point 0 on, (9000, 9000) is nearest to it.
  w.engine.monsters[1].x = 8000;
  w.engine.monsters[1].y = 7000;
  w.engine.monsters[2].x = 8000;
  w.engine.monsters[2].y = 7100;
  w.engine.monsters[0].x = 6000;
  w.engine.monsters[0].y = 5500;
  w.set("#stt", kParamInt, {0});
  ASSERT_EQ(w.run(), MapActionResult{0});
  EXPECT_EQ(w.memory("#way"), 1);
  EXPECT_EQ(w.memory("#stt"), 1);
  ASSERT_EQ(w.engine.movement_orders.size(), 1u);
  EXPECT_EQ(w.engine.movement_orders[0].points, (std::vector<PathPoint>{point_toward({8000, 7000}, 1000, {9000, 9000})}));
}

TEST(LeadAction, WaitingAfterSuccessOnlyBeckonsWithinTheCallBudget) {
  LeadWorld w;
  w.actions.actions[0].flags |= kMapActionSucceeded;
  w.set("debe", kParamInt, {50, 64});
  w.set("bect", kParamInt, {2});
  struct Step {
    std::int32_t tick;
    bool calls;
    std::int32_t calls_left;
  };
  std::int32_t due = 0;
  const Step steps[] = {{100, true, 1}, {120, false, 1}, {300, true, 0}, {600, false, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.tick);
    w.calm();
    const std::uint32_t before = w.seed;
    ASSERT_EQ(w.run(s.tick), MapActionResult{0});
    EXPECT_EQ(w.active(2), s.calls);
    EXPECT_FALSE(w.active(1));
    if (s.calls) {
      const std::uint32_t d = rng_step(before) >> 16;
      due = s.tick + 50 + static_cast<std::int32_t>((64u * d) >> 16);
    }
    EXPECT_EQ(w.memories(), (std::vector<std::int32_t>{0, 0, -1, due, s.calls_left, 0}));
  }
  EXPECT_EQ(w.counts.count(kLeadBeckDelaySite), 2u);
  EXPECT_TRUE(w.engine.movement_orders.empty());
}

TEST(LeadAction, AnEnemyNearTheDestinationMakesTheLeaderFleeWithSpacedCalls) {
  LeadWorld w;
  w.add(1, 2500, -1000);  // 1233 from the destination (1992, 124)
  w.set("yect", kParamInt, {2});
  w.set("deby", kParamInt, {120, 0});
  struct Step {
    std::int32_t tick;
    bool calls;
    std::int32_t next;
    std::int32_t calls_left;
  };
  const Step steps[] = {{100, true, 220, 1}, {200, false, 220, 1}, {220, false, 220, 1},
                        {221, true, 341, 0}, {600, false, 341, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.tick);
    w.calm();
    w.engine.movement_orders.clear();
    ASSERT_EQ(w.run(s.tick), MapActionResult{0});
    EXPECT_EQ(w.active(1), s.calls);
    EXPECT_EQ(w.memories(), (std::vector<std::int32_t>{1, s.next, s.calls_left, 0, -1, 0}));
    // Away from the enemy, 1024 from the followers' average (1300, 0).
    ASSERT_EQ(w.engine.movement_orders.size(), 1u);
    EXPECT_EQ(w.engine.movement_orders[0].order_word, 5u);
    EXPECT_EQ(w.engine.movement_orders[0].points, (std::vector<PathPoint>{{514, 655}}));
  }
  // No random delay: no draw.
  EXPECT_EQ(w.counts.count(kLeadFleeDelaySite), 0u);
}

TEST(LeadAction, OnlyEnemiesInPlayOutsideTheLeadersTeamCount) {
  struct Case {
    const char* name;
    std::int16_t team;
    std::uint32_t flags;
    std::int32_t fleeing_below;
    bool flees;
  };
  const Case cases[] = {
      {"enemy", 1, 0, 3072, true},
      {"own team", 0, 0, 3072, false},
      {"no team", -1, 0, 3072, false},
      {"removed", 1, 0x40000000, 3072, false},
      {"just out of reach", 1, 0, 508, false},
      {"just in reach", 1, 0, 509, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LeadWorld w;
    const std::uint64_t e = w.add(c.team, 2500, 124);
    w.engine.monsters[e].flags = c.flags;
    w.set("mrbf", kParamDistance, {c.fleeing_below});
    w.set("deby", kParamInt, {10, 100});
    ASSERT_EQ(w.run(50), MapActionResult{0});
    EXPECT_EQ(w.active(1), c.flees);
    EXPECT_EQ(w.counts.count(kLeadFleeDelaySite), c.flees ? 1u : 0u);
  }
}

TEST(LeadAction, BrokenMemoryFailsWithoutWriting) {
  struct Case {
    common::FourCC code;
    std::int32_t value;
    EngineError error;
  };
  const Case cases[] = {
      {common::FourCC("#way"), 16, EngineError{"lead route index outside the route", kLeadRouteIndexCode}},
      {common::FourCC("#way"), -1, EngineError{"lead route index outside the route", kLeadRouteIndexCode}},
      {common::FourCC("#stt"), 5, EngineError{"lead state 5", kLeadStateCode}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    LeadWorld w;
    w.set(c.code, kParamInt, {c.value});
    EXPECT_EQ(w.run(), std::unexpected(c.error));
    EXPECT_FALSE(w.memory("#tye").has_value());
    EXPECT_TRUE(w.engine.movement_orders.empty());
  }
}

TEST(LeadAction, AnObjectRouteLeadsToTheObjectOrItsCarrier) {
  struct Case {
    const char* name;
    std::int16_t carrier_team;  // -2: lying free
    bool faded;
    std::optional<std::size_t> outcome;
  };
  const Case cases[] = {
      {"lying free", -2, false, std::nullopt},
      {"carried by an enemy", 1, false, std::nullopt},
      {"carried by the leader's side", 0, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LeadWorld w;
    w.set("type", kParamInt, {2});
    w.set("obje", kParamObject, {77});
    MapItem item;
    item.x = 9000;
    item.y = 1000;
    item.body.serial_word = 77;
    w.engine.map_items.push_back(item);
    if (c.carrier_team != -2) {
      const std::uint64_t carrier = w.add(c.carrier_team, 9000, 9000);
      w.engine.attack_ai_records[carrier].inventory[3] = 77;
    }
    const auto result = w.run();
    if (c.outcome) {
      EXPECT_EQ(result, kMapActionDeactivate);
      EXPECT_TRUE(w.active(*c.outcome));
      continue;
    }
    ASSERT_EQ(result, MapActionResult{0});
    const PathPoint target = c.carrier_team == -2 ? PathPoint{9000, 1000} : PathPoint{9000, 9000};
    ASSERT_EQ(w.engine.movement_orders.size(), 1u);
    EXPECT_EQ(w.engine.movement_orders[0].points, (std::vector<PathPoint>{point_toward({1000, 0}, 1000, target)}));
  }

  LeadWorld missing;
  missing.set("type", kParamInt, {2});
  missing.set("obje", kParamObject, {77});
  EXPECT_EQ(missing.run(), kMapActionDeactivate);
  EXPECT_TRUE(missing.active(4));

  LeadWorld faded;
  faded.set("type", kParamInt, {2});
  faded.set("obje", kParamObject, {77});
  GroupRecord record;
  record.body.model_handle = 77;
  faded.engine.group_records.records.push_back(record);
  EXPECT_EQ(faded.run(), std::unexpected(EngineError{"lead: 'obje' names 77, a fade record's object", kLeadFadeObjectCode}));
}

}  // namespace
}  // namespace tamarack::sim
