#include "tamarack/sim/monster_commands.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/attack_orders.hpp"
#include "tamarack/sim/engine_orders.hpp"
#include "tamarack/sim/group_orders.hpp"
#include "tamarack/sim/movement_commands.hpp"
#include "tamarack/sim/world_queries.hpp"

namespace tamarack::sim {
namespace {

constexpr std::int16_t kOrderingPlayer = 0;

struct CommandFixture {
  SimWorld world = new_sim_world(7);
  EngineWorld& engine = world.engine;

  explicit CommandFixture(std::size_t count) {
    engine = empty_engine_world();
    engine.definitions.emplace_back();
    engine.players_record.slots.push_back(PlayerSlot{1, 0, 0, 0, 0});
    engine.players_record.teams.resize(3);
    engine.local_player = kOrderingPlayer;
    engine.grid_width = 8;
    engine.grid_height = 8;
    for (std::size_t i = 0; i < count; ++i) {
      Monster m;
      m.id = static_cast<std::uint16_t>(i + 1);
      m.index = i;
      m.x = 1000;
      m.y = 1000;
      m.team = 0;
      m.owner = kOrderingPlayer;
      engine.monsters.push_back(m);
    }
  }
  std::vector<std::uint64_t> all() const {
    std::vector<std::uint64_t> out;
    for (std::uint64_t i = 0; i < engine.monsters.size(); ++i) out.push_back(i);
    return out;
  }
};

TEST(GeneralOrder, StanceBits) {
  struct Case {
    std::uint16_t code;
    std::uint32_t before;
    std::uint32_t after;
  };
  const Case cases[] = {
      {0, 0x80800000u, 0x00400040u},
      {3, 0x80400000u, 0x00800040u},
      {4, 0x00C00000u, 0x80000040u},
      {7, 0x80C00000u, 0x80C00000u},
  };
  for (const Case& c : cases) {
    CommandFixture f(1);
    f.engine.monsters[0].flags = c.before;
    f.engine.monsters[0].flags2 = 0x40000;
    ASSERT_TRUE(command_monster_general(f.engine, f.all(), c.code, -1, kOrderingPlayer, f.world.rng(), 0));
    EXPECT_EQ(f.engine.monsters[0].flags, c.after | 0x8000000u) << c.code << ": marked as ordered";
    EXPECT_EQ(f.engine.monsters[0].flags2, c.code < 7 ? 0u : 0x40000u) << c.code;
  }
  // Old games keep bit 31 of monsters whose definition has a class.
  CommandFixture old(1);
  old.engine.gameplay_version = 1720;
  old.engine.definitions[0].monster_class = 2;
  old.engine.monsters[0].flags = 0x80000000u;
  ASSERT_TRUE(command_monster_general(old.engine, old.all(), 0, -1, kOrderingPlayer, old.world.rng(), 0));
  EXPECT_EQ(old.engine.monsters[0].flags, 0x88400040u);
}

TEST(GeneralOrder, ScatterLeavesTheCentre) {
  CommandFixture f(3);
  f.engine.monsters[1].x = 3000;
  f.engine.monsters[2].y = 3500;
  ASSERT_TRUE(command_monster_general(f.engine, f.all(), kGeneralScatter, 5, kOrderingPlayer, f.world.rng(), 0));
  ASSERT_EQ(f.engine.movement_orders.size(), 3u);
  // Centre (1666, 1833). Monster 2 runs into the map's edge: (cells × 512) - 512.
  const PendingOrder& last = f.engine.movement_orders[2];
  EXPECT_EQ(last.points[0].y, 3584);
  EXPECT_EQ(last.order_word, 5);
  EXPECT_EQ(last.flags, 0);
  EXPECT_EQ(f.engine.movement_orders[1].points[0].x, 3584);

  CommandFixture still(2);
  ASSERT_TRUE(command_monster_general(still.engine, still.all(), kGeneralScatter, -1, kOrderingPlayer,
                                      still.world.rng(), 0));
  EXPECT_EQ(still.engine.movement_orders[0].points, (std::vector<PathPoint>{{1000, 3048}})) << "along +y";
  EXPECT_EQ(still.engine.movement_orders[0].facing, 0x4000);
}

TEST(GeneralOrder, TauntDrawsBeforeLookingForTheModel) {
  CommandFixture f(2);
  rng_trace_enable();
  const auto failed = command_monster_general(f.engine, f.all(), kGeneralTaunt, -1, kOrderingPlayer, f.world.rng(), 9);
  const std::vector<RngTraceEntry> trace = rng_trace_take();
  rng_trace_disable();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (EngineError{"monster 1 taunts without a movement model", 325}));
  EXPECT_EQ(trace, (std::vector<RngTraceEntry>{{324, 7}})) << "the first failure stops the list";
  EXPECT_EQ(f.world.draw_counts.count(324), 1u);

  const auto celebrated =
      command_monster_general(f.engine, f.all(), kGeneralCelebrate, -1, kOrderingPlayer, f.world.rng(), 9);
  EXPECT_EQ(celebrated.error(), (EngineError{"monster 1 celebrates without a movement model", 51}));
  EXPECT_EQ(f.world.draw_counts.count(49), 1u);
}

TEST(GeneralOrder, TauntOfAGoneMonsterFromVersion1501) {
  CommandFixture f(1);
  f.engine.monsters[0].id = 0;
  f.engine.gameplay_version = 1501;
  EXPECT_TRUE(taunt_monster(f.engine, 0, f.world.rng(), 0));
  EXPECT_EQ(f.world.draw_total, 0u);
  f.engine.gameplay_version = 1500;
  EXPECT_FALSE(taunt_monster(f.engine, 0, f.world.rng(), 0));
  EXPECT_EQ(f.world.draw_total, 1u);
  f.engine.monsters[0].motion_mode = 12;
  EXPECT_TRUE(taunt_monster(f.engine, 0, f.world.rng(), 0)) << "held monsters do not taunt";
  EXPECT_EQ(f.world.draw_total, 1u);
}

TEST(GeneralOrder, ModelActionPutsTheModelBack) {
  CommandFixture f(1);
  f.engine.monster_motion_records.resize(1);
  f.engine.monster_motion_records[0] = MovementModel{};
  f.engine.monster_motion_records[0]->path = {{5, 5}};
  // The fixture's definition has no sequences, so the start fails after the draw; the model is
  // back in its slot untouched.
  const auto failed = celebrate_monster(f.engine, 0, f.world.rng(), 0);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().site, 320u);
  ASSERT_TRUE(f.engine.monster_motion_records[0]);
  EXPECT_EQ(f.engine.monster_motion_records[0]->path, (std::vector<PathPoint>{{5, 5}}));
  EXPECT_EQ(f.world.draw_counts.count(49), 1u);
  CommandFixture carried(1);
  ASSERT_TRUE(start_carry_action(carried.engine, 0, carried.world.rng(), 0));
  EXPECT_EQ(carried.engine.monsters[0].motion_mode, 6);
  EXPECT_EQ(carried.world.draw_total, 0u);
}

TEST(TargetOrder, SetsTargetsAndKeepsARepeat) {
  CommandFixture f(1);
  const MonsterTarget target{4000, 5000, 3};
  f.engine.monsters[0].flags2 = 0x40000;
  f.engine.monsters[0].body.object_flags = 1u << 23;
  ASSERT_TRUE(command_monster_target(f.engine, f.all(), 0x7, target, -1, kOrderingPlayer));
  const Monster& m = f.engine.monsters[0];
  EXPECT_EQ(m.flags, 0x8808037u);
  EXPECT_EQ(m.flags2, 0x8000200u);
  EXPECT_EQ(m.body.object_flags, 0u);
  const AttackAiState* ai = attack_ai_record(f.engine, 0);
  ASSERT_NE(ai, nullptr);
  EXPECT_EQ(ai->target_point, (PathPoint{4000, 5000}));
  EXPECT_EQ(ai->target_point_height, 3);
  EXPECT_EQ(ai->target, -1);

  // The same target and flags again: the flag words stay as they are.
  f.engine.monsters[0].flags |= 0x40;
  f.engine.monsters[0].body.object_flags = 1u << 23;
  set_monster_target(f.engine, 0, 0x3, target);
  EXPECT_EQ(f.engine.monsters[0].flags, 0x8808077u);
  EXPECT_EQ(f.engine.monsters[0].body.object_flags, 1u << 23);
}

TEST(TargetOrder, OldGamesOrderThirty) {
  CommandFixture f(40);
  f.engine.gameplay_version = 1300;
  ASSERT_TRUE(command_monster_target(f.engine, f.all(), 0, MonsterTarget{1, 2, 0}, -1, kOrderingPlayer));
  EXPECT_NE(f.engine.monsters[29].flags & 0x8037u, 0u);
  EXPECT_EQ(f.engine.monsters[30].flags, 0u);
  // Monsters attacking keep their target.
  CommandFixture busy(1);
  busy.engine.monsters[0].motion_mode = 8;
  ASSERT_TRUE(command_monster_target(busy.engine, busy.all(), 0, MonsterTarget{1, 2, 0}, -1, kOrderingPlayer));
  EXPECT_EQ(busy.engine.monsters[0].flags, 0x8000000u);
}

TEST(RotateOrder, TurnsAboutThePoint) {
  CommandFixture f(2);
  f.engine.monsters[0].x = 1000;
  f.engine.monsters[0].y = 0;
  f.engine.monsters[0].facing = 0xF000;
  f.engine.monsters[1].x = 40000;
  f.engine.monsters[1].y = 0;
  rotate_monsters(f.world, f.all(), PathPoint{0, 0}, 0x4000, 0x21);
  ASSERT_EQ(f.engine.movement_orders.size(), 2u);
  EXPECT_EQ(f.engine.movement_orders[0].points, (std::vector<PathPoint>{{0, 1000}}));
  EXPECT_EQ(f.engine.movement_orders[0].facing, 0x3000) << "wraps in 16 bits";
  EXPECT_EQ(f.engine.movement_orders[0].flags, 0x21);
  EXPECT_EQ(f.engine.movement_orders[0].order_word, 0xFFFF);
  EXPECT_EQ(f.engine.monsters[0].formation_facing, 0x3000);
  EXPECT_EQ(f.engine.movement_orders[1].points, (std::vector<PathPoint>{{0, 32767}})) << "a far offset saturates";
  // A turn of an eighth: products divided toward zero.
  f.engine.movement_orders.clear();
  const std::uint64_t first[] = {0};
  rotate_monsters(f.world, first, PathPoint{0, 0}, 0x2000, 0);
  EXPECT_EQ(f.engine.movement_orders[0].points, (std::vector<PathPoint>{{707, 707}}));
}

TEST(AllianceOrder, ChangesNoticesAndRecords) {
  CommandFixture f(0);
  f.engine.world_flags = 0x2000;
  apply_alliance_command(f.engine, 0, 2, true);
  EXPECT_EQ(f.engine.alliances[0], 0x4);
  EXPECT_EQ(f.engine.interface_notices, (std::vector<std::uint16_t>{0x1A}));
  EXPECT_EQ(f.engine.alliance_changes, (std::vector<std::uint64_t>{0x1'0002'0000ull}));
  apply_alliance_command(f.engine, 0, 2, true);
  EXPECT_EQ(f.engine.alliance_changes.size(), 1u) << "no change, no record";
  apply_alliance_command(f.engine, 1, 2, true);
  EXPECT_EQ(f.engine.interface_notices.size(), 1u) << "not the local team's row";
  EXPECT_EQ(f.engine.alliance_changes.back(), 0x1'0002'0001ull);
  apply_alliance_command(f.engine, 0, 2, false);
  EXPECT_EQ(f.engine.interface_notices.back(), 0x1B);
  EXPECT_EQ(f.engine.alliance_changes.back(), 0x0002'0000ull);
}

TEST(SetAlliance, RefusesWhatCannotChange) {
  struct Case {
    std::int16_t a;
    std::int16_t b;
    bool ally;
    std::uint32_t flags;
    std::optional<AllianceUpdate> change;
  };
  const Case cases[] = {
      {0, 1, true, 0, std::nullopt},
      {-1, 1, true, 0x2000, std::nullopt},
      {0, 3, true, 0x2000, std::nullopt},
      {16, 1, true, 0x2000, std::nullopt},
      {1, 1, true, 0x2000, std::nullopt},
      {1, 1, false, 0x2000, AllianceUpdate{1, 1, false}},
      {2, 0, true, 0x2000, AllianceUpdate{2, 0, true}},
      {0, 0, false, 0x2000, AllianceUpdate{0, 0, false}},  // clearing a team's own bit always counts
  };
  for (const Case& c : cases) {
    AllianceMatrix rows{};
    rows[1] = 0x2;
    EXPECT_EQ(set_alliance(rows, 3, c.a, c.b, c.ally, c.flags), c.change) << c.a << " " << c.b;
  }
}

TEST(OrderSelection, PlayersOrdersAndOtherSources) {
  CommandFixture f(6);
  f.engine.players_record.slots[0].team = 1;
  f.engine.monsters[0].team = 1;                  // own
  f.engine.monsters[1].owner = 3;                 // another owner of another team
  f.engine.monsters[2].owner = 3;                 // another owner of the player's team
  f.engine.monsters[2].team = 1;
  f.engine.monsters[3].flags = kMonsterRemoved;   // gone
  f.engine.monsters[4].flags2 = 1u << 8;          // marked, but does not obey
  f.engine.monsters[5].flags = 1u << 28;          // controlled by another
  f.engine.monster_motion_records.resize(6);
  f.engine.monster_motion_records[0] = MovementModel{};
  f.engine.monster_motion_records[0]->arrival_action = 4;
  EXPECT_EQ(select_monsters_for_player(f.engine, f.all(), -1, kOrderingPlayer), (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(f.engine.monster_motion_records[0]->arrival_action, 0xFFFF);
  EXPECT_NE(f.engine.monsters[4].flags & (1u << 27), 0u);
  EXPECT_EQ(f.engine.monsters[1].flags & (1u << 27), 0u);

  EXPECT_EQ(select_monsters_for_player(f.engine, f.all(), 12, 3), (std::vector<std::uint64_t>{0, 1, 2, 3, 5}));
  EXPECT_EQ(f.engine.monster_motion_records[0]->arrival_action, 12);
  EXPECT_EQ(attack_ai_record(f.engine, 5), nullptr) << "the selection leaves attack targets alone";
}

TEST(OrderSelection, ControlRights) {
  struct Case {
    std::uint16_t game_mode;
    std::int16_t owner;
    std::uint32_t flags;
    std::uint32_t flags2;
    bool listed;
    std::uint8_t rights;
  };
  const Case cases[] = {
      {2, 0, 0, 0, false, 6},          {2, 4, 0, 0, true, 2},
      {1, 0, 0, 0, false, 7},          {1, 4, 0, 0, false, 2},
      {1, 4, 0, 0, true, 3},           {1, 0, 1u << 28, 0, false, 6},
      {1, 0, 0, 1u << 12, false, 6},
  };
  for (const Case& c : cases) {
    CommandFixture f(1);
    f.engine.game_mode = c.game_mode;
    f.engine.monsters[0].owner = c.owner;
    f.engine.monsters[0].flags = c.flags;
    f.engine.monsters[0].flags2 = c.flags2;
    if (c.listed) f.engine.players_record.unplaced_players.push_back(0);
    EXPECT_EQ(monster_control_code(f.engine, 0), c.rights) << c.game_mode << " " << c.owner;
  }
  CommandFixture neutral(1);
  neutral.engine.game_mode = 1;
  neutral.engine.definitions[0].monster_class = 5;
  neutral.engine.definitions[0].flags = 0x2000000;
  EXPECT_EQ(monster_control_code(neutral.engine, 0), 4u);
}

TEST(RemoveMonster, EndsItsGroupsAndMarksItGone) {
  CommandFixture f(2);
  f.engine.monsters[1].flags = 0xFFFFFFFFu;
  attack_ai_state_mut(f.engine, 1).event_active = 1;
  attack_ai_state_mut(f.engine, 1).target = 0;
  f.engine.ambient_group_monsters.insert(1);
  ASSERT_TRUE(remove_monster(f.engine, 1, f.world.rng(), 0));
  EXPECT_EQ(f.engine.engine_events,
            (std::vector<WorldEvent>{{0, MonsterLocalGroupOff{1}}, {0, MonsterAmbientLocalGroupOff{1}}}));
  EXPECT_EQ(f.engine.monsters[1].flags, 0xFFFFFFE6u);
  EXPECT_EQ(f.engine.monsters[1].removal, 1);
  EXPECT_EQ(attack_ai_record(f.engine, 1)->target, -1);
  EXPECT_EQ(attack_ai_record(f.engine, 1)->event_active, 0);
  ASSERT_TRUE(remove_monster(f.engine, 0, f.world.rng(), 0));
  EXPECT_EQ(f.engine.engine_events.size(), 2u) << "neither engaged nor playing a group";
}

}  // namespace
}  // namespace tamarack::sim
