#include "tamarack/sim/legion_action.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/math/engine.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/unit_ai_geometry.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using fixtures::param;

// A point parameter: its count is the number of points.
MapActionParam legion_points(common::FourCC code, std::vector<std::int32_t> values) {
  const auto count = static_cast<std::int16_t>(values.size() / 2);
  return param(code, kParamPoint2d, std::move(values), count);
}

constexpr std::int16_t kLegionId = 10;
constexpr std::int16_t kLegionGroupAId = 20;  // subj 1, 2
constexpr std::int16_t kLegionGroupBId = 21;  // subj 3
constexpr std::int16_t kLegionListId = 30;    // the target of every named list
constexpr std::int16_t kLegionOtherId = 40;

// A legion (action 0) of two groups along the line (0, 0) -> (20000, 0): group 0 (monsters 1
// and 2, slot at the centre) and group 1 (monster 3, slot 1000 to the side). Team 0 is the
// legion's, allied with team 1; team 2 is the enemy. Each unit has strength 10 and vitality 100.
struct LegionWorld {
  EngineWorld engine = empty_engine_world();
  std::uint32_t rng_state = 7;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions = fixtures::actions_with_ids({kLegionId, kLegionGroupAId, kLegionGroupBId, kLegionListId, kLegionOtherId});

  LegionWorld() {
    engine.players_record.slots.push_back(PlayerSlot{1, 0, 0, 0, 0});
    engine.players_record.teams.resize(4);
    engine.local_player = 0;
    engine.grid_width = 128;
    engine.grid_height = 128;
    engine.alliances[0] = 0x2;
    engine.alliances[1] = 0x1;
    MonsterDefinition definition;
    definition.word_498 = 10;
    engine.definitions.push_back(definition);
    for (std::int32_t i = 0; i < 3; ++i) add_monster(0, 1000 + 200 * i, 0);
    actions.actions[0].type_code = common::FourCC("legi").be();
    actions.actions[0].params = {
        legion_points("line", {0, 0, 20000, 0}),
        param("coun", kParamInt, {2}),
        param("faci", kParamAngle, {0}),
        legion_points("grce", {5000, 5000, 5000, 6000}),
        param("grun", kParamAction, {kLegionGroupAId, kLegionGroupBId}),
    };
    actions.actions[1].params = {param("subj", kParamMonster, {1, 2})};
    actions.actions[2].params = {param("subj", kParamMonster, {3})};
    actions.actions[4].type_code = common::FourCC("legi").be();
  }

  std::uint64_t add_monster(std::int16_t team, std::int32_t x, std::int32_t y) {
    Monster m;
    m.index = engine.monsters.size();
    m.id = static_cast<std::uint16_t>(m.index + 1);
    m.team = team;
    m.x = x;
    m.y = y;
    m.body.vitality = 100;
    engine.monsters.push_back(m);
    return m.index;
  }

  void add_param(MapActionParam p) { actions.actions[0].params.push_back(std::move(p)); }
  void set_param(MapActionParam p) {
    for (MapActionParam& q : actions.actions[0].params) {
      if (q.code == p.code) {
        q = std::move(p);
        return;
      }
    }
    add_param(std::move(p));
  }

  // An enemy summary: position, heading vector, radius, strength and reach in its first part,
  // the same position and radius in its second.
  void enemy(std::int16_t team, std::int32_t x, std::int32_t y, std::int16_t radius, std::int16_t strength,
             std::int16_t reach, std::int16_t hx = 0, std::int16_t hy = 0, bool in_use = true) {
    SpatialGroup g;
    g.is_lead = in_use ? 1 : 0;
    g.lead.x = x;
    g.lead.y = y;
    g.lead.motion_a = hx;
    g.lead.motion_b = hy;
    g.lead.team = team;
    g.lead.reach = radius;
    g.lead.weight = strength;
    g.lead.reach_plus_size = reach;
    g.team = team;
    g.x = x;
    g.y = y;
    g.spread = radius;
    engine.spatial_groups.push_back(g);
  }

  EngineResult<MapActionResult> run() {
    MapActionContext context{engine, EngineRng(rng_state, counts, total), 0};
    return update_legion_action(actions, 0, context);
  }

  const LegionState& state() const { return actions.legion_states.at(0); }
  bool active(std::size_t i) const { return (actions.actions[i].flags & kMapActionActive) != 0; }
};

TEST(LegionSetUp, ReadsDefaultsLineAndGroupSlots) {
  LegionWorld w;
  const auto state = set_up_legion(w.actions, 0, 1800);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->view_range, 25600);
  EXPECT_EQ(state->attack_range_moving, 10240);
  EXPECT_EQ(state->attack_range_attacking, 0x3800);
  EXPECT_EQ(state->power_ratio, 0x20000);
  EXPECT_EQ(state->loss_threshold, 0x10000);
  EXPECT_EQ(state->prefer_distance, 2048);
  EXPECT_EQ(state->line_start, (LegionState::Point{0, 0}));
  EXPECT_EQ(state->line_end, (LegionState::Point{20000, 0}));
  EXPECT_EQ(state->group_count, 2u);
  EXPECT_EQ(state->flags, 0u);
  EXPECT_EQ(state->radius, 0);
  EXPECT_EQ(state->groups[0].unit_action, 1);
  EXPECT_EQ(state->groups[1].unit_action, 2);
  EXPECT_EQ(state->groups[0].offset, (LegionState::Point{0, 0}));
  EXPECT_EQ(state->groups[1].offset, (LegionState::Point{0, 1000}));
  EXPECT_EQ(state->groups[1].formation, 1);
  EXPECT_EQ(state->groups[1].guard_group, -1);
  EXPECT_EQ(state->groups[2], LegionGroup{});
}

TEST(LegionSetUp, ReadsGivenFiguresAndTurnsSlotsIntoTheLegionFrame) {
  LegionWorld w;
  w.add_param(param("vira", kParamDistance, {9000}));
  w.add_param(param("atra", kParamDistance, {100, 200}));
  w.add_param(param("pora", kParamFixed, {0x8000}));
  w.add_param(param("vide", kParamFixed, {0x400}));
  w.add_param(param("podt", kParamDistance, {77}));
  w.add_param(param("circ", kParamFlag, {}, 0));
  w.set_param(legion_points("line", {100, 100, 3100, 4100}));
  w.set_param(param("faci", kParamAngle, {0x4000}));
  w.add_param(param("grfa", kParamAngle, {0x1000, 0x5000}));
  w.add_param(param("grfo", kParamInt, {3, 4}));
  w.add_param(legion_points("cent", {4000, 5000}));
  const auto state = set_up_legion(w.actions, 0, 1800);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->view_range, 9000);
  EXPECT_EQ(state->attack_range_moving, 100);
  EXPECT_EQ(state->attack_range_attacking, 200);
  EXPECT_EQ(state->power_ratio, 0x8000);
  EXPECT_EQ(state->loss_threshold, 0x400);
  EXPECT_EQ(state->prefer_distance, 77);
  EXPECT_EQ(state->flags, kLegionCircle);
  EXPECT_EQ(state->radius, 5000);
  // Facing offsets are the legion facing less the group's.
  EXPECT_EQ(state->groups[0].facing_offset, 0x3000);
  EXPECT_EQ(state->groups[1].facing_offset, 0xF000);
  EXPECT_EQ(state->groups[0].formation, 3);
  EXPECT_EQ(state->groups[1].formation, 4);
  // A quarter turn: (dx, dy) becomes (dy, -dx) in the legion's frame.
  const auto [c, s] = angle_cos_sin(0x4000);
  const auto turned = [&](std::int32_t dx, std::int32_t dy) {
    return LegionState::Point{(dx * c + dy * s) >> 14, (dy * c - dx * s) >> 14};
  };
  EXPECT_EQ(state->groups[0].offset, turned(1000, 0));
  EXPECT_EQ(state->groups[1].offset, turned(1000, 1000));
  EXPECT_EQ(state->groups[1].offset, (LegionState::Point{1000, -1000}));
}

TEST(LegionSetUp, WithoutFacingTheFirstGroupGivesIt) {
  LegionWorld w;
  w.actions.actions[0].params.erase(w.actions.actions[0].params.begin() + 2);  // faci
  w.add_param(param("grfa", kParamAngle, {0x2000, 0x3000}));
  const auto state = set_up_legion(w.actions, 0, 1800);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->facing, 0x2000);
  EXPECT_EQ(state->groups[0].facing_offset, 0);
  EXPECT_EQ(state->groups[1].facing_offset, static_cast<std::uint16_t>(0x2000 - 0x3000));
}

TEST(LegionSetUp, RefusesWithoutATwoPointLineOrAGroupCountUpToSix) {
  struct Case {
    const char* name;
    MapActionParam replacement;
  };
  const Case cases[] = {
      {"one point", legion_points("line", {0, 0})},
      {"three points", legion_points("line", {0, 0, 1, 1, 2, 2})},
      {"line of another kind", param("line", kParamInt, {0, 0, 1, 1}, 2)},
      {"seven groups", param("coun", kParamInt, {7})},
      {"count of another kind", param("coun", kParamDistance, {2})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LegionWorld w;
    w.set_param(c.replacement);
    EXPECT_FALSE(set_up_legion(w.actions, 0, 1800));
    const auto result = w.run();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 0u);
    EXPECT_TRUE(w.actions.legion_states.empty());
    EXPECT_TRUE(w.engine.movement_orders.empty());
  }
}

TEST(LegionSetUp, GuardGroupFollowsTheVersionRule) {
  struct Case {
    const char* name;
    std::optional<std::int32_t> value;
    std::int32_t version;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"absent", std::nullopt, 1800, -1},     {"in range", 0, 1800, 0},
      {"count itself, new", 2, 1716, -1},    {"count itself, old", 2, 1715, 2},
      {"far past, old", 9, 1200, 9},          {"negative kept", -3, 1800, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LegionWorld w;
    if (c.value) w.add_param(param("grgd", kParamInt, {0, *c.value}));
    const auto state = set_up_legion(w.actions, 0, c.version);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->groups[1].guard_group, c.expected);
  }
}

TEST(LegionSetUp, StopsAtAGroupWithoutSlotOrUnitList) {
  {
    SCOPED_TRACE("second slot missing");
    LegionWorld w;
    w.set_param(legion_points("grce", {5000, 5000}));
    const auto state = set_up_legion(w.actions, 0, 1800);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->group_count, 2u);
    EXPECT_EQ(state->groups[0].unit_action, 1);
    EXPECT_EQ(state->groups[1].unit_action, 0);
    EXPECT_EQ(state->groups[1].guard_group, 0);
    EXPECT_EQ(state->groups[1].formation, 1);
  }
  {
    SCOPED_TRACE("a lone group needs no slot");
    LegionWorld w;
    w.set_param(param("coun", kParamInt, {1}));
    w.set_param(legion_points("grce", {}));
    const auto state = set_up_legion(w.actions, 0, 1800);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->groups[0].unit_action, 1);
    EXPECT_EQ(state->groups[0].guard_group, -1);
  }
  struct Case {
    const char* name;
    std::vector<std::int32_t> grun;
    std::int16_t first;
    std::int16_t second;
  };
  const Case cases[] = {
      {"second value missing: zero group", {kLegionGroupAId}, 1, 0},
      {"zero value", {kLegionGroupAId, 0}, 1, -1},
      {"unknown identifier", {kLegionGroupAId, 99}, 1, -1},
      {"first unknown, the rest unread", {99, kLegionGroupBId}, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LegionWorld w;
    w.set_param(param("grun", kParamAction, c.grun));
    const auto state = set_up_legion(w.actions, 0, 1800);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->groups[0].unit_action, c.first);
    EXPECT_EQ(state->groups[1].unit_action, c.second);
    if (c.second == 0) {
      EXPECT_EQ(state->groups[1], LegionGroup{});
    }
  }
}

TEST(LegionAction, AGroupWithoutUnitActionFailsAndStoresNothing) {
  LegionWorld w;
  w.set_param(param("grun", kParamAction, {kLegionGroupAId, 99}));
  const auto result = w.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().site, kLegionGroupUnitsMissingSite);
  EXPECT_EQ(result.error().reason, "map action #0 'legi': group 1's 'grun' names no action");
  EXPECT_TRUE(w.actions.legion_states.empty());
}

TEST(LegionAction, NoGroupsOrNoUnitsDeactivatesWithoutState) {
  {
    SCOPED_TRACE("no groups");
    LegionWorld w;
    w.set_param(param("coun", kParamInt, {0}));
    const auto result = w.run();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, kMapActionDeactivate);
    EXPECT_TRUE(w.actions.legion_states.empty());
  }
  {
    SCOPED_TRACE("units turned to stone are not counted");
    LegionWorld w;
    for (Monster& m : w.engine.monsters) m.motion_mode = 13;
    const auto result = w.run();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, kMapActionDeactivate);
    EXPECT_TRUE(w.actions.legion_states.empty());
    EXPECT_TRUE(w.engine.movement_orders.empty());
  }
}

TEST(LegionAction, WithoutEnemiesMarchesToTheLineEndAndKeepsSmallChangesUnordered) {
  LegionWorld w;
  w.engine.monsters[1].motion_mode = 13;  // left out of group 0
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 0u);
  const LegionState& s = w.state();
  EXPECT_EQ(s.position, (LegionState::Point{20000, 0}));
  EXPECT_EQ(s.facing, 0);
  EXPECT_EQ(s.phase, 0);
  EXPECT_EQ(s.flags, kLegionInitialised);
  EXPECT_EQ(s.strength, 20);
  EXPECT_EQ(s.reference_vitality, 200);
  EXPECT_EQ(s.groups[0].unit_count, 1);
  EXPECT_EQ(s.groups[0].centroid, (LegionState::Point{1000, 0}));
  EXPECT_EQ(s.groups[1].first_unit, 1u);
  EXPECT_EQ(s.groups[1].centroid, (LegionState::Point{1400, 0}));
  EXPECT_EQ(s.groups[0].last_target, (LegionState::Point{20000, 0}));
  EXPECT_EQ(s.groups[1].last_target, (LegionState::Point{20000, 1000}));
  ASSERT_EQ(w.engine.movement_orders.size(), 2u);
  EXPECT_EQ(w.engine.movement_orders[0].monster_index, 0u);
  EXPECT_EQ(w.engine.movement_orders[1].monster_index, 2u);
  EXPECT_EQ(w.engine.movement_orders[1].facing, 0);

  // The line moved a little: the groups keep their last orders.
  w.engine.movement_orders.clear();
  w.actions.legion_states.at(0).line_end = LegionState::Point{20500, 500};
  ASSERT_TRUE(w.run());
  EXPECT_TRUE(w.engine.movement_orders.empty());
  EXPECT_EQ(w.state().groups[0].last_target, (LegionState::Point{20000, 0}));

  // Far enough: new orders.
  w.actions.legion_states.at(0).line_end = LegionState::Point{20000, 3000};
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.engine.movement_orders.size(), 2u);
  EXPECT_EQ(w.state().groups[0].last_target, (LegionState::Point{20000, 3000}));
}

TEST(LegionThreatScan, PicksTheMostThreateningAndTheNearest) {
  LegionWorld w;
  LegionState state;
  state.view_range = 10000;
  state.prefer_distance = 500;
  // Skipped: own side, allied, not in use, no strength, out of view, heading away beyond view.
  w.enemy(0, 100, 0, 0, 10, 0);
  w.enemy(1, 100, 0, 0, 10, 0);
  w.enemy(2, 100, 0, 0, 10, 0, 0, 0, false);
  w.enemy(2, 100, 0, 0, 0, 0);
  w.enemy(2, 10000, 0, 0, 10, 0);
  w.enemy(2, 6000, 0, 0, 10, 0, -1, 0);
  EXPECT_FALSE(scan_legion_threats(w.engine, state, 0).found);

  w.enemy(2, 3000, 0, 100, 5, 2500);  // threat 500, margin 2900
  w.enemy(2, 0, 2500, 0, 5, 0);       // threat 2500, margin 2500: nearer
  w.enemy(3, 0, 2800, 0, 9, 0);       // 300 farther but stronger: preferred
  w.enemy(2, 0, -2000, 0, 9, 0);      // nearer, as strong: taken
  w.enemy(2, 0, -2400, 0, 50, 0);     // 400 farther but stronger: preferred
  w.enemy(2, 0, -3000, 0, 60, 0);     // 600 farther: too far to prefer
  const LegionThreats t = scan_legion_threats(w.engine, state, 0);
  ASSERT_TRUE(t.found);
  EXPECT_EQ(t.threat_x, 3000);
  EXPECT_EQ(t.threat_reach, 2500);
  EXPECT_EQ(t.nearest_y, -2400);
  EXPECT_EQ(t.nearest_strength, 50);
  EXPECT_EQ(t.nearest_margin, 2400);
}

TEST(LegionAction, ReachCoveringPartOfTheLineStepsBackJustOutOfIt) {
  LegionWorld w;
  // Strength 100 against the legion's 30: no attack.
  w.enemy(2, 5000, 3000, 0, 100, 5000);
  ASSERT_TRUE(w.run());
  const LegionState& s = w.state();
  // Foot (5000, 0), 4000 of the line inside the reach: 1000 from the start.
  EXPECT_EQ(s.position, (LegionState::Point{1000, 0}));
  EXPECT_EQ(s.facing, math::math_arctan2(4000, 3000));
  EXPECT_EQ(s.phase, 0);
  EXPECT_EQ(s.flags & kLegionPushedBack, 0u);
}

TEST(LegionAction, PushedBackToTheStartFallsWhenFallActionsExist) {
  LegionWorld w;
  w.enemy(2, 5000, 1000, 0, 100, 8000);
  w.add_param(param("fall", kParamAction, {kLegionListId}));
  w.add_param(param("acat", kParamAction, {kLegionListId}));
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, kMapActionDeactivate);
  EXPECT_TRUE(w.active(3));
  const LegionState& s = w.state();
  EXPECT_EQ(s.flags & (kLegionInitialised | kLegionPushedBack), kLegionInitialised | kLegionPushedBack);
  EXPECT_EQ(s.position, (LegionState::Point{0, 0}));
  EXPECT_EQ(s.phase, 0);
  EXPECT_TRUE(w.engine.movement_orders.empty());
}

TEST(LegionAction, PushedBackWithoutFallActionsAttacks) {
  LegionWorld w;
  w.enemy(2, 5000, 1000, 0, 100, 8000);
  w.add_param(param("acat", kParamAction, {kLegionListId}));
  w.add_param(param("deat", kParamAction, {kLegionGroupBId}));
  w.actions.actions[2].flags |= kMapActionActive;
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 0u);
  EXPECT_EQ(w.state().phase, 1);
  EXPECT_TRUE(w.active(3));
  EXPECT_FALSE(w.active(2));
  // Attacking without guards: both groups asked to attack around their slots.
  ASSERT_EQ(w.engine.map_attacks.size(), 2u);
  EXPECT_EQ(w.engine.map_attacks[0].radius, 0x3800);
  EXPECT_EQ(w.engine.map_attacks[0].units.size(), 2u);
  EXPECT_EQ(w.engine.map_attacks[1].units, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2, 3}}));
  EXPECT_EQ(w.engine.map_attack_budget, 2 * 32 + 3 * 4);
  EXPECT_TRUE(w.engine.movement_orders.empty());
  EXPECT_EQ(w.state().groups[0].was_near, 1);
}

TEST(LegionAction, StrengthRatioAboveThePowerRatioAttacksAndAlertsAllies) {
  // Legion 30 against enemy strength s within the moving range (margin 4000).
  struct Case {
    const char* name;
    std::int16_t strength;
    std::int16_t phase;
  };
  const Case cases[] = {
      {"ratio 3.0", 10, 1},
      {"ratio exactly 2.0", 15, 0},
      {"ratio 1.5", 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LegionWorld w;
    w.enemy(2, 0, 4000, 0, c.strength, 0);
    w.add_param(param("alli", kParamAction, {kLegionOtherId}));
    w.actions.legion_states[4] = LegionState{};
    ASSERT_TRUE(w.run());
    EXPECT_EQ(w.state().phase, c.phase);
    EXPECT_EQ(w.state().flags & kLegionEnemyInRange, kLegionEnemyInRange);
    EXPECT_EQ(w.actions.legion_states.at(4).flags, c.phase == 1 ? kLegionAlerted : 0u);
  }
}

TEST(LegionAction, AnAllyNamingNothingFailsAndKeepsTheLastState) {
  for (const std::int32_t value : {0, 99, 0x10000}) {
    SCOPED_TRACE(value);
    LegionWorld w;
    ASSERT_TRUE(w.run());
    const LegionState before = w.state();
    w.add_param(param("alli", kParamAction, {kLegionListId, value}));
    w.add_param(param("acat", kParamAction, {kLegionListId}));
    w.enemy(2, 19000, 4000, 0, 1, 0);
    const auto result = w.run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().site, kLegionAllyMissingSite);
    EXPECT_EQ(result.error().reason, fmt::format("map action #0 'legi': 'alli' names no action ({})", value));
    EXPECT_EQ(w.state(), before);
    EXPECT_FALSE(w.active(3));
  }
}

TEST(LegionAction, AnAlertMakesItAttackOnceThenClears) {
  LegionWorld w;
  w.add_param(param("acat", kParamAction, {kLegionListId}));
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.state().phase, 0);
  w.actions.legion_states.at(0).flags |= kLegionAlerted;
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.state().phase, 1);
  EXPECT_EQ(w.state().flags & kLegionAlerted, 0u);
  EXPECT_TRUE(w.active(3));
  // No enemy in range: it returns to moving at the next execution.
  w.add_param(param("acmo", kParamAction, {kLegionGroupBId}));
  w.add_param(param("demo", kParamAction, {kLegionListId}));
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.state().phase, 0);
  EXPECT_FALSE(w.active(3));
  EXPECT_TRUE(w.active(2));
}

TEST(LegionAction, LossesBeyondTheThresholdMakeItAttack) {
  struct Case {
    const char* name;
    std::int32_t vitality;
    std::int16_t phase;
  };
  // Threshold 0x10000 >> 8 = 256 of the 300 total.
  const Case cases[] = {{"lost 256", 44, 0}, {"lost 257", 43, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LegionWorld w;
    ASSERT_TRUE(w.run());
    w.engine.monsters[0].body.vitality = c.vitality;
    w.engine.monsters[1].body.vitality = 0;
    w.engine.monsters[2].body.vitality = 0;
    ASSERT_TRUE(w.run());
    EXPECT_EQ(w.state().phase, c.phase);
    EXPECT_EQ(w.state().reference_vitality, c.phase == 1 ? c.vitality : 300);
  }
}

TEST(LegionAction, GuardedGroupsAttackOnlyNearAnEnemy) {
  struct Case {
    const char* name;
    std::int32_t enemy_y;  // group 1's slot (20000, 1000) plus group 0's drift: (1100, 1000)
    bool group_a_units;
    std::size_t attacks;
  };
  const Case cases[] = {
      {"enemy far from the slot", 9000, true, 1},
      {"enemy near the slot", 4900, true, 2},
      {"guarded group without units", 9000, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LegionWorld w;
    w.add_param(param("grgd", kParamInt, {-1, 0}));
    if (!c.group_a_units) w.actions.actions[1].params.clear();
    ASSERT_TRUE(w.run());
    w.actions.legion_states.at(0).flags |= kLegionAlerted;
    w.engine.map_attacks.clear();
    w.engine.movement_orders.clear();
    w.enemy(2, 1100, c.enemy_y, 0, 1, 0, 0, 0, false);  // out of the scan, seen by the guard
    ASSERT_TRUE(w.run());
    EXPECT_EQ(w.state().phase, 1);
    EXPECT_EQ(w.engine.map_attacks.size(), c.attacks);
    if (c.attacks == 1 && c.group_a_units) {
      // Group 1 moves to its slot shifted by group 0's drift (its units still near the start).
      ASSERT_EQ(w.engine.movement_orders.size(), 1u);
      EXPECT_EQ(w.state().groups[1].last_target, (LegionState::Point{20000 + 1100 - 20000, 1000}));
    }
  }
}

TEST(LegionAction, AGuardGroupPastSixFailsOnlyOnceAttacking) {
  LegionWorld w;
  w.add_param(param("grgd", kParamInt, {-1, 6}));
  w.engine.gameplay_version = 1700;
  ASSERT_TRUE(w.run());
  const LegionState before = w.state();
  w.actions.legion_states.at(0).flags |= kLegionAlerted;
  const auto result = w.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().site, kLegionGuardOutOfRangeSite);
  EXPECT_EQ(result.error().reason, "map action #0 'legi': group 1's 'grgd' is out of range");
  LegionState expected = before;
  expected.flags |= kLegionAlerted;
  EXPECT_EQ(w.state(), expected);
}

TEST(LegionAction, AttackRequestsStayWithinTheBudget) {
  LegionWorld w;
  w.add_param(param("atra", kParamDistance, {10240, 777}));
  ASSERT_TRUE(w.run());
  w.actions.legion_states.at(0).flags |= kLegionAlerted;
  // Room for the first request (2 units: 40) but not the second (1 unit: 36).
  w.engine.map_attack_budget = 16384 - 40 - 35;
  ASSERT_TRUE(w.run());
  ASSERT_EQ(w.engine.map_attacks.size(), 1u);
  EXPECT_EQ(w.engine.map_attacks[0].radius, 777);
  EXPECT_EQ(w.engine.map_attack_budget, 16384 - 35);
  EXPECT_EQ(w.state().groups[1].was_near, 1);
}

TEST(LegionAction, CircleModeParksOnTheCircleTowardTheNearest) {
  LegionWorld w;
  w.add_param(param("circ", kParamFlag, {}, 0));
  w.set_param(legion_points("line", {10000, 10000, 13000, 14000}));
  w.enemy(2, 10000, 20000, 0, 100, 0);
  ASSERT_TRUE(w.run());
  const LegionState& s = w.state();
  EXPECT_EQ(s.radius, 5000);
  EXPECT_EQ(s.facing, 0x4000);
  const auto [c, sn] = angle_cos_sin(0x4000);
  EXPECT_EQ(s.position, (LegionState::Point{10000 + ((c * 5000) >> 14), 10000 + ((sn * 5000) >> 14)}));
}

TEST(LegionAction, AtMostSixtyUnitsOverAllGroups) {
  LegionWorld w;
  std::vector<std::int32_t> ids;
  for (std::int32_t i = 0; i < 60; ++i) ids.push_back(w.engine.monsters[w.add_monster(0, 500, 500)].id);
  w.actions.actions[1].params = {param("subj", kParamMonster, ids)};
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.state().groups[0].unit_count, 60);
  EXPECT_EQ(w.state().groups[1].unit_count, 0);
  EXPECT_EQ(w.state().groups[1].centroid, (LegionState::Point{-1, -1}));
  EXPECT_EQ(w.state().strength, 600);
}

TEST(LegionAction, RunsThroughTheTypeDispatch) {
  LegionWorld w;
  MapActionContext context{w.engine, EngineRng(w.rng_state, w.counts, w.total), 0};
  const auto result = dispatch_map_action(w.actions, 0, context);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 0u);
  EXPECT_EQ(w.actions.legion_states.count(0), 1u);
}

TEST(LegionAction, ReactivationRebuildsTheState) {
  LegionWorld w;
  ASSERT_TRUE(w.run());
  w.actions.legion_states.at(0).phase = 1;
  w.actions.actions[0].flags |= kMapActionWasJustActivated;
  w.engine.movement_orders.clear();
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.state().phase, 0);
  EXPECT_EQ(w.engine.movement_orders.size(), 3u);
}

}  // namespace
}  // namespace tamarack::sim
