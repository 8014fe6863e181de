#include "tamarack/sim/geometry_filter.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include "map_action_fixture.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_action_writers.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

using common::FourCC;
using fixtures::param;

std::int32_t geom_code_value(FourCC code) { return static_cast<std::int32_t>(code.be()); }

// The executing action (id 10) and two targets (ids 20 and 30), in a world of gameplay 1852.
struct GeomWorld {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 77;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions = fixtures::actions_with_ids({10, 20, 30});

  GeomWorld() { engine.definitions.emplace_back(); }

  MapActionContext context() { return MapActionContext{engine, EngineRng(state, counts, total), 0}; }

  void with(std::vector<MapActionParam> params) { actions.actions[0].params = std::move(params); }

  Monster& add_monster(std::uint16_t id, std::int16_t team, std::int32_t x, std::int32_t y) {
    Monster m;
    m.id = id;
    m.index = engine.monsters.size();
    m.team = team;
    m.owner = team;
    m.x = x;
    m.y = y;
    engine.monsters.push_back(m);
    return engine.monsters.back();
  }

  AttackAiState& record(std::size_t monster) {
    if (engine.attack_ai_records.size() <= monster) engine.attack_ai_records.resize(monster + 1);
    return engine.attack_ai_records[monster];
  }

  EngineResult<MapActionResult> run() {
    MapActionContext c = context();
    return run_geometry_filter(actions, 0, c);
  }

  // The values of the target's parameter with that code, or none.
  std::optional<std::vector<std::int32_t>> written(std::size_t action, FourCC code, std::uint16_t kind) const {
    for (const MapActionParam& p : actions.actions[action].params) {
      if (p.code == code && p.kind == kind) return p.values;
    }
    return std::nullopt;
  }
};

MapActionParam geom_flag(FourCC code) { return param(code, kParamFlag, {1}); }
MapActionParam geom_ids(FourCC code, std::vector<std::int32_t> values) {
  return param(code, kParamMonster, std::move(values));
}
MapActionParam geom_field(FourCC code, std::vector<FourCC> codes) {
  std::vector<std::int32_t> values;
  for (const FourCC c : codes) values.push_back(geom_code_value(c));
  return param(code, kParamField, std::move(values));
}
MapActionParam geom_int(FourCC code, std::int32_t v) { return param(code, kParamInt, {v}); }

TEST(GeometryFilterHandler, OlderGameplayVersionsAreRefused) {
  for (const std::int32_t version : {1720, 1721}) {
    SCOPED_TRACE(version);
    GeomWorld w;
    w.engine.gameplay_version = version;
    w.add_monster(1, 0, 100, 100);
    w.with({geom_ids("subj", {1}), geom_flag("_map"), geom_field("insi", {"xids"})});
    const auto result = w.run();
    if (version == 1720) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().site, 150u);
      EXPECT_EQ(result.error().reason,
                "geom at gameplay <= game_options::GAMEPLAY_1_7_2 (the older branches are not ported)");
      EXPECT_FALSE(w.written(0, "xids", kParamMonster));
    } else {
      ASSERT_TRUE(result);
      EXPECT_EQ(*result, kMapActionResultSucceeded);
      EXPECT_EQ(w.written(0, "xids", kParamMonster), (std::vector<std::int32_t>{1}));
    }
  }
}

TEST(GeometryFilterHandler, TwoSourcesGiveZeroWithoutWritingOrDrawing) {
  GeomWorld w;
  w.add_monster(1, 0, 100, 100);
  w.with({geom_ids("subj", {1}), geom_field("type", {"rock"}), geom_flag("_map"), geom_flag("rand"),
          geom_field("insi", {"xids"})});
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 0u);
  EXPECT_FALSE(w.written(0, "xids", kParamMonster));
  EXPECT_EQ(w.total, 0u);
}

TEST(GeometryFilterHandler, SubjectsGoOutAsIdsAndPointsByTheirMark) {
  GeomWorld w;
  w.add_monster(1, 0, 100, 100);
  w.add_monster(2, 0, 5000, 5000);
  w.add_monster(3, 0, 120, 90).flags |= kMonsterRemoved;  // dropped
  w.with({geom_ids("subj", {1, 2, 3, 1}), param("cent", kParamPoint2d, {100, 100}), param("radi", kParamDistance, {50}),
          param("resu", kParamAction, {20}), geom_field("insi", {"xids"}), geom_field("outs", {"yids"}),
          geom_field("inlo", {"xpts"}), geom_field("oulo", {"ypts"})});
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, kMapActionResultSucceeded);
  EXPECT_EQ(w.written(1, "xids", kParamMonster), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(w.written(1, "yids", kParamMonster), (std::vector<std::int32_t>{2}));
  EXPECT_EQ(w.written(1, "xpts", kParamPoint2d), (std::vector<std::int32_t>{100, 100}));
  EXPECT_EQ(w.written(1, "ypts", kParamPoint2d), (std::vector<std::int32_t>{5000, 5000}));
}

TEST(GeometryFilterHandler, MarkerRecordsStandInForSubjects) {
  struct Case {
    const char* name;
    bool uncreated;
    std::vector<std::int32_t> expected;
  };
  const Case cases[] = {{"all but the gone one", false, {5, 6, 8}},
                        {"uncr drops created and too difficult ones", true, {5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeomWorld w;
    w.engine.difficulty = 1;
    w.engine.unit_marker_points = {UnitMarkerPoint{10, 20, 5, 1, 0}, UnitMarkerPoint{30, 40, 6, 0, 1},
                                   UnitMarkerPoint{50, 60, 7, 0, 2}, UnitMarkerPoint{70, 80, 8, 2, 0},
                                   UnitMarkerPoint{90, 90, 5, 0, 0}};
    std::vector<MapActionParam> params = {geom_ids("subj", {5, 6, 7, 8, 9, 5}), geom_flag("mark"), geom_flag("_map"),
                                          geom_field("insi", {"xids"}), geom_field("inlo", {"xpts"})};
    if (c.uncreated) params.push_back(geom_flag("uncr"));
    w.with(params);
    ASSERT_TRUE(w.run());
    EXPECT_EQ(w.written(0, "xids", kParamMonster), c.expected);
    // The first record with the id gives the point.
    EXPECT_EQ(w.written(0, "xpts", kParamPoint2d)->at(0), 10);
  }
}

TEST(GeometryFilterHandler, OwnerTeamAndTypeRulesReplaceTheSubjects) {
  // Monster 1 is the reference: owner 0, team 0, type A. The others vary one thing each.
  struct Case {
    const char* name;
    std::vector<FourCC> flags;
    std::vector<std::int32_t> expected;
  };
  const Case cases[] = {
      {"mown", {"mown"}, {1, 2, 3}},
      {"mown mtyp", {"mown", "mtyp"}, {1, 2}},
      {"mtyp", {"mtyp"}, {1, 2, 4, 5}},
      {"mtea", {"mtea"}, {1, 2, 3, 4}},
      {"mtea mtyp", {"mtea", "mtyp"}, {1, 2, 4}},
      {"mown mtea", {"mown", "mtea"}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeomWorld w;
    const std::uint32_t a = 0xA;
    const std::uint32_t b = 0xB;
    struct Unit {
      std::uint16_t id;
      std::int16_t owner;
      std::int16_t team;
      std::uint32_t type;
    };
    const Unit units[] = {{1, 0, 0, a}, {2, 0, 0, a}, {3, 0, 0, b}, {4, 1, 0, a}, {5, 2, 1, a}, {6, 2, 1, b}};
    for (const Unit& u : units) {
      Monster& m = w.add_monster(u.id, u.team, 0, 0);
      m.owner = u.owner;
      w.record(m.index).unit_code = u.type;
    }
    w.record(5).unit_code = a;
    w.record(5).engine_value = 0x08;  // left out: never qualifies
    std::vector<MapActionParam> params = {geom_ids("subj", {1}), geom_flag("_map"), geom_field("insi", {"xids"})};
    for (const FourCC f : c.flags) params.push_back(geom_flag(f));
    w.with(params);
    ASSERT_TRUE(w.run());
    EXPECT_EQ(w.written(0, "xids", kParamMonster), c.expected);
  }
}

TEST(GeometryFilterHandler, ReplacementRulesNeedASubject) {
  GeomWorld w;
  w.add_monster(1, 0, 0, 0);
  w.with({geom_ids("subj", {9}), geom_flag("mown"), geom_flag("_map"), geom_field("insi", {"xids"})});
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 0u);
  EXPECT_FALSE(w.written(0, "xids", kParamMonster));
}

TEST(GeometryFilterHandler, TeamRetainKeepsTeamlessAndDropsLeftOutMarkerUnits) {
  GeomWorld w;
  w.add_monster(1, 2, 0, 0);
  w.add_monster(2, 2, 0, 0).flags2 |= 0x1000;  // no team: counts as -1
  w.add_monster(3, 2, 0, 0);
  w.add_monster(4, 2, 0, 0);
  w.add_monster(5, 1, 0, 0);
  w.record(2).engine_value = 0x08;  // left out with a live marker record: dropped
  w.record(3).engine_value = 0x08;  // left out, but its marker record is gone: kept
  w.engine.unit_marker_points = {UnitMarkerPoint{0, 0, 3, 0, 0}, UnitMarkerPoint{0, 0, 4, 0, 2}};
  std::vector<std::uint64_t> monsters = {0, 1, 2, 3, 4};
  retain_monsters_of_team(monsters, w.engine, 2);
  EXPECT_EQ(monsters, (std::vector<std::uint64_t>{0, 3}));
  std::vector<std::uint64_t> teamless = {0, 1, 4};
  retain_monsters_of_team(teamless, w.engine, -1);
  EXPECT_EQ(teamless, (std::vector<std::uint64_t>{1}));
}

TEST(GeometryFilterHandler, MontKeepsSubjectsOfTheTeam) {
  GeomWorld w;
  w.add_monster(1, 0, 0, 0);
  w.add_monster(2, 1, 0, 0);
  w.add_monster(3, 1, 0, 0);
  w.with({geom_ids("subj", {1, 2, 3}), geom_int("mont", 1), geom_flag("_map"), geom_field("insi", {"xids"})});
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.written(0, "xids", kParamMonster), (std::vector<std::int32_t>{2, 3}));
}

// A world of one subject monster holding object 40 (a 'rock' at rest) with object 41 (an 'axe'
// still flying) in its inventory.
GeomWorld geom_held_object_world() {
  GeomWorld w;
  w.add_monster(1, 0, 0, 0);
  w.engine.definitions[0].raw = {0, 0x20, 0, 0};
  AttackAiState& r = w.record(0);
  r.object_in_hand = 40;
  r.inventory = {40, 41, -1, -1, -1, -1, -1, -1, -1};
  r.inventory_count = 2;
  MapItem rock;
  rock.body.model_handle = 40;
  rock.tag_id = FourCC("rock");
  rock.state = 4;
  MapItem axe;
  axe.body.model_handle = 41;
  axe.tag_id = FourCC("axe ");
  axe.state = 3;
  w.engine.map_items = {rock, axe};
  return w;
}

TEST(GeometryFilterAttributes, HeldAndInventoryTests) {
  struct Case {
    const char* name;
    std::vector<MapActionParam> params;
    bool passes;
  };
  const Case cases[] = {
      {"hold listed", {geom_field("hold", {"rock"})}, true},
      {"hold not listed", {geom_field("hold", {"axe "})}, false},
      {"noho listed", {geom_field("noho", {"rock"})}, false},
      {"noho not listed", {geom_field("noho", {"axe "})}, true},
      {"hold and noho: the hold list, negated", {geom_field("hold", {"rock"}), geom_field("noho", {"axe "})}, false},
      {"hold and noho with an unlisted hold", {geom_field("hold", {"axe "}), geom_field("noho", {"rock"})}, true},
      {"holi finds the rock", {geom_field("holi", {"rock"})}, true},
      {"holi: an object not at rest is never listed", {geom_field("holi", {"axe "})}, false},
      {"nhoi", {geom_field("nhoi", {"rock"})}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeomWorld w = geom_held_object_world();
    w.actions.actions[0].params = c.params;
    const UnitAttributeFilter filter = read_unit_attribute_filter(w.actions, 0);
    const auto passes = unit_passes_attribute_filter(filter, w.engine, 0, {});
    ASSERT_TRUE(passes);
    EXPECT_EQ(*passes, c.passes);
  }
}

TEST(GeometryFilterAttributes, InventoryWithoutTheInventoryFlagUsesTheHeldObject) {
  GeomWorld w = geom_held_object_world();
  w.engine.definitions[0].raw = {0, 0, 0, 0};
  w.engine.map_items.pop_back();  // object 41 is nowhere, but the inventory is not read
  w.actions.actions[0].params = {geom_field("holi", {"rock"})};
  const auto passes = unit_passes_attribute_filter(read_unit_attribute_filter(w.actions, 0), w.engine, 0, {});
  ASSERT_TRUE(passes);
  EXPECT_TRUE(*passes);
}

TEST(GeometryFilterAttributes, AnInventoryObjectThatIsNoProjectileIsError149) {
  GeomWorld w = geom_held_object_world();
  w.engine.map_items.pop_back();
  w.with({geom_ids("subj", {1}), geom_field("holi", {"rock"}), geom_flag("_map"), geom_field("insi", {"xids"})});
  const auto result = w.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().site, 149u);
  EXPECT_EQ(result.error().reason,
            "geometry filter 'holi': monster 1: inventory object 41 isn't a projectile's at rest");
}

TEST(GeometryFilterAttributes, ComparisonsAndModes) {
  struct Case {
    const char* name;
    std::int32_t version;
    std::vector<MapActionParam> params;
    bool passes;
  };
  // The monster: vitality 50 of 100 (fraction 0x8000), mode 4, running, charge 7, ammo 3,
  // experience 200, strength 12.
  const Case cases[] = {
      {"hef< above", 1852, {param("hef<", kParamFixed, {0x8001})}, true},
      {"hef< equal", 1852, {param("hef<", kParamFixed, {0x8000})}, false},
      {"hef> below", 1852, {param("hef>", kParamFixed, {0x7FFF})}, true},
      {"move", 1852, {geom_flag("move")}, true},
      {"stan", 1852, {geom_flag("stan")}, false},
      {"atta", 1852, {geom_flag("atta")}, false},
      {"taun", 1852, {geom_flag("taun")}, false},
      {"_run", 1852, {geom_flag("_run")}, true},
      {"man> 6", 1852, {geom_int("man>", 6)}, true},
      {"man> 7", 1852, {geom_int("man>", 7)}, false},
      {"man> 7 before 1851 passes", 1850, {geom_int("man>", 7)}, true},
      {"man< 7 before 1851 passes", 1850, {geom_int("man<", 7)}, true},
      {"pow> 11", 1852, {geom_int("pow>", 11)}, true},
      {"pow< 12", 1852, {geom_int("pow<", 12)}, false},
      {"amm< 4", 1852, {geom_int("amm<", 4)}, true},
      {"exp> 199 (unsigned)", 1852, {geom_int("exp>", 199)}, true},
      {"chr> negative", 1852, {geom_int("chr>", -1)}, true},
      {"chr> positive", 1852, {geom_int("chr>", 1)}, false},
      {"chr< positive", 1852, {geom_int("chr<", 1)}, true},
      {"subt names it", 1852, {geom_flag("subt")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeomWorld w;
    w.engine.gameplay_version = c.version;
    Monster& m = w.add_monster(1, 0, 0, 0);
    m.body.vitality = 50;
    m.body.maximum_vitality = 100;
    m.motion_mode = 4;
    m.mode_state = 19;
    w.engine.definitions[0].word_498 = 12;
    AttackAiState& r = w.record(0);
    r.charge = 7;
    r.consumed_count = 3;
    r.experience = 200;
    w.actions.actions[0].params = c.params;
    const auto passes = unit_passes_attribute_filter(read_unit_attribute_filter(w.actions, 0), w.engine, 0, {0});
    ASSERT_TRUE(passes);
    EXPECT_EQ(*passes, c.passes);
  }
}

TEST(GeometryFilterAttributes, VitalityFraction) {
  struct Case {
    std::int32_t vitality;
    std::int32_t maximum;
    std::int32_t expected;
  };
  const Case cases[] = {
      {50, 100, 0x8000},     {100, 0, 0},  // no maximum
      {100, 0x10000, 0},                   // low 16 bits 0
      {1, 0xFFFF, -0x10000},               // the maximum's low bits read signed
      {-3, 2, -0x18000},                   // truncated toward zero
      {0x8000, -1, INT_MIN},               // INT_MIN / -1 wraps instead of trapping
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vitality);
    EXPECT_EQ(geometry_vitality_fraction(c.vitality, c.maximum), c.expected);
  }
}

TEST(GeometryFilterHandler, ObjectTagSourceScansReferencesInOrder) {
  GeomWorld w;
  const auto item = [](std::uint32_t handle, std::uint8_t kind, FourCC tag, std::int32_t x, std::uint8_t state) {
    MapItem it;
    it.body.model_handle = handle;
    it.body.kind = kind;
    it.body.model_state = state;
    it.tag_id = tag;
    it.x = x;
    it.y = 7;
    return it;
  };
  w.engine.map_items = {item(5, 4, "rock", 50, 0), item(3, 3, "rock", 30, 0), item(4, 1, "rock", 40, 0),
                        item(6, 4, "tree", 60, 0), item(7, 4, "rock", 70, 1), item(8, 4, "rock", 80, 2),
                        item(9, 4, "rock", 90, 0)};
  w.with({geom_field("type", {"rock"}), geom_flag("_map"), geom_field("insi", {"xids"}), geom_field("inlo", {"xpts"})});
  ASSERT_TRUE(w.run());
  // Sorted by handle; kind 1 and other tags skipped, state 1 skipped, state 2 ends the scan.
  EXPECT_EQ(w.written(0, "xids", kParamObject), (std::vector<std::int32_t>{3, 5}));
  EXPECT_EQ(w.written(0, "xpts", kParamPoint2d), (std::vector<std::int32_t>{30, 7, 50, 7}));
}

TEST(GeometryFilterHandler, ObjectSourceTakesLiveReferencesAndRefusesFadeRecords) {
  GeomWorld w;
  MapItem a;
  a.body.model_handle = 12;
  a.x = 300;
  MapItem b;
  b.body.model_handle = 13;
  b.body.model_state = 1;
  w.engine.map_items = {a, b};
  w.with({param("obje", kParamObject, {12, 13, 14, 12}), geom_flag("_map"), geom_field("insi", {"xids"})});
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.written(0, "xids", kParamObject), (std::vector<std::int32_t>{12}));

  GroupRecord fade;
  fade.body.model_handle = 14;
  w.engine.group_records.records.push_back(fade);
  const auto result = w.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().site, 148u);
  EXPECT_EQ(result.error().reason, "geom: 'obje' names 14, a fade record's object");
}

TEST(GeometryFilterStages, ShapesInTheirOrder) {
  // Subjects at (0,0), (100,0), (1000,0), (100,100).
  struct Case {
    const char* name;
    std::vector<MapActionParam> stages;
    std::vector<std::int32_t> inside;
  };
  // Clockwise: the bottom edge, the left edge, then the long side only when closed.
  const MapActionParam triangle = param("poly", kParamPoint2d, {200, -10, -10, -10, -10, 200});
  const Case cases[] = {
      {"open polygon: two edges", {triangle}, {1, 2, 3, 4}},
      {"closed polygon", {triangle, geom_flag("clpo")}, {1, 2}},
      {"the circle decides alone",
       {triangle, param("cent", kParamPoint2d, {1000, 0}), param("radi", kParamDistance, {10})},
       {3}},
      {"circle at a monster", {geom_ids("cemo", {4}), param("radi", kParamDistance, {5})}, {4}},
      {"cemo naming no monster gives no circle",
       {geom_ids("cemo", {9}), param("radi", kParamDistance, {5}), geom_flag("_map")},
       {1, 2, 3, 4}},
      {"coun after a circle",
       {param("cent", kParamPoint2d, {1000, 0}), param("radi", kParamDistance, {10}), geom_int("coun", 2)},
       {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeomWorld w;
    w.add_monster(1, 0, 0, 0);
    w.add_monster(2, 0, 100, 0);
    w.add_monster(3, 0, 1000, 0);
    w.add_monster(4, 0, 100, 100);
    std::vector<MapActionParam> params = {geom_ids("subj", {1, 2, 3, 4}), geom_field("insi", {"xids"})};
    params.insert(params.end(), c.stages.begin(), c.stages.end());
    w.with(params);
    ASSERT_TRUE(w.run());
    EXPECT_EQ(w.written(0, "xids", kParamMonster), c.inside);
  }
}

TEST(GeometryFilterStages, MonsterStagesRewriteIdsKeepingOldPoints) {
  GeomWorld w;
  for (std::uint32_t h = 1; h <= 2; ++h) {
    MapItem it;
    it.body.model_handle = h;
    it.body.kind = 4;
    it.tag_id = FourCC("rock");
    it.x = static_cast<std::int32_t>(h) * 100;
    w.engine.map_items.push_back(it);
  }
  for (std::uint16_t id = 50; id < 53; ++id) w.add_monster(id, 3, 0, 0).flags2 |= 0x4000;
  w.add_monster(60, 3, 0, 0);
  w.with({geom_field("type", {"rock"}), geom_flag("bmon"), geom_field("insi", {"xids"}), geom_field("inlo", {"xpts"})});
  const auto result = w.run();
  // Ids 50..52 over the two rocks: the third entry has no point to write.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().site, 152u);
  EXPECT_EQ(result.error().reason, "geom: the point of a bmon / team / mons record (stack garbage)");
  EXPECT_EQ(w.written(0, "xids", kParamObject), (std::vector<std::int32_t>{50, 51, 52}));
  EXPECT_EQ(w.written(0, "xpts", kParamPoint2d), (std::vector<std::int32_t>{100, 0, 200, 0}));
}

TEST(GeometryFilterStages, TeamAndTagStagesWithoutASource) {
  GeomWorld w;
  w.add_monster(1, 3, 0, 0);
  w.add_monster(2, 3, 0, 0);
  w.add_monster(3, 2, 0, 0);
  w.add_monster(4, 3, 0, 0);
  w.record(3).engine_value = 0x08;
  w.record(1).unit_code = FourCC("wolf").be();
  w.record(2).unit_code = FourCC("wolf").be();

  w.with({geom_int("team", 3), geom_field("insi", {"xids"}), geom_field("outs", {"yids"})});
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.written(0, "xids", kParamObject), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(w.written(0, "yids", kParamObject), (std::vector<std::int32_t>{}));

  // The tag stage comes after the team stage and writes over it.
  w.with({geom_int("team", 3), geom_field("mons", {"wolf"}), geom_field("insi", {"xids"})});
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.written(0, "xids", kParamObject), (std::vector<std::int32_t>{2, 3}));

  w.with({geom_int("team", 3), geom_field("inlo", {"xpts"})});
  const auto result = w.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().site, 152u);
}

TEST(GeometryFilterHandler, ThresholdAndMissingStages) {
  struct Case {
    const char* name;
    std::vector<MapActionParam> params;
    MapActionResult result;
    bool touched;
  };
  const Case cases[] = {
      {"_min above the count", {geom_int("_min", 3), geom_flag("_map")}, 0, false},
      {"_min at the count, no stage", {geom_int("_min", 2)}, kMapActionResultSucceeded, true},
      {"no stage, no _min", {}, 0, false},
      {"_max 0", {geom_flag("_map"), geom_int("_max", 0)}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeomWorld w;
    w.add_monster(1, 0, 0, 0);
    w.add_monster(2, 0, 0, 0);
    std::vector<MapActionParam> params = {geom_ids("subj", {1, 2}), param("resu", kParamAction, {20}),
                                          geom_field("insi", {"xids"}), geom_field("outs", {"yids"})};
    params.insert(params.end(), c.params.begin(), c.params.end());
    w.with(params);
    const auto result = w.run();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, c.result);
    // _min and a missing stage stop before any target is touched; _max 0 writes empty lists.
    EXPECT_EQ(w.written(1, "xids", kParamMonster).has_value(), c.touched);
  }
}

TEST(GeometryFilterOutput, SlotsFollowTheTargetsAndTheShortestCodeList) {
  GeomWorld w;
  w.add_monster(1, 0, 0, 0);
  w.add_monster(2, 0, 0, 0);
  // Three targets, but `outs` has two codes: two slots; the second slot's target id 0 is skipped.
  w.with({geom_ids("subj", {1, 2}), geom_int("coun", 1), param("resu", kParamAction, {20, 0, 30}),
          geom_field("insi", {"aaaa", "bbbb", "cccc"}), geom_field("outs", {"dddd", "eeee"})});
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, kMapActionResultSucceeded);
  EXPECT_EQ(w.written(1, "aaaa", kParamMonster), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(w.written(1, "dddd", kParamMonster), (std::vector<std::int32_t>{2}));
  EXPECT_FALSE(w.written(2, "cccc", kParamMonster));
  EXPECT_FALSE(w.written(2, "bbbb", kParamMonster));
  EXPECT_FALSE(w.written(0, "aaaa", kParamMonster));

  // Slots 1 and 3 written with the first and third codes when every list has three.
  w.with({geom_ids("subj", {1, 2}), geom_int("coun", 1), param("resu", kParamAction, {20, 0, 30}),
          geom_field("insi", {"aaaa", "bbbb", "cccc"})});
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.written(2, "cccc", kParamMonster), (std::vector<std::int32_t>{1}));
  EXPECT_FALSE(w.written(0, "bbbb", kParamMonster));
}

TEST(GeometryFilterOutput, ReplacementDropsTheOldValuesAndMaxCountsAsI16) {
  GeomWorld w;
  for (std::uint16_t id = 1; id <= 4; ++id) w.add_monster(id, 0, 0, 0);
  w.actions.actions[1].params = {geom_ids("xids", {9, 9}), geom_ids("xids", {8})};
  w.with({geom_ids("subj", {1, 2, 3, 4}), geom_flag("_map"), param("resu", kParamAction, {20}),
          geom_field("insi", {"xids"}), geom_int("_max", 0x10003)});  // 3 as an i16
  ASSERT_TRUE(w.run());
  ASSERT_EQ(w.actions.actions[1].params.size(), 1u);
  EXPECT_EQ(w.written(1, "xids", kParamMonster), (std::vector<std::int32_t>{1, 2, 3}));
}

TEST(GeometryFilterOutput, RandomChoiceDrawsAtSite151FromTheInsideCandidates) {
  GeomWorld w;
  for (std::uint16_t id = 1; id <= 6; ++id) w.add_monster(id, 0, 0, 0);
  w.with({geom_ids("subj", {1, 2, 3, 4, 5, 6}), geom_int("coun", 5), geom_flag("rand"), geom_int("_max", 2),
          geom_field("outs", {"yids"})});
  const std::uint32_t start = w.state;
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.counts.count(151), 2u);
  EXPECT_EQ(w.total, 2u);
  // The partial shuffle of the inside ids 1..5 with the same two draws.
  std::vector<std::int32_t> pool = {1, 2, 3, 4, 5};
  std::uint32_t s = start;
  for (std::size_t k = 0; k < 2; ++k) {
    s = rng_step(s);
    const std::uint64_t r = s >> 16;
    const std::size_t j = k + static_cast<std::size_t>(((pool.size() - k) * r) >> 16);
    std::swap(pool[k], pool[j]);
  }
  EXPECT_EQ(w.written(0, "yids", kParamMonster), (std::vector<std::int32_t>{pool[0], pool[1]}));
}

TEST(GeometryFilterOutput, ARowThatTookACandidateSucceedsEvenWhenTheBudgetRefusedIt) {
  GeomWorld w;
  w.add_monster(1, 0, 0, 0);
  w.with({geom_ids("subj", {1}), geom_flag("_map"), param("resu", kParamAction, {20}), geom_field("insi", {"xids"})});
  // A filler action that leaves room for the empty parameter but not for its first value.
  MapAction filler;
  filler.id = 40;
  filler.params.push_back(param("fill", kParamInt, {}));
  w.actions.actions.push_back(filler);
  const std::uint64_t base = packed_table_size(w.actions) + packed_action_size(w.actions.actions[1]);
  const std::size_t n = static_cast<std::size_t>((kMapActionParamBudget - 14 - base) / 4);
  w.actions.actions[3].params[0] = param("fill", kParamInt, std::vector<std::int32_t>(n, 0));
  const auto result = w.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, kMapActionResultSucceeded);
  EXPECT_EQ(w.written(1, "xids", kParamMonster), (std::vector<std::int32_t>{}));
}

TEST(GeometryFilterHandler, GatheringStopsAt401MonstersAnd400Objects) {
  GeomWorld w;
  for (std::uint16_t id = 1; id <= 405; ++id) {
    w.add_monster(id, 0, 0, 0);
    MapItem it;
    it.body.model_handle = id;
    it.body.kind = 4;
    it.tag_id = FourCC("rock");
    w.engine.map_items.push_back(it);
  }
  w.with({geom_ids("subj", {1}), geom_flag("mown"), geom_flag("_map"), geom_field("insi", {"xids"})});
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.written(0, "xids", kParamMonster)->size(), 401u);
  w.with({geom_field("type", {"rock"}), geom_flag("_map"), geom_field("insi", {"xids"})});
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.written(0, "xids", kParamObject)->size(), 400u);
}

TEST(GeometryFilterOutput, CandidateValues) {
  const GeometryCandidate pointed{true, MapActionPoint{-5, 6}, -2, false};
  EXPECT_EQ(candidate_result_values(kParamPoint2d, pointed), (std::vector<std::int32_t>{-5, 6}));
  EXPECT_EQ(candidate_result_values(kParamObject, pointed), (std::vector<std::int32_t>{-2}));
  const GeometryCandidate bare{false, MapActionPoint{}, 7, true};
  EXPECT_EQ(candidate_result_values(kParamMonster, bare), (std::vector<std::int32_t>{7}));
  const auto refused = candidate_result_values(kParamPoint2d, bare);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().site, 152u);
}

TEST(GeometryFilterTrace, RecordsReferencesOnlyWhileOn) {
  GeomWorld w;
  MapItem rock;
  rock.body.model_handle = 4;
  rock.body.kind = 4;
  MapItem other;
  other.body.model_handle = 5;
  other.body.kind = 1;
  w.engine.map_items = {rock, other};
  w.engine.model_handle_counter = 0x12;
  push_geometry_trace(3, w.engine);
  EXPECT_TRUE(geometry_trace_take().empty());
  geometry_trace_enable();
  w.with({geom_flag("_map")});
  ASSERT_TRUE(w.run());
  const std::vector<GeometryTraceRecord> records = geometry_trace_take();
  geometry_trace_disable();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].action_index, 0u);
  EXPECT_EQ(records[0].object_id_counter, 0x8012u);
  ASSERT_EQ(records[0].references.size(), 1u);
  EXPECT_EQ(records[0].references[0].model_handle, 4u);
}

TEST(GeometryFilterHandler, TheTypeDispatchReachesIt) {
  GeomWorld w;
  w.add_monster(1, 0, 0, 0);
  w.actions.actions[0].type_code = FourCC("geom").be();
  w.with({geom_ids("subj", {1}), geom_flag("_map"), param("resu", kParamAction, {30}), geom_field("insi", {"xids"})});
  MapActionContext c = w.context();
  const auto result = dispatch_map_action(w.actions, 0, c);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, kMapActionResultSucceeded);
  EXPECT_EQ(w.written(2, "xids", kParamMonster), (std::vector<std::int32_t>{1}));
}

}  // namespace
}  // namespace tamarack::sim
