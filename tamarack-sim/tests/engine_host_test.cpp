#include "tamarack/sim/engine_host.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tamarack/sim/engine_handover.hpp"
#include "tamarack/sim/engine_seams.hpp"
#include "tamarack/sim/engine_services.hpp"
#include "tamarack/sim/new_bodies.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_lookups.hpp"
#include "tamarack/tag/model_hit.hpp"
#include "thrown_object_fixture.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;

constexpr std::int32_t kHostStamp = 7;

ProjectileRecord host_projectile(std::uint16_t id, std::uint32_t handle, std::uint32_t flags = 0) {
  ProjectileRecord p;
  p.id = id;
  p.tag_id = TagId("prj0");
  p.body.model_handle = handle;
  p.flags = flags;
  p.x = 100 * id;
  p.y = 10 * id;
  p.z = id;
  return p;
}

void list_host_projectile(ProjectileList& l, ProjectileRecord p) {
  record_list_add(l.ids, p.id);
  l.records.push_back(std::move(p));
}

std::vector<std::uint16_t> host_listed_ids(const ProjectileList& l) {
  std::vector<std::uint16_t> out;
  for (const ProjectileRecord& p : l.records) out.push_back(p.id);
  return out;
}

// A model over cell (1, 1) whose triangle lies around (768, 700).
ModelRecord host_hit_model() {
  auto mesh = std::make_shared<tag::ModelHitMesh>();
  mesh->vertices = {{-200, -200, 0}, {0, 200, 0}, {200, -200, 0}};
  tag::HitTriangle t;
  t.normal = {0, 0, 16384};
  t.vertices = {0, 1, 2};
  mesh->triangles = {t};
  mesh->corner_a = {-200, -200, -10};
  mesh->corner_b = {200, 200, 10};
  ModelRecord r;
  r.position = {768, 768, 40};
  r.corner_a = {568, 568, 30};
  r.corner_b = {968, 968, 50};
  r.orientation = {512, 0, 0, 0, 512, 0, 0, 0, 512};
  r.inverse_orientation = r.orientation;
  r.hit_shape = mesh;
  return r;
}

// A 4 × 3 cell map with three monster slots (the last one free), a projectile list in the engine
// part and one in the world, an item, a placed model and a projectile in flight.
struct EngineHosts : ::testing::Test {
  EngineHosts() {
    EngineWorld& e = world.engine;
    Terrain& t = e.terrain.mut();
    t.width = 4;
    t.height = 3;
    for (std::uint16_t k = 0; k < 12; ++k) t.cell_words.push_back(static_cast<std::uint16_t>(100 + k));
    t.model_owners.assign(12, -1);
    TerrainFlags& flags = e.terrain_flags.mut();
    for (std::uint16_t k = 0; k < 12; ++k) flags.push_back(TerrainFlagEntry{0, static_cast<std::uint16_t>(200 + k)});
    e.model_records.push_back(host_hit_model());

    Monster a;
    a.id = 0x8001;
    a.body.model_handle = 11;
    a.body.serial_word = 0x1234;
    a.x = 600;
    a.y = 700;
    a.owner = 2;
    a.flags = 0x10;
    a.flags2 = 0x20;
    a.facing = 0x1000;
    Monster b;
    b.id = 0x8002;
    b.body.model_handle = 12;
    b.body.object_flags = kObjectFlagHidden;
    b.x = 1600;
    b.y = 1100;
    Monster free_slot;
    free_slot.body.model_handle = 13;
    e.monsters = {a, b, free_slot};
    e.statistics.monster_entries = {5};

    MapItem item;
    item.body.kind = kBodyHittableItem;
    item.body.model_handle = 31;
    item.body.serial_word = 0x77;
    item.x = 900;
    e.map_items.push_back(item);

    list_host_projectile(e.projectile_list, host_projectile(6, 22, kObjectFlagHidden));
    list_host_projectile(e.projectile_list, host_projectile(7, 11, kObjectFlagHidden));
    list_host_projectile(world.front.projectile_list, host_projectile(4, 21, kProjectileSolid));
    ProjectileRecord same_handle = host_projectile(5, 11, kObjectFlagHidden);
    same_handle.body.serial_word = 0x4321;
    list_host_projectile(world.front.projectile_list, same_handle);

    flown = host_projectile(9, 41, kObjectFlagHidden);
    flown.body.serial_word = 0x99;
  }

  EngineWorldHost engine_host() { return EngineWorldHost(world.engine, world.rng()); }
  FlightHost flight_host(std::uint8_t flag = 1) { return FlightHost(world, flown, kHostStamp, flag); }

  // Runs the same checks on both hosts over this world.
  template <typename Check>
  void on_both(Check&& check) {
    {
      SCOPED_TRACE("engine host");
      EngineWorldHost host = engine_host();
      check(static_cast<EngineHost&>(host));
    }
    {
      SCOPED_TRACE("flight host");
      FlightHost host = flight_host();
      check(static_cast<EngineHost&>(host));
    }
  }

  SimWorld world = new_sim_world(99);
  ProjectileRecord flown;
};

TEST_F(EngineHosts, TablesSequencesAndCores) {
  SequenceTable table(2);
  table[0].first_word = 10;
  table[1].first_word = 20;
  world.engine.sequence_tables.insert_or_assign(TagId("col0"), table);
  world.engine.sequence_tables.insert_or_assign(TagId("emp0"), SequenceTable{});
  world.engine.collection_cores.insert_or_assign(TagId("col0"), TagId("cor0"));
  on_both([&](EngineHost& host) {
    EXPECT_EQ(&host.tag_tables(), &world.engine.tag_tables);
    EXPECT_EQ(host.sequence_entry(TagId("col0"), 1)->first_word, 20u);
    EXPECT_EQ(host.sequence_entry(TagId("col0"), 2)->first_word, 10u) << "the table's length reads entry 0";
    EXPECT_EQ(host.sequence_entry(TagId("col0"), 0xFFFFFFFF)->first_word, 10u) << "negative reads entry 0";
    EXPECT_EQ(host.sequence_entry(TagId("emp0"), 0), std::nullopt);
    EXPECT_EQ(host.sequence_entry(TagId("non0"), 0), std::nullopt);
    EXPECT_EQ(host.keyed_value(TagId("col0")), TagId("cor0"));
    EXPECT_EQ(host.keyed_value(TagId("non0")), std::nullopt);
  });
}

TEST_F(EngineHosts, MonsterQueriesAndTheTickMark) {
  on_both([&](EngineHost& host) {
    EXPECT_EQ(host.monster_summary(0), (HostMonsterSummary{static_cast<std::int16_t>(0x8001), 11, 0x10, 0x20, 5, 2}));
    EXPECT_EQ(host.monster_summary(1)->statistics_row, 0xFFFF) << "past the statistics list";
    EXPECT_EQ(host.monster_summary(0x8000), std::nullopt);
    EXPECT_EQ(host.monster_summary(3), std::nullopt);
    EXPECT_EQ(host.monster_index(0x8002), 1u);
    EXPECT_EQ(host.monster_index(0x18002), 1u) << "only the low 16 bits name the id";
    EXPECT_EQ(host.monster_index(0), std::nullopt) << "although slot 2 has id 0";
    EXPECT_EQ(host.aim_point(0), monster_aim_point(world.engine, 0));
    for (Monster& m : world.engine.monsters) m.body.object_flags &= ~kBodyTickMark;
    // Monster 0 carries flags 0x10 and stance 26 (<< 17); monster 1 its hidden body, not its mark.
    EXPECT_EQ(host.cell_monsters(1, 1), (std::vector<CellThing>{{600, 700, 0x10 | (26u << 17), 0}}));
    EXPECT_EQ(host.cell_monsters(3, 2), (std::vector<CellThing>{{1600, 1100, 26u << 17, 1}}));
    world.engine.monsters[1].body.object_flags |= kBodyTickMark;
    EXPECT_EQ(host.cell_monsters(3, 2)[0].flags, kBodyTickMark | (26u << 17)) << "the per-tick mark shows";
    world.engine.monsters[1].body.object_flags &= ~kBodyTickMark;
    EXPECT_TRUE(host.cell_monsters(0, 0).empty());

    for (Monster& m : world.engine.monsters) m.body.object_flags &= ~kBodyTickMark;
    host.mark_monster(0);
    host.mark_monster(0x8002);
    EXPECT_EQ(world.engine.monsters[0].body.object_flags & kBodyTickMark, 0u);
    EXPECT_EQ(world.engine.monsters[1].body.object_flags, kObjectFlagHidden | kBodyTickMark);
    EXPECT_EQ(world.engine.monsters[2].body.object_flags, 0u) << "id 0 names no monster";
  });
}

TEST_F(EngineHosts, TerrainCellsClampEachAxis) {
  on_both([&](EngineHost& host) {
    EXPECT_EQ(host.terrain_size(), (TerrainSize{4, 3}));
    EXPECT_EQ(host.terrain_cell(-1, 0), (TerrainCell{100, 200}));
    EXPECT_EQ(host.terrain_cell(5000, 0), (TerrainCell{103, 203})) << "beyond the east edge: the last column";
    EXPECT_EQ(host.terrain_cell(0, 99999), (TerrainCell{108, 208}));
    EXPECT_EQ(host.terrain_cell(600, 700), (TerrainCell{105, 205}));
    EXPECT_EQ(host.surface_height(600, 700, 0), surface_height_at(world.engine, 600, 700, HeightKind::Surface));
  });
  world.engine.terrain_flags.mut().resize(5);
  EXPECT_EQ(engine_host().terrain_cell(600, 700), (TerrainCell{105, 0})) << "past the flag list";
}

TEST_F(EngineHosts, ModelHeights) {
  world.engine.terrain.mut().model_owners[5] = 0;
  world.engine.terrain.mut().model_owners[6] = 3;
  const ModelRecord& model = world.engine.model_records[0];
  const std::int16_t probed = tag::model_hit_height_at(model_record_box(model), *model.hit_shape, 768, 700, 0);
  ASSERT_NE(probed, tag::kModelHitNoHeight);
  on_both([&](EngineHost& host) {
    EXPECT_EQ(host.model_height(768, 700).value(), std::optional<std::int32_t>{probed});
    EXPECT_EQ(host.model_height(600, 700).value(), std::optional<std::int32_t>{}) << "a miss";
    EXPECT_EQ(host.model_height(100, 100).value(), std::optional<std::int32_t>{}) << "a free cell";
    EXPECT_EQ(host.model_height(-1, 700).value(), std::optional<std::int32_t>{});
    EXPECT_EQ(host.model_height(4 * 512, 700).value(), std::optional<std::int32_t>{}) << "past the grid";
    EXPECT_EQ(host.model_height(1100, 700).error(), (EngineError{"no record of model 3", 156}));
  });
  world.engine.terrain.mut().model_owners.resize(5);
  EXPECT_EQ(engine_host().model_height(768, 700).value(), std::optional<std::int32_t>{}) << "past the model-index grid";
}

TEST_F(EngineHosts, NewBodiesDrawThroughTheWorld) {
  world.engine.free_model_handles = {9};
  world.engine.model_handle_counter = 20;
  std::vector<std::uint32_t> handles;
  on_both([&](EngineHost& host) {
    const std::uint64_t draws = world.draw_counts.count(290);
    handles.push_back(host.new_model_record(packed_body_fields(0, 50, 10), TagId("col0"), 256, {}).model_handle);
    EXPECT_EQ(world.draw_counts.count(290), draws + 1);
  });
  EXPECT_EQ(handles, (std::vector<std::uint32_t>{9, 20}));
}

TEST_F(EngineHosts, WindWeatherMeshEffectsAndLightning) {
  on_both([&](EngineHost& host) {
    world.engine.wind_state.reset();
    EXPECT_EQ(host.optional_point(), std::nullopt);
    WindState wind;
    wind.words[13] = 0x0005'8000;
    wind.words[14] = -0x0001'0000;
    wind.words[15] = 0x0003'FFFF;
    world.engine.wind_state = wind;
    EXPECT_EQ(host.optional_point(), (std::array<std::uint16_t, 3>{5, 0xFFFF, 3}));
    EXPECT_EQ(host.particle_intensity({}), 0) << "no weather particles";
    world.engine.particle_system.kind = 0;
    EXPECT_EQ(host.particle_intensity({}),
              (std::unexpected(EngineError{"mesh size 0 in particle_system_intensity", 333})));
    world.engine.grid_width = 4;
    world.engine.grid_height = 3;
    world.engine.particle_system.x_edges = {256, 256};
    world.engine.particle_system.y_edges = {256, 256};
    world.engine.particle_system.target_intensity = 0x1234;
    EXPECT_EQ(host.particle_intensity({}), 0x1234) << "the weather's intensity at the point";
    world.engine.particle_system = ParticleSystem{};
    world.engine.grid_width = 0;
    world.engine.grid_height = 0;

    world.engine.mesh_effect_requests.clear();
    host.start_mesh_effect(TagId("none"), 255, 256);
    EXPECT_TRUE(world.engine.mesh_effect_requests.empty()) << "an unknown definition starts nothing";
    for (const TagId id : {TagId("mef0"), TagId("mef1")}) {
      world.engine.tag_tables.mesh_effects.insert_or_assign(id, std::make_shared<const MeshEffectDefinition>());
    }
    host.start_mesh_effect(TagId("mef0"), 255, 256);
    ASSERT_EQ(world.engine.mesh_effect_requests.size(), 1u);
    EXPECT_EQ(world.engine.mesh_effect_requests[0],
              (MeshEffectRequest{1, TagId("mef0"), surface_height_at(world.engine, 255, 256, HeightKind::Surface), 0,
                                 0, 1}));
    for (int k = 0; k < 20; ++k) host.start_mesh_effect(TagId("mef1"), 0, 0);
    EXPECT_EQ(world.engine.mesh_effect_requests.size(), 16u);

    EXPECT_EQ(host.start_lightning(LightningRequest{TagId("lig0"), 0, 1, {}, {}}), LightningStarted{});
  });
}

TEST_F(EngineHosts, EachHostDrawsFromItsGenerator) {
  std::uint32_t state = 5;
  DrawCounts counts;
  std::uint64_t total = 0;
  const std::uint32_t world_state = world.rng_state;
  EngineWorldHost engine(world.engine, EngineRng(state, counts, total));
  engine_random(engine.rng(), 3);
  EXPECT_EQ(total, 1u);
  EXPECT_EQ(world.rng_state, world_state);
  FlightHost flight = flight_host();
  engine_random(flight.rng(), 3);
  EXPECT_NE(world.rng_state, world_state);
  EXPECT_EQ(world.draw_total, 1u);
}

TEST_F(EngineHosts, EngineHostSnapshots) {
  EngineWorldHost host = engine_host();
  EXPECT_EQ(host.object_snapshot(11), monster_model_instance(world.engine, 0, 600, 700, 0x1000));
  EXPECT_EQ(host.object_snapshot(31), object_model_instance(world.engine, 31));
  EXPECT_TRUE(host.object_snapshot(31));
  EXPECT_EQ(host.object_snapshot(77), std::nullopt);
  ObjectSnapshot copy;
  copy.kind = kProjectileSnapshotKind;
  copy.x = 1;
  host.set_snapshot(11, copy);
  EXPECT_EQ(host.object_snapshot(11), copy) << "the copy answers before the world";
}

TEST_F(EngineHosts, FlightHostSnapshots) {
  ProjectileRecord without_body = host_projectile(8, 23);
  without_body.body.model_state = kModelStateNoBody;
  list_host_projectile(world.front.projectile_list, without_body);
  FlightHost host = flight_host();
  const auto own = host.object_snapshot(41);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->kind, kProjectileSnapshotKind);
  EXPECT_EQ(own->x, 900);
  EXPECT_EQ(host.object_snapshot(13), std::nullopt) << "a monster slot with id 0";
  EXPECT_EQ(host.object_snapshot(11), monster_state_snapshot(world, 0x8001)) << "monsters before projectiles";
  const auto listed = host.object_snapshot(21);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->kind, kProjectileSnapshotKind);
  EXPECT_EQ(listed->x, 400);
  EXPECT_EQ(host.object_snapshot(23), std::nullopt) << "a projectile without a body is passed over";
  EXPECT_EQ(host.object_snapshot(31), object_model_instance(world.engine, 31));

  flown.body.model_state = kModelStateNoBody;
  EXPECT_EQ(flight_host().object_snapshot(41), std::nullopt);
}

TEST_F(EngineHosts, ProjectileSummariesAndOptionBits) {
  world.engine.game_options = 0x00AB'0012;
  world.world_flag_word = 0x20;
  EngineWorldHost engine = engine_host();
  EXPECT_EQ(engine.projectile_summary(6), summarize_projectile(world.engine.projectile_list.records[0]));
  EXPECT_EQ(engine.projectile_summary(4), std::nullopt) << "the world's list is not the engine's";
  EXPECT_EQ(engine.option_bits(), 0xAB);
  FlightHost flight = flight_host();
  EXPECT_EQ(flight.projectile_summary(9), summarize_projectile(flown)) << "the flown projectile is in no list";
  EXPECT_EQ(flight.projectile_summary(4), summarize_projectile(world.front.projectile_list.records[0]));
  EXPECT_EQ(flight.projectile_summary(6), std::nullopt);
  EXPECT_EQ(flight.option_bits(), 0x20);
}

TEST_F(EngineHosts, IdUsageOverEachHostsLists) {
  GroupRecord group;
  group.id = 0;
  world.engine.group_records.records.push_back(group);
  record_list_add(world.engine.group_records.ids, 0);
  world.engine.flown_ids.ids.push_back(1);
  record_list_add(world.engine.flown_ids.counts, 1);
  EXPECT_EQ(engine_host().projectile_id_usage(), (ProjectileIdUsage{4, 2})) << "0, 1, 6 and 7";
  flown.id = 2;
  EXPECT_EQ(flight_host().projectile_id_usage(), (ProjectileIdUsage{5, 3})) << "0, 1, 4, 5 and the flown 2";
}

TEST_F(EngineHosts, EngineHostAddsAndMarks) {
  world.engine.object_id_counter = 0x30000;
  EngineWorldHost host = engine_host();
  ProjectileRecord record = host_projectile(500, 51, kProjectileSolid);
  record.owner_index = 1;
  EXPECT_EQ(host.add_projectile(record), 0u);
  ProjectileRecord stray = host_projectile(500, 52);
  stray.owner_index = 3;
  EXPECT_EQ(host.add_projectile(stray), 1u);

  const ProjectileList& l = world.engine.projectile_list;
  EXPECT_EQ(host_listed_ids(l), (std::vector<std::uint16_t>{6, 7, 0, 1}));
  EXPECT_TRUE(l.ids.contains(0) && l.ids.contains(1));
  EXPECT_EQ(l.records[2].serial, 0x40000u);
  EXPECT_EQ(l.records[2].owner_id, 0x8002);
  EXPECT_EQ(l.records[3].serial, 0x50000u);
  EXPECT_EQ(l.records[3].owner_id, 0) << "an owner past the monster list";
  EXPECT_EQ(world.engine.object_id_counter, 0x50000u);
  EXPECT_EQ(l.records[2].world_serial, 0u);
  EXPECT_EQ(world.front.projectile_serial, 0u);
  EXPECT_EQ(world.engine.solid_objects_stale, 1) << "a solid projectile was added";
  EXPECT_TRUE(world.engine.solid_objects.empty()) << "the tick rebuilds the list";
}

TEST_F(EngineHosts, FlightHostAddsAtOnce) {
  world.engine.object_id_counter = 0x30000;
  world.front.projectile_serial = 41;
  FlightHost host = flight_host();
  ProjectileRecord record = host_projectile(500, 51, kProjectileSolid);
  record.owner_index = 0;
  EXPECT_EQ(host.add_projectile(record), 0u);
  flown.id = 1;
  EXPECT_EQ(flight_host().add_projectile(host_projectile(500, 52)), 2u) << "the flown id is taken";

  const ProjectileList& l = world.front.projectile_list;
  EXPECT_EQ(host_listed_ids(l), (std::vector<std::uint16_t>{4, 5, 0, 2}));
  EXPECT_EQ(l.records[2].serial, 0x40000u);
  EXPECT_EQ(l.records[2].owner_id, 0x8001);
  EXPECT_EQ(l.records[2].world_serial, 42u);
  EXPECT_EQ(l.records[3].world_serial, 43u);
  EXPECT_EQ(l.records[2].stamp_tick, static_cast<std::uint32_t>(kHostStamp));
  EXPECT_EQ(world.engine.solid_objects_stale, 0);
  ASSERT_EQ(world.engine.solid_objects.size(), 2u) << "rebuilt at once";
  EXPECT_EQ(world.engine.solid_objects[1].handle, 51);
}

TEST_F(EngineHosts, ProjectileAccessAndTheCollisionList) {
  EngineWorldHost engine = engine_host();
  EXPECT_EQ(engine.projectile_mut(-1), nullptr);
  EXPECT_EQ(world.engine.solid_objects_stale, 0);
  EXPECT_EQ(engine.projectile_mut(6), &world.engine.projectile_list.records[0]);
  EXPECT_EQ(world.engine.solid_objects_stale, 1);
  engine.refresh_collision_list();
  EXPECT_TRUE(world.engine.solid_objects.empty());
  EXPECT_TRUE(engine.flight_flag());

  world.engine.solid_objects_stale = 0;
  FlightHost flight = flight_host();
  EXPECT_EQ(flight.projectile_mut(4), &world.front.projectile_list.records[0]);
  EXPECT_EQ(flight.projectile_mut(9), nullptr) << "the flown projectile is not listed";
  EXPECT_EQ(world.engine.solid_objects_stale, 0);
  flight.refresh_collision_list();
  ASSERT_EQ(world.engine.solid_objects.size(), 1u);
  EXPECT_EQ(world.engine.solid_objects[0].handle, 21);
  EXPECT_TRUE(flight.flight_flag());
  EXPECT_FALSE(flight_host(0).flight_flag());
}

TEST_F(EngineHosts, FlagsAndWordsOfObjects) {
  EngineWorldHost engine = engine_host();
  EXPECT_TRUE(engine.object_flag_clear(11)) << "the monster before the projectile";
  EXPECT_FALSE(engine.object_flag_clear(12));
  EXPECT_FALSE(engine.object_flag_clear(22));
  EXPECT_TRUE(engine.object_flag_clear(999));
  EXPECT_EQ(engine.object_word(11), 0x1234);
  EXPECT_EQ(engine.object_word(31), 0x77);
  EXPECT_EQ(engine.object_word(999), 0);

  FlightHost flight = flight_host();
  EXPECT_FALSE(flight.object_flag_clear(41)) << "the flown projectile";
  EXPECT_FALSE(flight.object_flag_clear(11)) << "the projectile before the monster";
  EXPECT_FALSE(flight.object_flag_clear(12));
  EXPECT_TRUE(flight.object_flag_clear(999));
  EXPECT_EQ(flight.object_word(41), 0x99);
  EXPECT_EQ(flight.object_word(11), 0x4321);
  EXPECT_EQ(flight.object_word(12), 0);
  EXPECT_EQ(flight.object_word(31), 0x77);
  EXPECT_EQ(flight.object_word(999), 0);

  flown.body.model_state = kModelStateNoBody;
  EXPECT_TRUE(flight_host().object_flag_clear(41)) << "without a body the flown projectile has no handle";
}

TEST_F(EngineHosts, EffectsAndEventsQueueOrLandAtOnce) {
  const ProjectileGroupLaunch launch{0x10, TagId("grp0"), 5, {1, 2, 3}, 0};
  const WorldEvent sound{3, ProjectileGroupSound{}};
  const WorldEvent local{3, ProjectileGroupLocal{}};
  const WorldEvent step{3, Footstep{}};

  EngineWorldHost engine = engine_host();
  engine.push_effect(launch, 300);
  ASSERT_EQ(world.engine.group_launches.size(), 1u);
  EXPECT_EQ(world.engine.group_launches[0].media_height, 300);
  EXPECT_EQ(world.engine.group_launches[0].group, TagId("grp0"));
  engine.push_event(sound);
  EXPECT_EQ(world.engine.engine_events, std::vector<WorldEvent>{sound});
  EXPECT_TRUE(world.front.world_events.empty());

  FlightHost flight = flight_host();
  flight.push_effect(launch, 300);
  flight.push_event(sound);
  flight.push_event(local);
  flight.push_event(step);
  const std::vector<WorldEvent> expected{
      {kHostStamp, ProjectileGroupLaunched{TagId("grp0"), 0x10, 5, {1, 2, 3}, 300}},
      {kHostStamp, ProjectileGroupSound{}},
      {kHostStamp, ProjectileGroupLocal{}},
      step,
  };
  EXPECT_EQ(world.front.world_events, expected);
}

TEST_F(EngineHosts, ProjectileTargets) {
  const ProjectileTarget target{TagId("prj9"), 5, 99, {1, 2, 3}, 0x100, {4, 5, 6}};
  EngineWorldHost engine = engine_host();
  engine.set_projectile_target(1234, target);
  EXPECT_EQ(world.engine.solid_objects_stale, 1);
  engine.set_projectile_target(6, target);
  const ProjectileRecord& p = world.engine.projectile_list.records[0];
  EXPECT_EQ(p.changed, 1);
  EXPECT_EQ(p.id, 6);
  EXPECT_EQ(p.tag_id, TagId("prj0"));
  EXPECT_EQ(p.object, 5u);
  EXPECT_EQ((WorldPoint{p.x, p.y, p.z}), (WorldPoint{1, 2, 3}));
  EXPECT_EQ(p.facing, 0x100);
  EXPECT_EQ(p.velocity, (std::array<std::int32_t, 3>{4, 5, 6}));
  EXPECT_EQ(world.engine.projectile_list.records[1].changed, 0);

  flight_host().set_projectile_target(-1, target);
  EXPECT_EQ(world.front.world_events, (std::vector<WorldEvent>{{kHostStamp, target}}));
  EXPECT_EQ(world.front.projectile_list.records[0].changed, 0);
}

struct HostRecordingOverride final : DetonationOverride {
  EngineResult<std::optional<DetonationResult>> detonate(EngineWorld& world, EngineRng, const DetonationOverrideValues& v,
                                                         std::uint32_t projectile) override {
    seen_world = &world;
    values = v;
    id = projectile;
    return std::optional<DetonationResult>{DetonationResult{projectile, 3, {}}};
  }
  EngineWorld* seen_world = nullptr;
  DetonationOverrideValues values;
  std::uint32_t id = 0;
};

TEST_F(EngineHosts, EngineHostDetonations) {
  EngineWorldHost host = engine_host();
  // Without an override the engine-model detonation runs, and the definition is not loaded here.
  const auto own = host.detonate_projectile(6);
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error(), (EngineError{"proj prj0 not loaded", 111}));
  EXPECT_EQ(host_listed_ids(world.engine.projectile_list), (std::vector<std::uint16_t>{6, 7}));
  HostRecordingOverride handler;
  DetonationOverrideValues values{1, 2, {}};
  values.bytes[15] = 9;
  host.set_detonation_override(handler, values);
  EXPECT_EQ(host.detonate_projectile(6).value(), (std::optional<DetonationResult>{DetonationResult{6, 3, {}}}));
  EXPECT_EQ(handler.seen_world, &world.engine);
  EXPECT_EQ(handler.values, values);
  EXPECT_EQ(handler.id, 6u);
}

TEST_F(EngineHosts, FlightHostDetonationPutsASurvivorBack) {
  // Projectile 4 has detonated once already: the detonation keeps it flying.
  fixtures::define_thrown_projectile(world.engine, TagId("prj0"), fixtures::pushable_proj(0, 0, false));
  world.front.projectile_list.records[0].flight.record_flags = 0x2;
  FlightHost host = flight_host();
  EXPECT_EQ(host.detonate_projectile(77).value(), std::optional<DetonationResult>{});
  const auto kept = host.detonate_projectile(4);
  ASSERT_TRUE(kept) << kept.error().reason << " " << kept.error().site;
  EXPECT_EQ(*kept, std::optional<DetonationResult>{});
  EXPECT_EQ(host_listed_ids(world.front.projectile_list), (std::vector<std::uint16_t>{5, 4})) << "at the end of the list";
  EXPECT_TRUE(world.front.projectile_list.ids.contains(4));
  ASSERT_EQ(world.engine.solid_objects.size(), 1u);
  EXPECT_EQ(world.engine.solid_objects[0].handle, 21);
}

TEST_F(EngineHosts, DeletionsFreeHandles) {
  ProjectileRecord without_body = host_projectile(8, 23);
  without_body.body.model_state = kModelStateNoBody;
  list_host_projectile(world.engine.projectile_list, without_body);
  EngineWorldHost engine = engine_host();
  engine.delete_projectile(1234);
  EXPECT_EQ(host_listed_ids(world.engine.projectile_list), (std::vector<std::uint16_t>{6, 7, 8}));
  engine.delete_projectile(6);
  engine.delete_projectile(8);
  EXPECT_EQ(host_listed_ids(world.engine.projectile_list), (std::vector<std::uint16_t>{7}));
  EXPECT_FALSE(world.engine.projectile_list.ids.contains(6));
  EXPECT_EQ(world.engine.free_model_handles, (std::set<std::uint32_t>{22})) << "no handle without a body";

  refresh_solid_objects(world);
  ASSERT_EQ(world.engine.solid_objects.size(), 1u);
  FlightHost flight = flight_host();
  flight.delete_projectile(4);
  EXPECT_EQ(host_listed_ids(world.front.projectile_list), (std::vector<std::uint16_t>{5}));
  EXPECT_TRUE(world.engine.solid_objects.empty()) << "rebuilt at once";
  EXPECT_EQ(world.engine.free_model_handles, (std::set<std::uint32_t>{21, 22}));
}

struct HostIdCase {
  std::string name;
  std::vector<std::uint32_t> projectiles;
  std::vector<std::uint32_t> groups;
  std::vector<std::uint32_t> flown;
  std::optional<std::uint32_t> flown_id;
  ProjectileIdUsage expected;
};

std::vector<std::uint32_t> host_id_range(std::uint32_t from, std::uint32_t to) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t id = from; id < to; ++id) out.push_back(id);
  return out;
}

std::vector<std::uint32_t> host_ids_joined(std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ProjectileIdWalk, SmallestFreeIdInEachRegime) {
  std::vector<std::uint32_t> gap = host_id_range(0, 4200);
  gap.erase(gap.begin() + 4150);
  gap.push_back(9000);
  const std::vector<HostIdCase> cases = {
      {"nothing in use", {}, {}, {}, std::nullopt, {0, 0}},
      {"0, 1 and 3", {0, 1, 3}, {}, {}, std::nullopt, {3, 2}},
      {"repeats across the lists", {0, 2}, {2, 1}, {0}, 4, {4, 3}},
      {"all 1024 small ids", host_id_range(0, 1024), {}, {}, std::nullopt, {1024, 1024}},
      {"one large id", host_ids_joined(host_id_range(0, 10), {5000}), {}, {}, std::nullopt, {11, 10}},
      {"a large flown id", {0}, {}, {}, 5000, {2, 1}},
      {"large repeats", {5000}, {5000}, {}, std::nullopt, {1, 0}},
      {"large ids in the flown list", {}, {}, {0, 3000, 3000}, std::nullopt, {2, 1}},
      {"more ids than the wide set holds", host_id_range(0, 4200), {}, {}, std::nullopt, {4200, 4200}},
      {"a gap above the wide set", gap, {}, {}, std::nullopt, {4200, 4150}},
  };
  for (const HostIdCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectileList projectiles;
    for (const std::uint32_t id : c.projectiles) list_host_projectile(projectiles, host_projectile(static_cast<std::uint16_t>(id), 0));
    GroupRecords groups;
    for (const std::uint32_t id : c.groups) {
      GroupRecord g;
      g.id = static_cast<std::uint16_t>(id);
      groups.records.push_back(g);
      record_list_add(groups.ids, id);
    }
    FlownIds flown;
    for (const std::uint32_t id : c.flown) {
      flown.ids.push_back(id);
      record_list_add(flown.counts, id);
    }
    EXPECT_EQ(projectile_id_usage(projectiles, groups, flown, c.flown_id), c.expected);
  }
}

TEST(ProjectileIdWalk, TheFirstProjectileTakesIdZero) {
  SimWorld world = new_sim_world(1);
  EngineWorldHost host(world.engine, world.rng());
  EXPECT_EQ(host.projectile_id_usage(), (ProjectileIdUsage{0, 0}));
  EXPECT_EQ(host.add_projectile(ProjectileRecord{}), 0u);
  EXPECT_EQ(host.projectile_id_usage(), (ProjectileIdUsage{1, 1}));
}

}  // namespace
}  // namespace tamarack::sim
