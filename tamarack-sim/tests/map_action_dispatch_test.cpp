#include "tamarack/sim/map_action_dispatch.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tamarack/math/trig_table.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/group_orders.hpp"
#include "tamarack/sim/map_action_params.hpp"
#include "tamarack/sim/world.hpp"
#include "map_action_fixture.hpp"

namespace tamarack::sim {
namespace {

using common::FourCC;

using fixtures::param;

MapAction dispatch_action(FourCC type, std::int16_t id, std::vector<MapActionParam> params = {}) {
  MapAction a;
  a.type_code = type.be();
  a.id = id;
  a.params = std::move(params);
  return a;
}

// An engine world whose generator and counters live beside it; monsters 1.. of one player.
struct DispatchWorld {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 12345;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions;

  explicit DispatchWorld(std::size_t monsters = 0) {
    engine.definitions.emplace_back();
    engine.players_record.slots.push_back(PlayerSlot{1, 0, 0, 0, 0});
    engine.players_record.teams.emplace_back();
    engine.local_player = 0;
    engine.grid_width = 64;
    engine.grid_height = 64;
    for (std::size_t i = 0; i < monsters; ++i) {
      Monster m;
      m.id = static_cast<std::uint16_t>(i + 1);
      m.index = i;
      m.x = 4000 + static_cast<std::int32_t>(i) * 500;
      m.y = 4000;
      engine.monsters.push_back(m);
    }
  }

  EngineResult<MapActionResult> dispatch(std::size_t index) {
    MapActionContext context{engine, EngineRng(state, counts, total), 0};
    return dispatch_map_action(actions, index, context);
  }
};

TEST(MapActionTypes, TableRowsAndVersions) {
  const auto rows = map_action_types();
  ASSERT_EQ(rows.size(), 62u);
  EXPECT_EQ(rows.front().type_code, FourCC("guar").be());
  EXPECT_EQ(rows.back().type_code, FourCC("bear").be());
  struct Case {
    FourCC type;
    std::int32_t version;
    bool allowed;
    bool presentation;
  };
  const Case cases[] = {
      {"guar", 1000, true, false}, {"math", 1600, false, false}, {"math", 1601, true, false},
      {"quni", 1720, false, false}, {"end2", 1721, true, false}, {"bear", 1720, false, false},
      {"soun", 1200, true, true},  {"fade", 1600, false, true},  {"fade", 1601, true, true},
      {"uind", 1721, true, true},  {"ambi", 1, true, true},      {"wand", 0, false, false},
  };
  for (const Case& c : cases) {
    const MapActionTypeRow* row = find_map_action_type(c.type.be());
    ASSERT_NE(row, nullptr) << fourcc_display(c.type);
    EXPECT_EQ(map_action_type_allowed(*row, c.version), c.allowed) << fourcc_display(c.type) << " " << c.version;
    EXPECT_EQ((row->flags & kPresentationType) != 0, c.presentation) << fourcc_display(c.type);
  }
  EXPECT_EQ(find_map_action_type(FourCC("zzzz").be()), nullptr);
  EXPECT_EQ(find_map_action_type(FourCC("GUAR").be()), nullptr) << "all four characters as stored";
  EXPECT_EQ(find_map_action_type(kNoMapActionType), nullptr);
}

TEST(MapActionTypes, ExecutionRunsATypeOnlyAboveItsMinimum) {
  struct Case {
    FourCC type;
    std::int32_t version;
    std::optional<MapActionResult> result;  // none: the 223 error
  };
  const Case cases[] = {
      {"guar", 1000, std::nullopt}, {"math", 1600, kMapActionDone}, {"math", 1601, std::nullopt},
      {"miss", 1200, kMapActionDone | kMapActionResultSucceeded}, {"zzzz", 1852, kMapActionDone},
      {"fade", 1600, kMapActionDone}, {"ambi", 1852, kMapActionDone},
  };
  for (const Case& c : cases) {
    DispatchWorld world;
    world.engine.gameplay_version = c.version;
    world.actions.actions = {dispatch_action(c.type, 4)};
    MapActionContext context{world.engine, EngineRng(world.state, world.counts, world.total), 0};
    const auto result = execute_map_action(world.actions, 0, context);
    const std::string what = fourcc_display(c.type) + " at " + std::to_string(c.version);
    if (c.result) {
      EXPECT_EQ(result, *c.result) << what;
    } else {
      ASSERT_FALSE(result) << what;
      EXPECT_EQ(result.error(),
                (EngineError{"map action 0 (#4, '" + fourcc_display(c.type) + "'): proc not implemented", 223}));
    }
    EXPECT_EQ(world.actions.executions_by_type.at(fourcc_display(c.type)), 1u) << "counted before the table";
  }
}

TEST(MapActionDispatch, TypesWithoutHandlerFail223) {
  struct Case {
    std::uint32_t type_code;
    const char* text;
  };
  const Case cases[] = {
      {FourCC("guar").be(), "map action 2 (#-7, 'guar'): proc not implemented"},  // a row without handler
      {FourCC("xray").be(), "map action 2 (#-7, 'xray'): proc not implemented"},  // past 'w'
      {FourCC("Wand").be(), "map action 2 (#-7, 'Wand'): proc not implemented"},  // upper case
      {FourCC("wane").be(), "map action 2 (#-7, 'wane'): proc not implemented"},  // no row
      {FourCC("acli").be(), "map action 2 (#-7, 'acli'): proc not implemented"},  // handler not yet here
      {FourCC("soun").be(), "map action 2 (#-7, 'soun'): proc not implemented"},
      {kNoMapActionType, "map action 2 (#-7, '----'): proc not implemented"},
  };
  for (const Case& c : cases) {
    DispatchWorld world;
    world.actions.actions = {dispatch_action("ambi", 1), dispatch_action("ambi", 2), dispatch_action("ambi", -7)};
    world.actions.actions[2].type_code = c.type_code;
    const auto result = world.dispatch(2);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), (EngineError{c.text, 223}));
  }
}

TEST(MapActionDispatch, AmbienceDoesNothing) {
  DispatchWorld world;
  world.actions.actions = {dispatch_action("ambi", 1)};
  EXPECT_EQ(world.dispatch(0), MapActionResult{0});
  EXPECT_EQ(world.total, 0u);
}

TEST(MapActionDispatch, MissionAdvanceCountsAFlagOfAnyCount) {
  struct Case {
    const char* what;
    std::vector<MapActionParam> params;
    bool linked;
    std::int32_t count;
  };
  const Case cases[] = {
      {"no flag", {}, false, 0},
      {"flag with count 0", {param("adva", kParamFlag, {}, 0)}, false, 1},
      {"flag with a value", {param("adva", kParamFlag, {1})}, false, 1},
      {"an integer is not the flag", {param("adva", kParamInt, {1})}, false, 0},
      {"flag on the linked action", {}, true, 1},
  };
  for (const Case& c : cases) {
    DispatchWorld world;
    world.actions.mission_count = 0;
    std::vector<MapActionParam> params = c.params;
    if (c.linked) params.push_back(param("link", kParamAction, {5}));
    world.actions.actions = {dispatch_action("miss", 1, params),
                             dispatch_action("ambi", 5, {param("adva", kParamFlag, {}, 0)})};
    EXPECT_EQ(world.dispatch(0), kMapActionResultSucceeded) << c.what;
    EXPECT_EQ(world.actions.mission_count, c.count) << c.what;
  }
}

TeamStanding ranked_standing(std::int16_t team, std::int32_t score, std::int16_t rank) {
  TeamStanding s;
  s.team = team;
  s.score = score;
  s.rank = rank;
  return s;
}

TEST(MapActionDispatch, GameTypeTest) {
  struct Case {
    const char* what;
    std::int16_t game_type;
    std::int32_t version;
    std::vector<TeamStanding> standings;
    std::vector<MapActionParam> params;
    MapActionResult result;
  };
  const std::vector<TeamStanding> team1_leads = {ranked_standing(1, 50, 0), ranked_standing(0, 40, 1)};
  const std::vector<TeamStanding> shared_lead = {ranked_standing(1, 50, 0), ranked_standing(2, 50, 0),
                                                 ranked_standing(0, 40, 2)};
  const std::vector<TeamStanding> other_first = {ranked_standing(2, 50, 0), ranked_standing(1, 50, 0)};
  const Case cases[] = {
      {"nothing asked", 0, 1852, {}, {}, 2},
      {"game type listed", 2, 1852, {}, {param("type", kParamInt, {5, 2})}, 2},
      {"game type not listed", 3, 1852, {}, {param("type", kParamInt, {5, 2})}, 0},
      {"team leads", 3, 1852, team1_leads, {param("type", kParamInt, {2}), param("team", kParamInt, {1})}, 2},
      {"team trails", 2, 1852, team1_leads, {param("type", kParamInt, {2}), param("team", kParamInt, {0})}, 0},
      {"below the threshold", 0, 1852, team1_leads,
       {param("team", kParamInt, {1}), param("scor", kParamInt, {51})}, 0},
      {"at the threshold", 0, 1852, team1_leads,
       {param("team", kParamInt, {1}), param("scor", kParamInt, {50})}, 2},
      {"shared lead without ties", 0, 1852, shared_lead, {param("team", kParamInt, {1})}, 0},
      {"shared lead with ties", 0, 1852, shared_lead,
       {param("team", kParamInt, {1}), param("ties", kParamFlag, {}, 0)}, 2},
      // Without ties the first other leader ends the test, even before the patch level.
      {"another leader first", 0, 1200, other_first, {param("team", kParamInt, {1})}, 0},
      {"patch 6 at 1650", 0, 1650, {}, {param("patc", kParamInt, {6})}, 2},
      {"patch 7 at 1750", 0, 1750, {}, {param("patc", kParamInt, {7})}, 2},
      {"patch 8 at 1750", 0, 1750, {}, {param("patc", kParamInt, {8})}, 0},
      {"version 1200 reads as patch 5", 0, 1200, {}, {param("patc", kParamInt, {5})}, 2},
      {"patch 6 at 1200", 0, 1200, {}, {param("patc", kParamInt, {6})}, 0},
      {"patch 8 at 1802", 0, 1802, {}, {param("patc", kParamInt, {8})}, 2},
      {"a failed type still fails with the patch met", 1, 1852, {},
       {param("type", kParamInt, {2}), param("patc", kParamInt, {5})}, 0},
  };
  for (const Case& c : cases) {
    DispatchWorld world;
    world.engine.game_type = c.game_type;
    world.engine.gameplay_version = c.version;
    world.engine.statistics.standings = c.standings;
    world.actions.actions = {dispatch_action("ngty", 1, c.params)};
    EXPECT_EQ(world.dispatch(0), c.result) << c.what;
  }
}

// The destination of one wander draw pair, as the table gives it.
PathPoint wander_point(PathPoint centre, std::int32_t radius, std::uint32_t a, std::uint32_t d) {
  const std::int32_t distance = static_cast<std::int32_t>(d) % radius;
  const std::size_t i = ((a + 32) >> 6) % 1024;
  const auto& trig = math::trig_tables();
  return {centre.x + ((distance * trig.cosine[i]) >> 14), centre.y + ((distance * trig.sine[i]) >> 14)};
}

TEST(MapActionDispatch, WanderOrdersEachSubjectInTurn) {
  DispatchWorld world(3);
  world.actions.actions = {dispatch_action("wand", 9,
                                           {param("subj", kParamMonster, {3, 77, 1}),
                                            param("cent", kParamPoint2d, {10000, 12000}, 1),
                                            param("radi", kParamDistance, {2000})})};
  const std::uint32_t start = world.state;
  EngineResult<MapActionResult> result;
  const auto draws = rng_trace_capture([&] { result = world.dispatch(0); });
  EXPECT_EQ(result, kMapActionResultSucceeded);
  ASSERT_EQ(draws.size(), 4u) << "monster 77 is gone";
  const std::uint32_t sites[] = {474, 475, 474, 475};
  std::uint32_t state = start;
  std::vector<std::uint32_t> values;
  for (std::size_t k = 0; k < draws.size(); ++k) {
    EXPECT_EQ(draws[k], (RngTraceEntry{sites[k], state}));
    state = rng_step(state);
    values.push_back(state >> 16);
  }
  ASSERT_EQ(world.engine.movement_orders.size(), 2u);
  const MovementOrder& first = world.engine.movement_orders[0];
  const MovementOrder& second = world.engine.movement_orders[1];
  EXPECT_EQ(first.monster_index, 2u);
  EXPECT_EQ(second.monster_index, 0u);
  EXPECT_EQ(first.points, (std::vector<PathPoint>{wander_point({10000, 12000}, 2000, values[0], values[1])}));
  EXPECT_EQ(second.points, (std::vector<PathPoint>{wander_point({10000, 12000}, 2000, values[2], values[3])}));
  EXPECT_EQ(first.order_word, 9) << "the action orders";
}

TEST(MapActionDispatch, WanderWithoutWhatItNeedsDoesNothing) {
  const MapActionParam subj = param("subj", kParamMonster, {1});
  const MapActionParam cent = param("cent", kParamPoint2d, {100, 100}, 1);
  const MapActionParam radi = param("radi", kParamDistance, {300});
  const std::vector<MapActionParam> cases[] = {
      {cent, radi},
      {param("subj", kParamMonster, {5}), cent, radi},
      {subj, radi},
      {subj, cent},
  };
  for (const auto& params : cases) {
    DispatchWorld world(1);
    world.actions.actions = {dispatch_action("wand", 1, params)};
    EXPECT_EQ(world.dispatch(0), MapActionResult{0});
    EXPECT_EQ(world.total, 0u);
    EXPECT_TRUE(world.engine.movement_orders.empty());
  }
}

TEST(MapActionDispatch, WanderRadiusZeroFailsAfterTheFirstPair) {
  DispatchWorld world(2);
  world.actions.actions = {dispatch_action("wand", 1,
                                           {param("subj", kParamMonster, {1, 2}),
                                            param("cent", kParamPoint2d, {100, 100}, 1),
                                            param("radi", kParamDistance, {0})})};
  const auto result = world.dispatch(0);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (EngineError{"wander radius 0 (division by zero)", 476}));
  EXPECT_EQ(world.counts.count(474), 1u);
  EXPECT_EQ(world.counts.count(475), 1u);
  EXPECT_TRUE(world.engine.movement_orders.empty());
}

}  // namespace
}  // namespace tamarack::sim
