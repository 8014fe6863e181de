#include "tamarack/sim/order_actions.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_attacks.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using common::FourCC;
using fixtures::param;

// Team 0 attackers (ids from 1) against whatever a test adds; definition 1 is of class 1. The
// executing action is action 0 with identifier 5.
struct OrderActionWorld {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 11;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions;

  OrderActionWorld() {
    engine.players_record.teams.resize(4);
    engine.players_record.slots = {PlayerSlot{1, 1, 0, 0, 0}};
    engine.local_player = 0;
    engine.definitions.resize(2);
    engine.definitions[1].monster_class = 1;
    engine.grid_width = 64;
    engine.grid_height = 64;
  }

  std::uint64_t add(std::int16_t team, std::int32_t x, std::int32_t y, std::uint64_t definition = 0) {
    Monster m;
    m.id = static_cast<std::uint16_t>(engine.monsters.size() + 1);
    m.index = engine.monsters.size();
    m.team = team;
    m.owner = team;
    m.x = x;
    m.y = y;
    m.definition_index = definition;
    m.motion_mode = 1;
    engine.monsters.push_back(m);
    return engine.monsters.size() - 1;
  }
  std::int32_t id_of(std::uint64_t m) const { return engine.monsters[m].id; }

  void action(std::vector<MapActionParam> params) {
    MapAction a;
    a.id = 5;
    a.params = std::move(params);
    actions.actions.push_back(std::move(a));
  }

  MapActionHandlerResult attack() {
    MapActionContext c{engine, EngineRng(state, counts, total), 64};
    return run_attack_action(actions, 0, c);
  }
  MapActionHandlerResult move() {
    MapActionContext c{engine, EngineRng(state, counts, total), 64};
    return run_move_action(actions, 0, c);
  }
};

MapActionParam order_flag(FourCC code) { return param(code, kParamFlag, {}, 1); }
MapActionParam order_points(FourCC code, std::vector<std::int32_t> xy, std::optional<std::int16_t> count = std::nullopt) {
  const auto n = static_cast<std::int16_t>(xy.size() / 2);
  return param(code, kParamPoint2d, std::move(xy), count.value_or(n));
}

std::vector<std::size_t> order_record_sizes(const EngineWorld& engine) {
  std::vector<std::size_t> out;
  for (const MapActionRecord& r : engine.map_action_records) out.push_back(r.first.size());
  return out;
}

// The first state from `from` whose next draw modulo n is r.
std::uint32_t order_state_drawing(std::uint32_t n, std::uint32_t r, std::uint32_t from = 1) {
  for (std::uint32_t s = from;; ++s) {
    if (((rng_step(s) >> 16) % n) == r) return s;
  }
}

TEST(AttackAction, CharmedAttackersAndTheMapAttackQueue) {
  {
    SCOPED_TRACE("all charmed without chrm: deactivate");
    OrderActionWorld w;
    const std::uint64_t a = w.add(0, 0, 0);
    w.engine.monsters[a].flags = kMonsterCharmed;
    w.action({param("subj", kParamMonster, {w.id_of(a), 99}), order_flag("_all")});
    EXPECT_EQ(w.attack(), MapActionResult{4});
    EXPECT_TRUE(w.engine.map_attacks.empty());
  }
  {
    SCOPED_TRACE("chrm keeps them: one request, no target");
    OrderActionWorld w;
    const std::uint64_t a = w.add(0, 0, 0);
    const std::uint64_t b = w.add(0, 0, 0);
    w.engine.monsters[a].flags = kMonsterCharmed;
    w.action({param("subj", kParamMonster, {w.id_of(a), w.id_of(b)}), order_flag("chrm"), order_flag("_all")});
    EXPECT_EQ(w.attack(), MapActionResult{2});
    ASSERT_EQ(w.engine.map_attacks.size(), 1u);
    EXPECT_EQ(w.engine.map_attacks[0].units.size(), 2u);
    EXPECT_EQ(w.engine.map_attacks[0].no_radius, 1u);
    EXPECT_EQ(w.engine.map_attack_budget, 40);
    EXPECT_EQ(w.total, 0u);
  }
  {
    SCOPED_TRACE("a full queue drops the request, still a success");
    OrderActionWorld w;
    const std::uint64_t a = w.add(0, 0, 0);
    w.engine.map_attack_budget = 16384 - 35;
    w.action({param("subj", kParamMonster, {w.id_of(a)}), order_flag("_all")});
    EXPECT_EQ(w.attack(), MapActionResult{2});
    EXPECT_TRUE(w.engine.map_attacks.empty());
  }
  {
    SCOPED_TRACE("no subject at all: deactivate");
    OrderActionWorld w;
    w.action({order_flag("_all")});
    EXPECT_EQ(w.attack(), MapActionResult{4});
  }
}

TEST(AttackAction, AWaypointDrawnAtSite36IsTheTargetPoint) {
  for (const bool special : {false, true}) {
    SCOPED_TRACE(special);
    OrderActionWorld w;
    const std::uint64_t a = w.add(0, 0, 0);
    w.state = order_state_drawing(3, 2);
    const std::uint32_t before = w.state;
    std::vector<MapActionParam> params = {param("subj", kParamMonster, {w.id_of(a)}),
                                          order_points("wayp", {100, 200, 300, 400, 500, 600})};
    if (special) params.push_back(order_flag(kAttackSpecialFlag));
    w.action(std::move(params));
    MapActionHandlerResult result = 0;
    const auto trace = rng_trace_capture([&] { result = w.attack(); });
    EXPECT_EQ(result, MapActionResult{2});
    EXPECT_EQ(trace, (std::vector<RngTraceEntry>{{36, before}}));
    const AttackAiState* record = attack_ai_record(w.engine, a);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->target_point, (PathPoint{500, 600}));
    // Form 5 sets the order's bit 0x1 (state flag bit 23), form 4 does not.
    EXPECT_EQ((w.engine.monsters[a].flags >> 23) & 1u, special ? 1u : 0u);
  }
}

TEST(AttackAction, WaypointCountsAndShortLists) {
  {
    SCOPED_TRACE("count 0: nothing drawn");
    OrderActionWorld w;
    const std::uint64_t a = w.add(0, 0, 0);
    w.action({param("subj", kParamMonster, {w.id_of(a)}), order_points("wayp", {}, 0)});
    EXPECT_EQ(w.attack(), MapActionResult{0});
    EXPECT_EQ(w.total, 0u);
  }
  {
    SCOPED_TRACE("a count above the points held");
    OrderActionWorld w;
    const std::uint64_t a = w.add(0, 0, 0);
    w.state = order_state_drawing(3, 2);
    w.action({param("subj", kParamMonster, {w.id_of(a)}), order_points("wayp", {100, 200}, 3)});
    EXPECT_EQ(w.attack(), std::unexpected(EngineError{
                              "map action 0 (#5, 'atta'): 'wayp' index 2 out of range (count 3)", 36}));
  }
}

TEST(AttackAction, AnObjectMarkerDrawnAtSite33) {
  struct Case {
    const char* what;
    bool fade;
    bool present;
    MapActionResult result;
  };
  const Case cases[] = {
      {"an object in the world", false, true, 2},
      {"an object nothing holds", false, false, 0},
      {"a fade record's object", true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OrderActionWorld w;
    const std::uint64_t a = w.add(0, 0, 0);
    const std::uint64_t object = w.add(2, 700, 800);
    w.engine.monsters[object].body.serial_word = c.present ? 77 : 78;
    if (c.fade) {
      GroupRecord fade;
      fade.body.model_handle = 77;
      w.engine.group_records.records.push_back(fade);
    }
    const std::uint32_t before = w.state;
    w.action({param("subj", kParamMonster, {w.id_of(a)}), param("proj", kParamObject, {0x10000 + 77})});
    MapActionHandlerResult result = 0;
    const auto trace = rng_trace_capture([&] { result = w.attack(); });
    EXPECT_EQ(trace, (std::vector<RngTraceEntry>{{33, before}}));
    if (c.fade) {
      EXPECT_EQ(result, std::unexpected(EngineError{
                            "map action 0 (#5, 'atta'): 'proj' names 77, a fade record's object", 30}));
      continue;
    }
    EXPECT_EQ(result, c.result);
    const AttackAiState* record = attack_ai_record(w.engine, a);
    if (c.present) {
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->target_point, (PathPoint{700, 800}));
    } else {
      EXPECT_TRUE(record == nullptr || record->target_point != (PathPoint{700, 800}));
    }
  }
}

TEST(AttackAction, TargetsByIdentifiersTeamClassAndPolygon) {
  struct Case {
    const char* what;
    std::vector<std::size_t> obje;  // positions among the four targets
    std::vector<MapActionParam> extra;
    std::vector<std::size_t> expected;
  };
  const std::vector<std::int32_t> square = {0, 0, 0, 200, 200, 200, 200, 0};
  const Case cases[] = {
      {"identifiers alone", {0, 1, 2}, {}, {0, 1, 2}},
      {"identifiers of a team", {0, 1, 2, 3}, {param("team", kParamInt, {2})}, {0, 3}},
      {"the team's monsters in index order", {}, {param("team", kParamInt, {2})}, {0, 3}},
      {"monsters of class 0 off the attackers' team", {}, {param("type", kParamInt, {0})}, {0, 3}},
      {"identifiers of class 1", {0, 2, 3}, {param("type", kParamInt, {0})}, {2}},
      {"identifiers not of class 1", {0, 2, 3}, {param("type", kParamInt, {5})}, {0, 3}},
      {"inside the polygon", {0, 2, 3}, {order_points("poly", square), order_flag("clpo")}, {0}},
      {"outside the polygon", {0, 2, 3}, {order_points("poly", square), order_flag("clpo"), order_flag("repo")}, {2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OrderActionWorld w;
    const std::uint64_t a = w.add(0, 0, 0);
    const std::uint64_t targets[] = {w.add(2, 100, 100), w.add(2, -100, 100), w.add(3, 100, -100, 1),
                                     w.add(2, 300, 300)};
    w.engine.monsters[targets[1]].flags2 = 0x4;
    std::vector<std::int32_t> ids;
    for (const std::size_t k : c.obje) ids.push_back(w.id_of(targets[k]));
    std::vector<MapActionParam> params = {param("subj", kParamMonster, {w.id_of(a)})};
    if (!ids.empty()) params.push_back(param("obje", kParamMonster, ids));
    for (const MapActionParam& p : c.extra) params.push_back(p);
    w.action(std::move(params));
    EXPECT_EQ(w.attack(), MapActionResult{2});
    std::vector<std::uint64_t> expected;
    for (const std::size_t k : c.expected) expected.push_back(targets[k]);
    ASSERT_EQ(w.engine.map_action_records.size(), 1u);
    EXPECT_EQ(w.engine.map_action_records[0].second, expected);
    EXPECT_EQ(w.engine.map_action_records[0].requester, 0);
  }
}

TEST(AttackAction, NoTargetLeftGivesNothing) {
  OrderActionWorld w;
  const std::uint64_t a = w.add(0, 0, 0);
  const std::uint64_t t = w.add(2, 1000, 1000);
  w.action({param("subj", kParamMonster, {w.id_of(a)}), param("obje", kParamMonster, {w.id_of(t)}),
            order_points("poly", {0, 0, 0, 200, 200, 200, 200, 0}), order_flag("clpo")});
  EXPECT_EQ(w.attack(), MapActionResult{0});
  EXPECT_TRUE(w.engine.map_action_records.empty());
}

TEST(AttackAction, AttackFlagsAndChunksOf126) {
  struct Case {
    std::vector<FourCC> flags;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {{}, 0},
      {{"clos", "dore"}, 0x11},
      {{kAttackSpecialFlag}, 0x02},
      {{kAttackSpecialFlag, "near"}, 0x08},
  };
  for (const Case& c : cases) {
    OrderActionWorld w;
    std::vector<std::int32_t> ids;
    for (int i = 0; i < 300; ++i) ids.push_back(w.id_of(w.add(0, 0, 0)));
    const std::uint64_t t = w.add(2, 500, 0);
    std::vector<MapActionParam> params = {param("subj", kParamMonster, ids), param("obje", kParamMonster, {w.id_of(t)})};
    for (const FourCC code : c.flags) params.push_back(order_flag(code));
    w.action(std::move(params));
    EXPECT_EQ(w.attack(), MapActionResult{2});
    EXPECT_EQ(order_record_sizes(w.engine), (std::vector<std::size_t>{126, 126, 48}));
    EXPECT_EQ(w.engine.map_action_records[0].flags, c.expected);
    EXPECT_EQ(w.engine.map_action_records[2].first.back(), 299u);
  }
}

TEST(AttackAction, TheCharmRuleReplacesTheOrderFromVersion1511) {
  for (const std::int32_t version : {1510, 1511}) {
    SCOPED_TRACE(version);
    OrderActionWorld w;
    w.engine.gameplay_version = version;
    const std::uint64_t a = w.add(0, 0, 0);
    const std::uint64_t other_definition = w.add(2, 100, 0, 1);
    w.engine.charm_table = {CharmEntry{0, 1}};
    // The unit rows a change of owner moves the target between.
    w.engine.statistics.entries.resize(2);
    w.engine.statistics.entries[0].owner = 2;
    w.engine.statistics.entries[0].unit_id = 9;
    w.engine.statistics.entries[1].owner = 0;
    w.engine.statistics.entries[1].unit_id = 9;
    w.engine.statistics.monster_entries = {-1, 0};
    w.engine.monster_motion_records.resize(2);
    w.engine.monster_motion_records[1] = MovementModel{};
    w.engine.monsters[other_definition].motion_mode = 12;  // held: its action is not reset
    w.action({param("subj", kParamMonster, {w.id_of(a)}), param("obje", kParamMonster, {w.id_of(other_definition)}),
              order_flag("chrm")});
    const MapActionHandlerResult result = w.attack();
    if (version == 1510) {
      EXPECT_EQ(result, MapActionResult{2});
      EXPECT_EQ(w.engine.map_action_records.size(), 1u);
      continue;
    }
    ASSERT_TRUE(result) << result.error().reason;
    EXPECT_EQ(*result, MapActionResult{2});
    EXPECT_TRUE(w.engine.map_action_records.empty());
    EXPECT_EQ(w.engine.monsters[other_definition].owner, 0);
    EXPECT_NE(w.engine.monsters[other_definition].id, 2) << "a charm gives a fresh identifier";

    w.engine.charm_table = {CharmEntry{1, 1}, CharmEntry{0, 0}};  // no entry for this owner and definition
    const std::uint64_t again = w.add(3, 100, 0, 1);
    w.actions.actions[0].params[1] = param("obje", kParamMonster, {w.id_of(again)});
    EXPECT_EQ(w.attack(), MapActionResult{0});
  }
}

TEST(TargetableMonsters, TeamAndClassWalksSkipUntargetableAndLeftOutMonsters) {
  OrderActionWorld w;
  const std::uint64_t a = w.add(2, 0, 0);
  const std::uint64_t flagged = w.add(2, 0, 0);
  const std::uint64_t no_team = w.add(2, 0, 0);
  const std::uint64_t left_out = w.add(2, 0, 0);
  const std::uint64_t gone = w.add(2, 0, 0);
  const std::uint64_t b = w.add(2, 0, 0);
  const std::uint64_t c = w.add(2, 0, 0);
  const std::uint64_t of_class = w.add(3, 0, 0, 1);
  w.engine.monsters[flagged].flags2 = 0x4;
  w.engine.monsters[no_team].flags2 = 0x1000;
  attack_ai_state_mut(w.engine, left_out).engine_value = 0x08;
  w.engine.monsters[gone].id = 0;
  EXPECT_EQ(monsters_of_team(w.engine, 2, 126), (std::vector<std::uint64_t>{a, b, c}));
  EXPECT_EQ(monsters_of_team(w.engine, 2, 2), (std::vector<std::uint64_t>{a, b}));
  EXPECT_EQ(monsters_of_class(w.engine, 1, 126, 0), (std::vector<std::uint64_t>{of_class}));
  EXPECT_TRUE(monsters_of_class(w.engine, 1, 126, 3).empty());
  EXPECT_EQ(monsters_of_class(w.engine, 0, 126, 3), (std::vector<std::uint64_t>{a, b, c}));
}

TEST(MoveAction, OrdersTheMoversAlongTheWaypoints) {
  struct Case {
    const char* what;
    std::vector<MapActionParam> extra;
    std::size_t orders;
  };
  const Case cases[] = {
      {"four waypoints", {order_points("wayp", {1000, 0, 2000, 0, 3000, 0, 4000, 0})}, 2},
      {"five waypoints: no order", {order_points("wayp", {1000, 0, 2000, 0, 3000, 0, 4000, 0, 5000, 0})}, 0},
      {"no waypoints still orders", {param("fifa", kParamAngle, {0x4000})}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OrderActionWorld w;
    const std::uint64_t a = w.add(0, 0, 0);
    const std::uint64_t b = w.add(0, 200, 0);
    std::vector<MapActionParam> params = {param("subj", kParamMonster, {w.id_of(a), w.id_of(b)})};
    for (const MapActionParam& p : c.extra) params.push_back(p);
    w.action(std::move(params));
    EXPECT_EQ(w.move(), MapActionResult{0});
    EXPECT_EQ(w.engine.movement_orders.size(), c.orders);
  }
}

TEST(MoveAction, ClosRewritesTheRouteToTheNearestWaypointForGood) {
  OrderActionWorld w;
  const std::uint64_t a = w.add(0, 0, 0);
  const std::uint64_t b = w.add(0, 200, 0);  // centre (100, 0)
  w.action({param("subj", kParamMonster, {w.id_of(a), w.id_of(b)}),
            order_points("wayp", {100, 100, 100, -100, 500, 0}), param("clos", kParamInt, {1})});
  EXPECT_EQ(w.move(), MapActionResult{0});
  const MapActionParam& wayp = w.actions.actions[0].params[1];
  EXPECT_EQ(wayp.values, (std::vector<std::int32_t>{100, 100}));
  EXPECT_EQ(wayp.count, 1);
  ASSERT_EQ(w.engine.movement_orders.size(), 2u);
}

TEST(MoveAction, CharmedOrMissingSubjectsGiveNoOrder) {
  OrderActionWorld w;
  const std::uint64_t a = w.add(0, 0, 0);
  w.engine.monsters[a].flags = kMonsterCharmed;
  w.action({param("subj", kParamMonster, {w.id_of(a)}), order_points("wayp", {1000, 0})});
  EXPECT_EQ(w.move(), MapActionResult{0});
  EXPECT_TRUE(w.engine.movement_orders.empty());

  OrderActionWorld none;
  none.action({order_points("wayp", {1000, 0})});
  EXPECT_EQ(none.move(), MapActionResult{0});
  EXPECT_TRUE(none.engine.movement_orders.empty());
}

TEST(MoveAction, FixedFacingWinsOverFacingTheNamedMonsters) {
  for (const bool fixed : {false, true}) {
    SCOPED_TRACE(fixed);
    OrderActionWorld w;
    const std::uint64_t a = w.add(0, 0, 0);
    const std::uint64_t watched = w.add(2, 0, 3000);  // straight along +y: 0x4000... from the movers
    std::vector<MapActionParam> params = {param("subj", kParamMonster, {w.id_of(a)}),
                                          order_points("wayp", {1000, 0}),
                                          param("obfa", kParamMonster, {w.id_of(watched)})};
    if (fixed) params.push_back(param("fifa", kParamAngle, {0x8000}));
    w.action(std::move(params));
    EXPECT_EQ(w.move(), MapActionResult{0});
    ASSERT_EQ(w.engine.movement_orders.size(), 1u);
    EXPECT_EQ(w.engine.movement_orders[0].facing, fixed ? 0x8000 : 0x4000);
  }
}

}  // namespace
}  // namespace tamarack::sim
