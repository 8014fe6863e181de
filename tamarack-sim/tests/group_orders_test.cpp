#include "tamarack/sim/group_orders.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace tamarack::sim {
namespace {

constexpr std::int16_t kCommander = 0;

// One team of one player on a 64-cell square map; monsters owned by the player.
EngineWorld group_world(const std::vector<PathPoint>& at) {
  EngineWorld engine = empty_engine_world();
  engine.definitions.emplace_back();
  engine.players_record.slots.push_back(PlayerSlot{1, 0, 0, 0, 0});
  engine.players_record.teams.emplace_back();
  engine.local_player = kCommander;
  engine.game_mode = kPlayModeNetworked;  // the player commands its own monsters
  engine.grid_width = 64;
  engine.grid_height = 64;
  for (std::size_t i = 0; i < at.size(); ++i) {
    Monster m;
    m.id = static_cast<std::uint16_t>(i + 1);
    m.index = i;
    m.x = at[i].x;
    m.y = at[i].y;
    m.team = 0;
    m.owner = kCommander;
    engine.monsters.push_back(m);
  }
  return engine;
}

std::vector<std::uint64_t> all_of(const EngineWorld& engine) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = 0; i < engine.monsters.size(); ++i) out.push_back(i);
  return out;
}

constexpr std::uint64_t formation_flags(std::uint16_t kind, std::uint16_t facing) {
  return kOrderFormation | kOrderFacingGiven | (std::uint64_t{kind} << 16) | (std::uint64_t{facing} << 32);
}

EngineResult<void> order(EngineWorld& engine, const std::vector<PathPoint>& waypoints, std::uint64_t flags) {
  return command_monster_group(engine, all_of(engine), waypoints, flags, -1, kCommander);
}

TEST(GroupOrder, KeepsOffsetsWithoutFormation) {
  EngineWorld engine = group_world({{1000, 1000}, {1200, 1000}});
  ASSERT_TRUE(order(engine, {{5000, 5000}, {-300, 40000}}, 0x24));
  ASSERT_EQ(engine.movement_orders.size(), 2u);
  const PendingOrder& first = engine.movement_orders[0];
  EXPECT_EQ(first.points, (std::vector<PathPoint>{{4900, 5000}, {0, 32767}})) << "clamped to the map";
  EXPECT_EQ(first.monster_index, 0u);
  EXPECT_EQ(first.flags, 0x24);
  EXPECT_EQ(first.order_word, 0xFFFF);
  EXPECT_EQ(engine.movement_orders[1].points, (std::vector<PathPoint>{{5100, 5000}, {0, 32767}}));
  // Facing from the centre toward the last waypoint: (-1400, 39000) lies just past a quarter.
  EXPECT_EQ(first.facing, math::math_arctan2(-1400, 39000));
  EXPECT_NE(engine.monsters[0].flags & (1u << 27), 0u) << "marked as ordered";
  EXPECT_EQ(engine.monsters[0].group_stamp, -1) << "no formation bookkeeping without flag 0x8";
}

TEST(GroupOrder, CutsMonstersAndWaypoints) {
  std::vector<PathPoint> at(130, PathPoint{2000, 2000});
  EngineWorld engine = group_world(at);
  ASSERT_TRUE(order(engine, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}, 0));
  ASSERT_EQ(engine.movement_orders.size(), 126u);
  EXPECT_EQ(engine.movement_orders.back().monster_index, 125u);
  EXPECT_EQ(engine.movement_orders[0].points, (std::vector<PathPoint>{{1, 1}, {2, 2}, {3, 3}, {4, 4}}));

  engine.movement_orders.clear();
  ASSERT_TRUE(order(engine, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}, kOrderAppendCentre));
  EXPECT_EQ(engine.movement_orders[0].points, (std::vector<PathPoint>{{1, 1}, {2, 2}, {3, 3}, {2000, 2000}}));

  engine.movement_orders.clear();
  ASSERT_TRUE(order(engine, {{100, 100}, {300, 100}}, kOrderAppendCentre));
  EXPECT_EQ(engine.movement_orders[0].points, (std::vector<PathPoint>{{100, 100}, {300, 100}, {2000, 2000}}));
}

TEST(GroupOrder, FormsSlotsFromTheHeapOrder) {
  // Three in a row fit the first row, so the slots nearest the centre choose first; each takes
  // the nearest monster not yet taken.
  EngineWorld engine = group_world({{1000, 1000}, {1000, 2000}, {1000, 1500}});
  ASSERT_TRUE(order(engine, {{10000, 10000}}, formation_flags(0, 0)));
  ASSERT_EQ(engine.movement_orders.size(), 3u);
  const std::pair<std::uint64_t, PathPoint> expected[] = {{1, {10000, 9360}}, {2, {10000, 10000}}, {0, {10000, 10640}}};
  for (std::size_t s = 0; s < 3; ++s) {
    EXPECT_EQ(engine.movement_orders[s].monster_index, expected[s].first) << s;
    EXPECT_EQ(engine.movement_orders[s].points, std::vector<PathPoint>{expected[s].second}) << s;
  }
  EXPECT_EQ(engine.monsters[0].group_slot, 2);
  EXPECT_EQ(engine.monsters[1].group_slot, 0);
  EXPECT_EQ(engine.monsters[2].group_slot, 1);
  EXPECT_EQ(engine.group_stamp_counter, 1);
  for (const Monster& m : engine.monsters) {
    EXPECT_EQ(m.group_stamp, 1);
    EXPECT_EQ(m.formation_kind, 0);
    EXPECT_EQ(m.formation_facing, 0);
  }
}

TEST(GroupOrder, EqualDistancesGoToTheFirstMonster) {
  // Both slots lie as far from the centre and from either monster: the heap sort hands slot 1
  // out first, and the first listed monster takes it.
  EngineWorld engine = group_world({{4000, 5320}, {6000, 5320}});
  ASSERT_TRUE(order(engine, {{5000, 5320}}, formation_flags(0, 0)));
  ASSERT_EQ(engine.movement_orders.size(), 2u);
  EXPECT_EQ(engine.movement_orders[0].monster_index, 1u);
  EXPECT_EQ(engine.movement_orders[0].points, (std::vector<PathPoint>{{5000, 5000}}));
  EXPECT_EQ(engine.movement_orders[1].monster_index, 0u);
  EXPECT_EQ(engine.movement_orders[1].points, (std::vector<PathPoint>{{5000, 5640}}));
}

TEST(GroupOrder, KeepsTheGroupWhileTheFacingDriftsAQuarterTurn) {
  EngineWorld engine = group_world({{1000, 1000}, {1000, 2000}});
  ASSERT_TRUE(order(engine, {{10000, 10000}}, formation_flags(0, 0)));
  const std::int16_t slot0 = engine.monsters[0].group_slot;
  // Each member drifts 0x4001 / 2 = 0x2000 (truncated): the sum stays at 0x4000.
  ASSERT_TRUE(order(engine, {{3000, 3000}}, formation_flags(0, 0x4001)));
  EXPECT_EQ(engine.group_stamp_counter, 1);
  EXPECT_EQ(engine.monsters[0].group_slot, slot0);
  EXPECT_EQ(engine.monsters[0].formation_facing, 0) << "a kept group keeps its bookkeeping";
  ASSERT_TRUE(order(engine, {{3000, 3000}}, formation_flags(0, 0x4002)));
  EXPECT_EQ(engine.group_stamp_counter, 2);
  EXPECT_EQ(engine.monsters[0].group_stamp, 2);
  EXPECT_EQ(engine.monsters[0].formation_facing, 0x4002);
  // Another kind forms anew, and the stamp after 0x7FFF is 0.
  engine.group_stamp_counter = 0x7FFF;
  ASSERT_TRUE(order(engine, {{3000, 3000}}, formation_flags(1, 0x4002)));
  EXPECT_EQ(engine.group_stamp_counter, 0);
  EXPECT_EQ(engine.monsters[1].group_stamp, 0);
  EXPECT_EQ(engine.monsters[1].formation_kind, 1);
}

TEST(GroupOrder, PlanningErrorWritesNothing) {
  EngineWorld engine = group_world({{1000, 1000}, {1000, 2000}});
  const auto failed = order(engine, {{5000, 5000}}, formation_flags(12, 0));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().site, 146u);
  EXPECT_TRUE(engine.movement_orders.empty());
  EXPECT_EQ(engine.group_stamp_counter, 0);
  EXPECT_EQ(engine.monsters[0].group_stamp, -1);
  // One monster lays out at the anchor whatever the kind.
  engine.monsters.pop_back();
  ASSERT_TRUE(order(engine, {{5000, 5000}}, formation_flags(12, 0)));
  EXPECT_EQ(engine.movement_orders.size(), 1u);
}

TEST(GroupOrder, EmptySelectionOrdersNothing) {
  EngineWorld engine = group_world({{1000, 1000}});
  engine.monsters[0].flags2 |= 1u << 14;
  ASSERT_TRUE(order(engine, {{5000, 5000}}, formation_flags(0, 0)));
  EXPECT_TRUE(engine.movement_orders.empty());
}

TEST(GroupOrder, CentredFormUsesTheGivenCentre) {
  EngineWorld engine = group_world({{1000, 1000}, {1200, 1000}});
  ASSERT_TRUE(command_monster_group_centred(engine, all_of(engine), std::vector<PathPoint>{{5000, 5000}}, 0, -1,
                                            kCommander, PathPoint{1000, 1000}));
  EXPECT_EQ(engine.movement_orders[0].points, (std::vector<PathPoint>{{5000, 5000}}));
  EXPECT_EQ(engine.movement_orders[1].points, (std::vector<PathPoint>{{5200, 5000}}));
}

TEST(PlanGroupTargets, ClosedRouteFacesItsFirstPointFromTheLast) {
  EngineWorld engine = group_world({{1000, 1000}, {1000, 1000}});
  const std::vector<PathPoint> route = {{10000, 10000}, {20000, 10000}, {10000, 20000}};
  const std::uint64_t circle = kOrderFormation | (9ull << 16);
  const auto closed = plan_group_targets(engine, all_of(engine), route, circle | kOrderClosedRoute, 1000, 1000, 0);
  ASSERT_TRUE(closed);
  // Spacing 768 for two: radius 244; slot 0 stands along the facing.
  EXPECT_EQ(closed->layouts[0][0], (PathPoint{10000, 10244}));
  const auto open = plan_group_targets(engine, all_of(engine), route, circle, 1000, 1000, 0);
  EXPECT_EQ(open->layouts[0][0], (PathPoint{10244, 10000}));
  // The last point's layout decides the facings: closed, along route[2] - route[1].
  EXPECT_EQ(closed->facings, (std::vector<std::uint16_t>{math::math_arctan2(-10000, 10000),
                                                         static_cast<std::uint16_t>(math::math_arctan2(-10000, 10000) + 0x8000)}));
  EXPECT_EQ(closed->layouts.size(), 3u);
}

TEST(PlanGroupTargets, EmptySlotsAndNoWaypoints) {
  EngineWorld engine = group_world({{1000, 1000}});
  const std::uint64_t slots[] = {0, kEmptySlot};
  const auto plan = plan_group_targets(engine, slots, {}, 0, 1100, 1000, 0);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->layouts, (std::vector<std::vector<PathPoint>>{{{1000, 1000}, {1100, 1000}}}));
  EXPECT_EQ(monster_group_centre(engine, {}), (PathPoint{-1, -1}));
}

TEST(PlanGroupTargets, PlayerDefinitionsComeFirst) {
  EngineWorld engine = group_world({{1000, 1000}, {1000, 1000}});
  FormationDefinition own{};
  own[0] = 2;
  own[1] = 100;
  engine.player_formations.push_back(PlayerFormation{3, own});
  const auto plan = plan_group_targets(engine, all_of(engine), std::vector<PathPoint>{{5000, 5000}},
                                       formation_flags(0, 0), 1000, 1000, 3);
  EXPECT_EQ(plan->layouts[0], (std::vector<PathPoint>{{5000, 4950}, {5000, 5050}}));
  EXPECT_EQ(formation_definition_for(engine, -1)[1], 640);
}

TEST(HeaderFormation, SharedChoiceOrSpread) {
  EngineWorld engine = group_world({{1000, 1000}, {1000, 2000}, {30000, 30000}, {30000, 31000}});
  const std::vector<std::uint64_t> all = all_of(engine);
  for (Monster& m : engine.monsters) m.chosen_formation = 6;
  MovementHeader header;
  choose_header_formation(engine, all, header);
  EXPECT_EQ(header.flags, 0x8);
  EXPECT_EQ(header.formation, 6);

  engine.monsters[2].chosen_formation = 2;
  header = MovementHeader{};
  choose_header_formation(engine, all, header);
  EXPECT_EQ(header.flags, 0x8) << "two stand far off";
  EXPECT_EQ(header.formation, 0);

  // The first monster, gathered twice, hides one straggler.
  engine.monsters[3].x = 1000;
  engine.monsters[3].y = 3000;
  header = MovementHeader{};
  choose_header_formation(engine, all, header);
  EXPECT_EQ(header, MovementHeader{});

  // None the player may command: 9.
  for (Monster& m : engine.monsters) m.team = 3;
  header = MovementHeader{};
  choose_header_formation(engine, all, header);
  EXPECT_EQ(header.formation, 9);
}

TEST(HeaderFormation, AssignReturnsTheEarlierMajority) {
  EngineWorld engine = group_world({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}});
  const std::uint16_t before[] = {4, 2, 4, 2, 12};
  for (std::size_t i = 0; i < 5; ++i) engine.monsters[i].chosen_formation = before[i];
  EXPECT_EQ(assign_monster_formation(engine, all_of(engine), 7), 4) << "a tie keeps the earlier";
  for (const Monster& m : engine.monsters) EXPECT_EQ(m.chosen_formation, 7);
  engine.monsters[0].team = 1;
  engine.monsters[0].chosen_formation = 1;
  const std::uint64_t only[] = {0};
  EXPECT_EQ(assign_monster_formation(engine, only, 3), 3);
  EXPECT_EQ(engine.monsters[0].chosen_formation, 1) << "not the local player's team";
}

TEST(GroupPreview, PairsTheSelectionWithTheFirstLayout) {
  EngineWorld engine = group_world({{1000, 1000}, {1000, 3000}});
  const auto preview =
      preview_group_targets(engine, all_of(engine), std::vector<PathPoint>{{1000, 2000}}, formation_flags(0, 0));
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->centre, (PathPoint{1000, 2000}));
  ASSERT_TRUE(preview->pairing);
  EXPECT_EQ(*preview->pairing, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_FALSE(preview_group_targets(engine, all_of(engine), std::vector<PathPoint>{{1, 1}}, formation_flags(12, 0)));
}

TEST(GroupPreview, MatchesAttackersToTargets) {
  EngineWorld engine = group_world({{0, 0}, {0, 5000}, {100, 5000}, {100, 0}});
  const std::uint64_t attackers[] = {0, 1};
  const std::uint64_t targets[] = {2, 3};
  EXPECT_EQ(match_monsters_to_targets(engine, attackers, targets), (std::vector<std::uint64_t>{3, 2}));
  EXPECT_EQ(match_monsters_to_targets(engine, attackers, {}), std::nullopt);
}

}  // namespace
}  // namespace tamarack::sim
