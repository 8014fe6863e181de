// The engine's group, movement and attack-location orders, the identifier map, the effect a
// monster's definition attaches and the veterans a finished game leaves.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/engine_orders.hpp"
#include "tamarack/sim/group_orders.hpp"
#include "tamarack/sim/veterans.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_events.hpp"

namespace tamarack::sim {
namespace {

constexpr std::uint32_t kOrderCommandsMarked = 0x8000000;

// Two players, each the captain of its own team, on a 64-cell square map; `owners` gives each
// monster's owner (its team is the owner's).
EngineWorld order_commands_world(const std::vector<std::int16_t>& owners) {
  EngineWorld world = empty_engine_world();
  world.definitions.emplace_back();
  world.players_record.slots = {PlayerSlot{11, 1, 0, 0, 0}, PlayerSlot{12, 1, 0, 1, 1}};
  world.players_record.teams = {TeamEntry{0, 0, 1, 0}, TeamEntry{0, 1, 1, 0}};
  world.local_player = 0;
  world.grid_width = 64;
  world.grid_height = 64;
  for (std::size_t i = 0; i < owners.size(); ++i) {
    Monster& m = world.monsters.emplace_back();
    m.id = static_cast<std::uint16_t>(i + 1);
    m.index = i;
    m.x = 2000 + static_cast<std::int32_t>(i % 16) * 300;
    m.y = 3000 + static_cast<std::int32_t>(i / 16) * 300;
    m.owner = owners[i];
    m.team = owners[i];
  }
  return world;
}

TEST(EngineMovementCommand, QueuesOneMovePerResolvedMonster) {
  EngineWorld world = order_commands_world({0, 0, 1});
  const Monster foreign_before = world.monsters[2];
  const std::vector<MovementEntry> entries = {
      {true, 0}, {false, 1}, {true, 2}, {true, 1}, {true, 999}};
  const std::vector<PathPoint> waypoints = {{9000, 9000}, {12000, 9000}};
  constexpr std::uint64_t kOptions = 0x1'0000'0024;
  ASSERT_TRUE(execute_movement_command(world, entries, waypoints, kOptions, 2100, 3000, -1, 0));

  // The foreign unit and the entry past the list plan as empty places.
  const std::uint64_t slots[] = {0, kEmptySlot, kEmptySlot, 1, kEmptySlot};
  const auto plan = plan_group_targets(world, slots, waypoints, kOptions, 2100, 3000, 0);
  ASSERT_TRUE(plan);
  ASSERT_EQ(world.movement_orders.size(), 2u);
  const std::size_t places[] = {0, 3};
  for (std::size_t n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    const PendingOrder& order = world.movement_orders[n];
    const std::size_t k = places[n];
    EXPECT_EQ(order.points, (std::vector<PathPoint>{plan->layouts[0][k], plan->layouts[1][k]}));
    EXPECT_EQ(order.monster_index, n);
    EXPECT_EQ(order.flags, 0x24);
    EXPECT_EQ(order.facing, plan->facings[k]);
    EXPECT_EQ(order.order_word, 0xFFFF) << "the commanding player";
    EXPECT_NE(world.monsters[n].flags & kOrderCommandsMarked, 0u);
  }
  EXPECT_EQ(world.monsters[2], foreign_before) << "a command never reaches another player's unit";
}

TEST(EngineMovementCommand, PeerCommandOverForeignUnitsChangesNothing) {
  EngineWorld world = order_commands_world({0, 0});
  const std::vector<Monster> before = world.monsters;
  const std::vector<MovementEntry> entries = {{true, 0}, {true, 1}};
  ASSERT_TRUE(execute_movement_command(world, entries, std::vector<PathPoint>{{9000, 9000}}, 0, 2150, 3000, -1, 1));
  EXPECT_TRUE(world.movement_orders.empty());
  EXPECT_EQ(world.monsters, before);
}

TEST(EngineMovementCommand, UsesTheFirstEntriesOnly) {
  EngineWorld world = order_commands_world(std::vector<std::int16_t>(130, 0));
  std::vector<MovementEntry> entries;
  for (std::uint64_t i = 0; i < 130; ++i) entries.push_back(MovementEntry{true, i});
  ASSERT_TRUE(execute_movement_command(world, entries, std::vector<PathPoint>{{9000, 9000}}, 0, 4000, 4000, -1, 0));
  ASSERT_EQ(world.movement_orders.size(), kMovementCommandEntryLimit);
  EXPECT_EQ(world.movement_orders.back().monster_index, 125u);
  EXPECT_EQ(world.monsters[126].flags & kOrderCommandsMarked, 0u);
}

TEST(EngineMovementCommand, PlanningErrorQueuesNothing) {
  EngineWorld world = order_commands_world({0, 0});
  // Formation kind 12 lies outside the shape table once two units share it.
  const std::uint64_t options = kOrderFormation | (12ull << 16);
  const std::vector<MovementEntry> entries = {{true, 0}, {true, 1}};
  const auto failed = execute_movement_command(world, entries, std::vector<PathPoint>{{9000, 9000}}, options, 2150,
                                               3000, -1, 0);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().site, 146u);
  EXPECT_TRUE(world.movement_orders.empty());
}

TEST(EngineGroupAtCentre, PlansAtTheMeanAndPassesErrorsUp) {
  EngineWorld world = order_commands_world({0, 0, 1});
  const std::uint64_t two[] = {0, 1};
  const std::vector<Monster> before = world.monsters;
  EXPECT_TRUE(order_group_at_centre(world, two, std::vector<PathPoint>{{9000, 9000}}, 0));
  EXPECT_TRUE(order_group_at_centre(world, {}, {}, 0)) << "an empty group plans at (-1, -1)";
  EXPECT_TRUE(world.movement_orders.empty());
  EXPECT_EQ(world.monsters, before);
  const auto failed =
      order_group_at_centre(world, two, std::vector<PathPoint>{{9000, 9000}}, kOrderFormation | (12ull << 16));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().site, 146u);
}

TEST(EngineAttackLocation, RefusesPlayerMinusOneElseOrdersTheTarget) {
  EngineWorld world = order_commands_world({0, 1});
  const std::uint64_t listed[] = {0, 1};
  const MonsterTarget target{7000, 8000, 3};
  const auto refused = attack_location_order(world, -1, listed, 4, target);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            (EngineError{"handle_attack_location_command: queue_outgoing_command", kAttackLocationRefusedSite}));
  EXPECT_TRUE(world.attack_ai_records.empty());

  EngineWorld expected = world;
  ASSERT_TRUE(command_monster_target(expected, listed, 5, target, 1, expected.local_player));
  ASSERT_TRUE(attack_location_order(world, 1, listed, 5, target));
  EXPECT_EQ(world.monsters, expected.monsters);
  EXPECT_EQ(world.attack_ai_records, expected.attack_ai_records);
  ASSERT_NE(attack_ai_record(world, 1), nullptr);
  EXPECT_EQ(attack_ai_record(world, 1)->target_point, (PathPoint{7000, 8000}));
}

TEST(EngineIdentifierMap, KeepsTheFirstValueAndSkipsExcludedKeys) {
  EngineWorld world = empty_engine_world();
  world.excluded_identifiers = {7};
  struct Step {
    std::uint32_t key;
    std::uint32_t value;
    bool known;
  };
  const Step steps[] = {{5, 50, false}, {5, 51, true}, {7, 70, true}, {6, 60, false}, {0, 1, false}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    EXPECT_EQ(register_identifier(world, s.key, s.value), s.known);
  }
  EXPECT_EQ(world.identifier_map, (std::map<std::uint32_t, std::uint32_t>{{0, 1}, {5, 50}, {6, 60}}));
}

TEST(EngineMonsterEffect, StoresTheDefinitionsEffectAndAnnouncesIt) {
  EngineWorld world = order_commands_world({0, 0, 0, 0});
  world.definitions[0].third_reference = common::TagId("eff1");
  MonsterDefinition& plain = world.definitions.emplace_back();
  plain.third_reference = std::nullopt;
  Monster& m = world.monsters[0];
  m.facing = 0x4000;
  m.body.model_handle = 77;
  m.body.serial_word = 12;
  m.body.height = 300;
  m.body.collection_id = common::TagId("col1");
  m.body.permutation = 2;
  world.monsters[1].id = 0;                // a free slot
  world.monsters[2].flags |= 0x40000000;   // removed
  world.monsters[3].definition_index = 1;  // its definition names no effect
  world.monster_effects[0] = common::TagId("old!");
  for (std::uint64_t i : {0, 1, 2, 3, 4, 100}) attach_monster_effect(world, i);

  EXPECT_EQ(world.monster_effects, (std::map<std::uint64_t, common::TagId>{{0, common::TagId("eff1")}}));
  MonsterAmbientLocalGroup event;
  event.monster = 0;
  event.local_group = common::TagId("eff1");
  event.object = 77;
  event.identifier = 12;
  event.point = EventPoint{2000, 3000, 300};
  event.facing = 0x4000;
  event.collection = common::TagId("col1");
  event.permutation = 2;
  ASSERT_EQ(world.engine_events.size(), 1u);
  EXPECT_EQ(world.engine_events[0], (WorldEvent{0, event}));
  EXPECT_EQ(world.engine_events[0].kind(), 14);
}

// A world whose player 0 keeps one named unit alive and holds one veteran from before.
EngineWorld order_commands_survivors_world() {
  EngineWorld world = order_commands_world({0, 1});
  VeteranEntry old;
  old.initializer.name = "Old";
  old.initializer.experience = 3;
  world.named_entries = {old};
  AttackAiState& state = attack_ai_state_mut(world, 0);
  const std::string name = "Brand";
  std::copy(name.begin(), name.end(), state.unit_name.begin());
  state.experience = 8;
  world.players_record.slots[1].colour_mode = 1;  // player 1's units never survive
  return world;
}

TEST(EngineSurvivingUnits, MergesTheSurvivorsUnlessTheGameWasMarked) {
  struct Case {
    const char* what;
    std::uint16_t end_result_word;
    std::uint16_t outcome_guard;
    std::uint32_t game_options;
    std::int16_t winner;
    std::int16_t captain_of_team_0;
    std::uint8_t captain_status;
    bool merged;
  };
  const Case cases[] = {
      {"plain end", 0, 0, 0, -1, 0, 0, true},
      {"network end result", 2, 0, 0, -1, 0, 0, false},
      {"end-of-game control", 0, 1, 0, -1, 0, 0, false},
      {"winner must play: none", 0, 0, 0x80, -1, 0, 0, false},
      {"winner must play: past the teams", 0, 0, 0x80, 2, 0, 0, false},
      {"winner must play: captain past the slots", 0, 0, 0x80, 0, 5, 0, false},
      {"winner must play: captain out", 0, 0, 0x80, 0, 0, 1, false},
      {"winner must play: captain plays", 0, 0, 0x80, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineWorld world = order_commands_survivors_world();
    world.end_result_word = c.end_result_word;
    world.outcome_guard = c.outcome_guard;
    world.game_options = c.game_options;
    world.winner = c.winner;
    world.players_record.teams[0].captain = c.captain_of_team_0;
    world.players_record.slots[0].colour_mode = c.captain_status;
    const std::vector<VeteranEntry> before = world.named_entries;
    std::vector<VeteranEntry> expected = before;
    if (c.merged) {
      std::vector<std::optional<MonsterInitializer>> survivors;
      for (SurvivorRecord& r : survivor_records(world)) survivors.emplace_back(std::move(r));
      ASSERT_EQ(survivors.size(), 1u);
      merge_veterans(expected, survivors);
      ASSERT_EQ(expected.size(), 2u);
      EXPECT_EQ(expected[1].initializer.name, "Brand");
    }
    EXPECT_EQ(surviving_units(world), expected);
    EXPECT_EQ(world.named_entries, before) << "the world's list stays as it was";
  }
}

}  // namespace
}  // namespace tamarack::sim
