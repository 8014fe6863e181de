#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using common::FourCC;
using fixtures::param;

constexpr std::uint32_t kMungType = 0x6D756E67;  // "mung"

// A munger (action 0, id 1) before plain actions with ids 10, 11, 12 and 20.
struct MungerTable {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 77;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions = fixtures::actions_with_ids({1, 10, 11, 12, 20});

  explicit MungerTable(std::vector<MapActionParam> program) {
    actions.actions[0].type_code = kMungType;
    actions.actions[0].params = std::move(program);
  }

  EngineResult<MapActionResult> run(std::int32_t version = 1852) {
    engine.gameplay_version = version;
    MapActionContext context{engine, EngineRng(state, counts, total), 64};
    return update_munger_action(actions, 0, context);
  }

  MapAction& action(std::int16_t id) {
    for (MapAction& a : actions.actions) {
      if (a.id == id) return a;
    }
    ADD_FAILURE() << "no action " << id;
    return actions.actions[0];
  }
};

MapActionParam munger_refs(FourCC code, std::vector<std::int32_t> ids) { return param(code, kParamAction, std::move(ids)); }

TEST(MungerAction, SwitchesTheNamedActions) {
  MungerTable t({munger_refs("aact", {10, 0, 99, 11}), munger_refs("asuc", {12}), munger_refs("adea", {20})});
  t.action(20).flags = kMapActionActive;
  const auto result = t.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 0u);
  EXPECT_EQ(t.action(10).flags & kMapActionActive, kMapActionActive);
  EXPECT_EQ(t.action(11).flags & kMapActionActive, kMapActionActive);
  EXPECT_EQ(t.action(10).due_tick, 64);
  EXPECT_EQ(t.action(12).flags & kMapActionSucceeded, kMapActionSucceeded);
  EXPECT_EQ(t.action(20).flags & kMapActionActive, 0u);
}

TEST(MungerAction, IdsOfNoActionAndProgramsWithoutReferencesChangeNothing) {
  const std::vector<std::vector<MapActionParam>> programs = {
      {munger_refs("aact", {0, 99, -5})},
      {param("subj", kParamMonster, {10, 11}), param("aact", kParamInt, {10})},
      {param("aact", kParamAction, {10}, 0)},  // no values counted
      {},
  };
  for (std::size_t k = 0; k < programs.size(); ++k) {
    SCOPED_TRACE(k);
    MungerTable t(programs[k]);
    const MapActions before = t.actions;
    const auto result = t.run();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 0u);
    EXPECT_EQ(t.actions.actions, before.actions);
  }
}

TEST(MungerAction, AnEditConsumesOneMaterialParameterForItsFirstTargetOnly) {
  // The material's code names the rest of the list: its second id is then read as `aact`.
  MungerTable t({munger_refs("pins", {10, 11}), munger_refs("aact", {20, 21})});
  ASSERT_TRUE(t.run());
  EXPECT_EQ(t.action(10).params, (std::vector<MapActionParam>{munger_refs("aact", {20, 21})}));
  EXPECT_TRUE(t.action(11).params.empty());
  EXPECT_EQ(t.action(11).flags & kMapActionActive, kMapActionActive);
  EXPECT_EQ(t.action(20).flags & kMapActionActive, 0u);

  // Under a name that does nothing the remaining ids are ignored.
  MungerTable u({munger_refs("pins", {10, 11}), param("subj", kParamMonster, {5, 6})});
  ASSERT_TRUE(u.run());
  EXPECT_EQ(u.action(10).params, (std::vector<MapActionParam>{param("subj", kParamMonster, {5, 6})}));
  EXPECT_TRUE(u.action(11).params.empty());
  EXPECT_EQ(u.action(11).flags, 0u);
}

TEST(MungerAction, EditsParametersByCodeAndKind) {
  const MapActionParam old_subj = param("subj", kParamMonster, {1});
  const MapActionParam subj_ints = param("subj", kParamInt, {2});
  const MapActionParam other = param("dest", kParamPoint2d, {3, 4}, 1);
  const MapActionParam material = param("subj", kParamMonster, {7, 8});
  struct Case {
    FourCC op;
    std::vector<MapActionParam> expected;
  };
  const Case cases[] = {
      {"pdel", {subj_ints, other}},
      {"pins", {old_subj, subj_ints, other, old_subj, material}},
      {"prep", {subj_ints, other, material}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(common::fourcc_display(c.op));
    MungerTable t({munger_refs(c.op, {12}), material});
    t.action(12).params = {old_subj, subj_ints, other, old_subj};
    ASSERT_TRUE(t.run());
    EXPECT_EQ(t.action(12).params, c.expected);
    // The munger's own list is only read.
    EXPECT_EQ(t.actions.actions[0].params, (std::vector<MapActionParam>{munger_refs(c.op, {12}), material}));
  }
}

TEST(MungerAction, EditingErrorsAndTheirOrder) {
  struct Case {
    const char* name;
    std::vector<MapActionParam> program;
    std::string text;
    std::uint32_t code;
  };
  const Case cases[] = {
      {"papp", {munger_refs("papp", {10}), param("subj", kParamMonster, {5})},
       "munger_action_proc 'papp': the append proc appends from the target's own array, by a pointer the pool's "
       "move leaves stale",
       284},
      {"deletes itself", {munger_refs("adel", {10, 1, 11})}, "munger_action_proc deletes its own action", 285},
      // The material's count outruns the list being read, under a name that acts.
      {"past the end", {munger_refs("pins", {12}), munger_refs("aact", {1, 2, 3})},
       "munger_action_proc reads an edited list past its end under a name that acts", 286},
      // Its own list edited away under it.
      {"list deleted", {munger_refs("pdel", {1, 1}), munger_refs("pdel", {7, 8})},
       "munger_action_proc reads an edited list past its end under a name that acts", 286},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MungerTable t(c.program);
    const auto result = t.run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (EngineError{c.text, c.code}));
  }

  // What came before the error stays; the munger keeps its id.
  MungerTable t({munger_refs("adel", {10, 1, 11})});
  ASSERT_FALSE(t.run());
  EXPECT_EQ(t.actions.actions[1].id, 0);
  EXPECT_EQ(t.actions.actions[0].id, 1);
  EXPECT_EQ(t.actions.actions[2].id, 11);
}

TEST(MungerAction, QuietCasesOfTheEditedList) {
  // A material list longer than the list read, under a name that does nothing: the missing
  // values are passed over.
  MungerTable t({munger_refs("pins", {12}), munger_refs("zzzz", {1, 2, 3})});
  const auto result = t.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(t.action(12).params, (std::vector<MapActionParam>{munger_refs("zzzz", {1, 2, 3})}));
  // An edit without material does nothing, `papp` included.
  for (const FourCC op : {FourCC("pins"), FourCC("papp")}) {
    MungerTable u({munger_refs(op, {10}), param("subj", kParamMonster, {}, 0)});
    ASSERT_TRUE(u.run());
    EXPECT_TRUE(u.action(10).params.empty());
  }
}

TEST(MungerAction, ResetsActionsFromVersion1721Only) {
  const std::vector<MapActionParam> kept = {param("subj", kParamMonster, {5}), param("dest", kParamPoint2d, {1, 2}, 1)};
  for (const std::int32_t version : {1720, 1721}) {
    SCOPED_TRACE(version);
    MungerTable t({munger_refs("areb", {10, 11})});
    t.action(10).params = {param("#del", kParamInt, {4, 5}), kept[0], param("#abc", kParamFlag, {1}), kept[1]};
    t.action(10).flags = kMapActionInitiallyActive | 0x1E0;
    t.action(10).due_tick = 5;
    t.action(11).flags = kMapActionSucceeded | kMapActionActive | kMapActionNoInitialDelay;
    const MapActions before = t.actions;
    ASSERT_TRUE(t.run(version));
    if (version == 1720) {
      EXPECT_EQ(t.actions.actions, before.actions);
      continue;
    }
    EXPECT_EQ(t.action(10).params, kept);
    EXPECT_EQ(t.action(10).flags, kMapActionInitiallyActive | kMapActionActive | kMapActionHasBeenActivated |
                                      kMapActionWasJustActivated);
    EXPECT_EQ(t.action(10).due_tick, 64);
    EXPECT_EQ(t.action(11).flags, kMapActionNoInitialDelay);
  }
}

TEST(MungerAction, NothingActsBelowGameplayVersion1) {
  MungerTable t({munger_refs("aact", {10}), munger_refs("pins", {11}), param("subj", kParamMonster, {5}), munger_refs("adel", {1})});
  const MapActions before = t.actions;
  const auto result = t.run(0);
  ASSERT_TRUE(result);
  EXPECT_EQ(t.actions.actions, before.actions);
}

TEST(MungerAction, ACopyRefusedByTheBudgetIsSkipped) {
  MungerTable t({munger_refs("pins", {10}), param("data", kParamInt, std::vector<std::int32_t>(10, 1))});
  // Fill the table close to the parameter budget with a large parameter of action 20.
  t.action(20).params = {param("fill", kParamInt, std::vector<std::int32_t>(24550, 0))};
  const auto result = t.run();
  ASSERT_TRUE(result);
  ASSERT_EQ(t.action(10).params.size(), 1u);
  EXPECT_EQ(t.action(10).params[0].count, 0);  // appended without its values near the budget
  EXPECT_TRUE(t.action(10).params[0].values.empty());
}

}  // namespace
}  // namespace tamarack::sim
