#include "tamarack/sim/follow_action.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/math/trig_table.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using fixtures::param;

// A follow action (index 0, id 5) with a band of monsters 1 and 2 (team 0) at (4000, 4000) and
// (4200, 4000): centroid (4100, 4000). Action 1 (id 9) and 2 (id 10) are the lists' targets.
struct FollowWorld {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 5;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions = fixtures::actions_with_ids({5, 9, 10});

  FollowWorld() {
    engine.players_record.teams.resize(4);
    engine.players_record.slots = {PlayerSlot{1, 1, 0, 0, 0}};
    engine.local_player = 0;
    engine.definitions.resize(1);
    engine.grid_width = 64;
    engine.grid_height = 64;
    add(0, 4000, 4000);
    add(0, 4200, 4000);
    actions.actions[0].params = {param("subj", kParamMonster, {1, 2}), param("acfa", kParamAction, {9}),
                                 param("acab", kParamAction, {10}), param("edel", kParamAction, {10}),
                                 param("erel", kParamAction, {10})};
  }

  std::uint64_t add(std::int16_t team, std::int32_t x, std::int32_t y) {
    Monster m;
    m.id = static_cast<std::uint16_t>(engine.monsters.size() + 1);
    m.index = engine.monsters.size();
    m.team = team;
    m.x = x;
    m.y = y;
    engine.monsters.push_back(m);
    return m.index;
  }

  void summary(std::int16_t team, std::int32_t x, std::int32_t y, std::int16_t radius, std::int16_t strength) {
    SpatialGroup g;
    g.clustered = 1;
    g.cluster = engine.spatial_groups.size();
    g.is_lead = 1;
    g.lead.x = x;
    g.lead.y = y;
    g.lead.team = team;
    g.lead.reach = radius;
    g.lead.weight = strength;
    // The second part is not what the action reads.
    g.team = 3;
    g.x = 0;
    g.y = 0;
    engine.spatial_groups.push_back(g);
  }

  EngineResult<MapActionResult> run() {
    MapActionContext context{engine, EngineRng(state, counts, total), 0};
    return update_follow_action(actions, 0, context);
  }

  bool active(std::size_t index) const { return (actions.actions[index].flags & kMapActionActive) != 0; }

  // The mean point the band was last ordered to, and the orders' facing.
  PathPoint ordered_point() const {
    std::int64_t x = 0;
    std::int64_t y = 0;
    for (const MovementOrder& o : engine.movement_orders) {
      x += o.points.back().x;
      y += o.points.back().y;
    }
    const auto n = static_cast<std::int64_t>(engine.movement_orders.size());
    return {static_cast<std::int32_t>(x / n), static_cast<std::int32_t>(y / n)};
  }
};

TEST(FollowAngle, TheIndexIsNotWrappedSoTheLastAnglesGiveZero) {
  const math::TrigTables& trig = math::trig_tables();
  struct Case {
    std::uint16_t angle;
    std::int32_t cos;
    std::int32_t sin;
  };
  const Case cases[] = {{0, 16384, 0},
                        {0x4000, trig.cosine[256], trig.sine[256]},
                        {0xFFDF, trig.cosine[1023], trig.sine[1023]},
                        {0xFFE0, 0, 0},
                        {0xFFFF, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    EXPECT_EQ(follow_cos_sin(c.angle), (std::pair<std::int32_t, std::int32_t>{c.cos, c.sin}));
  }
}

TEST(FollowAction, TheBandStandsBesideTheNearestFriendlyGroupAwayFromEnemies) {
  struct Case {
    const char* name;
    bool enemy;
    bool blind;
    PathPoint spot;
    std::uint16_t facing;
  };
  // The friend at (4100, 6000) with radius 100: the gap is 356 from its centre.
  const Case cases[] = {
      {"toward the band", false, false, {4100, 5644}, 0x4000},
      {"pushed to the far side", true, false, {4100, 6356}, 0xC000},
      {"blind to the enemy", true, true, {4100, 5644}, 0x4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FollowWorld w;
    if (c.blind) w.actions.actions[0].params.push_back(param("blnk", kParamFlag, {}));
    w.summary(0, 4100, 4000, 0, 50);  // at the centroid: never the escort
    w.summary(0, 4100, 6000, 100, 5);
    if (c.enemy) w.summary(1, 4100, 2000, 0, 10);
    w.summary(2, 20000, 4000, 0, 10);  // beyond the radius
    ASSERT_EQ(w.run(), MapActionResult{0});
    ASSERT_EQ(w.engine.movement_orders.size(), 2u);
    EXPECT_EQ(w.ordered_point(), c.spot);
    for (const MovementOrder& o : w.engine.movement_orders) EXPECT_EQ(o.facing, c.facing);
    const FollowState& s = w.actions.follow_states.at(0);
    EXPECT_EQ(s.centroid, (FollowState::Point{4100, 4000}));
    EXPECT_EQ(s.last_point, (FollowState::Point{c.spot.x, c.spot.y}));
    EXPECT_EQ(s.flags, kFollowPointValid | (c.blind ? kFollowBlind : 0u));
    EXPECT_EQ(s.radius, kFollowDefaultRadius);
    EXPECT_EQ(s.follow_distance, kFollowDefaultDistance);
    EXPECT_EQ(s.subject_action, 0u);
  }
}

TEST(FollowAction, NearerOrClearlyStrongerFriendIsTheEscort) {
  struct Case {
    const char* name;
    std::int16_t second_strength;
    std::int32_t second_y;
    std::int32_t spot_y;
  };
  // The first friend at y 6000 (edge 2000, strength 5), the second further up or down.
  const Case cases[] = {
      {"nearer", 1, 5900, 5644},
      {"weaker, less than 1024 further", 4, 6900, 5744},
      {"stronger, less than 1024 further", 50, 6900, 6644},
      {"stronger, 1024 further", 50, 7024, 5744},
      {"as strong, less than 1024 further", 5, 6900, 5744},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FollowWorld w;
    w.summary(0, 4100, 6000, 0, 5);
    w.summary(0, 4100, c.second_y, 0, c.second_strength);
    ASSERT_EQ(w.run(), MapActionResult{0});
    EXPECT_EQ(w.ordered_point().y, c.spot_y);
  }
}

TEST(FollowAction, ListedEscortsTheNearestOrTheFirstOnTheEnemysSide) {
  for (const bool enemy : {false, true}) {
    SCOPED_TRACE(enemy);
    FollowWorld w;
    w.add(0, 4100, 7000);                     // id 3
    w.add(0, 4100, 5000);                     // id 4
    const std::uint64_t stone = w.add(0, 4100, 4500);  // id 5: nearest, but turned to stone
    w.engine.monsters[stone].motion_mode = 13;
    w.actions.actions[0].params.push_back(param("obje", kParamMonster, {3, 4, 5}));
    if (enemy) w.summary(1, 4100, 2000, 0, 10);
    ASSERT_EQ(w.run(), MapActionResult{0});
    // Listed escorts have no edge: the gap is the follow distance alone.
    EXPECT_EQ(w.ordered_point(), enemy ? (PathPoint{4100, 7256}) : (PathPoint{4100, 4744}));
    EXPECT_EQ(w.actions.follow_states.at(0).flags & kFollowEscortListGiven, kFollowEscortListGiven);
  }
}

TEST(FollowAction, SmallMovesOfTheSpotGiveNoNewOrderUnlessAMemberStraysFromIt) {
  struct Case {
    const char* name;
    std::int32_t version;
    std::int32_t shift;
    bool stop;
    bool ordered;
  };
  const Case cases[] = {
      {"moved 512", 1300, 512, false, false},
      {"moved 513", 1300, 513, false, true},
      {"moved 512, told to stop", 1300, 512, true, false},
      {"a member far from the spot", 1301, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FollowWorld w;
    w.engine.gameplay_version = c.version;
    if (c.stop) w.actions.actions[0].params.push_back(param("stop", kParamFlag, {}, 0));
    w.summary(0, 4100, 6000, 0, 5);
    ASSERT_EQ(w.run(), MapActionResult{0});
    ASSERT_EQ(w.engine.movement_orders.size(), 2u);
    w.engine.movement_orders.clear();
    // The band and its friend move together: the spot moves by the same.
    w.engine.spatial_groups[0].lead.x = 4100 + c.shift;
    w.engine.monsters[0].x += c.shift;
    w.engine.monsters[1].x += c.shift;
    ASSERT_EQ(w.run(), MapActionResult{0});
    EXPECT_EQ(w.engine.movement_orders.size(), c.ordered ? 2u : 0u);
    const std::uint32_t standing = c.stop && !c.ordered ? kFollowStandFlag : 0u;
    EXPECT_EQ(w.engine.monsters[0].flags & kFollowStandFlag, standing);
    EXPECT_EQ(w.engine.monsters[1].flags & kFollowStandFlag, standing);
    const FollowState::Point expected_last{c.ordered ? 4100 + c.shift : 4100, 5744};
    EXPECT_EQ(w.actions.follow_states.at(0).last_point, expected_last);
  }
}

TEST(FollowAction, FarBehindFiresOnceAndReArmsOnlyOnceBackWithin1536) {
  FollowWorld w;
  w.engine.gameplay_version = 1300;
  // Friend at y 6900: spot y 6644, 2644 from the centroid.
  w.summary(0, 4100, 6900, 0, 5);
  ASSERT_EQ(w.run(), MapActionResult{0});
  EXPECT_TRUE(w.active(1));
  EXPECT_EQ(w.actions.follow_states.at(0).flags & kFollowFar, kFollowFar);

  // The band walks up and down below the spot, which stays where it is.
  struct Step {
    std::int32_t band_y;
    bool fires;
    bool far;
  };
  const Step steps[] = {
      {4000, false, true},   // still far: no second call
      {5107, false, true},   // 1537 off: not yet back
      {5108, false, false},  // 1536 off: back
      {4000, true, true},    // far again: fires again
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.band_y);
    w.actions.actions[1].flags &= ~kMapActionActive;
    w.engine.monsters[0].y = s.band_y;
    w.engine.monsters[1].y = s.band_y;
    ASSERT_EQ(w.run(), MapActionResult{0});
    EXPECT_EQ(w.actions.follow_states.at(0).last_point.y, 6644);
    EXPECT_EQ(w.active(1), s.fires);
    EXPECT_EQ((w.actions.follow_states.at(0).flags & kFollowFar) != 0, s.far);
  }
}

TEST(FollowAction, LosingTheEscortRetreatsAndReportsOnce) {
  FollowWorld w;
  w.engine.gameplay_version = 1300;
  w.summary(0, 4100, 6000, 0, 5);
  ASSERT_EQ(w.run(), MapActionResult{0});
  w.engine.spatial_groups.clear();
  ASSERT_EQ(w.run(), MapActionResult{0});
  EXPECT_TRUE(w.active(2));
  EXPECT_FALSE(w.active(1));
  const FollowState lost = w.actions.follow_states.at(0);
  EXPECT_EQ(lost.flags, kFollowPointValid | kFollowFar | kFollowNothingToEscort);
  EXPECT_EQ(lost.last_point, (FollowState::Point{4100, 5744}));

  // Still nothing: neither list is run again.
  w.actions.actions[2].flags &= ~kMapActionActive;
  ASSERT_EQ(w.run(), MapActionResult{0});
  EXPECT_FALSE(w.active(2));
  EXPECT_FALSE(w.active(1));

  // Following again clears 0x04, so the next loss reports again.
  w.summary(0, 4100, 6000, 0, 5);
  ASSERT_EQ(w.run(), MapActionResult{0});
  EXPECT_EQ(w.actions.follow_states.at(0).flags & kFollowNothingToEscort, 0u);
  w.engine.spatial_groups.clear();
  ASSERT_EQ(w.run(), MapActionResult{0});
  EXPECT_TRUE(w.active(2));
}

TEST(FollowAction, NoBandOrNoEscortLeftEndsTheAction) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> band;
    std::vector<std::int32_t> escorts;
  };
  // Thirteen escort values: only the first twelve (all unknown) are read.
  std::vector<std::int32_t> thirteen(12, 77);
  thirteen.push_back(1);
  const Case cases[] = {
      {"no band", {40}, {}},
      {"escorts gone", {1, 2}, {41}},
      {"escorts past the twelfth", {1, 2}, thirteen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FollowWorld w;
    w.summary(0, 4100, 6000, 0, 5);
    w.actions.actions[0].params[0].values = c.band;
    w.actions.actions[0].params[0].count = static_cast<std::int16_t>(c.band.size());
    if (!c.escorts.empty()) w.actions.actions[0].params.push_back(param("obje", kParamMonster, c.escorts));
    EXPECT_EQ(w.run(), kMapActionDeactivate);
    EXPECT_TRUE(w.active(2));
    EXPECT_TRUE(w.engine.movement_orders.empty());
    EXPECT_TRUE(w.actions.follow_states.empty());
  }
}

TEST(FollowAction, TheBandIsAtMostSixteen) {
  FollowWorld w;
  std::vector<std::int32_t> ids = {1, 2};
  for (std::int32_t k = 0; k < 15; ++k) {
    const std::uint64_t m = w.add(0, 4100, 4000);
    ids.push_back(w.engine.monsters[m].id);
  }
  w.actions.actions[0].params[0] = param("subj", kParamMonster, ids);
  w.summary(0, 4100, 9000, 0, 5);
  ASSERT_EQ(w.run(), MapActionResult{0});
  EXPECT_EQ(w.engine.movement_orders.size(), kFollowMaxBand);
  for (const MovementOrder& o : w.engine.movement_orders) EXPECT_NE(o.monster_index, w.engine.monsters.size() - 1);
}

}  // namespace
}  // namespace tamarack::sim
