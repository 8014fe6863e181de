#include "tamarack/sim/look_action.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using fixtures::param;

// A look action (index 0) over monsters 1 and 2 of team 0, at (1000, 1000) and (3000, 1400):
// centre (2000, 1200), extent 1000. Teams 0 and 1 are allied; four teams.
struct LookWorld {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 3;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions = fixtures::actions_with_ids({5});

  LookWorld() {
    engine.players_record.teams.resize(4);
    engine.alliances[0] = 0x2;
    engine.alliances[1] = 0x1;
    const PathPoint at[] = {{1000, 1000}, {3000, 1400}};
    for (std::size_t i = 0; i < 2; ++i) {
      Monster m;
      m.id = static_cast<std::uint16_t>(i + 1);
      m.index = i;
      m.team = 0;
      m.x = at[i].x;
      m.y = at[i].y;
      engine.monsters.push_back(m);
    }
    actions.actions[0].params = {param("subj", kParamMonster, {1, 2})};
  }

  void summary(std::int16_t team, std::int32_t x, std::int32_t y, std::int16_t radius, std::int16_t extra) {
    SpatialGroup g;
    g.team = team;
    g.x = x;
    g.y = y;
    g.spread = radius;
    g.size = extra;
    // The cluster figures are not what the action reads.
    g.lead.team = 2;
    g.lead.x = 2000;
    g.lead.y = 1200;
    engine.spatial_groups.push_back(g);
  }

  EngineResult<MapActionResult> run() {
    MapActionContext context{engine, EngineRng(state, counts, total), 0};
    return update_look_action(actions, 0, context);
  }
};

TEST(LookAction, SucceedsWhenAnEnemyReachesTheGroup) {
  struct Case {
    const char* name;
    std::int16_t radius;
    std::int16_t extra;
    MapActionResult expected;
  };
  // The enemy stands 3000 from the centre; the group reaches 1000.
  const Case cases[] = {
      {"reaches past", 1500, 501, 2},
      {"exactly touching", 1500, 500, 0},
      {"short", 1000, 900, 0},
      {"negative reach", -1000, 3000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LookWorld w;
    w.summary(2, 5000, 1200, c.radius, c.extra);
    const auto result = w.run();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, c.expected);
  }
}

TEST(LookAction, AlliesAndItsOwnSideNeverTriggerIt) {
  LookWorld w;
  w.summary(0, 2000, 1200, 100, 100);
  w.summary(1, 2000, 1200, 100, 100);
  auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 0u);
  // Teams past the alliance rows are enemies.
  for (const std::int16_t team : {-1, 9}) {
    LookWorld v;
    v.summary(team, 2000, 1200, 100, 100);
    result = v.run();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, kMapActionResultSucceeded) << team;
  }
}

TEST(LookAction, FarSummariesCountAsTheSaturatedDistance) {
  LookWorld w;
  // 40000 away along x: counts as 32767, within 32767 - 31767 - 1000 + 1.
  w.summary(3, 42000, 1200, 31767, 1);
  auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, kMapActionResultSucceeded);
  w.engine.spatial_groups.back().size = 0;
  result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 0u);
}

TEST(LookAction, SubjectsAllGoneSucceedsAtOnce) {
  LookWorld w;
  w.actions.actions[0].params = {param("subj", kParamMonster, {0, 77})};
  w.summary(2, 90000, 1200, 0, 0);
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, kMapActionResultSucceeded);
}

TEST(MonsterGroupBounds, MeanAndLargestAxisReach) {
  LookWorld w;
  const std::uint64_t both[] = {0, 1};
  EXPECT_EQ(monster_group_bounds(w.engine, both), (MonsterGroupBounds{2000, 1200, 1000}));
  // Truncating means; the extent is measured from the truncated centre.
  w.engine.monsters[0].x = -7;
  w.engine.monsters[0].y = 0;
  w.engine.monsters[1].x = 0;
  w.engine.monsters[1].y = 3;
  EXPECT_EQ(monster_group_bounds(w.engine, both), (MonsterGroupBounds{-3, 1, 4}));
  const std::uint64_t one[] = {1};
  EXPECT_EQ(monster_group_bounds(w.engine, one), (MonsterGroupBounds{0, 3, 0}));
  EXPECT_EQ(monster_group_bounds(w.engine, {}), (MonsterGroupBounds{}));
}

}  // namespace
}  // namespace tamarack::sim
