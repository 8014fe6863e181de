// Monster creation during play: both branches of building a queued monster's extras and their
// errors, the movement definition from the map data, pruning and restoring the extras, and the
// pending constructions after a step (passability, movement orders with their trace).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim_world_fixture.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/monster_creation.hpp"

namespace tamarack::sim {
namespace {

using fixtures::fixture_map_data;
using fixtures::fixture_sim_world;
using fixtures::idle_units_map;

// Three units (ids 1 to 3: a dwarf 'unt1', then two archers 'unt0'), plus the markers given to
// the map data only.
testing::SyntheticMapData creation_map(const std::vector<testing::SyntheticMarker>& extra_markers = {},
                                       bool missing_unit_entry = false) {
  testing::SyntheticMap map(2, 2);
  testing::SyntheticUnitType archer;
  archer.mons_fields.speed(24);
  testing::SyntheticUnitType dwarf;
  dwarf.unit = "unt1";
  dwarf.mons = "mon1";
  dwarf.core = "cor1";
  dwarf.collection = "col1";
  dwarf.object = "obj1";
  const std::int16_t a = map.unit_type(archer, 1);
  const std::int16_t d = map.unit_type(dwarf, 2);
  if (missing_unit_entry) map.palette_entry(testing::SyntheticPaletteEntry{3, "nope", 1});
  map.marker(testing::SyntheticMarker{3, d, 1, 512, 512, 0, 0});
  map.marker(testing::SyntheticMarker{3, a, 2, 1712, 512, 0, 0x1000});
  map.marker(testing::SyntheticMarker{3, a, 3, 2912, 512, 0, 0x2000});
  for (const testing::SyntheticMarker& m : extra_markers) map.marker(m);
  return map.build();
}

SimWorld creation_world() { return fixture_sim_world(creation_map()); }

std::uint32_t be_code(std::string_view text) {
  return (std::uint32_t(std::uint8_t(text[0])) << 24) | (std::uint32_t(std::uint8_t(text[1])) << 16) |
         (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint8_t(text[3]);
}

TEST(MonsterCreation, AMonsterMadeVisibleGetsItsMarkersRecordAndModel) {
  SimWorld world = creation_world();
  world.monster_extras.erase(2);
  world.engine.monsters[1].body.height = 77;
  world.engine.pending_monsters = {1};
  construct_new_monsters(world);

  EXPECT_FALSE(world.engine_error);
  EXPECT_TRUE(world.engine.pending_monsters.empty());
  const MonsterExtras* e = world.monster_extras.find(2);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->unit_tag, common::TagId("unt0"));
  EXPECT_EQ(e->team, 1);
  // The placement's floats: x = 32 - 1712 / 512, z = 512 / 512 - 32, height from the surface.
  EXPECT_EQ(e->render_position, (RenderPoint{fixed16_from_float(32.0f - 1712.0f / 512.0f), 0, fixed16_from_float(-31.0f)}));
  EXPECT_EQ(e->monster_values_set, 1);
  EXPECT_EQ(e->whole_vitality, fixtures::kFixtureVitality);
  ASSERT_TRUE(e->movement_model);
  const MovementModel& model = *e->movement_model;
  EXPECT_EQ(model.binding, kBoundToMonster);
  EXPECT_EQ(model.monster_index, 1u);
  EXPECT_EQ(model.x, 1712);
  EXPECT_EQ(model.y, 512);
  EXPECT_EQ(model.facing, 0x1000);
  EXPECT_EQ(model.speed, world.engine.monsters[1].speed);
  EXPECT_FALSE(model.note);
}

TEST(MonsterCreation, TheAttackAiUnitWinsAndTheViewGridGroundsTheRecord) {
  SimWorld world = creation_world();
  world.view_grid = build_height_grid(MeshCellGrid{64, 64, {}});
  world.view_grid->entries[0].lower = 128 * 9;
  world.monster_extras.erase(1);
  attack_ai_state_mut(world.engine, 0).unit_code = be_code("unt0");
  world.engine.pending_monsters = {0};
  construct_new_monsters(world);
  const MonsterExtras* e = world.monster_extras.find(1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->unit_tag, common::TagId("unt0"));
  EXPECT_EQ(e->render_position.height,
            height_grid_at(*world.view_grid, e->render_position.x, e->render_position.z, HeightKind::Ground));
}

TEST(MonsterCreation, AMonsterStillBoundToItsIndexOnlyTakesItsValues) {
  SimWorld world = creation_world();
  MonsterExtras& before = fixtures::extras_of(world, 2);
  before.movement_model->x = 999;
  const MovementModel kept = *before.movement_model;
  world.engine.monsters[1].body.vitality = 12;
  world.engine.pending_monsters = {1};
  construct_new_monsters(world);
  const MonsterExtras& e = fixtures::extras_of(world, 2);
  EXPECT_EQ(*e.movement_model, kept);
  EXPECT_EQ(e.whole_vitality, 12);

  // Bound to another index, the model is built again.
  fixtures::model_of(world, 2).monster_index = 0;
  world.engine.pending_monsters = {1};
  construct_new_monsters(world);
  EXPECT_EQ(fixtures::model_of(world, 2).monster_index, 1u);
  EXPECT_EQ(fixtures::model_of(world, 2).x, 1712);
}

TEST(MonsterCreation, MakeVisibleFailuresKeepTheRecordWithoutModel) {
  struct Case {
    testing::SyntheticMarker marker;
    bool missing_unit_entry;
    std::string reason;
  };
  const Case cases[] = {
      {testing::SyntheticMarker{3, -1, 9, 600, 600}, false, "make_monster_visible: monster 9 has no movement model: no palette entry"},
      {testing::SyntheticMarker{3, 2, 9, 600, 600}, true, "make_monster_visible: monster 9 has no movement model: unit nope missing"},
  };
  for (const Case& c : cases) {
    SimWorld world = creation_world();
    world.engine.map_data = fixture_map_data(creation_map({c.marker}, c.missing_unit_entry));
    world.monster_extras.erase(2);
    world.engine.monsters[1].id = 9;
    world.engine.pending_monsters = {1, 2};
    construct_new_monsters(world);
    ASSERT_TRUE(world.engine_error);
    EXPECT_EQ(*world.engine_error, (EngineError{c.reason, kMakeVisibleSite}));
    const MonsterExtras* e = world.monster_extras.find(9);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->movement_model);
    EXPECT_EQ(e->monster_values_set, 1);
    EXPECT_TRUE(fixtures::extras_of(world, 3).movement_model) << "the loop goes on";
  }
}

TEST(MonsterCreation, AMonsterMadeDuringPlayTakesItsOwnPlace) {
  SimWorld world = creation_world();
  Monster& m = world.engine.monsters[2];
  world.monster_extras.erase(3);
  m.id = 50;
  m.x = 5120;
  m.y = 2560;
  m.facing = 0x8000;
  m.body.height = 3;
  m.team = 4;
  attack_ai_state_mut(world.engine, 2).unit_code = be_code("unt1");
  m.definition_index = world.engine.monsters[0].definition_index;  // the dwarf's, as its unit says
  world.engine.carried_unit_tags[2] = common::TagId("body");
  world.engine.pending_monsters = {2};
  construct_new_monsters(world);

  EXPECT_FALSE(world.engine_error);
  const MonsterExtras* e = world.monster_extras.find(50);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->unit_tag, common::TagId("body"));
  EXPECT_EQ(e->team, 4);
  EXPECT_EQ(e->render_position, (RenderPoint{fixed16_from_float(32.0f - 10.0f), 3 * 128, fixed16_from_float(5.0f - 32.0f)}));
  EXPECT_EQ(e->facing_512, 0);
  ASSERT_TRUE(e->movement_model);
  EXPECT_EQ(e->movement_model->x, 5120);
  EXPECT_EQ(e->movement_model->facing, 0x8000);
  EXPECT_EQ(e->movement_model->header.tag_id, common::TagId("mon1")) << "defined by the attack AI's unit";
}

TEST(MonsterCreation, RunTimeMonsterFailures) {
  SimWorld world = creation_world();
  const MonsterExtras before = fixtures::extras_of(world, 2);
  world.engine.monsters[2].id = 60;
  world.monster_extras.insert_or_assign(60, before);
  world.engine.pending_monsters = {2};
  construct_new_monsters(world);
  ASSERT_TRUE(world.engine_error);
  EXPECT_EQ(*world.engine_error,
            (EngineError{"new_monster_at_location: monster 60 has the key of another unit", kNewMonsterSite}));
  EXPECT_EQ(fixtures::extras_of(world, 60), before);

  world.engine_error.reset();
  world.engine.monsters[2].id = 61;
  world.engine.pending_monsters = {2};
  construct_new_monsters(world);
  EXPECT_EQ(*world.engine_error,
            (EngineError{"new_monster_at_location: monster 61 has no movement model: unit \\x00\\x00\\x00\\x00 missing",
                         kNewMonsterSite}));
  EXPECT_EQ(world.monster_extras.find(61), nullptr);
}

TEST(MonsterCreation, NothingIsBuiltWithoutMarkersOrMapData) {
  SimWorld world = creation_world();
  world.engine.monsters[2].id = 70;
  attack_ai_state_mut(world.engine, 2).unit_code = be_code("unt0");
  testing::SyntheticMap empty;
  world.engine.map_data = fixture_map_data(empty.build());
  world.engine.pending_monsters = {2, 0};
  world.engine.monsters[0].id = 0;
  construct_new_monsters(world);
  EXPECT_FALSE(world.engine_error);
  EXPECT_EQ(world.monster_extras.find(70), nullptr);

  world.engine.map_data = {};
  world.engine.pending_monsters = {2};
  construct_new_monsters(world);
  EXPECT_EQ(world.engine.pending_monsters, (std::vector<std::uint64_t>{2})) << "left queued";
}

TEST(MonsterCreationDeathTest, AQueuedIndexPastTheMonstersStopsTheProgram) {
  SimWorld world = creation_world();
  world.engine.pending_monsters = {3};
  EXPECT_DEATH(construct_new_monsters(world), "queued monster past the monster list");
}

TEST(MovementDefinition, LoadedFromTheMapDataOrNamingWhatIsMissing) {
  const testing::SyntheticMapData data = creation_map();
  const common::CowPtr<MapData> full = fixture_map_data(data);
  const auto loaded = load_movement_definition(*full, common::TagId("unt0"), nullptr, kDefaultGameplayVersion);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->tag_id, common::TagId("mon0"));
  EXPECT_EQ(loaded->speed, 24);

  struct Case {
    const char* cls;
    const char* id;
    std::size_t cut;  // 0: dropped
    std::string text;
  };
  const Case cases[] = {
      {"unit", "unt0", 0, "unit unt0 missing"},
      {"unit", "unt0", 7, "unit unt0 missing"},
      {"mons", "mon0", 0, "mons mon0 missing"},
      {"core", "cor0", 0, "core cor0 missing"},
      {"core", "cor0", 5, "core cor0 missing"},
      {".256", "col0", 0, "collection col0 missing"},
      {".256", "col0", 10, "collection col0 missing"},
      {"mons", "mon0", 547, "mons mon0 too short (547 bytes)"},
  };
  for (const Case& c : cases) {
    MapData map = *full;
    const TagKey key{fixtures::fixture_id(c.cls), fixtures::fixture_id(c.id)};
    if (c.cut == 0) {
      map.tags.erase(key);
    } else {
      map.tags.find(key)->resize(c.cut);
    }
    const auto failed = load_movement_definition(map, common::TagId("unt0"), nullptr, kDefaultGameplayVersion);
    ASSERT_FALSE(failed) << c.text;
    EXPECT_EQ(failed.error(), c.text);
  }

  // The engine's own sequence table is used when it has the collection.
  EngineWorld engine = empty_engine_world();
  engine.sequence_tables.insert_or_assign(common::TagId("col0"), SequenceTable{});
  MapData without = *full;
  without.tags.erase(TagKey{kClassCollection, common::TagId("col0")});
  EXPECT_TRUE(load_movement_definition(without, common::TagId("unt0"), &engine, kDefaultGameplayVersion));
}

TEST(PruneMonsterExtras, FollowsTheIdChangesOfTheStep) {
  SimWorld world = creation_world();
  EngineWorld& engine = world.engine;
  for (std::uint32_t id : {5u, 9u, 12u, 20u, 21u}) {
    world.monster_extras.insert_or_assign(id, new_monster_extras_record(id, common::TagId("unt0"), 0, {}));
  }
  // Slot 0 held 5, now renumbered 5 -> 9 -> 12; slot 1 held 20, its pair has a zero side; slot
  // 2 held 21 and is gone.
  engine.monsters[0].id = 12;
  engine.monsters[1].id = 0;
  engine.monsters[2].id = 0;
  engine.id_reassignments = {{5, 9}, {20, 0}, {9, 12}};
  const std::uint16_t before[] = {5, 20, 21, 3};
  prune_monster_extras(world, before);
  EXPECT_TRUE(world.monster_extras.contains(12)) << "followed to a monster that has it";
  EXPECT_FALSE(world.monster_extras.contains(5));
  EXPECT_TRUE(world.monster_extras.contains(9)) << "only the end of the chain and the old id are looked at";
  EXPECT_FALSE(world.monster_extras.contains(20));
  EXPECT_FALSE(world.monster_extras.contains(21));
  EXPECT_FALSE(world.monster_extras.contains(3)) << "past the monsters, and no monster carries the id";
  EXPECT_TRUE(world.monster_extras.contains(1)) << "ids not noted before the step are left alone";
}

TEST(PruneMonsterExtras, AnIdStillCarriedElsewhereKeepsItsRecord) {
  SimWorld world = creation_world();
  world.engine.monsters[0].id = 2;  // slot 0 lost id 1; id 2 is still carried (twice)
  const std::uint16_t before[] = {1, 2, 3};
  prune_monster_extras(world, before);
  EXPECT_FALSE(world.monster_extras.contains(1));
  EXPECT_TRUE(world.monster_extras.contains(2));
  EXPECT_TRUE(world.monster_extras.contains(3));
}

TEST(RestoreMonsterExtras, ModelsMoveTheirMonsters) {
  SimWorld world = creation_world();
  MovementModel& model = fixtures::model_of(world, 2);
  model.x = 4000;
  model.y = 4100;
  model.facing = 0x1234;
  model.velocity_x = 3;
  model.velocity_y = -2;
  model.velocity_z = 7;
  fixtures::extras_of(world, 3).movement_model.reset();
  const Monster unchanged = world.engine.monsters[2];
  restore_monster_extras(world);
  const Monster& m = world.engine.monsters[1];
  EXPECT_EQ(m.x, 4000);
  EXPECT_EQ(m.y, 4100);
  EXPECT_EQ(m.facing, 0x1234);
  EXPECT_EQ(m.body.motion_value_a, static_cast<std::int32_t>(0xFFFE0003u));
  EXPECT_EQ(m.body.motion_value_b, 7);
  EXPECT_EQ(world.engine.monsters[2], unchanged);
}

TEST(PendingConstructions, PassabilityOrdersAndTheirTrace) {
  SimWorld world = creation_world();
  EngineWorld& engine = world.engine;
  world.tick = 31;
  world.movement_trace_enabled = 1;
  world.movement_trace = std::make_shared<std::vector<std::string>>();
  engine.monsters[1].ground_passability = 0x5A;
  engine.passability_changes = {1, 2};
  engine.map_action_records.resize(2);
  MovementModel& model = fixtures::model_of(world, 3);
  const std::uint32_t flags_before = engine.monsters[2].flags;
  engine.movement_orders = {MovementOrder{{{512, 1024}, {600, 1100}}, 1, 0x3, 0x40, 7},
                            MovementOrder{{{model.x, model.y}}, 2, 1, 0x10, 9}};
  engine.monsters[0].id = 0;
  engine.movement_orders.push_back(MovementOrder{{}, 0, 0, 0, 0});
  process_pending_constructions(world);

  EXPECT_EQ(fixtures::model_of(world, 2).passability, 0x5A);
  EXPECT_TRUE(engine.passability_changes.empty());
  EXPECT_TRUE(engine.map_action_records.empty());
  EXPECT_TRUE(engine.movement_orders.empty());
  const MovementModel& walked = fixtures::model_of(world, 2);
  EXPECT_EQ(walked.path, (std::vector<PathPoint>{{512, 1024}, {600, 1100}}));
  EXPECT_EQ(walked.arrival_action, 7);
  EXPECT_EQ(walked.final_facing, 0x40);
  EXPECT_TRUE(walked.path_loops);
  EXPECT_TRUE(walked.path_ping_pong);
  // One point at the model's position: only the order's third word.
  EXPECT_TRUE(model.path.empty());
  EXPECT_EQ(model.arrival_action, 9);
  EXPECT_EQ(engine.monsters[2].flags, flags_before);
  ASSERT_EQ(world.movement_trace->size(), 3u);
  EXPECT_EQ((*world.movement_trace)[0], "W t=31 m=2 n=2 pts=512,1024;600,1100 flags=0x3 facing=0x40");
  EXPECT_EQ((*world.movement_trace)[1], "W t=31 m=3 n=1 pts=2912,512 flags=0x1 facing=0x10");
  EXPECT_EQ((*world.movement_trace)[2], "W t=31 m=0 n=0 pts= flags=0x0 facing=0x0");
}

TEST(PendingConstructions, TheTraceShowsIdsAsSigned) {
  SimWorld world = creation_world();
  world.movement_trace_enabled = 1;
  world.movement_trace = std::make_shared<std::vector<std::string>>();
  world.engine.monsters[0].id = 0x8001;
  world.engine.movement_orders = {MovementOrder{{{-5, 6}}, 0, 0, 0xFFFF, 0}};
  process_pending_constructions(world);
  EXPECT_EQ(world.movement_trace->at(0), "W t=0 m=-32767 n=1 pts=-5,6 flags=0x0 facing=0xffff");
}

TEST(InsertMonsterExtras, AFreshRecordReplacesAnyEarlierOne) {
  SimWorld world = creation_world();
  world.view_grid = build_height_grid(MeshCellGrid{64, 64, {}});
  for (HeightGridEntry& e : world.view_grid->entries) e.lower = 128 * 4;
  EXPECT_EQ(insert_monster_extras(world, 2, common::TagId("hawk"), 6, RenderPoint{0, 0, 0}), 2u);
  const MonsterExtras& e = fixtures::extras_of(world, 2);
  EXPECT_FALSE(e.movement_model);
  EXPECT_EQ(e.unit_tag, common::TagId("hawk"));
  EXPECT_EQ(e.vitality, 0x500000);
  EXPECT_EQ(e.render_position.height, 128 * 4);
}

}  // namespace
}  // namespace tamarack::sim
