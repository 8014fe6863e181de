#include "tamarack/sim/game_flow_actions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/carried_objects.hpp"
#include "tamarack/sim/game_clock.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/monster_commands.hpp"
#include "tamarack/sim/record_list.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

using common::FourCC;
using fixtures::param;

MapActionParam flow_flag(FourCC code) { return param(code, kParamFlag, {}, 0); }
MapActionParam flow_int(FourCC code, std::vector<std::int32_t> values) {
  return param(code, kParamInt, std::move(values));
}

// An engine world with a generator and a table of game-flow actions.
struct FlowWorld {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 77;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions;

  MapActionContext context(std::int32_t tick) { return MapActionContext{engine, EngineRng(state, counts, total), tick}; }

  std::size_t add(FourCC type, std::vector<MapActionParam> params, std::int16_t id = 9) {
    MapAction a;
    a.id = id;
    a.type_code = type.be();
    a.params = std::move(params);
    actions.actions.push_back(std::move(a));
    return actions.actions.size() - 1;
  }

  MapActionHandlerResult run(std::size_t index, std::int32_t tick = 64) {
    MapActionContext c = context(tick);
    return dispatch_map_action(actions, index, c);
  }

  std::uint64_t monster(std::uint16_t id, std::int16_t team) {
    Monster m;
    m.id = id;
    m.team = team;
    m.owner = team;
    m.index = engine.monsters.size();
    engine.monsters.push_back(m);
    return engine.monsters.size() - 1;
  }
};

// ---- endg ----

TEST(EndGameAction, EndsTheGameForTheTeamItNamesWithItsResult) {
  struct Case {
    bool light;
    bool fail;
    std::int16_t team;
    std::uint16_t result_word;
  };
  const Case cases[] = {{false, false, 1, 0}, {false, true, 1, 0}, {true, false, 0, 1}, {true, true, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ligh " << c.light << " fail " << c.fail);
    FlowWorld w;
    w.engine.outcome_guard = 7;  // would leave no winner in the result
    std::vector<MapActionParam> params;
    if (c.light) params.push_back(flow_flag("ligh"));
    if (c.fail) params.push_back(flow_flag("fail"));
    const std::size_t endg = w.add("endg", params);
    ASSERT_EQ(w.run(endg, 96).value(), 0u);
    EXPECT_EQ(w.engine.winner, c.team);
    EXPECT_EQ(w.engine.end_result_word, c.result_word);
    EXPECT_EQ(w.engine.outcome_guard, 0);
    EXPECT_EQ(w.engine.game_state, kGameResultRecorded);
    EXPECT_NE(w.engine.world_flags & kWorldResultRecorded, 0u);
    EXPECT_EQ(w.engine.result_value, 96u);
    EXPECT_EQ(w.engine.end_countdown, 300u);
    EXPECT_EQ(w.engine.game_events, (std::vector<std::uint16_t>{kEventResultRecorded}));
    EXPECT_EQ(w.engine.statistics.tick, 96u) << "the scoring update ran with the tick as its next tick";
  }
}

TEST(EndGameAction, ATeamWordOfZeroEndsNothing) {
  FlowWorld w;
  const std::size_t endg = w.add("endg", {flow_flag("ligh"), flow_flag("noce")});
  w.monster(1, 0);
  ASSERT_EQ(w.run(endg).value(), 0u);
  ASSERT_EQ(w.engine.game_events.size(), 1u);
  // The second run finds the light side's word and leaves the game as it is.
  w.engine.end_result_word = 0;
  w.engine.game_state = kGameUntimed;
  w.engine.monsters[0].flags = 0;
  ASSERT_EQ(w.run(endg, 128).value(), 0u);
  EXPECT_EQ(w.engine.game_events.size(), 1u);
  EXPECT_EQ(w.engine.game_state, kGameUntimed);
  EXPECT_EQ(w.engine.end_result_word, 0);
  EXPECT_EQ(w.engine.monsters[0].flags, 0u);
}

TEST(EndGameAction, NoCelebrationMarksOnlyTheEndGameTeam) {
  for (const bool light : {true, false}) {
    SCOPED_TRACE(light);
    FlowWorld w;
    std::vector<MapActionParam> params = {flow_flag("noce")};
    if (light) params.push_back(flow_flag("ligh"));
    const std::size_t endg = w.add("endg", params);
    w.monster(1, 0);
    w.monster(2, 1);
    w.monster(0, light ? 0 : 1);  // an empty slot
    w.engine.monsters[1].flags = 0x10;
    ASSERT_TRUE(w.run(endg));
    const std::uint32_t marked = kMonsterNoCelebration;
    EXPECT_EQ(w.engine.monsters[0].flags, light ? marked : 0u);
    EXPECT_EQ(w.engine.monsters[1].flags, light ? 0x10u : 0x10u | marked);
    EXPECT_EQ(w.engine.monsters[2].flags, 0u);
  }
}

// ---- end2 ----

TEST(EndGame2Action, SuspendsWithSuspAndEndsOtherwise) {
  FlowWorld w;
  w.monster(1, 3);
  w.monster(2, 0);
  const std::size_t hold = w.add("end2", {flow_int("team", {3}), flow_flag("susp")});
  const std::size_t end = w.add("end2", {flow_flag("noce")});
  ASSERT_EQ(w.run(hold).value(), 0u);
  EXPECT_EQ(w.engine.winner, 3);
  EXPECT_NE(w.engine.world_flags & kEndSuspended, 0u);
  EXPECT_EQ(w.engine.game_state, kGameUntimed);
  EXPECT_TRUE(w.engine.game_events.empty());

  w.engine.outcome_guard = 4;
  ASSERT_EQ(w.run(end).value(), 0u);
  // The suspension bit is cleared first, or the end would only be noted as late.
  EXPECT_EQ(w.engine.world_flags & kEndSuspended, 0u);
  EXPECT_EQ(w.engine.game_state, kGameResultRecorded);
  EXPECT_EQ(w.engine.winner, 3);
  EXPECT_EQ(w.engine.outcome_guard, 0);
  EXPECT_EQ(w.engine.monsters[0].flags, kMonsterNoCelebration);
  EXPECT_EQ(w.engine.monsters[1].flags, 0u);
}

TEST(EndGame2Action, ARecordedResultWordStopsIt) {
  FlowWorld w;
  w.engine.end_result_word = 1;
  const std::size_t end = w.add("end2", {flow_int("team", {2})});
  ASSERT_EQ(w.run(end).value(), 0u);
  EXPECT_EQ(w.engine.winner, -1);
  EXPECT_EQ(w.engine.game_state, kGameUntimed);
}

TEST(EndGame2Action, RunsOnlyAboveGameplay1720) {
  for (const std::int32_t version : {1720, 1721}) {
    SCOPED_TRACE(version);
    FlowWorld w;
    w.engine.gameplay_version = version;
    const std::size_t end = w.add("end2", {});
    MapActionContext c = w.context(32);
    ASSERT_EQ(execute_map_action(w.actions, end, c).value(), kMapActionDone);
    EXPECT_EQ(w.engine.game_state, version > 1720 ? kGameResultRecorded : kGameUntimed);
  }
}

// ---- plan ----

TEST(PlanAction, TestsThePhaseAndTheElapsedTime) {
  struct Case {
    const char* name;
    std::vector<MapActionParam> params;
    std::uint16_t phase;
    std::int32_t tick;
    MapActionResult result;
  };
  const Case cases[] = {
      {"nothing asked", {}, 0, 0, 2},
      {"time 10 at 300", {flow_int("time", {10})}, 1, 300, 2},
      {"time 10 past 300", {flow_int("time", {10})}, 1, 301, 0},
      {"planning", {flow_flag("plan")}, 0, 0, 0},
      {"past planning", {flow_flag("plan")}, 2, 0, 2},
      {"over while ending", {flow_flag("over")}, 4, 0, 0},
      {"over once recorded", {flow_flag("over")}, 5, 0, 2},
      {"death while ending", {flow_flag("deth")}, 4, 0, 2},
      {"death once recorded", {flow_flag("deth")}, 5, 0, 0},
      {"plan and death while ending", {flow_flag("plan"), flow_flag("deth")}, 4, 0, 2},
      {"over without the recorded phase wins over ok", {flow_flag("over"), flow_flag("deth")}, 4, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowWorld w;
    w.engine.game_state = c.phase;
    const std::size_t plan = w.add("plan", c.params);
    EXPECT_EQ(w.run(plan, c.tick).value(), c.result);
  }
}

// ---- plyc ----

TEST(PlayerCountAction, TestsTeamsAndPresentPlayers) {
  struct Case {
    const char* name;
    std::vector<MapActionParam> params;
    std::int32_t version;
    MapActionResult result;
  };
  // Two teams; slots on teams 0, 0, 1 and an absent one on team 1.
  const Case cases[] = {
      {"more than one team, no player test", {flow_int("tc_>", {1})}, 1852, 2},
      {"exactly three teams", {flow_int("tc_=", {3}), flow_int("pc_=", {3})}, 1852, 0},
      {"below two teams", {flow_int("tc_<", {2})}, 1852, 0},
      {"below three teams", {flow_int("tc_<", {3})}, 1852, 2},
      {"three present players of any team", {flow_int("pc_=", {3})}, 1852, 2},
      {"absent slot not counted", {flow_int("pc_=", {4})}, 1852, 0},
      {"fewer than three", {flow_int("pc_<", {3})}, 1852, 0},
      {"more than two", {flow_int("pc_>", {2}), flow_int("tc_=", {2})}, 1852, 2},
      {"team 0 from 1511", {flow_int("team", {0}), flow_int("pc_=", {2})}, 1511, 2},
      {"team 1 from 1511", {flow_int("team", {1}), flow_int("pc_=", {1})}, 1511, 2},
      {"team ignored below 1511", {flow_int("team", {0}), flow_int("pc_=", {2})}, 1510, 0},
      {"every team below 1511", {flow_int("team", {0}), flow_int("pc_=", {3})}, 1510, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowWorld w;
    w.engine.gameplay_version = c.version;
    w.engine.players_record.teams.resize(2);
    w.engine.players_record.slots = {PlayerSlot{1, 1, 0, 0, 0}, PlayerSlot{2, 1, 0, 0, 0}, PlayerSlot{3, 1, 0, 1, 1},
                                     PlayerSlot{4, 1, 1, 1, 1}};
    const std::size_t plyc = w.add("plyc", c.params);
    EXPECT_EQ(w.run(plyc).value(), c.result);
  }
}

// ---- pick ----

// Five monsters that can pick up stones (class 7) and two stones at rest: object 60
// (identifier 12) and object 61 (identifier 13).
struct PickFlowWorld : FlowWorld {
  PickFlowWorld() {
    tag::ProjectileTag stone;
    stone.tag_id = common::TagId("ston");
    stone.kept[39] = 7;
    engine.tag_tables.projectiles.insert_or_assign(stone.tag_id, std::make_shared<const tag::ProjectileTag>(stone));
    engine.tag_tables.projectile_change = next_record_change();
    MonsterDefinition wolf;
    wolf.mons_tag_id = common::TagId("wolf");
    wolf.raw.assign(600, 0);
    wolf.raw[139] = 7;
    engine.definitions.push_back(wolf);
    for (std::uint16_t id = 1; id <= 5; ++id) {
      const std::uint64_t i = monster(id, 0);
      Monster& m = engine.monsters[i];
      m.flags = ~(0x40000000u | 0x10000000u);
      m.flags2 = ~(0x100u | 0x4000u);
    }
    stone_at(60, 12);
    stone_at(61, 13);
  }

  void stone_at(std::uint32_t id, std::int16_t identifier) {
    EngineObject object;
    object.body.model_handle = id;
    object.body.serial_word = identifier;
    object.tag_id = common::TagId("ston");
    object.flags = 0x10000;
    engine.map_items.push_back(object);
  }

  PickUpTarget target(std::uint64_t monster) {
    const AttackAiState* record = attack_ai_record(engine, monster);
    return record == nullptr ? PickUpTarget{} : record->pick_up_target;
  }
};

MapActionParam flow_pickers(std::vector<std::int32_t> ids) { return param("subj", kParamMonster, std::move(ids)); }
MapActionParam flow_objects(std::vector<std::int32_t> ids) { return param("obje", kParamObject, std::move(ids)); }

TEST(PickAction, HandsTheObjectsOutRoundRobin) {
  PickFlowWorld w;
  // Identifier 0 is skipped and 99 names nothing: two objects are found.
  const std::size_t pick = w.add("pick", {flow_pickers({1, 2, 3, 4, 5}), flow_objects({0, 12, 99, 13})});
  ASSERT_EQ(w.run(pick).value(), 0u);
  for (const std::uint64_t i : {0u, 2u, 4u}) EXPECT_EQ(w.target(i), (PickUpTarget{60, 12})) << i;
  for (const std::uint64_t i : {1u, 3u}) EXPECT_EQ(w.target(i), (PickUpTarget{61, 13})) << i;
}

TEST(PickAction, NothingWithoutPickersOrObjects) {
  for (const bool with_pickers : {true, false}) {
    SCOPED_TRACE(with_pickers);
    PickFlowWorld w;
    const std::size_t pick = w.add("pick", {flow_pickers(with_pickers ? std::vector<std::int32_t>{1, 2}
                                                                 : std::vector<std::int32_t>{40}),
                                            flow_objects(with_pickers ? std::vector<std::int32_t>{98}
                                                                 : std::vector<std::int32_t>{12})});
    ASSERT_EQ(w.run(pick).value(), 0u);
    EXPECT_TRUE(w.engine.attack_ai_records.empty() ||
                std::ranges::all_of(w.engine.attack_ai_records,
                                    [](const AttackAiState& r) { return r.pick_up_target == PickUpTarget{}; }));
  }
}

TEST(PickAction, AReferenceInStateOneIsNotTaken) {
  PickFlowWorld w;
  w.stone_at(62, 14);
  w.engine.map_items.back().body.model_state = 1;
  const std::size_t pick = w.add("pick", {flow_pickers({1, 2}), flow_objects({14})});
  ASSERT_EQ(w.run(pick).value(), 0u);
  EXPECT_EQ(w.target(0), PickUpTarget{});
  EXPECT_EQ(w.target(1), PickUpTarget{});
}

TEST(PickAction, AFadeRecordsObjectIsAnError) {
  PickFlowWorld w;
  GroupRecord fading;
  fading.body.model_handle = 13;
  w.engine.group_records.records.push_back(fading);
  const std::size_t pick = w.add("pick", {flow_pickers({1}), flow_objects({12, 13})});
  const auto refused = w.run(pick);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (EngineError{"pick: 'obje' names 13, a fade record's object", kPickFadeObjectCode}));
  EXPECT_EQ(w.target(0), PickUpTarget{});
}

TEST(PickAction, TheRequesterIsTheActionsIdentifier) {
  PickFlowWorld w;
  const std::size_t pick = w.add("pick", {flow_pickers({1}), flow_objects({12})}, -1);
  const auto refused = w.run(pick);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().reason, "handle_pick_up_command: queue_outgoing_command");
}

// ---- gene ----

// 300 monsters with movement models spread over three places.
struct GeneralFlowWorld : FlowWorld {
  GeneralFlowWorld() {
    engine.grid_width = 64;
    engine.grid_height = 64;
    engine.definitions.emplace_back();
    for (std::uint16_t k = 0; k < 300; ++k) {
      const std::uint64_t i = monster(static_cast<std::uint16_t>(k + 1), 0);
      engine.monsters[i].x = 4000 + 40 * k;
      engine.monsters[i].y = 8000 + (k % 7) * 30;
    }
    engine.monster_motion_records.resize(300);
    for (auto& model : engine.monster_motion_records) model.emplace();
  }

  std::vector<std::int32_t> ids() const {
    std::vector<std::int32_t> out;
    for (std::int32_t k = 1; k <= 300; ++k) out.push_back(k);
    return out;
  }
};

TEST(GeneralAction, CommandsInChunksStartingThePendingMovesBeforeEach) {
  GeneralFlowWorld w;
  constexpr std::int32_t kScatter = kGeneralScatter;
  const std::size_t gene = w.add("gene", {flow_pickers(w.ids()), flow_int("type", {kScatter})}, 21);
  ASSERT_EQ(w.run(gene).value(), kMapActionResultSucceeded);
  // Each chunk queues its scatter moves; the next chunk's start takes the earlier ones.
  ASSERT_EQ(w.engine.movement_orders.size(), 48u);
  EXPECT_EQ(w.engine.movement_orders.front().monster_index, 252u);
  for (std::size_t i = 0; i < 300; ++i) {
    EXPECT_EQ(w.engine.monster_motion_records[i]->path.size(), i < 252 ? 1u : 0u) << i;
  }
}

TEST(GeneralAction, CommandsEveryChunk) {
  GeneralFlowWorld w;
  const std::size_t gene = w.add("gene", {flow_pickers(w.ids()), flow_int("type", {kGeneralSpecialAbility})});
  ASSERT_EQ(w.run(gene).value(), kMapActionResultSucceeded);
  EXPECT_TRUE(std::ranges::all_of(w.engine.monsters, [](const Monster& m) { return (m.flags & (1u << 23)) != 0; }));
}

TEST(GeneralAction, NothingWithoutSubjectsOrType) {
  GeneralFlowWorld w;
  const std::size_t untyped = w.add("gene", {flow_pickers({1, 2})});
  const std::size_t unknown = w.add("gene", {flow_pickers({999}), flow_int("type", {kGeneralSpecialAbility})});
  EXPECT_EQ(w.run(untyped).value(), 0u);
  EXPECT_EQ(w.run(unknown).value(), 0u);
  EXPECT_TRUE(std::ranges::none_of(w.engine.monsters, [](const Monster& m) { return (m.flags & (1u << 23)) != 0; }));
}

}  // namespace
}  // namespace tamarack::sim
