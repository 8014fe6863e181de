#include "tamarack/sim/test_units_action.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/carried_objects.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim::test_units_test {
namespace {

using common::FourCC;
using fixtures::param;

constexpr std::uint64_t kPlainDefinition = 0;
constexpr std::uint64_t kNeutralDefinition = 1;
constexpr std::uint64_t kNoVitalityDefinition = 2;

MapActionParam ints(FourCC code, std::vector<std::int32_t> values) { return param(code, kParamInt, std::move(values)); }
MapActionParam flag(FourCC code) { return param(code, kParamFlag, {1}); }
MapActionParam unit_ids(FourCC code, std::vector<std::int32_t> ids) { return param(code, kParamMonster, std::move(ids)); }
MapActionParam fixed(FourCC code, std::int32_t value) { return param(code, kParamFixed, {value}); }
MapActionParam field(FourCC code, std::int32_t value) { return param(code, kParamField, {value}); }
MapActionParam distances(FourCC code, std::vector<std::int32_t> values) {
  return param(code, kParamDistance, std::move(values));
}
MapActionParam points(FourCC code, std::vector<std::int32_t> xy) {
  const auto count = static_cast<std::int16_t>(xy.size() / 2);
  return param(code, kParamPoint2d, std::move(xy), count);
}

std::int32_t tag_value(FourCC tag) { return static_cast<std::int32_t>(tag.be()); }

// One `tuni` action (id 7) over a world whose units are added by the test; definitions: plain
// (vitality 100), neither friend nor foe, without vitality.
struct TestUnitsWorld {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 5;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions;

  TestUnitsWorld() {
    engine.gameplay_version = 1852;
    MonsterDefinition plain;
    plain.object_vitality_base = 100;
    MonsterDefinition neutral = plain;
    neutral.monster_class = 5;
    MonsterDefinition without = plain;
    without.object_vitality_base = 0;
    engine.definitions = {plain, neutral, without};
    MapAction a;
    a.id = 7;
    a.type_code = FourCC("tuni").be();
    a.expiry = kExpiryNever;
    actions.actions.push_back(std::move(a));
  }

  std::uint64_t unit(std::uint16_t id, std::int16_t team, std::int32_t x = 0, std::int32_t y = 0) {
    Monster m;
    m.id = id;
    m.index = engine.monsters.size();
    m.team = team;
    m.x = x;
    m.y = y;
    m.body.vitality = 100;
    engine.monsters.push_back(m);
    return m.index;
  }
  Monster& monster(std::uint64_t index) { return engine.monsters[index]; }

  // An object at rest in the world's active list.
  void object(std::int16_t id, FourCC tag, std::int16_t charges = -1) {
    EngineObject o;
    o.body.model_handle = static_cast<std::uint32_t>(static_cast<std::int32_t>(id));
    o.tag_id = tag;
    o.charges = charges;
    o.state = 4;
    engine.map_items.push_back(o);
  }
  void in_hand(std::uint64_t unit, std::int16_t id, std::int16_t artifact = -1) {
    AttackAiState& r = attack_ai_state_mut(engine, unit);
    r.object_in_hand = id;
    r.artifact = artifact;
  }
  void inventory(std::uint64_t unit, std::vector<std::int16_t> ids) {
    AttackAiState& r = attack_ai_state_mut(engine, unit);
    for (std::size_t k = 0; k < ids.size(); ++k) r.inventory[k] = ids[k];
    r.inventory_count = static_cast<std::int8_t>(ids.size());
  }

  void set(std::vector<MapActionParam> params) { actions.actions[0].params = std::move(params); }
  MapActionContext context() { return MapActionContext{engine, EngineRng(state, counts, total), 0}; }
  EngineResult<MapActionResult> run() {
    MapActionContext c = context();
    return run_test_units(actions, 0, c);
  }
  // Whether the test held; a failing run fails the calling test.
  bool holds() {
    const auto result = run();
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().reason);
    return result.has_value() && *result == kMapActionResultSucceeded;
  }
};

std::vector<std::uint32_t> sites_of(const std::vector<RngTraceEntry>& trace) {
  std::vector<std::uint32_t> out;
  for (const RngTraceEntry& e : trace) out.push_back(e.site);
  return out;
}

TEST(TestUnitsAction, AnUnknownParameterFailsBeforeAnyUnitIsLookedAt) {
  struct Case {
    const char* name;
    std::vector<MapActionParam> own;
    std::vector<MapActionParam> linked;
    const char* message;
  };
  // The unit list and the proximity test would draw if they ran.
  const std::vector<MapActionParam> testing = {unit_ids("subj", {1}), distances("clos", {0, 5000})};
  const Case cases[] = {
      {"its own", {points("wayp", {1, 2})}, {}, "map action 7 (#0, 'tuni'): parameter 'wayp' not implemented"},
      {"a linked one", {param("link", kParamAction, {8})}, {param("proj", kParamProj, {1})},
       "map action 7 (#0, 'tuni'): parameter 'proj' not implemented"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUnitsWorld w;
    w.unit(1, 0);
    w.unit(2, 1, 400, 0);
    std::vector<MapActionParam> own = testing;
    own.insert(own.end(), c.own.begin(), c.own.end());
    w.set(own);
    MapAction linked;
    linked.id = 8;
    linked.params = c.linked;
    w.actions.actions.push_back(linked);
    w.actions.test_units_memory[0] = TestUnitsMemory{11, 3};
    const auto trace = rng_trace_capture([&] {
      const auto result = w.run();
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().site, 452u);
      EXPECT_EQ(result.error().reason, c.message);
    });
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(w.actions.test_units_memory[0], (TestUnitsMemory{11, 3}));
  }
}

TEST(TestUnitsAction, LinkedAndRuntimeCodesAreAccepted) {
  TestUnitsWorld w;
  w.unit(1, 0);
  w.set({param("link", kParamAction, {8}), unit_ids("subj", {1}), param("acos", kParamAction, {3}),
         param("name", kParamString, {'a'})});
  MapAction linked;
  linked.id = 8;
  linked.params = {ints("___=", {1}), param("inhi", kParamAction, {4})};
  w.actions.actions.push_back(linked);
  EXPECT_TRUE(w.holds());
  linked.params[0] = ints("___=", {2});
  w.actions.actions[1] = linked;
  EXPECT_FALSE(w.holds()) << "the count of the linked action applies";
}

TEST(TestUnitsAction, ASuccessRunsTheSuccessListInTheUpdate) {
  for (const std::int32_t more_than : {1, 0}) {
    TestUnitsWorld w;
    w.unit(1, 1);
    MapAction next;
    next.id = 8;
    w.actions.actions.push_back(next);
    w.actions.actions[0].flags = kMapActionInitiallyActive | kMapActionNoInitialDelay;
    w.set({ints("team", {1}), ints("___>", {more_than}), param("acos", kParamAction, {8})});
    MapActionContext c = w.context();
    ASSERT_TRUE(update_map_actions(w.actions, c));
    // The listed action, once activated, runs and expires in the same update.
    EXPECT_EQ((w.actions.actions[1].flags & kMapActionHasBeenActivated) != 0, more_than == 0) << more_than;
    EXPECT_EQ(w.actions.test_units_memory[0].unit_count, 1);
  }
}

TEST(TestUnitsAction, TheTeamListTakesTheFirst400UnitsOfTheTeam) {
  TestUnitsWorld w;
  w.unit(0, 2);  // a free slot
  for (std::int32_t i = 0; i < 450; ++i) {
    w.unit(static_cast<std::uint16_t>(i + 1), 2, i * 10, 0);
    if (i == 200) w.unit(1000, 3, 3960, 0);
  }
  w.set({ints("team", {2}), ints("___=", {400})});
  EXPECT_TRUE(w.holds());
  EXPECT_EQ(w.actions.test_units_memory[0].unit_count, 400);
  // Of the team's units from x 3950 on, only 3950 .. 3990 are among the first 400.
  w.set({ints("team", {2}), points("radi", {4500, 0}), distances("crad", {551}), ints("___=", {5})});
  EXPECT_TRUE(w.holds());
}

TEST(TestUnitsAction, CountTests) {
  struct Case {
    MapActionParam count;
    bool holds;
  };
  const Case cases[] = {
      {ints("___>", {3}), false}, {ints("___>", {2}), true}, {ints("___=", {3}), true},
      {ints("___=", {4}), false}, {ints("___<", {4}), true}, {ints("___<", {3}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(common::fourcc_display(c.count.code)) + " " + std::to_string(c.count.values[0]));
    TestUnitsWorld w;
    w.unit(1, 0);
    w.unit(2, 0);
    w.unit(3, 1);
    // Id 0 and an id no unit has are left out.
    w.set({unit_ids("subj", {1, 0, 99, 2, 3}), c.count});
    EXPECT_EQ(w.holds(), c.holds);
  }
}

TEST(TestUnitsAction, DifficultyBoundsIncludeEquality) {
  struct Case {
    MapActionParam bound;
    bool holds;
  };
  const Case cases[] = {
      {ints(">dif", {2}), true},  {ints(">dif", {3}), false}, {ints("<dif", {2}), true},
      {ints("<dif", {1}), false}, {ints("=dif", {2}), true},  {ints("=dif", {1}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(common::fourcc_display(c.bound.code)) + " " + std::to_string(c.bound.values[0]));
    TestUnitsWorld w;
    w.engine.difficulty = 2;
    w.set({c.bound});
    EXPECT_EQ(w.holds(), c.holds);
  }
}

TEST(TestUnitsAction, ThePolygonFilterKeepsTheUnitsInsideOrWithRepoOutside) {
  struct Case {
    const char* name;
    bool closed;
    bool reverse;
    bool ignore;
    std::int32_t count;
  };
  const Case cases[] = {
      {"closed", true, false, false, 2},        {"closed, reversed", true, true, false, 2},
      {"open", false, false, false, 3},         {"open, reversed", false, true, false, 1},
      {"closed, ignoring", true, false, true, 1}, {"closed, reversed, ignoring", true, true, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUnitsWorld w;
    w.unit(1, 0, 500, 500);   // inside
    w.unit(2, 0, 2000, 500);  // outside
    w.unit(3, 0, 500, -300);  // outside only across the closing edge
    const std::uint64_t flagged = w.unit(4, 0, 600, 600);
    w.monster(flagged).flags2 = 0x4;
    std::vector<MapActionParam> p = {unit_ids("subj", {1, 2, 3, 4}), points("poly", {0, 0, 0, 1000, 1000, 1000, 1000, 0}),
                                     ints("___=", {c.count})};
    if (c.closed) p.push_back(flag("clpo"));
    if (c.reverse) p.push_back(flag("repo"));
    if (c.ignore) p.push_back(flag("igin"));
    w.set(p);
    EXPECT_TRUE(w.holds());
  }
}

TEST(TestUnitsAction, TheCircleFilterTakesItsRadiusFromCradOrASecondPoint) {
  struct Case {
    const char* name;
    std::vector<MapActionParam> circle;
    std::int32_t inside;  // of the units at 0, 299, 300 and 1000 from the centre
  };
  const Case cases[] = {
      {"crad 300", {points("radi", {1000, 1000}), distances("crad", {300})}, 2},
      {"one point without crad", {points("radi", {1000, 1000})}, 0},
      {"two points 300 apart", {points("radi", {1000, 1000, 1000, 1300})}, 2},
      {"three points", {points("radi", {1000, 1000, 1000, 1300, 0, 0})}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool reverse : {false, true}) {
      TestUnitsWorld w;
      w.unit(1, 0, 1000, 1000);
      w.unit(2, 0, 1299, 1000);
      w.unit(3, 0, 1000, 700);
      w.unit(4, 0, 2000, 1000);
      const std::uint64_t gone = w.unit(5, 0, 1000, 1001);
      w.monster(gone).removal = 1;  // out of play: dropped either way
      std::vector<MapActionParam> p = c.circle;
      p.push_back(unit_ids("subj", {1, 2, 3, 4, 5}));
      p.push_back(ints("___=", {reverse ? 4 - c.inside : c.inside}));
      if (reverse) p.push_back(flag("repo"));
      w.set(p);
      EXPECT_TRUE(w.holds()) << "reversed " << reverse;
    }
  }
}

TEST(TestUnitsAction, RemovedUnitsAreLeftOutOfTheCount) {
  TestUnitsWorld w;
  w.unit(1, 0);
  w.monster(w.unit(2, 0)).flags = kMonsterRemoved;
  w.set({unit_ids("subj", {1, 2}), ints("___=", {1})});
  EXPECT_TRUE(w.holds());
  EXPECT_EQ(w.actions.test_units_memory[0].unit_count, 2) << "the reference count is taken before";
}

TEST(TestUnitsAction, DeviationRecordsOnTheFirstExecutionAndComparesAfterwards) {
  TestUnitsWorld w;
  w.unit(1, 0);
  const std::uint64_t hurt = w.unit(2, 0);
  w.monster(hurt).body.vitality = 50;
  w.set({unit_ids("subj", {1, 2}), fixed("devi", 0x1000)});
  MapActionContext c = w.context();
  ASSERT_TRUE(activate_map_action(w.actions, true, 0, c, 0));
  auto executed = execute_map_action(w.actions, 0, c);
  ASSERT_TRUE(executed);
  EXPECT_EQ(*executed & kMapActionResultSucceeded, 0u) << "the first execution fails";
  EXPECT_EQ(w.actions.test_units_memory[0], (TestUnitsMemory{(65536 + 32768) / 2, 2}));

  w.monster(hurt).body.vitality = 40;  // a mean of 45875: 3277 away
  executed = execute_map_action(w.actions, 0, c);
  ASSERT_TRUE(executed);
  EXPECT_EQ(*executed & kMapActionResultSucceeded, 0u);
  w.monster(hurt).body.vitality = 20;  // 39321: 9831 away
  executed = execute_map_action(w.actions, 0, c);
  ASSERT_TRUE(executed);
  EXPECT_NE(*executed & kMapActionResultSucceeded, 0u);
  EXPECT_EQ(w.actions.test_units_memory[0].vitality, 49152) << "the reference stays";
}

TEST(TestUnitsAction, TheMeanVitalityUsesTheReferenceCount) {
  struct Case {
    const char* name;
    TestUnitsMemory memory;
    std::vector<std::uint64_t> definitions;
    MapActionParam bound;
    bool holds;
  };
  const Case cases[] = {
      // 65536 over two units; the second's definition has no vitality.
      {"definition without vitality", {}, {kPlainDefinition, kNoVitalityDefinition}, fixed(">vit", 32767), true},
      {"definition without vitality, bound", {}, {kPlainDefinition, kNoVitalityDefinition}, fixed(">vit", 32768), false},
      // Four units at full vitality over a recorded five.
      {"recorded count", {0, 5}, {0, 0, 0, 0}, fixed("<vit", 52429), true},
      {"recorded count, bound", {0, 5}, {0, 0, 0, 0}, fixed("<vit", 52428), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUnitsWorld w;
    std::vector<std::int32_t> ids;
    for (const std::uint64_t d : c.definitions) {
      const std::uint64_t u = w.unit(static_cast<std::uint16_t>(ids.size() + 1), 0);
      w.monster(u).definition_index = d;
      ids.push_back(static_cast<std::int32_t>(ids.size() + 1));
    }
    w.actions.test_units_memory[0] = c.memory;
    w.set({unit_ids("subj", ids), c.bound});
    EXPECT_EQ(w.holds(), c.holds);
    EXPECT_EQ(w.actions.test_units_memory[0].unit_count, std::max<std::uint16_t>(c.memory.unit_count, 2));
  }
}

TEST(TestUnitsAction, TheVitalitySumIsDividedUnsigned) {
  // Two units at 32767 of a definition of vitality 1: the sum wraps to -131072, which read
  // unsigned and halved is 0x7FFF0000.
  TestUnitsWorld w;
  w.engine.definitions[kPlainDefinition].object_vitality_base = 1;
  w.monster(w.unit(1, 0)).body.vitality = 32767;
  w.monster(w.unit(2, 0)).body.vitality = 32767;
  w.set({unit_ids("subj", {1, 2}), fixed(">vit", 0x7FFEFFFF)});
  EXPECT_TRUE(w.holds());
  w.set({unit_ids("subj", {1, 2}), fixed(">vit", 0x7FFF0000)});
  EXPECT_FALSE(w.holds());
}

TEST(TestUnitsAction, EmptyHandsAndInventoriesMatchMinusOneFromVersion1721) {
  const FourCC carried("abcd");
  struct Case {
    const char* name;
    std::int32_t version;
    FourCC inventory_tag;
    bool all;
    bool holds;
  };
  const Case cases[] = {
      {"1721: an empty inventory qualifies", 1721, carried, false, true},
      {"1721: but not every unit has one", 1721, carried, true, false},
      {"1720: -1 is a tag nobody carries", 1720, carried, false, false},
      {"1720: -1 is a tag", 1720, FourCC::from_be(0xFFFFFFFF), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUnitsWorld w;
    w.engine.gameplay_version = c.version;
    // Both hold something else, so both go through their inventories.
    const std::uint64_t empty = w.unit(1, 0);
    const std::uint64_t carrier = w.unit(2, 0);
    w.object(10, FourCC("zzzz"));
    w.object(20, FourCC("zzzz"));
    w.object(40, c.inventory_tag);
    w.in_hand(empty, 10);
    w.in_hand(carrier, 20);
    w.inventory(carrier, {40});
    std::vector<MapActionParam> p = {unit_ids("subj", {1, 2}), field("holi", -1)};
    if (c.all) p.push_back(flag("_all"));
    w.set(p);
    EXPECT_EQ(w.holds(), c.holds);
  }
  for (const std::int32_t version : {1720, 1721}) {
    for (const FourCC code : {FourCC("hold"), FourCC("holi")}) {
      TestUnitsWorld w;
      w.engine.gameplay_version = version;
      w.unit(1, 0);  // no attack-AI record: nothing in hand
      w.set({unit_ids("subj", {1}), field(code, -1)});
      EXPECT_EQ(w.holds(), version == 1721) << "an empty hand at " << version << " with " << common::fourcc_display(code);
    }
  }
}

TEST(TestUnitsAction, HoldComesFirstUntilAUnitWentThroughTheInventory) {
  const FourCC a("aaaa");
  const FourCC b("bbbb");
  struct Case {
    const char* name;
    bool first_holds_a;  // else it carries b in its inventory, hand empty
    bool all;
    bool holds;
  };
  const Case cases[] = {
      // The second unit's b is compared with a and it has no inventory; the third qualifies.
      {"first holds a, every unit", true, true, false},
      {"first holds a", true, false, true},
      // The first went through the inventory: b for the second and third.
      {"first carries b, every unit", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUnitsWorld w;
    const std::uint64_t first = w.unit(1, 0);
    const std::uint64_t second = w.unit(2, 0);
    const std::uint64_t third = w.unit(3, 0);
    w.object(10, c.first_holds_a ? a : b);
    w.object(20, b);
    w.object(30, b);
    if (c.first_holds_a) {
      w.in_hand(first, 10);
    } else {
      w.inventory(first, {10});
    }
    w.in_hand(second, 20);
    w.in_hand(third, 30);
    std::vector<MapActionParam> p = {unit_ids("subj", {1, 2, 3}), field("hold", tag_value(a)), field("holi", tag_value(b))};
    if (c.all) p.push_back(flag("_all"));
    w.set(p);
    EXPECT_EQ(w.holds(), c.holds);
  }
}

TEST(TestUnitsAction, AnInventoryObjectNotAtRestFailsAndLeavesTheMemory) {
  TestUnitsWorld w;
  const std::uint64_t u = w.unit(300, 0);
  w.inventory(u, {77});
  w.actions.actions[0].flags |= kMapActionWasJustActivated;
  w.actions.test_units_memory[0] = TestUnitsMemory{5, 9};
  w.set({unit_ids("subj", {300}), fixed("devi", 1), field("holi", tag_value("abcd"))});
  const auto result = w.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().site, 451u);
  EXPECT_EQ(result.error().reason, "test_units 'holi': monster 300: inventory object 77 isn't a projectile's at rest");
  EXPECT_EQ(w.actions.test_units_memory[0], (TestUnitsMemory{5, 9}));
}

TEST(TestUnitsAction, UnitConditionsReadTheAttackAiRecordsAndTheSelection) {
  TestUnitsWorld w;
  w.engine.game_mode = 2;
  std::vector<std::uint8_t> tag(534, 0);
  tag[533] = 100;  // the maximum charge
  w.engine.definitions[kPlainDefinition].raw = tag;
  const std::uint64_t u = w.unit(1, 0);
  attack_ai_state_mut(w.engine, u).charge = 50;  // half: 0x8000
  w.object(12, FourCC("wand"), 5);
  w.in_hand(u, 12, 0);
  struct Case {
    const char* name;
    MapActionParam condition;
    std::vector<std::uint16_t> selection;
    bool holds;
  };
  const Case cases[] = {
      {"mana above", fixed("mana", 0x7FFF), {}, true},
      {"mana not above", fixed("mana", 0x8000), {}, false},
      {"charges above", ints("chr>", {4}), {}, true},
      {"charges not above", ints("chr>", {5}), {}, false},
      {"selected", flag("sele"), {9, 1}, true},
      {"not selected", flag("sele"), {9}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.engine.selection_ids = c.selection;
    w.set({unit_ids("subj", {1}), c.condition});
    EXPECT_EQ(w.holds(), c.holds);
  }
}

TEST(TestUnitsAction, ChargesOfAHeldObjectNotAtRestFail) {
  TestUnitsWorld w;
  const std::uint64_t u = w.unit(6, 0);
  w.in_hand(u, 12, 0);
  w.set({unit_ids("subj", {6}), ints("chr>", {0})});
  const auto result = w.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().site, 22u);
  EXPECT_EQ(result.error().reason, "monster 6: the carried object 12 isn't a projectile's");
  w.set({unit_ids("subj", {6}), ints("hei>", {0})});
  EXPECT_FALSE(w.holds()) << "charges are read only for chr>; the height 0 is not above 0";
}

TEST(TestUnitsAction, ConditionThresholdsTakeTheFirstGivenCondition) {
  struct Case {
    const char* name;
    std::uint16_t mode;
    std::int32_t version;
    std::vector<MapActionParam> params;
    std::optional<ConditionThresholds> expected;
  };
  ConditionThresholds base;
  base.min_ammunition = -1;
  base.min_mana_fraction = -1;
  base.min_experience = -1;
  ConditionThresholds ammo = base;
  ammo.min_ammunition = 3;
  ConditionThresholds charge = base;
  charge.test_charge = 1;
  charge.min_charge = 2;
  ConditionThresholds height = base;
  height.test_height = 1;
  height.min_height = 9;
  ConditionThresholds selected = base;
  selected.need_selected = 1;
  ConditionThresholds taunting = base;
  taunting.need_taunting = 1;
  const auto equal = [](const ConditionThresholds& x, const ConditionThresholds& y) {
    return x.test_charge == y.test_charge && x.min_charge == y.min_charge && x.test_height == y.test_height &&
           x.min_height == y.min_height && x.min_ammunition == y.min_ammunition &&
           x.min_mana_fraction == y.min_mana_fraction && x.min_experience == y.min_experience &&
           x.need_selected == y.need_selected && x.need_taunting == y.need_taunting;
  };
  const Case cases[] = {
      {"nothing", 2, 1852, {}, std::nullopt},
      {"ammo before charges", 2, 1852, {ints("chr>", {2}), ints("ammo", {3})}, ammo},
      {"charges before height", 2, 1852, {ints("hei>", {9}), ints("chr>", {2})}, charge},
      {"height", 2, 1852, {ints("hei>", {9})}, height},
      {"charges unknown before 1511", 2, 1510, {ints("chr>", {2})}, std::nullopt},
      {"selection in mode 2", 2, 1852, {flag("sele")}, selected},
      {"no selection in mode 1", 1, 1852, {flag("sele")}, std::nullopt},
      {"taunting", 1, 1510, {flag("taun")}, taunting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapActions actions = fixtures::actions_with_ids({1});
    actions.actions[0].params = c.params;
    const auto read = unit_condition_thresholds(c.mode, c.version, actions, 0);
    ASSERT_EQ(read.has_value(), c.expected.has_value());
    if (read) {
      EXPECT_TRUE(equal(*read, *c.expected));
    }
  }
}

TEST(TestUnitsAction, SameNeedsTheEnemyListToHoldExactlyTheUnits) {
  struct Case {
    std::vector<std::int32_t> enemies;
    bool holds;
  };
  const Case cases[] = {{{2, 1}, true}, {{1}, false}, {{1, 1}, false}, {{1, 2, 3}, false}};
  for (const Case& c : cases) {
    TestUnitsWorld w;
    w.unit(1, 0);
    w.unit(2, 0);
    w.unit(3, 1);
    w.set({unit_ids("subj", {1, 2}), flag("same"), unit_ids("enem", c.enemies)});
    EXPECT_EQ(w.holds(), c.holds) << c.enemies.size();
  }
}

TEST(TestUnitsAction, ClmpStartsFailedUnlessTheGameOptionIsSet) {
  TestUnitsWorld w;
  w.set({flag("clmp")});
  EXPECT_FALSE(w.holds());
  w.engine.game_options = 0x400000;
  EXPECT_TRUE(w.holds());
}

TEST(TestUnitsAction, ProximityWithinTheInnerDistanceNeedsNoDraw) {
  struct Case {
    std::int32_t enemy_x;
    bool holds;
  };
  for (const Case c : {Case{100, true}, Case{101, false}}) {
    TestUnitsWorld w;
    w.unit(1, 0);
    w.unit(2, 1, c.enemy_x, 0);
    w.set({unit_ids("subj", {1}), distances("clos", {100})});
    const auto trace = rng_trace_capture([&] { EXPECT_EQ(w.holds(), c.holds) << c.enemy_x; });
    EXPECT_TRUE(trace.empty());
  }
}

TEST(TestUnitsAction, ProximityDrawsDecideBetweenTheDistances) {
  // The first draw from state 5 is 15597: 60 after the shift.
  struct Case {
    std::int32_t enemy_x;
    bool holds;  // chance 128 at 256 of 0..512, 56 at 400
  };
  for (const Case c : {Case{256, true}, Case{400, false}}) {
    TestUnitsWorld w;
    w.unit(1, 0);
    w.unit(2, 1, c.enemy_x, 0);
    w.set({unit_ids("subj", {1}), distances("clos", {0, 512})});
    const auto trace = rng_trace_capture([&] { EXPECT_EQ(w.holds(), c.holds) << c.enemy_x; });
    EXPECT_EQ(sites_of(trace), (std::vector<std::uint32_t>{448}));
  }
}

TEST(TestUnitsAction, TheWorldScanDrawsForEachUnitAndEnemyInOrder) {
  TestUnitsWorld w;
  w.unit(1, 0);
  w.unit(2, 0, 0, 10);
  w.unit(3, 1, 999, 0);  // a chance of 0 at 999 and 998 of 0..1000
  w.unit(4, 1, 998, 0);
  w.monster(w.unit(5, 1, 500, 0)).flags = kMonsterRemoved;
  w.unit(6, 0, 500, 0);  // the units' own team
  w.monster(w.unit(7, 1, 500, 0)).flags2 = 0x4;
  w.unit(0, 1, 500, 0);
  w.unit(8, 1, 5000, 0);  // beyond the outer distance
  w.set({unit_ids("subj", {1, 2}), distances("clos", {0, 1000}), flag("igin")});
  const auto trace = rng_trace_capture([&] { EXPECT_FALSE(w.holds()); });
  EXPECT_EQ(sites_of(trace), (std::vector<std::uint32_t>{448, 448, 448, 448}));
}

TEST(TestUnitsAction, NeutralUnitsDoNotCountInTheWorldScanButDoInTheEnemyList) {
  struct Case {
    const char* name;
    std::vector<MapActionParam> extra;
    bool holds;
    std::vector<std::uint32_t> sites;
  };
  const Case cases[] = {
      {"world", {}, false, {448}},
      {"enemy list", {unit_ids("enem", {2, 3})}, true, {}},
      {"enemy list, far one first", {unit_ids("enem", {3, 2})}, true, {449}},
      {"enemy list ignoring flagged", {unit_ids("enem", {3, 2}), flag("igin")}, true, {450}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUnitsWorld w;
    w.unit(1, 0);
    w.monster(w.unit(2, 1, 50, 0)).definition_index = kNeutralDefinition;
    w.unit(3, 1, 999, 0);
    std::vector<MapActionParam> p = {unit_ids("subj", {1}), distances("clos", {100, 1000})};
    p.insert(p.end(), c.extra.begin(), c.extra.end());
    w.set(p);
    const auto trace = rng_trace_capture([&] { EXPECT_EQ(w.holds(), c.holds); });
    EXPECT_EQ(sites_of(trace), c.sites);
  }
}

TEST(TestUnitsAction, IginLeavesFlaggedMonstersOutOfTheEnemyList) {
  for (const bool ignore : {false, true}) {
    TestUnitsWorld w;
    w.unit(1, 0);
    w.monster(w.unit(2, 1, 50, 0)).flags2 = 0x4;  // close enough to need no draw
    w.unit(3, 1, 999, 0);
    std::vector<MapActionParam> p = {unit_ids("subj", {1}), unit_ids("enem", {2, 3}), distances("clos", {100, 1000})};
    if (ignore) p.push_back(flag("igin"));
    w.set(p);
    const auto trace = rng_trace_capture([&] { EXPECT_EQ(w.holds(), !ignore); });
    EXPECT_EQ(sites_of(trace), ignore ? std::vector<std::uint32_t>{450} : std::vector<std::uint32_t>{});
  }
}

TEST(TestUnitsAction, ProximityDecidesAloneAndStopsAtTheFirstDetection) {
  TestUnitsWorld w;
  w.unit(1, 0);
  w.unit(2, 0, 0, 50);
  w.unit(3, 1, 999, 0);  // drawn for, never detected
  w.unit(4, 1, 50, 0);   // detected at once
  w.set({unit_ids("subj", {1, 2}), ints("___>", {5}), distances("clos", {100, 1000})});
  const auto trace = rng_trace_capture([&] { EXPECT_TRUE(w.holds()); });
  EXPECT_EQ(sites_of(trace), (std::vector<std::uint32_t>{448}));
  w.set({unit_ids("subj", {1, 2}), ints("___>", {0}), distances("clos", {10, 20})});
  EXPECT_FALSE(w.holds()) << "passing counts do not help";
}

// A 2 x 2 grid: cell (0, 0) has types 1 (low) and 2 (high), (1, 0) 3 and 4, (0, 1) 5 and 6,
// (1, 1) 7 and 8.
void two_by_two_terrain(EngineWorld& engine) {
  Terrain& terrain = engine.terrain.mut();
  terrain.width = 2;
  terrain.height = 2;
  terrain.cell_words = {0x0721, 0x0743, 0x0765, 0x0787};
}

TEST(TestUnitsTerrain, TheTriangleFollowsTheCellParityAndTheGridClamps) {
  struct Case {
    const char* name;
    std::int32_t x;
    std::int32_t y;
    std::int32_t type;
  };
  const Case cases[] = {
      {"even cell, below the diagonal", 300, 100, 1},
      {"even cell, above the diagonal", 100, 300, 2},
      {"even cell, on the diagonal", 200, 200, 1},
      {"odd cell, past the other diagonal", 512 + 400, 200, 3},
      {"odd cell, before it", 512 + 100, 100, 4},
      {"odd cell, on it", 512 + 300, 212, 3},
      {"clamped from below", -5000, -5000, 1},
      {"clamped from beyond", 100000, 700, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUnitsWorld w;
    two_by_two_terrain(w.engine);
    const std::uint64_t units[] = {w.unit(1, 0, c.x, c.y)};
    w.set({ints("terr", {c.type})});
    EXPECT_TRUE(units_on_terrain(w.actions, 0, units, w.engine));
    w.set({ints("terr", {0, 9, c.type == 1 ? 2 : 1})});
    EXPECT_FALSE(units_on_terrain(w.actions, 0, units, w.engine));
  }
}

TEST(TestUnitsTerrain, PassesWithoutTypesOrUnitsAndReadsType0WithoutAGrid) {
  TestUnitsWorld w;
  two_by_two_terrain(w.engine);
  const std::uint64_t units[] = {w.unit(1, 0, 300, 100), w.unit(2, 0, 100, 300)};
  EXPECT_TRUE(units_on_terrain(w.actions, 0, units, w.engine)) << "no terr";
  w.set({ints("terr", {16, -1})});
  EXPECT_TRUE(units_on_terrain(w.actions, 0, units, w.engine)) << "no type in range";
  w.set({ints("terr", {5})});
  EXPECT_TRUE(units_on_terrain(w.actions, 0, {}, w.engine)) << "no units";
  w.set({ints("terr", {1})});
  EXPECT_FALSE(units_on_terrain(w.actions, 0, units, w.engine)) << "the second stands on 2";
  w.set({ints("terr", {2, 1})});
  EXPECT_TRUE(units_on_terrain(w.actions, 0, units, w.engine));

  TestUnitsWorld flat;
  const std::uint64_t anywhere[] = {flat.unit(1, 0, 300, 100)};
  flat.set({ints("terr", {0})});
  EXPECT_TRUE(units_on_terrain(flat.actions, 0, anywhere, flat.engine));
  flat.set({ints("terr", {1})});
  EXPECT_FALSE(units_on_terrain(flat.actions, 0, anywhere, flat.engine));
}

TEST(TestUnitsTerrain, OlderVersionsTestTheTerrainBeforeTheAreaFilters) {
  struct Case {
    std::int32_t version;
    bool holds;
  };
  for (const Case c : {Case{1510, true}, Case{1511, false}, Case{1710, false}, Case{1711, true}}) {
    TestUnitsWorld w;
    w.engine.gameplay_version = c.version;
    two_by_two_terrain(w.engine);
    w.unit(1, 0, 300, 100);  // on type 1, inside
    w.unit(2, 0, 100, 300);  // on type 2, outside
    w.set({unit_ids("subj", {1, 2}), ints("terr", {1}), points("radi", {300, 100}), distances("crad", {50})});
    EXPECT_EQ(w.holds(), c.holds) << c.version;
  }
}

}  // namespace
}  // namespace tamarack::sim::test_units_test
