#include "tamarack/sim/assassin_action.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/unit_ai_geometry.hpp"

namespace tamarack::sim {
namespace {

using fixtures::param;

// Four teams, 0 and 1 allied. A summary of its own cluster at (x, y).
SpatialGroup assassin_summary(std::int16_t team, std::int32_t x, std::int32_t y, std::int16_t radius,
                              std::int16_t count, std::uint64_t first) {
  SpatialGroup g;
  g.is_lead = 1;
  g.lead.x = x;
  g.lead.y = y;
  g.lead.team = team;
  g.lead.reach = radius;
  g.lead.monster_count = count;
  g.lead.first_member = first;
  g.team = team;
  g.x = x;
  g.y = y;
  return g;
}

AllianceMatrix assassin_alliances() {
  AllianceMatrix a{};
  a[0] = 0x2;
  a[1] = 0x1;
  return a;
}

// Where the circling order goes for a group at g with radius r seen from unit u by monster m.
PathPoint assassin_circle_point(PathPoint u, PathPoint g, std::int32_t r, std::uint64_t m) {
  const std::int32_t v = r + 3072;
  std::int32_t turn = 67108864 / ((v * 1608) >> 8);
  if ((m & 1) != 0) turn = -turn;
  const auto a = static_cast<std::uint16_t>(math::sim_arctan2(u.x - g.x, u.y - g.y) + turn);
  const auto [c, s] = angle_cos_sin(a);
  return {g.x + ((v * c) >> 14), g.y + ((v * s) >> 14)};
}

TEST(AssassinTarget, LoneTargetsGroupsAndTheCircle) {
  const PathPoint unit{10000, 10000};
  struct Case {
    const char* name;
    std::vector<SpatialGroup> summaries;
    AssassinTarget expected;
  };
  const PathPoint near_group{13071, 10000};
  const Case cases[] = {
      {"nothing", {}, {}},
      {"own team, allies and unused summaries are skipped",
       {assassin_summary(0, 10100, 10000, 0, 1, 1), assassin_summary(1, 10100, 10000, 0, 1, 2),
        [] { auto g = assassin_summary(2, 10100, 10000, 0, 1, 3); g.is_lead = 0; return g; }()},
       {}},
      {"the nearest lone target, first on ties",
       {assassin_summary(2, 15000, 10000, 0, 1, 7), assassin_summary(3, 14000, 10000, 0, 0, 8),
        assassin_summary(2, 10000, 14000, 0, 1, 9)},
       {kAssassinAttack, 8, 0, 0}},
      {"a far group: the lone target", {assassin_summary(2, 13072, 10000, 0, 5, 7), assassin_summary(2, 20000, 10000, 0, 1, 9)},
       {kAssassinAttack, 9, 0, 0}},
      {"a far group alone: its position", {assassin_summary(2, 13072, 10000, 0, 5, 7)}, {kAssassinMove, 0, 13072, 10000}},
      {"a near group (3071) is circled",
       {assassin_summary(2, 13071, 10000, 0, 5, 7), assassin_summary(2, 20000, 10000, 0, 1, 9)},
       {kAssassinMove, 0, assassin_circle_point(unit, near_group, 0, 4).x, assassin_circle_point(unit, near_group, 0, 4).y}},
      {"a nearer lone target is attacked",
       {assassin_summary(2, 13071, 10000, 0, 5, 7), assassin_summary(2, 12000, 10000, 0, 1, 9)},
       {kAssassinAttack, 9, 0, 0}},
      {"a farther lone target on the other side is attacked",
       {assassin_summary(2, 13071, 10000, 0, 5, 7), assassin_summary(2, 6000, 10000, 0, 1, 9)},
       {kAssassinAttack, 9, 0, 0}},
      {"a farther lone target square to the group is attacked",
       {assassin_summary(2, 13071, 10000, 0, 5, 7), assassin_summary(2, 10000, 15000, 0, 1, 9)},
       {kAssassinAttack, 9, 0, 0}},
      {"a farther lone target on the group's side is not",
       {assassin_summary(2, 13071, 10000, 0, 5, 7), assassin_summary(2, 11000, 15000, 0, 1, 9)},
       {kAssassinMove, 0, assassin_circle_point(unit, near_group, 0, 4).x, assassin_circle_point(unit, near_group, 0, 4).y}},
      {"the radius counts against the distance",
       {assassin_summary(2, 14000, 10000, 929, 5, 7)},
       {kAssassinMove, 0, assassin_circle_point(unit, {14000, 10000}, 929, 4).x,
        assassin_circle_point(unit, {14000, 10000}, 929, 4).y}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_assassin_target(c.summaries, assassin_alliances(), 4, 0, 4, unit), c.expected);
  }
}

TEST(AssassinTarget, OddMonstersCircleTheOtherWay) {
  const PathPoint unit{10000, 10000};
  const std::vector<SpatialGroup> summaries = {assassin_summary(2, 12000, 10000, 100, 3, 7)};
  const AssassinTarget even = choose_assassin_target(summaries, assassin_alliances(), 4, 0, 6, unit);
  const AssassinTarget odd = choose_assassin_target(summaries, assassin_alliances(), 4, 0, 7, unit);
  ASSERT_EQ(even.kind, kAssassinMove);
  ASSERT_EQ(odd.kind, kAssassinMove);
  // The unit is west of the group: one goes round by the north, the other by the south, mirrored.
  EXPECT_LT(even.y, 10000);
  EXPECT_GT(odd.y, 10000);
  EXPECT_EQ((PathPoint{even.x, even.y}), assassin_circle_point(unit, {12000, 10000}, 100, 6));
  EXPECT_EQ((PathPoint{odd.x, odd.y}), assassin_circle_point(unit, {12000, 10000}, 100, 7));
}

TEST(AssassinTarget, TeamsOutsideTheAllianceRowsAreEnemies) {
  const PathPoint unit{0, 0};
  AllianceMatrix all = {};
  all.fill(0xFFFF);
  const std::vector<SpatialGroup> summaries = {assassin_summary(1, 100, 0, 0, 1, 3), assassin_summary(5, 200, 0, 0, 1, 4),
                                               assassin_summary(-1, 300, 0, 0, 1, 5)};
  EXPECT_EQ(choose_assassin_target(summaries, all, 4, 0, 0, unit), (AssassinTarget{kAssassinAttack, 4, 0, 0}));
  EXPECT_EQ(choose_assassin_target(summaries, all, 6, 0, 0, unit).monster, 5u) << "team 5 counts now";
  EXPECT_EQ(choose_assassin_target(summaries, all, 4, -1, 0, unit).monster, 3u) << "a band without a team";
}

// An assassin action (index 0, id 5); monsters with ids 1..12 of team 0 along y 0, an enemy
// summary standing alone at (3000, 0), and a unit marker for every id.
struct AssassinWorld {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 77;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions = fixtures::actions_with_ids({5});

  AssassinWorld() {
    engine.players_record.teams.resize(4);
    engine.players_record.slots = {PlayerSlot{1, 1, 0, 0, 0}};
    engine.local_player = 0;
    engine.alliances = assassin_alliances();
    engine.grid_width = 64;
    engine.grid_height = 64;
    engine.definitions.emplace_back();
    MapData data;
    for (std::uint16_t id = 1; id <= 12; ++id) {
      Monster m;
      m.id = id;
      m.index = engine.monsters.size();
      m.team = 0;
      m.owner = 0;
      m.x = 100 * id;
      engine.monsters.push_back(m);
      tag::MeshMarker marker;
      marker.marker_type = tag::kUnitMarkerType;
      marker.identifier = id;
      data.unit_markers.insert_or_assign(id, data.mesh.markers.size());
      data.mesh.markers.push_back(marker);
    }
    engine.map_data = common::CowPtr<MapData>(std::move(data));
    engine.spatial_groups = {assassin_summary(2, 3000, 0, 0, 1, 11)};
    engine.monsters[11].team = 2;
  }

  EngineResult<MapActionResult> run() {
    MapActionContext context{engine, EngineRng(state, counts, total), 0};
    return update_assassin_action(actions, 0, context);
  }
};

TEST(AssassinAction, AtMostTenUnitsEachAttackingTheLoneTarget) {
  AssassinWorld w;
  std::vector<std::int32_t> ids;
  for (std::int32_t id = 1; id <= 11; ++id) ids.push_back(id);
  w.actions.actions[0].params = {param("subj", kParamMonster, ids)};
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 0u);
  EXPECT_EQ(w.total, 0u) << "no draw without dela";
  const AssassinState& state = w.actions.assassin_states.at(0);
  ASSERT_EQ(state.units.size(), 10u);
  EXPECT_EQ(state.units[9], (AssassinUnit{9, 10, 0}));
  EXPECT_EQ(state.flags, 1u);
  ASSERT_EQ(w.engine.map_action_records.size(), 10u);
  for (const MapActionRecord& r : w.engine.map_action_records) {
    EXPECT_EQ(r.second, (std::vector<std::uint64_t>{11}));
    EXPECT_EQ(r.requester, 0);
    EXPECT_EQ(r.flags, 0u);
  }
}

TEST(AssassinAction, DelaysAreSignedRemaindersOfTheDraw) {
  struct Case {
    std::int32_t dela;
    bool draws;
  };
  for (const Case c : {Case{7, true}, Case{-5, true}, Case{-1, true}, Case{0, false}}) {
    SCOPED_TRACE(c.dela);
    AssassinWorld w;
    w.actions.actions[0].params = {param("subj", kParamMonster, {1, 2}), param("dela", kParamInt, {c.dela})};
    std::uint32_t s = w.state;
    std::vector<std::uint16_t> expected;
    for (int i = 0; i < 2; ++i) {
      if (!c.draws) {
        expected.push_back(0);
        continue;
      }
      s = rng_step(s);
      expected.push_back(static_cast<std::uint16_t>(static_cast<std::int32_t>(s >> 16) % c.dela));
    }
    ASSERT_TRUE(w.run());
    EXPECT_EQ(w.counts.count(24), c.draws ? 2u : 0u);
    const AssassinState& state = w.actions.assassin_states.at(0);
    ASSERT_EQ(state.units.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      // A waiting unit is neither resolved nor ordered, and its delay runs down.
      const std::uint16_t left = expected[i] == 0 ? 0 : static_cast<std::uint16_t>(expected[i] - 1);
      EXPECT_EQ(state.units[i].delay, left);
      EXPECT_EQ(state.units[i].monster, expected[i] == 0 ? static_cast<std::int16_t>(i) : -1);
    }
  }
}

TEST(AssassinAction, LostUnitsLeaveAndTheLastOneEndsTheAction) {
  AssassinWorld w;
  w.actions.actions[0].params = {param("subj", kParamMonster, {1, 2, 99})};
  ASSERT_TRUE(w.run());
  ASSERT_EQ(w.actions.assassin_states.at(0).units.size(), 2u) << "99 names no marker";
  w.engine.monsters[0].id = 0;
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.actions.assassin_states.at(0).units, (std::vector<AssassinUnit>{{1, 2, 0}}));
  const AssassinState kept = w.actions.assassin_states.at(0);
  w.engine.monsters[1].id = 33;
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, kMapActionDeactivate);
  EXPECT_EQ(w.actions.assassin_states.at(0), kept) << "the last complete execution's state stays";
}

TEST(AssassinAction, MovesTowardANearGroupAndTheLastUnitSetsTheTeam) {
  AssassinWorld w;
  w.engine.spatial_groups = {assassin_summary(2, 9000, 0, 0, 4, 11)};
  w.actions.actions[0].params = {param("subj", kParamMonster, {1})};
  ASSERT_TRUE(w.run());
  ASSERT_EQ(w.engine.movement_orders.size(), 1u);
  EXPECT_EQ(w.engine.movement_orders[0].points, (std::vector<PathPoint>{{9000, 0}}));

  // Team 2's unit listed last makes the band team 2, to which the summary is no enemy.
  AssassinWorld same;
  same.engine.spatial_groups = {assassin_summary(2, 9000, 0, 0, 4, 11)};
  same.actions.actions[0].params = {param("subj", kParamMonster, {1, 12})};
  ASSERT_TRUE(same.run());
  EXPECT_TRUE(same.engine.movement_orders.empty());
  EXPECT_TRUE(same.engine.map_action_records.empty());
}

TEST(AssassinAction, AResolutionErrorKeepsTheStoredState) {
  AssassinWorld w;
  w.actions.actions[0].params = {param("subj", kParamMonster, {1})};
  w.engine.map_data = common::CowPtr<MapData>();
  const auto result = w.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().site, 417u);
  EXPECT_FALSE(w.actions.assassin_states.contains(0));
}

}  // namespace
}  // namespace tamarack::sim
