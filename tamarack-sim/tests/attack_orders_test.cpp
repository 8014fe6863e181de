#include "tamarack/sim/attack_orders.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/command_execution.hpp"
#include "tamarack/sim/decoded_command.hpp"

namespace tamarack::sim {
namespace {

// Monsters of slot 0 (team 0) by default; slot 1 commands team 1. Every monster uses definition
// 0 and stands at the origin until placed.
struct OrdersFixture {
  EngineWorld world = empty_engine_world();

  explicit OrdersFixture(std::size_t count) {
    world.definitions.emplace_back();
    world.players_record.slots = {PlayerSlot{11, 0, 0, 0, 0}, PlayerSlot{12, 0, 0, 1, 1}};
    world.players_record.teams = {TeamEntry{0, 0, 1, 0}, TeamEntry{0, 1, 1, 0}};
    for (std::size_t i = 0; i < count; ++i) {
      Monster m;
      m.id = static_cast<std::uint16_t>(i + 1);
      m.index = i;
      m.team = 0;
      m.owner = 0;
      world.monsters.push_back(m);
    }
    world.attack_order_log.emplace();
  }
  Monster& at(std::uint64_t i) { return world.monsters[i]; }
  void place(std::uint64_t i, std::int32_t x, std::int32_t y) {
    at(i).x = x;
    at(i).y = y;
  }
  MovementModel& give_record(std::uint64_t i) {
    if (world.monster_motion_records.size() <= i) world.monster_motion_records.resize(i + 1);
    world.monster_motion_records[i] = MovementModel{};
    return *world.monster_motion_records[i];
  }
  std::vector<AttackOrderEntry> log() const { return *world.attack_order_log; }
};

// --- ownership filter -----------------------------------------------------------------------

TEST(AttackOrderSelection, PlayersCommandsKeepOnlyTheirOwnAndTheirTeamsUnits) {
  struct Case {
    const char* what;
    std::int16_t owner;
    std::int16_t team;
    std::uint32_t flags;
    std::uint32_t flags2;
    std::uint8_t mode;
    std::uint16_t slot;
    bool marked;
    bool kept;
  };
  const Case cases[] = {
      {"own unit", 0, 5, 0, 0, 1, 0, true, true},
      {"team unit of another owner", 3, 0, 0, 0, 1, 0, true, true},
      {"another team's unit", 1, 1, 0, 0, 1, 0, false, false},
      {"own unit under foreign control", 0, 0, 0x10000000, 0, 1, 0, false, false},
      {"removed", 0, 0, kMonsterRemoved, 0, 1, 0, false, false},
      {"mode 14", 0, 0, 0, 0, 14, 0, false, false},
      {"cannot obey", 0, 0, 0, 0x100, 1, 0, true, false},
      {"cannot obey (0x4000)", 0, 0, 0, 0x4000, 1, 0, true, false},
      {"no slot (bit 15)", 0, 0, 0, 0, 1, 0x8000, false, false},
      {"slot past the list", 7, 0, 0, 0, 1, 7, true, true},  // owned by slot 7 itself
      {"slot past the list, team unit", 0, 0, 0, 0, 1, 7, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OrdersFixture f(1);
    f.at(0).owner = c.owner;
    f.at(0).team = c.team;
    f.at(0).flags = c.flags;
    f.at(0).flags2 = c.flags2;
    f.at(0).motion_mode = c.mode;
    MovementModel& record = f.give_record(0);
    record.arrival_action = 4;
    const std::vector<std::uint64_t> one{0};
    const auto kept = select_monsters_for_player(f.world, one, -1, c.slot);
    EXPECT_EQ(kept, c.kept ? one : std::vector<std::uint64_t>{});
    EXPECT_EQ((f.at(0).flags & 0x8000000) != 0, c.marked);
    EXPECT_EQ(f.world.monster_motion_records[0]->arrival_action, 0xFFFF) << "commanded by no player";
    EXPECT_EQ(attack_ai_record(f.world, 0), nullptr) << "the filter leaves the attack record alone";
  }
}

TEST(AttackOrderSelection, ATeamWhoseEntryNamesAnotherPlayerIsNotCommanded) {
  OrdersFixture f(2);
  f.world.players_record.teams[0].captain = 1;  // slot 0 plays on team 0, but team 0 names slot 1
  f.at(1).owner = 3;                            // a team-mate's unit
  EXPECT_EQ(select_monsters_for_player(f.world, std::vector<std::uint64_t>{0, 1}, -1, 0),
            (std::vector<std::uint64_t>{0}));
}

TEST(AttackOrderSelection, ARequesterOrdersWithoutOwnershipTest) {
  OrdersFixture f(3);
  f.at(0).team = 1;
  f.at(0).owner = 1;
  f.at(1).flags = kMonsterRemoved;
  f.at(2).flags2 = 0x4000;
  f.give_record(1);
  const auto kept = select_monsters_for_player(f.world, std::vector<std::uint64_t>{0, 1, 2}, -2, 0);
  EXPECT_EQ(kept, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(f.world.monster_motion_records[1]->arrival_action, 0xFFFE);
  EXPECT_EQ(f.at(0).flags & 0x8000000, 0u);
}

// --- spreading ------------------------------------------------------------------------------

// The spread written out from its rule: keys by wrapping squared distance to the attackers'
// centre, a 1-based min-heap sort compared by the sign of the wrapping difference (largest key
// first), then passes over the last min(r, targets) positions, each taking its nearest free
// attacker.
std::vector<AttackOrderEntry> modelled_spread(const EngineWorld& w, std::uint16_t options,
                                              const std::vector<std::uint64_t>& attackers,
                                              const std::vector<std::uint64_t>& targets) {
  std::uint32_t sx = 0;
  std::uint32_t sy = 0;
  for (const std::uint64_t a : attackers) {
    sx += static_cast<std::uint32_t>(w.monsters[a].x);
    sy += static_cast<std::uint32_t>(w.monsters[a].y);
  }
  const auto n_att = static_cast<std::int32_t>(attackers.size());
  const std::int32_t cx = static_cast<std::int32_t>(sx) / n_att;
  const std::int32_t cy = static_cast<std::int32_t>(sy) / n_att;
  const auto key = [](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    const auto dx = static_cast<std::uint32_t>(x0) - static_cast<std::uint32_t>(x1);
    const auto dy = static_cast<std::uint32_t>(y0) - static_cast<std::uint32_t>(y1);
    return static_cast<std::int32_t>(dx * dx + dy * dy);
  };
  std::vector<std::int32_t> keys;
  for (const std::uint64_t t : targets) keys.push_back(key(w.monsters[t].x, w.monsters[t].y, cx, cy));
  const auto before = [&](std::size_t a, std::size_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(keys[a]) - static_cast<std::uint32_t>(keys[b]));
  };
  std::vector<std::size_t> heap(targets.size() + 1);  // 1-based
  for (std::size_t i = 0; i < targets.size(); ++i) heap[i + 1] = i;
  const auto sift = [&](std::size_t a, std::size_t b) {
    for (;;) {
      std::size_t c = 2 * a;
      if (c > b) return;
      if (c + 1 <= b && before(heap[c + 1], heap[c]) < 0) ++c;
      if (before(heap[c], heap[a]) >= 0) return;
      std::swap(heap[c], heap[a]);
      a = c;
    }
  };
  const std::size_t n = targets.size();
  for (std::size_t a = n / 2; a >= 1; --a) sift(a, n);
  for (std::size_t b = n; b >= 2; --b) {
    std::swap(heap[1], heap[b]);
    sift(1, b - 1);
  }
  std::vector<AttackOrderEntry> out;
  std::vector<bool> taken(attackers.size(), false);
  std::size_t r = attackers.size();
  while (r >= 1) {
    const std::size_t pass = std::min(r, n);
    for (std::size_t s = n - pass + 1; s <= n; ++s) {
      const Monster& t = w.monsters[targets[heap[s]]];
      std::optional<std::size_t> best;
      std::int32_t best_key = 0;
      for (std::size_t k = 0; k < attackers.size(); ++k) {
        if (taken[k]) continue;
        const std::int32_t d = key(w.monsters[attackers[k]].x, w.monsters[attackers[k]].y, t.x, t.y);
        if (!best || d < best_key) {
          best = k;
          best_key = d;
        }
      }
      taken[*best] = true;
      out.push_back(AttackOrderEntry{attackers[*best], options, static_cast<std::int16_t>(targets[heap[s]])});
    }
    r -= pass;
  }
  return out;
}

TEST(AttackOrderSpread, ThreeAttackersTwoTargetsNearestTargetLast) {
  OrdersFixture f(5);
  f.place(0, 0, 0);
  f.place(1, 100, 0);
  f.place(2, 200, 0);
  f.place(3, 5000, 0);  // far target
  f.place(4, 300, 0);   // near target
  ASSERT_TRUE(assign_attack_targets(f.world, 0, std::vector<std::uint64_t>{0, 1, 2}, std::vector<std::uint64_t>{3, 4}));
  const std::vector<AttackOrderEntry> expected{{2, 0, 3}, {1, 0, 4}, {0, 0, 4}};
  EXPECT_EQ(f.log(), expected);
}

TEST(AttackOrderSpread, MatchesTheHeapSortModelWithWrappingKeys) {
  struct Case {
    std::size_t attackers;
    std::size_t targets;
    std::int32_t spread;  // coordinates within ±spread: past 32767 the squared distances wrap
    std::uint32_t seed;
  };
  const Case cases[] = {{1, 1, 1000, 1},   {4, 9, 3000, 2},    {9, 4, 3000, 3},    {7, 7, 60000, 4},
                        {12, 5, 90000, 5}, {5, 13, 120000, 6}, {20, 20, 200000, 7}, {3, 8, 0, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    OrdersFixture f(c.attackers + c.targets);
    std::uint32_t state = c.seed;
    const auto next = [&] {
      state = state * 1103515245u + 12345u;
      return static_cast<std::int32_t>((state >> 8) % (2 * static_cast<std::uint32_t>(c.spread) + 1)) - c.spread;
    };
    for (std::size_t i = 0; i < f.world.monsters.size(); ++i) f.place(i, next(), next());
    std::vector<std::uint64_t> attackers;
    std::vector<std::uint64_t> targets;
    for (std::size_t i = 0; i < c.attackers; ++i) attackers.push_back(i);
    for (std::size_t i = 0; i < c.targets; ++i) targets.push_back(c.attackers + i);
    const std::vector<AttackOrderEntry> expected = modelled_spread(f.world, 0x100, attackers, targets);
    ASSERT_TRUE(assign_attack_targets(f.world, 0x100, attackers, targets));
    EXPECT_EQ(f.log(), expected);
    EXPECT_EQ(f.log().size(), c.attackers);
  }
}

TEST(AttackOrderSpread, BusyAttackersAreLeftOutWithOption0x10) {
  OrdersFixture f(4);
  f.place(2, 1000, 0);
  f.place(3, 2000, 0);
  f.at(0).flags = 0x10;
  ASSERT_TRUE(assign_attack_targets(f.world, 0x10, std::vector<std::uint64_t>{0, 1}, std::vector<std::uint64_t>{2, 3}));
  EXPECT_EQ(f.log(), (std::vector<AttackOrderEntry>{{1, 0x10, 2}}));
  f.world.attack_order_log->clear();
  ASSERT_TRUE(assign_attack_targets(f.world, 0, std::vector<std::uint64_t>{}, std::vector<std::uint64_t>{2, 3}));
  ASSERT_TRUE(assign_attack_targets(f.world, 0, std::vector<std::uint64_t>{0}, std::vector<std::uint64_t>{}));
  EXPECT_TRUE(f.log().empty());
}

TEST(AttackOrderSpread, EveryTargetDistanceWrappedFailsForTheLoadPathAttacker) {
  struct Case {
    std::int32_t version;
    std::uint16_t options;
    std::int16_t klass;
    std::uint32_t definition_flags;
    std::int32_t target_x;
    bool fails;
  };
  const Case cases[] = {
      {1500, 0, 1, 0x40, 40000, true},    {1301, 0, 1, 0x40, 40000, true},  {1830, 0, 1, 0x40, 40000, true},
      {1300, 0, 1, 0x40, 40000, false},   {1831, 0, 1, 0x40, 40000, false}, {1500, 0x1, 1, 0x40, 40000, false},
      {1500, 0, 0, 0x40, 40000, false},   {1500, 0, 1, 0x00, 40000, false}, {1500, 0, 1, 0x40, 20000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.version << " " << c.options << " " << c.klass << " " << c.target_x);
    OrdersFixture f(2);
    f.world.gameplay_version = c.version;
    f.world.definitions[0].monster_class = c.klass;
    f.world.definitions[0].flags = c.definition_flags;
    f.place(1, c.target_x, c.target_x);  // 2 × 40000² wraps below -5121; 2 × 20000² does not
    const auto result = assign_attack_targets(f.world, c.options, std::vector<std::uint64_t>{0}, std::vector<std::uint64_t>{1});
    if (c.fails) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), (EngineError{"sub_5087d0: the load path (every target distance wrapped)", 414}));
      EXPECT_TRUE(f.log().empty());
    } else {
      EXPECT_TRUE(result);
      EXPECT_EQ(f.log().size(), 1u);
    }
  }
}

TEST(AttackOrderFocus, TheNearestTargetWithinReachOfTheCentre) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::int32_t, std::int32_t>> targets;  // offsets from the centre (50, 0)
    std::int16_t chosen;
  };
  const Case cases[] = {
      {"far east is skipped", {{40000, 0}}, -1},
      {"far west is not", {{-40000, 0}}, 2},
      {"far north is skipped", {{0, 30720}, {0, 30719}}, 3},
      {"nearest wins, first on ties", {{500, 0}, {0, -300}, {300, 0}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OrdersFixture f(2 + c.targets.size());
    f.place(0, 0, 0);
    f.place(1, 100, 0);
    std::vector<std::uint64_t> targets;
    for (std::size_t k = 0; k < c.targets.size(); ++k) {
      f.place(2 + k, 50 + c.targets[k].first, c.targets[k].second);
      targets.push_back(2 + k);
    }
    ASSERT_TRUE(assign_attack_targets(f.world, kAttackOrderFocus, std::vector<std::uint64_t>{0, 1}, targets));
    EXPECT_EQ(f.log(), (std::vector<AttackOrderEntry>{{0, 8, c.chosen}, {1, 8, c.chosen}}));
  }
}

// --- paired target command -------------------------------------------------------------------

TEST(AttackOrderTargetCommand, OwnTargetsFirstThenTheRestAreSpread) {
  OrdersFixture f(6);
  f.place(3, 1000, 0);
  f.place(4, 9000, 0);
  f.at(5).team = 1;  // a foreign attacker: not matched, its target still joins the list
  f.at(5).owner = 1;
  const std::vector<std::optional<std::uint64_t>> attackers{0, std::nullopt, 1, 5, 2};
  const std::vector<std::optional<std::uint64_t>> own{3, 4, std::nullopt, 4, std::nullopt};
  ASSERT_TRUE(execute_target_command(f.world, -1, 0, 0, attackers, own));
  EXPECT_EQ(f.log(), (std::vector<AttackOrderEntry>{{0, 0, 3}, {1, 0, 4}, {2, 0, 3}}));
  // Growing the list for the others may give it a record, but never an order.
  const AttackAiState* foreign = attack_ai_record(f.world, 5);
  EXPECT_TRUE(foreign == nullptr || *foreign == AttackAiState{});
}

TEST(AttackOrderTargetCommand, AShorterTargetListFailsWhenTheAttackerIsReached) {
  OrdersFixture f(5);
  const std::vector<std::optional<std::uint64_t>> attackers{0, 1, 2};
  const std::vector<std::optional<std::uint64_t>> own{3, 4};
  const auto result = execute_target_command(f.world, -1, 0, 0, attackers, own);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            (EngineError{"execute_target_command: a matched target list shorter than the attackers", 228}));
  EXPECT_EQ(f.log(), (std::vector<AttackOrderEntry>{{0, 0, 3}, {1, 0, 4}})) << "the first two were ordered";
}

// --- ordering one monster --------------------------------------------------------------------

TEST(AttackOrderOne, StateFlagsOfANewOrRepeatedTarget) {
  struct Case {
    const char* what;
    std::uint16_t options;
    std::uint32_t definition_flags;
    std::uint32_t state;
    std::int16_t old_target;
    std::uint32_t expected_state;
    std::int16_t expected_target;
  };
  const Case cases[] = {
      {"plain", 0, 0, 0, -1, 0x802F, 3},
      {"forced", 0x2, 0, 0, -1, 0x80802F, 3},
      {"new-target mark", 0x1, 0, 0, -1, 0x20802F, 3},
      {"hold like forced", 0x20, 0, 0, -1, 0x802F, 3},
      {"third flag byte 0x20", 0, 0x200000, 0, -1, 0x802D, 3},
      {"third flag byte 0x20, forced", 0x2, 0x200000, 0, -1, 0x80802F, 3},
      {"same target kept", 0, 0, 0x28, 3, 0x2F, 3},
      {"same target forced anew", 0x1, 0, 0x28, 3, 0x20802F, 3},
      {"stale bits without a target", 0, 0, 0x80800011, -1, 0x802F, 3},
      {"held and engaged left alone", 0x4, 0, 0x20000108, 2, 0x20000108, 2},
      {"held without 0x4", 0, 0, 0x20000108, 2, 0x802F, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OrdersFixture f(1);
    f.world.definitions[0].flags = c.definition_flags;
    f.at(0).flags = c.state;
    f.at(0).flags2 = 0x40000 | 0x400 | 0x200;
    f.at(0).body.object_flags = 0xFFFFFFFF;
    attack_ai_state_mut(f.world, 0).target = c.old_target;
    ASSERT_TRUE(order_monster_attack(f.world, 0, c.options, 3));
    EXPECT_EQ(f.at(0).flags, c.expected_state);
    EXPECT_EQ(attack_ai_record(f.world, 0)->target, c.expected_target);
    EXPECT_EQ(attack_ai_record(f.world, 0)->ordered_target, -1);
    const bool reached = c.expected_state != c.state;
    EXPECT_EQ(f.at(0).body.object_flags, reached ? 0xFF7FFFFFu : 0xFFFFFFFFu);
    EXPECT_EQ(f.at(0).flags2 & 0x40000, 0u);
    EXPECT_EQ(f.log(), (std::vector<AttackOrderEntry>{{0, c.options, 3}}));
  }
}

TEST(AttackOrderOne, StoppingClearsTheTargetAndItsBits) {
  OrdersFixture f(1);
  f.at(0).flags = 0x8 | 0x1 | 0x800000 | 0x20 | 0x10;
  attack_ai_state_mut(f.world, 0).target = 4;
  ASSERT_TRUE(order_monster_attack(f.world, 0, 0x100, -1));
  EXPECT_EQ(f.at(0).flags, 0x20u);
  EXPECT_EQ(attack_ai_record(f.world, 0)->target, -1);
  EXPECT_EQ(f.at(0).flags2 & 0x200000, 0u) << "a stop sets no preferred attack";

  ASSERT_TRUE(order_monster_attack(f.world, 0, 0x100, 2));
  EXPECT_NE(f.at(0).flags2 & 0x200000, 0u);
}

TEST(AttackOrderOne, AnAttackingMonsterWhoseAttackLacksFlag4OnlyRecordsTheOrder) {
  for (const bool has_attacks : {false, true}) {
    SCOPED_TRACE(has_attacks);
    OrdersFixture f(1);
    if (has_attacks) f.world.definitions[0].attacks.push_back(AttackDefinition{});
    f.at(0).motion_mode = 7;
    f.at(0).flags = 0x8;
    f.at(0).flags2 = 0x40000;
    attack_ai_state_mut(f.world, 0).target = 1;
    ASSERT_TRUE(order_monster_attack(f.world, 0, kAttackOrderForced, 6));
    EXPECT_EQ(f.at(0).motion_mode, 7);
    EXPECT_EQ(f.at(0).flags, 0x9u);
    EXPECT_EQ(f.at(0).flags2, 0x4000000u);
    EXPECT_EQ(attack_ai_record(f.world, 0)->ordered_target, 6);
    EXPECT_EQ(attack_ai_record(f.world, 0)->target, 1);
  }
}

TEST(AttackOrderOne, AnAttackAimedAtTheKeyPointIsBrokenOff) {
  OrdersFixture f(1);
  AttackDefinition aimed;
  aimed.flags = kAttackAimsAtKeyPoint;
  f.world.definitions[0].attacks = {AttackDefinition{}, aimed};
  f.at(0).motion_mode = 8;
  f.at(0).mode_state = 5;  // past the list: the last attack
  ASSERT_TRUE(order_monster_attack(f.world, 0, 0, 6));
  EXPECT_EQ(f.at(0).motion_mode, 6);
  EXPECT_EQ(f.at(0).flags, 0x802Fu);
  EXPECT_EQ(attack_ai_record(f.world, 0)->target, 6);
  EXPECT_EQ(attack_ai_record(f.world, 0)->ordered_target, -1);
}

TEST(AttackOrderOne, QueuedMovesStartFirst) {
  OrdersFixture f(2);
  MovementModel& record = f.give_record(0);
  record.route_pending = 9;
  f.world.movement_orders = {MovementOrder{{{100, 100}, {200, 200}}, 0, 0, 0x40, 7},
                             MovementOrder{{{5, 5}}, 1, 0, 0, 2}};
  ASSERT_TRUE(order_monster_attack(f.world, 0, 0, 1));
  EXPECT_EQ(f.world.movement_orders, (std::vector<MovementOrder>{MovementOrder{{{5, 5}}, 1, 0, 0, 2}}));
  const MovementModel& after = *f.world.monster_motion_records[0];
  EXPECT_EQ(after.arrival_action, 7);
  EXPECT_EQ(after.final_facing, 0x40);
  EXPECT_TRUE(after.path.empty());
  EXPECT_EQ(after.route_pending, 0u);
}

// --- pending movement orders -----------------------------------------------------------------

TEST(PendingMoves, TakingStartsEveryOrderOfTheMonsterInQueueOrder) {
  OrdersFixture f(2);
  f.give_record(0);
  f.world.movement_orders = {MovementOrder{{{100, 100}}, 0, 0, 0x10, 3},
                             MovementOrder{{{7, 7}}, 1, 0, 0, 9},
                             MovementOrder{{{300, 0}, {300, 300}}, 0, 0x3, 0x20, 4}};
  ASSERT_TRUE(take_pending_move(f.world, 0));
  EXPECT_EQ(f.world.movement_orders, (std::vector<MovementOrder>{MovementOrder{{{7, 7}}, 1, 0, 0, 9}}));
  const MovementModel& record = *f.world.monster_motion_records[0];
  EXPECT_EQ(record.arrival_action, 4) << "the last order's commander";
  EXPECT_EQ(record.final_facing, 0x20);
  EXPECT_TRUE(record.path_loops);
  EXPECT_TRUE(record.path_ping_pong);
  EXPECT_TRUE(record.path.empty()) << "the search that finds nothing more empties the path";
  EXPECT_EQ(f.at(0).flags & 0x1020u, 0x1020u);

  MovementModel& other = f.give_record(1);
  other.path = {{1, 2}};
  f.world.movement_orders.clear();
  ASSERT_TRUE(take_pending_move(f.world, 1));
  EXPECT_TRUE(f.world.monster_motion_records[1]->path.empty());
}

TEST(PendingMoves, RunningStartsOrdersOfMonstersWithARecord) {
  OrdersFixture f(3);
  f.give_record(0);
  MovementModel& heading = f.give_record(2);
  heading.target_x = 700;
  heading.target_y = 800;
  heading.path = {{1, 1}};
  heading.path_index = 5;
  heading.route_marker = 3;
  const std::vector<PathPoint> six{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}};
  f.world.movement_orders = {MovementOrder{six, 0, 0x1, 0x100, 5}, MovementOrder{{{9, 9}}, 1, 0, 0, 6},
                             MovementOrder{{{700, 800}}, 2, 0x3, 0x200, 8}};
  ASSERT_TRUE(run_pending_moves(f.world));
  EXPECT_EQ(f.world.movement_orders, (std::vector<MovementOrder>{MovementOrder{{{9, 9}}, 1, 0, 0, 6}}))
      << "the monster without a record keeps its order queued";

  const MovementModel& cut = *f.world.monster_motion_records[0];
  EXPECT_EQ(cut.path, (std::vector<PathPoint>{{1, 0}, {2, 0}, {3, 0}, {4, 0}}));
  EXPECT_EQ(cut.path_index, 0u);
  EXPECT_EQ(cut.route_marker, -1);
  EXPECT_TRUE(cut.path_loops);
  EXPECT_FALSE(cut.path_ping_pong);
  EXPECT_EQ(cut.arrival_action, 5);
  EXPECT_EQ(cut.final_facing, 0x100);

  const MovementModel& kept = *f.world.monster_motion_records[2];
  EXPECT_EQ(kept.path, (std::vector<PathPoint>{{1, 1}})) << "an order naming the destination keeps the path";
  EXPECT_EQ(kept.path_index, 5u);
  EXPECT_EQ(kept.route_marker, 3);
  EXPECT_EQ(kept.final_facing, 0);
  EXPECT_EQ(kept.arrival_action, 8) << "the commander is taken all the same";
}

TEST(PendingMoves, PathSwitchesNeedTwoPoints) {
  struct Case {
    std::size_t points;
    std::uint16_t options;
    bool loops;
    bool ping_pong;
  };
  const Case cases[] = {{1, 0x3, false, false}, {2, 0x1, true, false}, {2, 0x2, false, false},
                        {2, 0x3, true, true},   {4, 0x3, true, true},  {3, 0x0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.points << " " << c.options);
    OrdersFixture f(1);
    MovementModel& record = f.give_record(0);
    record.path_loops = true;
    record.path_ping_pong = true;
    std::vector<PathPoint> points;
    for (std::size_t k = 0; k < c.points; ++k) points.push_back(PathPoint{100 + static_cast<std::int32_t>(k), 0});
    f.world.movement_orders = {MovementOrder{points, 0, c.options, 0, 0}};
    ASSERT_TRUE(run_pending_moves(f.world));
    EXPECT_EQ(f.world.monster_motion_records[0]->path_loops, c.loops);
    EXPECT_EQ(f.world.monster_motion_records[0]->path_ping_pong, c.ping_pong);
  }
}

// --- commands from players -------------------------------------------------------------------

DecodedCommand orders_target_command(std::uint8_t player, std::vector<std::uint16_t> attackers,
                                     std::vector<std::uint16_t> targets, std::uint16_t word) {
  DecodedCommand command;
  command.tick = 1;
  command.kind = kAttackKind;
  command.player = player;
  command.payload.tag = kAttackKind;
  command.payload.form = AttackPayload{std::move(attackers), std::move(targets), word};
  return command;
}

DecodedCommand orders_pick_up_command(std::uint8_t player, std::vector<std::uint16_t> units) {
  DecodedCommand command;
  command.tick = 1;
  command.kind = kPickUpKind;
  command.player = player;
  command.payload.tag = kPickUpKind;
  command.payload.form = PickUpPayload{std::move(units), 0, 0, 0};
  return command;
}

// Slot 0 plays units 1 and 2 (team 0), slot 1 a peer with unit 3 (team 1); unit 4 is a target.
SimWorld orders_command_world() {
  SimWorld world = new_sim_world(5);
  world.engine_error.reset();
  world.engine.game_state = 1;
  world.engine.gameplay_version = 1852;
  world.engine.definitions.emplace_back();
  world.engine.players_record.slots = {PlayerSlot{0, 0x01, 0, 0, 0}, PlayerSlot{1, 0x01, 0, 1, 1}};
  world.engine.players_record.teams = {TeamEntry{0, 0, 1, 0}, TeamEntry{0, 1, 1, 0}, TeamEntry{0, -1, 0, 0}};
  const std::int16_t teams[] = {0, 0, 1, 2};
  for (std::uint16_t k = 0; k < 4; ++k) {
    Monster m;
    m.id = static_cast<std::uint16_t>(k + 1);
    m.index = k;
    m.team = teams[k];
    m.owner = teams[k] == 2 ? -1 : teams[k];
    m.x = 512 + 600 * k;
    m.y = 512;
    world.engine.monsters.push_back(m);
  }
  return world;
}

TEST(AttackOrderCommands, APeersCommandOverAnotherPlayersUnitsChangesNothing) {
  const std::vector<DecodedCommand> commands = {
      orders_target_command(1, {1, 2}, {4}, 0),
      orders_target_command(1, {1, 2}, {4, 4}, 0x200),  // paired
      orders_target_command(1, {1, 2}, {4}, kAttackOrderFocus),
      orders_pick_up_command(1, {1, 2}),
  };
  for (const DecodedCommand& command : commands) {
    SCOPED_TRACE(static_cast<int>(command.kind));
    SimWorld world = orders_command_world();
    const std::vector<Monster> monsters_before = world.engine.monsters;
    world.scheduled_commands[1].push_back(command);
    execute_commands(world, 1);
    EXPECT_FALSE(world.engine_error);
    EXPECT_EQ(world.engine.monsters, monsters_before);
    for (const AttackAiState& record : world.engine.attack_ai_records) {
      EXPECT_EQ(record.target, -1);
      EXPECT_EQ(record.ordered_target, -1);
    }
  }
}

TEST(AttackOrderCommands, APlayersTargetCommandOrdersItsOwnUnits) {
  for (const std::uint16_t word : {std::uint16_t{0}, std::uint16_t{0x200}}) {
    SCOPED_TRACE(word);
    SimWorld world = orders_command_world();
    world.scheduled_commands[1].push_back(orders_target_command(1, {1, 3}, {4, 4}, word));
    execute_commands(world, 1);
    ASSERT_FALSE(world.engine_error);
    ASSERT_NE(attack_ai_record(world.engine, 2), nullptr);
    EXPECT_EQ(attack_ai_record(world.engine, 2)->target, 3) << "the peer's own unit attacks";
    EXPECT_EQ(world.engine.monsters[2].flags & 0x8u, 0x8u);
    const AttackAiState* foreign = attack_ai_record(world.engine, 0);
    EXPECT_TRUE(foreign == nullptr || foreign->target == -1);
  }
}

}  // namespace
}  // namespace tamarack::sim
