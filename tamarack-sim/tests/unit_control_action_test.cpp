#include "tamarack/sim/unit_control_action.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "carried_fixture.hpp"
#include "map_action_fixture.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/map_action_handlers.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/player_records.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_lookups.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {
namespace {

using common::FourCC;
using fixtures::param;

constexpr std::uint32_t kCtrlRemoved = 0x40000000;

std::uint32_t ctrl_draw(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 16;
}

MapActionParam ctrl_subj(std::vector<std::int32_t> ids) { return param("subj", kParamMonster, std::move(ids)); }
MapActionParam ctrl_flag(FourCC code, std::int32_t value = 1) { return param(code, kParamFlag, {value}); }
MapActionParam ctrl_bare_flag(FourCC code) { return param(code, kParamFlag, {}, 0); }
MapActionParam ctrl_int(FourCC code, std::int32_t value) { return param(code, kParamInt, {value}); }
MapActionParam ctrl_fixed(FourCC code, std::vector<std::int32_t> values) { return param(code, kParamFixed, std::move(values)); }

std::vector<std::uint8_t> ctrl_tag(std::optional<std::int16_t> most_mana, std::size_t size = 548) {
  std::vector<std::uint8_t> raw(size, 0);
  if (most_mana && size >= 534) {
    raw[532] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(*most_mana) >> 8);
    raw[533] = static_cast<std::uint8_t>(*most_mana);
  }
  return raw;
}

// Players 0 (team 0, local) and 1 (team 1); monsters 7 (team 0), 8 (team 1) and 9 (team 0),
// vitality 100 of 200; the action under test is action 0, id 5.
struct UnitControl : ::testing::Test {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 0x1234;
  DrawCounts counts;
  std::uint64_t total = 0;
  MapActions actions = fixtures::actions_with_ids({5});

  void SetUp() override {
    engine.gameplay_version = 1852;
    MonsterDefinition definition;
    definition.raw = ctrl_tag(std::nullopt);
    engine.definitions.push_back(definition);
    engine.players_record.slots = {PlayerSlot{1, 1, 0, 0, 0}, PlayerSlot{2, 1, 0, 1, 1}};
    engine.players_record.teams.resize(2);
    engine.local_player = 0;
    add_monster(7, 0, 0);
    add_monster(8, 1, 1);
    add_monster(9, 0, 0);
  }

  // A world as SetUp leaves it, the draws counted afresh.
  void fresh() {
    engine = empty_engine_world();
    state = 0x1234;
    counts = DrawCounts{};
    total = 0;
    actions = fixtures::actions_with_ids({5});
    SetUp();
  }

  std::uint64_t add_monster(std::uint16_t id, std::int16_t team, std::int16_t owner, std::uint64_t definition = 0) {
    Monster m;
    m.id = id;
    m.index = engine.monsters.size();
    m.team = team;
    m.owner = owner;
    m.definition_index = definition;
    m.x = 1000 + 10 * id;
    m.y = 2000;
    m.body.vitality = 100;
    m.body.maximum_vitality = 200;
    m.body.scale = 256;
    m.body.collection_id = common::TagId("coll");
    engine.monsters.push_back(m);
    return engine.monsters.size() - 1;
  }

  // Unit markers for 7 and 8 at (1000 + id, 2000 + id), height 300 + id.
  void add_markers() {
    MapData data;
    tag::MarkerPaletteEntry unit;
    unit.marker_type = 3;
    data.mesh.marker_palette = {unit};
    for (const std::uint16_t id : {7, 8}) {
      tag::MeshMarker marker;
      marker.marker_type = tag::kUnitMarkerType;
      marker.identifier = id;
      marker.x = 1000 + id;
      marker.y = 2000 + id;
      marker.height = 300 + id;
      data.unit_markers.insert_or_assign(id, data.mesh.markers.size());
      data.mesh.markers.push_back(marker);
    }
    engine.map_data = common::CowPtr<MapData>(std::move(data));
  }

  // One statistics row per player for the unit type, each monster counted in its owner's.
  void add_unit_rows() {
    GameStatistics& s = engine.statistics;
    s.entries.clear();
    for (std::size_t p = 0; p < engine.players_record.slots.size(); ++p) {
      StatisticsEntry row;
      row.unit_id = 0x756E6974;
      row.owner = static_cast<std::int16_t>(p);
      row.owner_row = 1;
      row.units_alive = 1;
      s.entries.push_back(row);
    }
    s.monster_entries.clear();
    for (const Monster& m : engine.monsters) s.monster_entries.push_back(m.owner);
  }

  EngineResult<MapActionResult> run(std::vector<MapActionParam> params) {
    actions.actions[0].params = std::move(params);
    MapActionContext context{engine, EngineRng(state, counts, total), 64};
    return run_unit_control(actions, 0, context);
  }

  Monster& monster(std::uint64_t i) { return engine.monsters[i]; }
  AttackAiState& record(std::uint64_t i) { return attack_ai_state_mut(engine, i); }
};

TEST_F(UnitControl, AcceptsItsCodesAndNamesTheFirstOtherOneEvenInALinkedAction) {
  const FourCC accepted[] = {"_all", "_map", "acer", "acin", "acmp", "acoa", "acod", "acoe", "acof", "acos", "acot",
                             "amm+", "ammo", "blam", "cnba", "debg", "deer", "dele", "deoa", "deod", "deof", "deos",
                             "deta", "dnat", "elim", "exp+", "expe", "fade", "hdcf", "hefr", "heig", "igno", "inhi",
                             "insi", "invi", "kill", "lhfr", "majk", "mamb", "mana", "moen", "name", "nena", "ngtf",
                             "onii", "otcl", "otim", "otsi", "otxt", "plyr", "prer", "proj", "rein", "remo", "rhfr",
                             "smht", "subj", "swit", "tain", "team", "tran", "trsi", "unco", "user", "visi"};
  std::vector<MapActionParam> all;
  for (const FourCC code : accepted) all.push_back(param(code, kParamString, {}, 0));
  EXPECT_EQ(run(all), kMapActionResultSucceeded);

  // The check comes before any effect.
  EXPECT_EQ(run({ctrl_subj({7}), ctrl_int("kill", 5), ctrl_bare_flag("xyz!")}).error(),
            (EngineError{"map action 5 (#0, 'ctrl'): parameter 'xyz!' not implemented", 462}));
  EXPECT_EQ(monster(0).id, 7);

  MapAction linked;
  linked.id = 9;
  linked.params = {ctrl_flag("visi"), param("wayp", kParamPoint2d, {1, 2})};
  actions.actions.push_back(linked);
  EXPECT_EQ(run({param("link", kParamAction, {9}), ctrl_subj({7})}).error(),
            (EngineError{"map action 5 (#0, 'ctrl'): parameter 'wayp' not implemented", 462}));
}

TEST_F(UnitControl, HeightDrawsOncePerSubjectAndRaisesOnlyExistingMarkers) {
  add_markers();
  // 9 has no marker, yet draws.
  ASSERT_EQ(run({ctrl_subj({7, 9, 8}), param("heig", kParamDistance, {100, 300})}), kMapActionResultSucceeded);
  std::uint32_t s = 0x1234;
  const std::uint32_t first = ctrl_draw(s);
  ctrl_draw(s);
  const std::uint32_t third = ctrl_draw(s);
  EXPECT_EQ(counts.count(kUnitControlHeightSite), 3u);
  EXPECT_EQ(engine.marker_raise_counts, (std::map<std::uint16_t, std::int32_t>{
                                            {7, static_cast<std::int32_t>(100 + first % 200)},
                                            {8, static_cast<std::int32_t>(100 + third % 200)}}));

  // One value, or two equal ones: no draw.
  engine.marker_raise_counts.clear();
  ASSERT_TRUE(run({ctrl_subj({7}), param("heig", kParamDistance, {40, 40})}));
  ASSERT_TRUE(run({ctrl_subj({8}), param("heig", kParamDistance, {60})}));
  EXPECT_EQ(counts.count(kUnitControlHeightSite), 3u);
  EXPECT_EQ(engine.marker_raise_counts, (std::map<std::uint16_t, std::int32_t>{{7, 40}, {8, 60}}));

  // Without the load's markers the lookup fails.
  engine.map_data = {};
  EXPECT_EQ(run({ctrl_subj({7}), param("heig", kParamDistance, {60})}).error().site, 227u);
}

TEST_F(UnitControl, ShownUnitsTakeTheRaisedElevationFromVersion1301) {
  add_markers();
  for (const std::int32_t version : {1300, 1301}) {
    SCOPED_TRACE(version);
    engine.gameplay_version = version;
    engine.marker_raise_counts.clear();
    monster(0).altitude = 0;
    ASSERT_EQ(run({ctrl_subj({7}), param("heig", kParamDistance, {100}), ctrl_flag("visi")}), kMapActionResultSucceeded);
    const std::int32_t ground = surface_height_at(engine, 1007, 2007, HeightKind::Surface);
    EXPECT_EQ(monster(0).altitude, version >= 1301 ? 307 + 100 - ground : 0);
  }
}

TEST_F(UnitControl, VisibilityStyleFollowsTheModeFlagsAndVersion) {
  add_markers();
  struct Case {
    const char* name;
    std::int32_t version;
    std::vector<MapActionParam> flags;
    std::uint32_t site;  // the one site drawn; 0 none
    std::optional<std::uint32_t> error;
  };
  const Case cases[] = {
      {"plain", 1800, {ctrl_flag("visi")}, 0, std::nullopt},
      {"blam fades in its way", 1800, {ctrl_flag("visi"), ctrl_flag("blam")}, 467, std::nullopt},
      {"tain over blam", 1800, {ctrl_flag("visi"), ctrl_flag("blam"), ctrl_flag("tain")}, 468, std::nullopt},
      {"fade", 1800, {ctrl_flag("visi"), ctrl_flag("fade")}, 466, std::nullopt},
      {"fade shows no style before 1511", 1510, {ctrl_flag("visi"), ctrl_flag("fade")}, 0, std::nullopt},
      {"fade shows from 1511", 1511, {ctrl_flag("visi"), ctrl_flag("fade")}, 0, 133u},
      {"fade always hides", 1510, {ctrl_flag("invi"), ctrl_flag("fade")}, 0, 133u},
      {"hide with fade", 1800, {ctrl_flag("invi"), ctrl_flag("fade")}, 185, std::nullopt},
      {"hide with blam", 1800, {ctrl_flag("invi"), ctrl_flag("blam")}, 131, std::nullopt},
      {"hide plainly", 1800, {ctrl_flag("invi")}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    add_markers();
    engine.gameplay_version = c.version;
    std::vector<MapActionParam> params = c.flags;
    params.push_back(ctrl_subj({7}));
    const auto result = run(params);
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().site, *c.error);
      continue;
    }
    ASSERT_EQ(result, kMapActionResultSucceeded);
    const auto drawn = counts.entries();
    if (c.site == 0) {
      EXPECT_TRUE(drawn.empty());
    } else {
      EXPECT_EQ(drawn, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{c.site, 1}}));
    }
  }
  // `moen` materialises (style 0): with no group the unit waits hidden.
  fresh();
  add_markers();
  ASSERT_TRUE(run({ctrl_subj({7}), ctrl_flag("visi"), ctrl_flag("moen")}));
  EXPECT_EQ(monster(0).removal, 1);
  ASSERT_TRUE(run({ctrl_subj({7}), ctrl_flag("visi")}));
  EXPECT_EQ(monster(0).removal, 0);
  ASSERT_TRUE(run({ctrl_subj({7}), ctrl_flag("invi")}));
  EXPECT_NE(monster(0).flags & kCtrlRemoved, 0u);
}

TEST_F(UnitControl, ReinforcementsOfTheLocalTeamAreAnnounced) {
  add_markers();
  ASSERT_TRUE(run({ctrl_subj({7, 8}), ctrl_flag("visi")}));
  EXPECT_TRUE(engine.game_events.empty());
  ASSERT_TRUE(run({ctrl_subj({7, 8}), ctrl_flag("visi"), ctrl_flag("rein")}));
  EXPECT_EQ(engine.game_events, (std::vector<std::uint16_t>{20}));  // 8 is of team 1
}

TEST_F(UnitControl, EliminationEndsTheFirstUnitsTeamAndNothingElseRuns) {
  engine.players_record.teams[1].members = 1;
  ASSERT_EQ(run({ctrl_subj({99, 8, 7}), ctrl_flag("elim"), ctrl_int("kill", 5), ctrl_int("expe", 9)}), kMapActionResultSucceeded);
  EXPECT_NE(engine.players_record.teams[1].flags & kTeamDefeated, 0);
  EXPECT_EQ(engine.players_record.teams[0].flags & kTeamDefeated, 0);
  EXPECT_EQ(engine.game_events, (std::vector<std::uint16_t>{9}));
  EXPECT_EQ(monster(1).id, 8);
  EXPECT_EQ(monster(0).id, 7);
  EXPECT_EQ(attack_ai_view(engine, 0).experience, 0);
}

TEST(UnitControlFlagMasks, EachFlagByVersion) {
  struct Case {
    const char* name;
    std::int32_t version;
    std::vector<MapActionParam> params;
    UnitControlFlagMasks masks;
  };
  constexpr std::uint32_t all = 0xFFFFFFFF;
  const Case cases[] = {
      {"none", 1852, {}, {}},
      {"user true", 1852, {ctrl_flag("user")}, {all & ~0x08000000u, 0x08000000u, all, 0}},
      {"user false", 1852, {ctrl_flag("user", 0)}, {all & ~0x08000000u, 0, all, 0}},
      {"value is the first byte", 1852, {param("user", kParamInt, {0x100})}, {all & ~0x08000000u, 0, all, 0}},
      {"dnat and cnba", 1852, {ctrl_flag("dnat"), ctrl_flag("cnba", 0)}, {all, 0, all & ~0x18u, 0x08}},
      {"late flags before 1801", 1800, {ctrl_flag("ngtf"), ctrl_flag("mamb"), ctrl_flag("hdcf")}, {}},
      {"late flags from 1801", 1801, {ctrl_flag("ngtf"), ctrl_flag("mamb"), ctrl_flag("hdcf", 0)}, {all, 0, all & ~0x3800u, 0x1800}},
      {"igno false", 1852, {ctrl_flag("igno", 0)}, {all, 0, all & ~0x0Au, 0}},
      {"igno without a value", 1301, {ctrl_bare_flag("igno")}, {all, 0, all & ~0x0Au, 0}},
      {"igno false before 1301", 1300, {ctrl_flag("igno", 0)}, {all, 0, all & ~0x02u, 0}},
      {"igno false with dnat true", 1852, {ctrl_flag("igno", 0), ctrl_flag("dnat")}, {all, 0, all & ~0x0Au, 0x08}},
      {"igno true", 1852, {ctrl_flag("igno")}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapActions actions = fixtures::actions_with_ids({5});
    actions.actions[0].params = c.params;
    EXPECT_EQ(unit_control_flag_masks(c.version, actions, 0), c.masks);
  }
}

TEST_F(UnitControl, FlagsAndNeutralControl) {
  monster(0).flags = 0x08000001;
  monster(0).flags2 = 0x0A;
  ASSERT_TRUE(run({ctrl_subj({7, 8}), ctrl_flag("user", 0), ctrl_flag("igno")}));
  EXPECT_EQ(monster(0).flags, 0x10000001u);
  EXPECT_EQ(monster(0).flags2, 0x2000000Au);
  EXPECT_EQ(monster(1).flags, 0x10000000u);
  ASSERT_TRUE(run({ctrl_subj({7}), ctrl_flag("igno", 0)}));
  EXPECT_EQ(monster(0).flags, 0x00000001u);
  EXPECT_EQ(monster(0).flags2, 0x20000000u);  // 0x02 and 0x08 cleared by the masks

  // `unco`: up to 1600 the neutral bit alone, later with its notices.
  struct Case {
    std::int32_t version;
    std::uint32_t flags2;
  };
  for (const Case c : {Case{1600, 0x80002}, Case{1601, 0x20080002}}) {
    SCOPED_TRACE(c.version);
    engine.gameplay_version = c.version;
    monster(2).flags = 0;
    monster(2).flags2 = 0;
    ASSERT_TRUE(run({ctrl_subj({9}), ctrl_flag("unco")}));
    EXPECT_EQ(monster(2).flags, 0x10000000u);
    EXPECT_EQ(monster(2).flags2, c.flags2);
    ASSERT_TRUE(run({ctrl_subj({9}), ctrl_flag("unco", 0)}));
    EXPECT_EQ(monster(2).flags, 0u);
    EXPECT_EQ(monster(2).flags2, c.flags2 & ~0x80002u);
  }
}

TEST_F(UnitControl, VitalityFractionDrawsPerUnitAndIsSignExtended) {
  ASSERT_TRUE(run({ctrl_subj({7}), ctrl_fixed("hefr", {0x8000})}));
  EXPECT_EQ(monster(0).body.vitality, 100);
  EXPECT_EQ(total, 0u);

  monster(0).body.maximum_vitality = 0xC000;
  ASSERT_TRUE(run({ctrl_subj({7}), ctrl_fixed("hefr", {0x10000})}));
  EXPECT_EQ(monster(0).body.vitality, -16384);

  monster(0).body.maximum_vitality = 200;
  ASSERT_TRUE(run({ctrl_subj({7, 8}), ctrl_fixed("hefr", {0, 0x10000})}));
  std::uint32_t s = 0x1234;
  for (const std::uint64_t i : {0u, 1u}) {
    const std::int32_t f = static_cast<std::int32_t>((ctrl_draw(s) * 0x100) >> 16);
    EXPECT_EQ(monster(i).body.vitality, (f * 200) >> 8);
  }
  EXPECT_EQ(counts.count(kUnitControlVitalitySite), 2u);

  // A falling range draws nothing.
  ASSERT_TRUE(run({ctrl_subj({7}), ctrl_fixed("hefr", {0x10000, 0})}));
  EXPECT_EQ(monster(0).body.vitality, 200);
  EXPECT_EQ(counts.count(kUnitControlVitalitySite), 2u);
}

TEST_F(UnitControl, AmmunitionSetAndAddedByVersion) {
  ASSERT_TRUE(run({ctrl_subj({7}), ctrl_int("ammo", 0x103)}));
  EXPECT_EQ(record(0).consumed_count, 3);
  EXPECT_EQ(record(0).carried_flags, 0x80);

  struct Case {
    std::int32_t version;
    std::int32_t added;
    std::int8_t after;
  };
  // The sum wraps in 8 bits whatever the map's value: 3 + 0x7FFFFFFF leaves 0x02.
  for (const Case c : {Case{1852, -5, 0}, Case{1852, 2, 5}, Case{1852, 125, 0}, Case{1300, 2, 3},
                       Case{1852, 0x7FFFFFFF, 2}}) {
    SCOPED_TRACE(c.added);
    engine.gameplay_version = c.version;
    record(0).consumed_count = 3;
    record(0).carried_flags = 0;
    ASSERT_TRUE(run({ctrl_subj({7}), ctrl_int("amm+", c.added)}));
    EXPECT_EQ(record(0).consumed_count, c.after);
    EXPECT_EQ(record(0).carried_flags, c.version >= 1301 ? 0x80 : 0);
  }
}

TEST_F(UnitControl, ExperienceAddedFrom1511AndClampedSetAlways) {
  struct Case {
    std::int32_t version;
    std::uint8_t before;
    std::int32_t added;
    std::uint8_t after;
  };
  for (const Case c : {Case{1510, 20, 10, 20}, Case{1511, 250, 10, 255}, Case{1511, 5, -10, 0}, Case{1852, 5, 10, 15}}) {
    SCOPED_TRACE(c.version);
    engine.gameplay_version = c.version;
    record(0).experience = c.before;
    record(0).carried_flags = 0;
    ASSERT_TRUE(run({ctrl_subj({7}), ctrl_int("exp+", c.added)}));
    EXPECT_EQ(record(0).experience, c.after);
    EXPECT_EQ(record(0).carried_flags, c.version >= 1511 ? 0x02 : 0);
  }
  engine.gameplay_version = 1200;
  ASSERT_TRUE(run({ctrl_subj({7}), ctrl_int("expe", 0x1FF), ctrl_int("nena", 4)}));
  EXPECT_EQ(record(0).experience, 0xFF);
  EXPECT_EQ(record(0).name_index, 4);
  EXPECT_EQ(record(0).carried_flags, 0x03);
}

TEST_F(UnitControl, ManaLimitCarriesOverToLaterUnits) {
  engine.monsters.clear();
  for (const std::optional<std::int16_t> most : {std::optional<std::int16_t>{200}, std::optional<std::int16_t>{50},
                                                 std::optional<std::int16_t>{0}}) {
    MonsterDefinition d;
    d.raw = ctrl_tag(most);
    engine.definitions.push_back(d);
  }
  MonsterDefinition short_tag;
  short_tag.raw = ctrl_tag(std::int16_t{10}, 533);
  engine.definitions.push_back(short_tag);
  add_monster(1, 0, 0, 1);  // 200
  add_monster(2, 0, 0, 2);  // 50
  add_monster(3, 0, 0, 1);  // 200
  add_monster(4, 0, 0, 3);  // no maximum
  add_monster(5, 0, 0, 4);  // tag too short
  record(3).charge = 7;
  record(4).charge = 8;
  ASSERT_TRUE(run({ctrl_subj({1, 2, 3, 4, 5}), ctrl_fixed("mana", {100 << 8})}));
  EXPECT_EQ(record(0).charge, 100);
  EXPECT_EQ(record(1).charge, 50);
  EXPECT_EQ(record(2).charge, 50);
  EXPECT_EQ(record(3).charge, 7);
  EXPECT_EQ(record(4).charge, 8);

  engine.gameplay_version = 1300;
  ASSERT_TRUE(run({ctrl_subj({1}), ctrl_fixed("mana", {1 << 8})}));
  EXPECT_EQ(record(0).charge, 100);
}

TEST_F(UnitControl, VitalityTakenAndGivenWithinOneAndTheMaximum) {
  struct Case {
    MapActionParam p;
    std::int32_t after;
  };
  const Case cases[] = {{ctrl_fixed("lhfr", {30 << 8}), 70},
                        {ctrl_fixed("lhfr", {150 << 8}), 1},
                        {ctrl_fixed("rhfr", {50 << 8}), 150},
                        {ctrl_fixed("rhfr", {150 << 8}), 200},
                        {ctrl_fixed("rhfr", {(50 << 8) + 0xFF}), 150}};
  for (const Case& c : cases) {
    monster(0).body.vitality = 100;
    ASSERT_TRUE(run({ctrl_subj({7}), c.p}));
    EXPECT_EQ(monster(0).body.vitality, c.after);
  }
}

TEST_F(UnitControl, MagicAndTranslucencyDrawingFlags) {
  monster(0).body.object_flags = 0x30200001;
  monster(1).body.object_flags = 0x30200001;
  ASSERT_TRUE(run({ctrl_subj({7, 8}), ctrl_flag("majk")}));
  EXPECT_EQ(monster(0).flags2, 0x1Cu);
  EXPECT_EQ(monster(0).body.object_flags, 0x10200001u);
  EXPECT_EQ(monster(1).body.object_flags, 0x20200001u);  // not of the local team
  ASSERT_TRUE(run({ctrl_subj({7, 8}), ctrl_flag("majk", 0), ctrl_flag("tran")}));
  EXPECT_EQ(monster(0).flags2, 0u);
  EXPECT_EQ(monster(0).body.object_flags, 0x10000001u);
  EXPECT_EQ(monster(1).body.object_flags, 0x10000001u);
  ASSERT_TRUE(run({ctrl_subj({7}), ctrl_flag("tran", 0)}));
  EXPECT_EQ(monster(0).body.object_flags, 0x00000001u);
}

TEST_F(UnitControl, TransitionsTurnAroundOrStartAfresh) {
  struct Case {
    MapActionParam p;
    std::uint8_t state, progress, duration;
    std::uint8_t to_state, to_progress, to_duration;
  };
  const Case cases[] = {{ctrl_flag("onii"), 6, 10, 30, 5, 20, 30},
                        {ctrl_flag("onii"), 5, 7, 12, 5, 7, 12},
                        {ctrl_flag("onii"), 0, 9, 0, 5, 0, 30},
                        {ctrl_flag("onii", 0), 5, 10, 30, 6, 20, 30},
                        {ctrl_bare_flag("onii"), 0, 4, 0, 6, 0, 30}};
  for (const Case& c : cases) {
    Monster& m = monster(0);
    m.transition_state = c.state;
    m.transition_progress = c.progress;
    m.transition_duration = c.duration;
    ASSERT_TRUE(run({ctrl_subj({7}), c.p}));
    EXPECT_EQ(m.transition_state, c.to_state);
    EXPECT_EQ(m.transition_progress, c.to_progress);
    EXPECT_EQ(m.transition_duration, c.to_duration);
  }
}

TEST_F(UnitControl, DeleteAndKillByVersion) {
  struct Case {
    std::int32_t version;
    std::vector<MapActionParam> params;
    bool removed;
    bool killed;
  };
  const Case cases[] = {
      {1300, {ctrl_flag("dele"), ctrl_int("kill", 5)}, true, false},  // no kill before 1301
      {1510, {ctrl_flag("dele"), ctrl_int("kill", 5)}, true, true},
      {1511, {ctrl_flag("dele"), ctrl_int("kill", 0)}, false, true},
      {1852, {ctrl_flag("dele")}, true, false},
      {1852, {ctrl_int("kill", 5)}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    fresh();
    engine.gameplay_version = c.version;
    std::vector<MapActionParam> params = c.params;
    params.push_back(ctrl_subj({7}));
    ASSERT_EQ(run(params), kMapActionResultSucceeded);
    EXPECT_EQ(monster(0).removal == 1, c.removed);
    EXPECT_EQ(monster(0).id == 0, c.killed);
    EXPECT_EQ(monster(1).id, 8);
    EXPECT_FALSE(engine.pending_commands);
  }
}

TEST_F(UnitControl, KillCauseFollowsTheKillValue) {
  // Death groups the world never loaded: the error names the one the cause chose.
  std::vector<std::uint8_t>& raw = engine.definitions[0].raw;
  const std::uint8_t first[] = {'d', 'f', 's', 't'};
  const std::uint8_t second[] = {'d', 's', 'n', 'd'};
  std::copy(std::begin(first), std::end(first), raw.begin() + 404);
  std::copy(std::begin(second), std::end(second), raw.begin() + 420);
  const auto killed = [&](std::int32_t value) { return run({ctrl_subj({7}), ctrl_int("kill", value)}); };
  ASSERT_FALSE(killed(5));
  EXPECT_NE(killed(5).error().reason.find("dfst"), std::string::npos);
  ASSERT_FALSE(killed(0));
  EXPECT_NE(killed(0).error().reason.find("dsnd"), std::string::npos);
}

TEST_F(UnitControl, NeutralControlAndDeletionReachTheStatistics) {
  add_unit_rows();
  ASSERT_TRUE(run({ctrl_subj({7}), ctrl_flag("igno")}));
  ASSERT_EQ(engine.statistics.entries.size(), 3u);  // the type's neutral row
  EXPECT_EQ(engine.statistics.monster_entries[0], 2);
  EXPECT_EQ(engine.statistics.entries[2].owner, -1);
  ASSERT_TRUE(run({ctrl_subj({7}), ctrl_flag("igno", 0)}));
  EXPECT_EQ(engine.statistics.monster_entries[0], 0);

  ASSERT_TRUE(run({ctrl_subj({8}), ctrl_flag("dele")}));
  EXPECT_EQ(engine.statistics.entries[1].units_alive, 0);
  EXPECT_EQ(engine.statistics.entries[0].units_alive, 1);
}

TEST_F(UnitControl, TheWorldsOwnRecordComesBackAfterTheUnitsGo) {
  actions.actions[0].params = {ctrl_subj({7, 8}), ctrl_flag("dele"), ctrl_int("kill", 5)};
  engine.gameplay_version = 1510;
  engine.pending_commands = actions;
  MapActionContext context{engine, EngineRng(state, counts, total), 64};
  ASSERT_EQ(run_unit_control(*engine.pending_commands, 0, context), kMapActionResultSucceeded);
  ASSERT_TRUE(engine.pending_commands);
  EXPECT_EQ(engine.pending_commands->actions, actions.actions);
  EXPECT_EQ(monster(0).id, 0);
  EXPECT_EQ(monster(1).id, 0);
}

TEST_F(UnitControl, KillingADeadUnitFails) {
  monster(1).id = 0;
  const std::uint64_t units[] = {0, 1, 2};
  MapActionContext context{engine, EngineRng(state, counts, total), 64};
  EXPECT_EQ(kill_units_keeping_map_actions(actions, 0, context, units, 0).error(),
            (EngineError{"map action 5 (#0, 'ctrl'): 'kill' of monster 1, which is dead", 461}));
  EXPECT_EQ(monster(0).id, 0);
  EXPECT_EQ(monster(2).id, 9);
}

TEST_F(UnitControl, GivenToAPlayerFrom1721) {
  engine.players_record.slots.push_back(PlayerSlot{3, 1, 0, 0, 0});
  add_unit_rows();
  // Same team: a plain change of owner.
  ASSERT_TRUE(run({ctrl_subj({7}), ctrl_int("plyr", 2)}));
  EXPECT_EQ(monster(0).owner, 2);
  // Not before 1721.
  engine.gameplay_version = 1720;
  ASSERT_TRUE(run({ctrl_subj({7}), ctrl_int("plyr", 0)}));
  EXPECT_EQ(monster(0).owner, 2);
  // Another team goes through the conversion, which needs the unit's mover.
  engine.gameplay_version = 1721;
  EXPECT_EQ(run({ctrl_subj({7}), ctrl_int("plyr", 1)}).error().site, 65u);
  // A player past the slots falls back to `deta`.
  monster(0).owner = 2;
  monster(0).team = 0;
  engine.statistics.monster_entries[0] = 2;
  engine.players_record.teams[0].captain = 0;
  ASSERT_TRUE(run({ctrl_subj({7}), ctrl_int("plyr", 3), ctrl_int("deta", 0)}));
  EXPECT_EQ(monster(0).owner, 0);
}

TEST_F(UnitControl, DetachedToPlayersOfTheUnitsTeam) {
  // Team 0: A (designated), B, C (left out), D; E of team 1 holds the unit.
  engine.players_record.slots = {PlayerSlot{1, 1, 0, 0, 0}, PlayerSlot{2, 1, 0, 0, 0}, PlayerSlot{3, 0x05, 0, 0, 0},
                                 PlayerSlot{4, 1, 0, 0, 0}, PlayerSlot{5, 1, 0, 1, 1}};
  engine.players_record.teams[0].captain = 0;
  engine.players_record.teams[1].captain = 4;
  monster(0).owner = 4;
  add_unit_rows();
  struct Case {
    std::int32_t t;
    std::int16_t owner;
  };
  for (const Case c : {Case{2, 3}, Case{1, 1}, Case{3, 4}, Case{0, 0}}) {
    SCOPED_TRACE(c.t);
    monster(0).owner = 4;
    monster(0).team = 0;
    engine.statistics.monster_entries[0] = 4;
    ASSERT_TRUE(run({ctrl_subj({7}), ctrl_int("deta", c.t)}));
    EXPECT_EQ(monster(0).owner, c.owner);
  }

  engine.players_record.teams[0].captain = 9;  // past the slots: stays
  monster(0).owner = 4;
  ASSERT_TRUE(run({ctrl_subj({7}), ctrl_int("deta", 0)}));
  EXPECT_EQ(monster(0).owner, 4);

  engine.players_record.teams[0].captain = -1;
  EXPECT_EQ(run({ctrl_subj({7}), ctrl_int("deta", 0)}).error(),
            (EngineError{"map action 5 (#0, 'ctrl'): 'deta' to player -1", 459}));
  monster(0).team = 5;
  EXPECT_EQ(run({ctrl_subj({7}), ctrl_int("deta", 1)}).error(),
            (EngineError{"map action 5 (#0, 'ctrl'): 'deta' on a subject of team 5", 460}));
}

TEST_F(UnitControl, HeightAtLeastFrom1511) {
  const std::int32_t ground = surface_height_at(engine, monster(0).x, monster(0).y, HeightKind::Surface);
  monster(0).body.height = ground + 5;
  engine.gameplay_version = 1510;
  ASSERT_TRUE(run({ctrl_subj({7}), ctrl_int("smht", ground + 40)}));
  EXPECT_EQ(monster(0).body.height, ground + 5);
  engine.gameplay_version = 1511;
  ASSERT_TRUE(run({ctrl_subj({7}), ctrl_int("smht", ground + 40)}));
  EXPECT_EQ(monster(0).body.height, ground + 40);
  EXPECT_EQ(monster(0).altitude, 40);
  ASSERT_TRUE(run({ctrl_subj({7}), ctrl_int("smht", ground - 40)}));
  EXPECT_EQ(monster(0).body.height, ground);
  EXPECT_EQ(monster(0).altitude, 0);
}

TEST(UnitControlObjects, ReadiesFrom1301AndRemovesOnlyWithAFlagOfKindZero) {
  carried_fixture::CarriedWorld w;
  const common::TagId arrow("ar00");
  const common::TagId rock("rk00");
  w.define_projectile(arrow);
  w.define_projectile(rock);
  w.add_monster(7);
  w.add_monster(8);
  w.add_object(1, arrow);
  w.add_object(2, rock);
  w.add_object(3, rock);
  w.carry(0, {1, 2}, 1);
  w.carry(1, {3}, -1);
  MapActions actions = fixtures::actions_with_ids({5});
  const auto run = [&](std::int32_t version, std::vector<MapActionParam> params) {
    w.world.gameplay_version = version;
    params.push_back(ctrl_subj({7, 8}));
    actions.actions[0].params = std::move(params);
    MapActionContext context{w.world, w.rng(), 64};
    return run_unit_control(actions, 0, context);
  };
  ASSERT_TRUE(run(1300, {param("swit", kParamField, {static_cast<std::int32_t>(rock.be())})}));
  EXPECT_EQ(w.hand(0), 1);
  EXPECT_EQ(w.hand(1), -1);
  ASSERT_TRUE(run(1852, {param("swit", kParamField, {static_cast<std::int32_t>(rock.be())})}));
  EXPECT_EQ(w.hand(0), 2);
  EXPECT_EQ(w.hand(1), 3);

  ASSERT_TRUE(run(1852, {ctrl_int("remo", 1)}));
  EXPECT_EQ(w.hand(0), 2);
  ASSERT_TRUE(run(1852, {ctrl_bare_flag("remo")}));
  EXPECT_EQ(w.hand(0), -1);
  EXPECT_EQ(w.hand(1), -1);
  EXPECT_EQ(w.inventory(0), std::vector<std::int16_t>{1});
  EXPECT_TRUE(w.inventory(1).empty());
  EXPECT_TRUE(w.active(1));
  EXPECT_FALSE(w.active(2));
  EXPECT_FALSE(w.active(3));
}

}  // namespace
}  // namespace tamarack::sim
