#include "tamarack/sim/spatial_groups.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tamarack/sim/spatial_grid.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

struct Placed {
  std::int32_t x;
  std::int16_t team;
  std::uint64_t definition;
  std::int32_t motion = 0;
  std::uint32_t flags2 = 0;
  std::uint8_t model_state = 0;
};

EngineWorld grouping_world(const std::vector<Placed>& placed, std::int32_t cells = 20) {
  EngineWorld engine = empty_engine_world();
  engine.terrain.mut().width = cells;
  engine.terrain.mut().height = cells;
  // Definitions: 0 and 1 ordinary units (weights 3, sizes 100 and 50), 2 neutral, 3 weightless.
  for (const auto& [cls, w, size] : std::vector<std::tuple<std::int16_t, std::uint16_t, std::uint16_t>>{
           {0, 3, 100}, {0, 3, 50}, {5, 3, 10}, {0, 0, 10}}) {
    MonsterDefinition d;
    d.monster_class = cls;
    d.word_498 = w;
    d.word_500 = size;
    engine.definitions.push_back(d);
  }
  std::uint16_t id = 1;
  for (const Placed& p : placed) {
    Monster m;
    m.id = id++;
    m.x = p.x % (cells * 512);
    m.y = 1000 + 1536 * (p.x / (cells * 512));
    m.team = p.team;
    m.definition_index = p.definition;
    m.body.motion_value_a = p.motion;
    m.body.model_state = p.model_state;
    m.flags2 = p.flags2;
    m.facing = 0x4000;
    engine.monsters.push_back(m);
  }
  return engine;
}

TEST(SpatialGroups, NeighboursOfOneTeamAndTypeAndTheirClusters) {
  const EngineWorld engine = grouping_world({
      {1000, 1, 0, (2 << 16) | 10},
      {1100, 1, 0, (4 << 16) | 20},
      {1300, 1, 0, (6 << 16) | 30},
      {1700, 1, 1},               // another type near the first group: same cluster
      {2300, 1, 0},               // the first group's type near the second: never in that cluster
      {1050, 2, 3},               // another team, weightless
      {1150, 1, 0, 0, 0x10},      // left out of grouping
      {1200, 1, 2},               // a neutral unit: no group of its own
      {1250, 1, 0, 0, 0, 1},      // model state 1: neither seed nor member
  });
  const auto groups = build_spatial_groups(engine);
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].members, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(groups[1].members, (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(groups[2].members, (std::vector<std::uint64_t>{4}));
  EXPECT_EQ(groups[3].members, (std::vector<std::uint64_t>{5}));
  const SpatialGroup& a = groups[0];
  EXPECT_EQ(a.x, 1133);
  EXPECT_EQ(a.y, 1000);
  EXPECT_EQ(a.spread, 167);
  EXPECT_EQ(a.motion_a, 20);
  EXPECT_EQ(a.motion_b, 4);
  EXPECT_EQ(a.facing, 0x4000);
  EXPECT_EQ(a.weight, 9);
  EXPECT_EQ(a.size, 100);
  EXPECT_EQ(a.team, 1);

  EXPECT_EQ((std::vector<std::uint64_t>{groups[0].cluster, groups[1].cluster, groups[2].cluster, groups[3].cluster}),
            (std::vector<std::uint64_t>{0, 0, 1, 2}));
  EXPECT_EQ((std::vector<std::uint64_t>{groups[0].is_lead, groups[1].is_lead, groups[2].is_lead, groups[3].is_lead}),
            (std::vector<std::uint64_t>{1, 0, 1, 1}));
  ClusterLead lead;
  lead.first_member = 0;
  lead.x = 1274;  // (9 × 1133 + 3 × 1700) / 12
  lead.y = 1000;
  lead.motion_a = 15;
  lead.motion_b = 3;
  lead.team = 1;
  lead.reach = 426;
  lead.facing = 0x4000;
  lead.weight = 12;
  lead.monster_count = 4;
  lead.reach_plus_size = 476;
  EXPECT_EQ(a.lead, lead);
  ClusterLead weightless;
  weightless.first_member = 5;
  weightless.team = 2;
  weightless.monster_count = 1;
  EXPECT_EQ(groups[3].lead, weightless) << "weights summing to 0 leave only the totals";
}

TEST(SpatialGroups, TheBudgetStopsGroupsAndThenClusters) {
  // 400 lone units three cells apart: 2 + 64 per group stops the build after 360 groups, and
  // 23760 + 40 per cluster lets 20 of them lead clusters.
  std::vector<Placed> spaced;
  for (std::int32_t k = 0; k < 400; ++k) spaced.push_back({700 + 1536 * (k % 30) + 30 * 1536 * (k / 30), 1, 0});
  const EngineWorld engine = grouping_world(spaced, 30 * 3);
  const auto groups = build_spatial_groups(engine);
  ASSERT_EQ(groups.size(), 360u);
  std::size_t clustered = 0;
  for (const SpatialGroup& g : groups) {
    EXPECT_EQ(g.members.size(), 1u);
    clustered += g.clustered;
  }
  EXPECT_EQ(clustered, 20u);
  EXPECT_EQ(groups[19].clustered, 1u);
  EXPECT_EQ(groups[20].clustered, 0u);
}

TEST(SpatialGroups, CellBlockIsClampedAtTheMapEdges) {
  // A unit in the last column still looks at a full 3 × 3 block, the one ending at the edge.
  const EngineWorld engine = grouping_world({{10 * 512 - 10, 1, 0}, {7 * 512 + 10, 1, 0}, {5 * 512 + 100, 1, 0}}, 10);
  const auto groups = build_spatial_groups(engine);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].members, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(monsters_in_cell_block(engine, 5, 1, 1, 1), (std::vector<std::uint64_t>{2}));
}

TEST(SpatialGroups, TheCellBlockFollowsAnActiveGridAndElseTheCreationStamps) {
  // Monster 0 stands a cell to the right of monster 1 but was made first.
  EngineWorld engine = grouping_world({{700, 1, 0}, {100, 1, 0}, {300, 1, 0}}, 10);
  for (std::uint64_t k = 0; k < 3; ++k) engine.monsters[k].creation_stamp = k + 1;
  EXPECT_EQ(monsters_in_cell_block(engine, 0, 1, 3, 3), (std::vector<std::uint64_t>{0, 1, 2}));
  ASSERT_TRUE(rebuild_spatial_grid(engine));
  EXPECT_EQ(monsters_in_cell_block(engine, 0, 1, 3, 3), monsters_in_cells(engine, 0, 1, 3, 3));
  EXPECT_EQ(monsters_in_cell_block(engine, 0, 1, 3, 3), (std::vector<std::uint64_t>{2, 1, 0}));
}

TEST(SpatialGroups, ARebuildInTheWorldsRoomMatchesAFreshBuild) {
  // The world's rebuild reuses the previous build's lists; whatever the world did in between,
  // it gives what a build from nothing gives.
  std::vector<Placed> placed;
  for (std::int32_t k = 0; k < 60; ++k) {
    placed.push_back({600 + 300 * k, static_cast<std::int16_t>(1 + k % 2), static_cast<std::uint64_t>(k % 3 == 0)});
  }
  EngineWorld engine = grouping_world(placed, 40);
  rebuild_unit_summaries(engine);
  EXPECT_EQ(engine.spatial_groups, build_spatial_groups(engine));
  const std::size_t before = engine.spatial_groups.size();

  // Fewer, larger groups: one team, the first half moved together.
  for (std::size_t k = 0; k < engine.monsters.size(); ++k) {
    engine.monsters[k].team = 1;
    if (k < 30) engine.monsters[k].x = 2000 + static_cast<std::int32_t>(k);
  }
  rebuild_unit_summaries(engine);
  EXPECT_EQ(engine.spatial_groups, build_spatial_groups(engine));
  EXPECT_LT(engine.spatial_groups.size(), before);

  // More groups again: every unit alone.
  for (std::size_t k = 0; k < engine.monsters.size(); ++k) {
    engine.monsters[k].x = 700 + 1536 * static_cast<std::int32_t>(k % 13);
    engine.monsters[k].y = 700 + 1536 * static_cast<std::int32_t>(k / 13);
  }
  rebuild_unit_summaries(engine);
  EXPECT_EQ(engine.spatial_groups, build_spatial_groups(engine));
  EXPECT_EQ(engine.spatial_groups.size(), engine.monsters.size());

  // A copied world starts with no room of its own and builds the same.
  EngineWorld copy = engine;
  EXPECT_TRUE(copy.spatial_group_scratch.spare_members.empty());
  rebuild_unit_summaries(copy);
  EXPECT_EQ(copy.spatial_groups, engine.spatial_groups);
}

}  // namespace
}  // namespace tamarack::sim
