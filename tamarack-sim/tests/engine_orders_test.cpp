// The engine's order and record operations: alliances, control codes, the queued-request run
// and the survivors of a game.

#include "tamarack/sim/engine_orders.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/engine_sequences.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

TEST(EngineAlliances, ChangesOnlyWhatMayChange) {
  struct Case {
    std::int16_t from;
    std::int16_t to;
    bool allied;
    std::uint32_t options;
    std::optional<AllianceUpdate> change;
    std::uint16_t row;  // row `from` after (row 1 starts as 0x2, the others 0)
  };
  const Case cases[] = {
      {0, 1, true, 0, std::nullopt, 0},
      {0, 1, true, 0xFFFFDFFF, std::nullopt, 0},
      {0, 1, true, 0x2000, AllianceUpdate{0, 1, true}, 0x2},
      {2, 0, true, 0x2000, AllianceUpdate{2, 0, true}, 0x1},
      {1, 0, true, 0x2000, AllianceUpdate{1, 0, true}, 0x3},
      {1, 2, false, 0x2000, std::nullopt, 0x2},  // already clear
      {-1, 1, true, 0x2000, std::nullopt, 0},
      {0, -1, false, 0x2000, std::nullopt, 0},
      {0, 3, true, 0x2000, std::nullopt, 0},  // past the team count
      {1, 1, true, 0x2000, std::nullopt, 0x2},
      {1, 1, false, 0x2000, AllianceUpdate{1, 1, false}, 0x0},
      {0, 0, false, 0x2000, AllianceUpdate{0, 0, false}, 0x0},  // a team's own bit: always a change
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " " << c.to << " " << c.allied << " " << c.options);
    AllianceMatrix matrix{};
    matrix[1] = 0x2;
    EXPECT_EQ(set_alliance(matrix, 3, c.from, c.to, c.allied, c.options), c.change);
    if (c.from >= 0) {
      EXPECT_EQ(matrix[static_cast<std::size_t>(c.from)], c.row);
    }
  }
  // Sixteen rows at most, whatever the team count says.
  AllianceMatrix matrix{};
  EXPECT_EQ(set_alliance(matrix, 40, 16, 0, true, 0x2000), std::nullopt);
  EXPECT_EQ(set_alliance(matrix, 40, 15, 0, true, 0x2000), (AllianceUpdate{15, 0, true}));
}

EngineWorld orders_control_world(std::uint16_t game_mode, std::int16_t owner) {
  EngineWorld world = empty_engine_world();
  world.definitions.emplace_back();
  world.players_record.slots.resize(2);
  world.local_player = 0;
  world.game_mode = game_mode;
  Monster m;
  m.id = 1;
  m.owner = owner;
  world.monsters.push_back(m);
  return world;
}

TEST(EngineControlCodes, ByOwnerGameAndListing) {
  struct Case {
    std::uint16_t game_mode;
    std::int16_t owner;
    std::uint32_t flags;
    std::uint32_t flags2;
    std::int16_t monster_class;
    std::uint32_t definition_flags;
    bool listed;
    std::uint8_t code;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0, false, 6},
      {0, 1, 0, 0, 0, 0, true, 2},
      {1, 0, 0, 0, 0, 0, false, 7},
      {1, 1, 0, 0, 0, 0, false, 2},
      {1, 1, 0, 0, 0, 0, true, 3},
      {1, 0, 0x10000000, 0, 0, 0, false, 6},
      {1, 1, 0x10000000, 0, 0, 0, true, 2},
      {1, 0, 0, 0x1000, 0, 0, false, 6},
      {1, 0, 0, 0, 5, 0, false, 6},
      {1, 0, 0, 0, 5, 0x2000000, false, 4},
      {1, 1, 0, 0x1000, 0, 0x2000000, true, 0},
      {1, 0, 0, 0, 5, 0x2, false, 6},  // only 0x2000000 narrows to ownership
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.game_mode << " " << c.owner << " " << c.flags << " " << c.flags2 << " "
                                    << c.monster_class << " " << c.definition_flags << " " << c.listed);
    EngineWorld world = orders_control_world(c.game_mode, c.owner);
    world.monsters[0].flags = c.flags;
    world.monsters[0].flags2 = c.flags2;
    world.definitions[0].monster_class = c.monster_class;
    world.definitions[0].flags = c.definition_flags;
    if (c.listed) world.players_record.unplaced_players.push_back(0);
    EXPECT_EQ(monster_control_code(world, 0), c.code);
  }
  // A monster of class 5 is never commanded, whoever owns it.
  for (const std::int16_t owner : {std::int16_t{0}, std::int16_t{1}}) {
    EngineWorld world = orders_control_world(1, owner);
    world.definitions[0].monster_class = 5;
    world.players_record.unplaced_players.push_back(0);
    EXPECT_EQ(monster_control_code(world, 0) & kControlCommand, 0) << owner;
  }
  // A local player of -1 is never listed.
  EngineWorld world = orders_control_world(1, 1);
  world.local_player = -1;
  world.players_record.unplaced_players.push_back(0xFFFF);
  EXPECT_EQ(monster_control_code(world, 0), 2);
}

TEST(EngineBlowStatistics, DropsTheRowAndFlagsByTheHitUnitAndGameType) {
  struct Case {
    const char* name;
    std::uint32_t hit_flags;
    std::uint32_t hit_flags2;
    std::uint16_t attacker;  // monster 1 has behaviour flag 0x2000, monster 2 has not
    std::int16_t game_type;
    std::uint32_t row;
    std::uint32_t mask;
    std::uint32_t kind;
  };
  const Case cases[] = {
      {"plain", 0, 0x3800, 2, 0, 5, 0x2800, 0x1000},
      {"plain, game 12, special attacker", 0, 0x3800, 1, 12, 0xFFFF, 0, 1},
      {"plain, game 12, no attacker", 0, 0x0800, 0x8001, 12, 5, 0x0800, 0},
      {"plain, game 12, attacker past the list", 0, 0x0800, 9, 12, 5, 0x0800, 0},
      {"plain, game 11, special attacker", 0, 0x1000, 1, 11, 5, 0, 0x1000},
      {"no-credit unit, game 0", 0x10000000, 0x2802, 2, 0, 0xFFFF, 0x2800, 1},
      {"no-credit unit, game 12, special attacker", 0x10000000, 0x2802, 1, 12, 0xFFFF, 0, 1},
      {"no-credit unit, game 11, flagged", 0x10000000, 0x1802, 1, 11, 5, 0x0800, 0x1000},
      {"no-credit unit, game 11, unflagged", 0x10000000, 0x1002, 2, 11, 0xFFFF, 0, 1},
      {"no-credit unit, game 12, other attacker", 0x10000000, 0x2002, 2, 12, 5, 0x2000, 0},
      {"flag 0x2 alone is no no-credit unit", 0, 0x0002, 1, 12, 0xFFFF, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineWorld world = empty_engine_world();
    world.game_type = c.game_type;
    world.monsters.resize(3);
    world.monsters[0].flags = c.hit_flags;
    world.monsters[0].flags2 = c.hit_flags2;
    world.monsters[0].owner = 0;
    world.monsters[1].flags2 = 0x2000;
    world.statistics.trace = std::vector<std::string>{};
    record_blow_statistics(world, 0xABCD0005, c.attacker, 0, -7, 1);
    ASSERT_EQ(world.statistics.trace->size(), 1u);
    EXPECT_EQ(world.statistics.trace->front(),
              fmt::format("0 A {} 0 -7 1 {} {} 1 -1 0", c.row, c.mask, c.kind));
  }
  EngineWorld world = empty_engine_world();
  world.monsters.resize(1);
  world.statistics.trace = std::vector<std::string>{};
  record_blow_statistics(world, 5, 0, 1, 10, 0);
  EXPECT_TRUE(world.statistics.trace->empty()) << "a monster past the list";
}

TEST(EngineQueuedRequests, LentAndPutBack) {
  EngineWorld world = empty_engine_world();
  EXPECT_TRUE(run_queued_requests(world, 1, 2));
  world.attack_requests = {AttackRequest{0}, AttackRequest{7}};
  world.pending_commands = MapActions{};
  ASSERT_TRUE(run_queued_requests(world, 1, 2));
  EXPECT_EQ(world.attack_requests, (std::vector<AttackRequest>{AttackRequest{0}, AttackRequest{7}}));
  EXPECT_TRUE(world.pending_commands.has_value());
  world.pending_commands.reset();
  world.attack_requests = {AttackRequest{0}, AttackRequest{0}};
  EXPECT_TRUE(run_queued_requests(world, 1, 2));
  EXPECT_EQ(world.attack_requests.size(), 2u);
  EXPECT_FALSE(world.pending_commands.has_value());
}

TEST(EngineSurvivors, LiveUnitsOfPlayingOwnersInMonsterOrder) {
  EngineWorld world = empty_engine_world();
  world.definitions.emplace_back();
  world.players_record.slots = {PlayerSlot{101, 1, 0, 0, 0}, PlayerSlot{102, 1, 1, 1, 1}, PlayerSlot{103, 1, 0, 1, 1}};
  StatisticsEntry row;
  row.kind_id = 0x6D6F6E31;  // "mon1"
  world.statistics.entries = {StatisticsEntry{}, row};
  const auto add = [&](std::uint16_t id, std::int16_t owner, std::uint8_t mode) {
    Monster m;
    m.id = id;
    m.owner = owner;
    m.motion_mode = mode;
    m.body.permutation = 0x1203;
    world.monsters.push_back(m);
  };
  add(1, 0, 1);   // survives, with a record and a row
  add(2, 1, 1);   // its owner's status byte is set
  add(0, 0, 1);   // a free slot
  add(4, 0, 13);  // turned to stone
  add(5, -1, 1);  // no owner
  add(6, 3, 1);   // owner past the slots
  add(7, 2, 1);   // survives without an attack-AI record or row
  world.statistics.monster_entries = {1, -1, -1, -1, -1, -1};
  AttackAiState& state = attack_ai_state_mut(world, 0);
  const std::string name = "Sk\x8A" "ld the Bold";  // 0x8A: a-umlaut
  std::copy(name.begin(), name.end(), state.unit_name.begin());
  state.unit_code = 0x756E7431;  // "unt1"
  state.experience = 9;
  state.experience_next = 0xFF;
  state.name_index = 4;
  world.attack_ai_records.resize(1);  // monster 6 has no record

  const std::vector<SurvivorRecord> survivors = survivor_records(world);
  ASSERT_EQ(survivors.size(), 2u);
  EXPECT_EQ(survivors[0].name, "Sk\xC3\xA4ld the Bold");
  EXPECT_EQ(survivors[0].player_id, 101);
  EXPECT_EQ(survivors[0].unit_tag, common::TagId("unt1"));
  EXPECT_EQ(survivors[0].monster_tag, common::TagId("mon1"));
  EXPECT_EQ(survivors[0].experience, 9);
  EXPECT_EQ(survivors[0].field_8f_plus_one, 0) << "wraps within the byte";
  EXPECT_EQ(survivors[0].permutation, 0x03);
  EXPECT_EQ(survivors[0].name_index, 4);
  SurvivorRecord fresh;
  fresh.player_id = 103;
  fresh.field_8f_plus_one = 1;
  fresh.permutation = 0x03;
  EXPECT_EQ(survivors[1], fresh);
}

TEST(EngineRetreat, PushedByPresentUnitsFlaggedToPushFriendsLess) {
  EngineWorld world = empty_engine_world();
  world.definitions.emplace_back();
  world.grid_width = 40;
  world.grid_height = 40;
  struct Unit {
    std::int32_t x, y;
    std::int16_t team;
    std::uint8_t presence;
    std::uint32_t state_word;
  };
  const Unit units[] = {
      {10000, 10000, 0, 0, 0x400},   // the monster itself: listed, a friend of itself
      {10300, 10000, 0, 0, 0x400},   // friend
      {10000, 10400, 1, 0, 0x401},   // enemy
      {9800, 9900, 1, 1, 0x400},     // not present
      {9700, 10100, 1, 0, 0x200},    // does not push
      {30000, 30000, 1, 0, 0x400},   // listed, but outside the window
  };
  for (const Unit& u : units) {
    Monster& m = world.monsters.emplace_back();
    m.x = u.x;
    m.y = u.y;
    m.team = u.team;
    m.body.model_state = u.presence;
    m.body.object_flags = u.state_word;
  }
  const std::vector<RetreatUnit> expected_units = {
      {10000, 10000, true}, {10300, 10000, true}, {10000, 10400, false}, {30000, 30000, false}};
  for (const std::optional<PathPoint> threat : {std::optional<PathPoint>{}, std::optional<PathPoint>{PathPoint{12000, 9000}}}) {
    const auto got = monster_retreat_point(world, 0, threat);
    const auto want = generate_retreat_point(40, 40, 10000, 10000, threat, expected_units);
    ASSERT_TRUE(got.has_value());
    ASSERT_TRUE(want.has_value());
    EXPECT_EQ(*got, *want);
    EXPECT_TRUE(got->pushed);
  }
  // An enemy pushes four times as hard as a friend, so turning the friend moves the point.
  const auto as_friend = monster_retreat_point(world, 0, std::nullopt);
  world.monsters[1].team = 1;
  const auto as_enemy = monster_retreat_point(world, 0, std::nullopt);
  ASSERT_TRUE(as_friend.has_value());
  ASSERT_TRUE(as_enemy.has_value());
  EXPECT_NE(*as_friend, *as_enemy);
  // A map under 21 cells is refused.
  world.grid_width = 20;
  const auto small = monster_retreat_point(world, 0, std::nullopt);
  ASSERT_FALSE(small.has_value());
  EXPECT_EQ(small.error().site, 395u);
}

}  // namespace
}  // namespace tamarack::sim
