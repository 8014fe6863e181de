#include "tamarack/sim/surround_action.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tamarack/math/trig_table.hpp"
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

}  // namespace
}  // namespace tamarack::sim
