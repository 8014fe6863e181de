#include "tamarack/sim/suicide_action.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/unit_ai_geometry.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using fixtures::param;

// A summary of its own cluster: first part at (x, y), second part the same unless changed.
SpatialGroup suicide_summary(std::int16_t team, std::int32_t x, std::int32_t y, std::int16_t radius,
                             std::int16_t strength = 1, std::int16_t count = 1) {
  SpatialGroup g;
  g.is_lead = 1;
  g.lead.x = x;
  g.lead.y = y;
  g.lead.team = team;
  g.lead.reach = radius;
  g.lead.weight = strength;
  g.lead.monster_count = count;
  g.team = team;
  g.x = x;
  g.y = y;
  return g;
}

// A suicide action (index 0, id 5), an action a loss activates (index 1, id 8) and one that
// starts the delays (index 2, id 9). A 64 × 64 cell map; four teams, 0 and 1 allied. Monsters
// ids 1 and 2 (team 0) at (10000, 10000) and (20000, 20000); unit markers for ids 1 to 3.
struct SuicideWorld {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 91;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions = fixtures::actions_with_ids({5, 8, 9});

  SuicideWorld() {
    engine.players_record.teams.resize(4);
    engine.players_record.slots = {PlayerSlot{1, 1, 0, 0, 0}};
    engine.local_player = 0;
    engine.alliances[0] = 0x2;
    engine.alliances[1] = 0x1;
    engine.grid_width = 64;
    engine.grid_height = 64;
    engine.terrain.mut().width = 64;
    engine.terrain.mut().height = 64;
    engine.terrain_flags.mut().assign(64 * 64, TerrainFlagEntry{50, 0});
    engine.definitions.resize(2);
    engine.definitions[1].monster_class = 1;
    MapData data;
    for (std::uint16_t id = 1; id <= 3; ++id) {
      tag::MeshMarker marker;
      marker.marker_type = tag::kUnitMarkerType;
      marker.identifier = id;
      data.unit_markers.insert_or_assign(id, data.mesh.markers.size());
      data.mesh.markers.push_back(marker);
    }
    engine.map_data = common::CowPtr<MapData>(std::move(data));
    add(0, 10000, 10000);
    add(0, 20000, 20000);
    actions.actions[0].params = {param("subj", kParamMonster, {1})};
  }

  std::uint64_t add(std::int16_t team, std::int32_t x, std::int32_t y) {
    Monster m;
    m.id = static_cast<std::uint16_t>(engine.monsters.size() + 1);
    m.index = engine.monsters.size();
    m.team = team;
    m.owner = 0;
    m.x = x;
    m.y = y;
    engine.monsters.push_back(m);
    return m.index;
  }
  // Enemy monsters around (x, y) that no summary shows.
  void crowd(std::int32_t x, std::int32_t y, int count) {
    for (int i = 0; i < count; ++i) add(2, x + 100 * i, y);
  }

  EngineResult<MapActionResult> run() {
    MapActionContext context{engine, EngineRng(state, counts, total), 7};
    return update_suicide_action(actions, 0, context);
  }
};

struct SuicideTraceScope {
  SuicideTraceScope() { suicide_trace_enable(); }
  ~SuicideTraceScope() { suicide_trace_disable(); }
};

std::vector<std::string> suicide_texts() {
  std::vector<std::string> out;
  for (const SuicideTraceLine& line : suicide_trace_take()) out.push_back(line.text);
  return out;
}

TEST(SuicideAction, SetUpReadsTheParametersOnce) {
  SuicideWorld w;
  w.actions.actions[0].params = {param("subj", kParamMonster, {1, 2}), param("fedu", kParamInt, {4}),
                                 param("deth", kParamInt, {6}),        param("mipt", kParamFixed, {0x20000}),
                                 param("dith", kParamDistance, {100}), param("dera", kParamDistance, {900}),
                                 param("dumb", kParamFlag, {}, 0),     param("suin", kParamAction, {9})};
  w.actions.actions[2].flags = kMapActionSucceeded;
  ASSERT_TRUE(w.run());
  SuicideState expected;
  expected.units = {{0, 1, 0, 0}, {1, 2, 0, 0}};
  expected.flags = 0x3;
  expected.countdown_reload = 4;
  expected.enemy_threshold = 6;
  expected.strength_threshold = 0x20000;
  expected.strength_margin = 100;
  expected.friend_range = 900;
  expected.start_action = 2;
  EXPECT_EQ(w.actions.suicide_states.at(0), expected);
  w.actions.actions[0].params[1] = param("fedu", kParamInt, {40});
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.actions.suicide_states.at(0).countdown_reload, 4);

  struct Case {
    const char* name;
    std::vector<std::int32_t> suin;
    std::int16_t start;
  };
  const Case cases[] = {{"no action has the id", {77}, -1}, {"zero", {0}, -1}, {"the first value counts", {8, 9}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SuicideWorld s;
    s.actions.actions[0].params.push_back(param("suin", kParamAction, c.suin));
    ASSERT_TRUE(s.run());
    const SuicideState& state = s.actions.suicide_states.at(0);
    EXPECT_EQ(state.start_action, c.start);
    EXPECT_EQ(state.flags, 0x1u);
    EXPECT_EQ(std::tuple(state.countdown_reload, state.enemy_threshold, state.strength_threshold,
                         state.strength_margin, state.friend_range),
              std::tuple(20, 3, 0x10000, 3072, 4096));
  }
}

TEST(SuicideAction, DelaysRunOnlyWhileTheStartActionHasSucceeded) {
  SuicideWorld w;
  w.actions.actions[0].params = {param("subj", kParamMonster, {1, 2}), param("dela", kParamInt, {1000}),
                                 param("suin", kParamAction, {9})};
  std::uint32_t s = w.state;
  std::vector<std::uint16_t> delays;
  for (int i = 0; i < 2; ++i) {
    s = rng_step(s);
    delays.push_back(static_cast<std::uint16_t>(((s >> 16) * 1000) >> 16));
  }
  ASSERT_GT(delays[0], 1);
  ASSERT_GT(delays[1], 1);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(w.run());
  EXPECT_EQ(w.counts.count(kSuicideDelaySite), 2u) << "drawn once, at the set-up";
  std::vector<SuicideUnit> expected = {{0xFFFF, 1, 0, delays[0]}, {0xFFFF, 2, 0, delays[1]}};
  EXPECT_EQ(w.actions.suicide_states.at(0).units, expected) << "unresolved and waiting";
  w.actions.actions[2].flags |= kMapActionSucceeded;
  ASSERT_TRUE(w.run());
  expected[0].delay = static_cast<std::uint16_t>(delays[0] - 1);
  expected[1].delay = static_cast<std::uint16_t>(delays[1] - 1);
  EXPECT_EQ(w.actions.suicide_states.at(0).units, expected);

  SuicideWorld none;
  none.actions.actions[0].params = {param("subj", kParamMonster, {1, 2}), param("dela", kParamInt, {0})};
  ASSERT_TRUE(none.run());
  EXPECT_EQ(none.total, 0u);
  EXPECT_EQ(none.actions.suicide_states.at(0).units, (std::vector<SuicideUnit>{{0, 1, 0, 0}, {1, 2, 0, 0}}))
      << "every unit acts at once";
}

TEST(SuicideAction, UnknownUnitsLeaveQuietlyLostOnesWithTheirCasualtyActions) {
  SuicideWorld w;
  w.actions.actions[0].params = {param("subj", kParamMonster, {1, 99, 2}), param("casu", kParamAction, {8})};
  SuicideTraceScope trace;
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.actions.suicide_states.at(0).units.size(), 2u);
  EXPECT_EQ(w.actions.actions[1].flags & kMapActionActive, 0u) << "99 was never a unit";
  suicide_texts();

  w.engine.monsters[0].id = 0;
  ASSERT_TRUE(w.run());
  EXPECT_NE(w.actions.actions[1].flags & kMapActionActive, 0u);
  EXPECT_EQ(w.actions.suicide_states.at(0).units, (std::vector<SuicideUnit>{{1, 2, 0, 0}}));
  const std::vector<std::string> lines = suicide_texts();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "K 0 0");

  const SuicideState kept = w.actions.suicide_states.at(0);
  w.engine.monsters[1].id = 3;  // another monster now
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, kMapActionDeactivate);
  EXPECT_EQ(w.actions.suicide_states.at(0), kept);
  EXPECT_EQ(suicide_texts(), (std::vector<std::string>{"E 0 id=5", "K 0 0", "R 0 result=4"}));
}

TEST(SuicideAction, TracesAMoveOnAnEnemy) {
  SuicideWorld w;
  SpatialGroup enemy = suicide_summary(2, 12000, 10000, 0, 1, 5);
  w.engine.spatial_groups = {enemy};
  SuicideTraceScope trace;
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 0u);
  EXPECT_EQ(suicide_texts(), (std::vector<std::string>{"E 0 id=5", "C 0 0 0 mode=2 n=0", "M 0 x=12000 y=10000 source=-2",
                                                       "G 0 count=1 flags=0x1 suin=-1 | 0:0:1:0:0", "R 0 result=0"}));
  ASSERT_EQ(w.engine.movement_orders.size(), 1u);
  EXPECT_EQ(w.engine.movement_orders[0].points, (std::vector<PathPoint>{{12000, 10000}}));
}

TEST(SuicideAction, NothingIsTracedWhileTheTraceIsOff) {
  SuicideWorld w;
  ASSERT_TRUE(w.run());
  EXPECT_FALSE(suicide_trace_enabled());
  EXPECT_TRUE(suicide_trace_take().empty());
}

TEST(SuicideAction, ACrowdedUnitDetonatesOrNeedsATarget) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::int32_t height;
    bool detonates;
  };
  const Case cases[] = {
      {"plain", 0, 0, true},
      {"0x80 without a target", 0x80, 0, false},
      {"0x40 at the cell's height", 0x40, 50, true},
      {"0x40 below the cell's height", 0x40, 49, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SuicideWorld w;
    w.crowd(10100, 10000, 3);
    w.engine.monsters[0].flags = c.flags;
    w.engine.monsters[0].body.height = c.height;
    SuicideTraceScope trace;
    const auto result = w.run();
    if (c.detonates) {
      ASSERT_TRUE(result);
      const std::vector<std::string> lines = suicide_texts();
      ASSERT_GE(lines.size(), 3u);
      EXPECT_EQ(lines[1], "C 0 0 0 mode=-1 n=3");
      EXPECT_EQ(lines[2], "B 0 kind=3 source=-2");
      EXPECT_NE(w.engine.monsters[0].flags & (1u << 23), 0u);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), (EngineError{"suic: monster 0 walks to a target no subject has set", 440}));
      EXPECT_FALSE(w.actions.suicide_states.contains(0)) << "a failed execution stores nothing";
    }
  }
}

TEST(SuicideAction, AnEarlierUnitsTargetServesALaterOne) {
  SuicideWorld w;
  // A friend near the first unit only; the second is crowded and may not detonate.
  w.engine.spatial_groups = {suicide_summary(1, 13000, 10000, 2000)};
  w.crowd(20100, 20000, 3);
  w.engine.monsters[1].flags = 0x80;
  w.actions.actions[0].params = {param("subj", kParamMonster, {1, 2})};
  ASSERT_TRUE(w.run());
  ASSERT_EQ(w.engine.movement_orders.size(), 2u);
  EXPECT_EQ(w.engine.movement_orders[0].points, w.engine.movement_orders[1].points);
  // Near the friend (3000 < 4096) the turn is 0: the reach 6096 is laid off straight back.
  EXPECT_EQ(w.engine.movement_orders[1].points, (std::vector<PathPoint>{{13000 - 6096, 10000}}));
}

TEST(SuicideDecision, TheReachStepTurnsAroundTheTarget) {
  struct Case {
    const char* name;
    std::uint16_t monster;
    std::int32_t friend_x;
    std::int16_t radius;
    std::int32_t range;
    std::int32_t turn;
  };
  const Case cases[] = {
      {"far: 2^26 / w", 0, 15000, 2000, 4096, 1752},
      {"odd monsters turn the other way", 1, 15000, 2000, 4096, -1752},
      {"at most 4096", 0, 10120, 50, 100, 4096},
      {"at most 4096, then negated", 1, 10120, 50, 100, -4096},
      {"within the friend range no turn", 0, 13000, 2000, 4096, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SuicideWorld w;
    w.engine.monsters[c.monster].x = 10000;
    w.engine.monsters[c.monster].y = 10000;
    w.engine.spatial_groups = {suicide_summary(0, c.friend_x, 10000, c.radius)};
    SuicideState state;
    state.friend_range = c.range;
    SuicidePoint target;
    SuicideReach reach;
    const auto d = decide_suicide_unit(w.engine, state, SuicideUnit{c.monster, 1, 0, 0}, 0, target, reach);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, (SuicideDecision{kSuicideMove, 0, 2, 0}));
    const std::int32_t v = c.range + c.radius;
    EXPECT_EQ(reach, (SuicideReach{true, v}));
    const auto a = static_cast<std::uint16_t>(math::sim_arctan2(10000 - c.friend_x, 0) + c.turn);
    const auto [cosine, sine] = angle_cos_sin(a);
    EXPECT_EQ(target, (SuicidePoint{true, c.friend_x + ((v * cosine) >> 14), 10000 + ((v * sine) >> 14)}));
  }
}

TEST(SuicideDecision, ReachErrors) {
  SuicideWorld w;
  w.engine.spatial_groups = {suicide_summary(0, 10100, 10000, 0)};
  SuicideState state;
  // (2^29 × 1608) >> 8 wraps to 0.
  state.friend_range = 1 << 29;
  SuicidePoint target;
  SuicideReach reach;
  const auto d = decide_suicide_unit(w.engine, state, SuicideUnit{0, 1, 0, 0}, 0, target, reach);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), (EngineError{"suic: a division by zero", 439}));
}

TEST(SuicideDecision, TheDefaultStrengthThresholdPrefersStrongEnemies) {
  struct Case {
    const char* name;
    std::vector<SpatialGroup> enemies;
    std::int32_t chosen_x;
  };
  const Case cases[] = {
      {"nearest", {suicide_summary(2, 13000, 10000, 0, 10), suicide_summary(2, 12000, 10000, 0, 10)}, 12000},
      {"a strong one replaces a nearer one",
       {suicide_summary(2, 12000, 10000, 0, 10), suicide_summary(2, 19000, 10000, 0, 257)}, 19000},
      {"at 256 it does not", {suicide_summary(2, 12000, 10000, 0, 10), suicide_summary(2, 19000, 10000, 0, 256)}, 12000},
      {"a weak later one does not",
       {suicide_summary(2, 19000, 10000, 0, 300), suicide_summary(2, 20000, 10000, 0, 5)}, 19000},
      {"a stronger one within the margin does",
       {suicide_summary(2, 12000, 10000, 0, 10), suicide_summary(2, 15000, 10000, 0, 11)}, 15000},
      {"a stronger one past the margin does not",
       {suicide_summary(2, 12000, 10000, 0, 10), suicide_summary(2, 15072, 10000, 0, 11)}, 12000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SuicideWorld w;
    w.engine.spatial_groups = c.enemies;
    SuicideState state;
    SuicidePoint target;
    SuicideReach reach;
    const auto d = decide_suicide_unit(w.engine, state, SuicideUnit{0, 1, 0, 0}, 0, target, reach);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->mode, 3);
    EXPECT_EQ(target, (SuicidePoint{true, c.chosen_x, 10000}));
  }
}

TEST(SuicideDecision, AClassOneGroupAheadIsChasedUnlessDumb) {
  for (const bool dumb : {false, true}) {
    SCOPED_TRACE(dumb);
    SuicideWorld w;
    SpatialGroup chase = suicide_summary(2, 30000, 30000, 0, 1, 9);
    chase.is_lead = 0;  // seen by its second part only
    chase.x = 11000;
    chase.y = 10000;
    chase.spread = 800;
    chase.size = 300;
    chase.facing = 0x8000;  // heading west, toward the unit
    chase.definition_index = 1;
    w.engine.spatial_groups = {suicide_summary(2, 18000, 10000, 0, 1, 9), chase};
    SuicideState state;
    if (dumb) state.flags = 0x2;
    state.countdown_reload = 20;
    SuicidePoint target;
    SuicideReach reach;
    const auto d = decide_suicide_unit(w.engine, state, SuicideUnit{0, 1, 0, 0}, 0, target, reach);
    ASSERT_TRUE(d);
    if (dumb) {
      EXPECT_EQ(*d, (SuicideDecision{kSuicideMove, 0, 3, 0}));
      EXPECT_EQ(target, (SuicidePoint{true, 18000, 10000}));
      EXPECT_FALSE(reach.set);
    } else {
      EXPECT_EQ(d->countdown, 20);
      EXPECT_EQ(d->mode, 1);
      EXPECT_EQ(reach, (SuicideReach{true, 1100}));
    }
  }
}

}  // namespace
}  // namespace tamarack::sim
