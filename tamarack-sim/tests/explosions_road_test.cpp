// Bombs launched through the simulation host over a small synthetic map fly their short lives
// under the flight pass and detonate: each leaves a stain and its detonation group, and its area
// damage reaches the units (hit through the engine: one survives with fewer hit points, one dies
// with its death group and leaves play), the scenery and the loose item around it. Two runs agree
// draw for draw and event for event.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/explosion_state.hpp"
#include "tamarack/sim/flight_pass.hpp"
#include "tamarack/sim/monster.hpp"
#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/projectiles.hpp"
#include "tamarack/sim/render_space.hpp"
#include "tamarack/sim/terrain_snapshot.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/object_physics.hpp"
#include "tamarack/tag/projectile.hpp"
#include "tamarack/tag/unit.hpp"
#include "tamarack/testing/projectile_tag_builder.hpp"
#include "tamarack/testing/synthetic_map.hpp"

namespace tamarack::sim {
namespace {

using testing::FieldTag;

constexpr std::int32_t kRoadCells = 16;
constexpr common::TagId kBomb("bomb");
constexpr common::TagId kCrate("crat");
constexpr common::TagId kBoom("boom");
constexpr common::TagId kDeath("dth0");
constexpr common::TagId kShapes("col0");
constexpr common::TagId kObjectTag("obj0");
constexpr common::TagId kUnitType("unit");
constexpr common::TagId kUnitMons("mon0");
constexpr std::uint16_t kSlainUnit = 0x0101;
constexpr std::uint16_t kSurvivor = 0x0102;
constexpr std::uint16_t kFarUnit = 0x0103;
constexpr WorldPoint kFirstBlast{2048, 2048, 0};
constexpr WorldPoint kSecondBlast{5120, 2048, 0};

struct RoadRun {
  std::vector<RngTraceEntry> trace;
  std::vector<WorldEvent> events;
  std::vector<MeshStain> stains;
  std::vector<ProjectileRecord> projectiles;
  std::vector<MapItem> items;
  std::vector<SceneryObject> scenery;
  std::vector<Monster> units;
  MonsterExtrasMap extras;
  std::uint32_t rng_state = 0;
  std::optional<EngineError> error;
  std::vector<ProjectileError> projectile_errors;

  template <typename Event>
  std::size_t count() const {
    std::size_t n = 0;
    for (const WorldEvent& e : events) n += std::holds_alternative<Event>(e.data) ? 1 : 0;
    return n;
  }
};

void load_projectile(TagTables& tables, common::TagId id, const FieldTag& proj, const ObjectDefinition& object) {
  auto decoded = tag::projectile_decode(id, proj.bytes());
  ASSERT_TRUE(decoded);
  tables.projectiles.insert_or_assign(id, std::make_shared<const tag::ProjectileTag>(*decoded));
  tables.appearances.insert_or_assign(
      id, std::make_shared<const ProjectileAppearance>(build_projectile_appearance(object, {4, 8, 12})));
}

void load_group(TagTables& tables, common::TagId id) {
  auto group = tag::projectile_group_decode(id, testing::prgr_fixture({}).bytes());
  ASSERT_TRUE(group);
  tables.projectile_groups.insert_or_assign(id, std::make_shared<const tag::ProjectileGroup>(*group));
}

SimWorld road_world() {
  SimWorld world = new_sim_world(3303);
  world.engine_error.reset();
  EngineWorld& e = world.engine;
  Terrain& t = e.terrain.mut();
  t.width = kRoadCells;
  t.height = kRoadCells;
  t.cell_words.assign(kRoadCells * kRoadCells, 0);
  t.model_owners.assign(kRoadCells * kRoadCells, -1);
  t.heights.assign(kRoadCells * kRoadCells, HeightPair{});
  t.vertex_flags.assign(kRoadCells * kRoadCells, 0);
  e.terrain_flags.mut().assign(kRoadCells * kRoadCells, TerrainFlagEntry{0, 0});
  e.grid_width = kRoadCells;
  e.grid_height = kRoadCells;
  SequenceEntry entry;
  entry.views = 1;
  entry.frames = 1;
  entry.ticks_per_frame = 1;
  entry.period = 1;
  entry.key_values = {10, 20, 30};
  e.sequence_tables.insert_or_assign(kShapes, SequenceTable{entry});
  auto mesh = std::make_shared<TerrainMeshRecord>();
  mesh->columns = kRoadCells;
  mesh->rows = kRoadCells;
  mesh->cells.assign(kRoadCells * kRoadCells, TerrainMeshCell{});
  world.front.terrain_mesh_a = mesh;

  // A bomb lives three ticks, stains the ground, hurts everything within 1500 units by 40 and
  // leaves its group.
  FieldTag bomb = testing::proj_fixture("col0", "obj0");
  bomb.i16(testing::proj_field::kLifetime, 3)
      .i16(10, 3)
      .ref(16, "boom")
      .u16(104, 0)        // damage type
      .u16(106, 0x1000)   // area damage at the point
      .i16(108, 40)       // damage
      .u16(112, 1500)     // radius
      .i16(118, 2048);    // impulse factor
  FieldTag crate = testing::proj_fixture("col0", "obj0");
  crate.i16(testing::proj_field::kLifetime, 40);
  FieldTag obje = testing::obje_fixture();
  auto object_tag = tag::object_tag_decode(kObjectTag, obje.bytes());
  auto physics = tag::object_physics_decode(obje.bytes());
  EXPECT_TRUE(object_tag && physics);
  TagTables& tables = e.tag_tables;
  const ObjectDefinition object{*object_tag, *physics};
  tables.objects.insert_or_assign(kObjectTag, std::make_shared<const ObjectDefinition>(object));
  load_projectile(tables, kBomb, bomb, object);
  load_projectile(tables, kCrate, crate, object);
  load_group(tables, kBoom);
  load_group(tables, kDeath);

  // Engine monsters of one definition whose violent death shows the group "dth0"; a hit far
  // below their maximum draws no reaction (they have no movement model to show one with).
  auto definition = read_monster_definition(
      kUnitMons, testing::MonsTagBuilder().tag(404, "dth0").u16(414, 0xFFFF).build("col0", "obj0"));
  EXPECT_TRUE(definition);
  definition->object_values.fill(256);
  e.definitions.push_back(std::move(*definition));

  // Units that keep whole hit points: two within the first blast (one strong enough to live
  // through it), one out of every reach.
  UnitClassRecord unit_class;
  unit_class.ordinary_death_group = kDeath;
  unit_class.violent_death_group = kDeath;
  world.unit_classes.insert_or_assign(kUnitType, unit_class);
  const struct {
    std::uint16_t id;
    std::int32_t x;
    std::int32_t y;
    std::int32_t vitality;
  } units[] = {{kSlainUnit, 2300, 2048, 30}, {kSurvivor, 2048, 2500, 200}, {kFarUnit, 7000, 7000, 30}};
  for (const auto& u : units) {
    Monster m;
    m.id = u.id;
    m.x = u.x;
    m.y = u.y;
    m.index = e.monsters.size();
    m.body.model_handle = 600u + u.id;
    m.body.collection_id = kShapes;
    m.body.scale = 256;
    m.body.vitality = u.vitality;
    m.body.maximum_vitality = u.vitality;
    e.monsters.push_back(m);
    MonsterExtras extras = new_monster_extras_record(m.id, kUnitType, 0, world_point_to_view(world, m.x, m.y));
    copy_monster_values(extras, m);
    extras.monster_index = m.index;
    world.monster_extras.insert_or_assign(m.id, std::move(extras));
  }

  // A scenery object the second blast breaks, and a loose crate it throws.
  SceneryObject rock;
  rock.x = 5200;
  rock.y = 2100;
  rock.body.model_handle = 900;
  rock.body.kind = 1;
  rock.body.collection_id = kShapes;
  rock.body.sequence_index = 0;
  rock.body.scale = 256;
  rock.body.vitality = 20;
  rock.body.maximum_vitality = 20;
  e.objects.push_back(rock);
  world.scenery_objects.insert_or_assign(rock.body.model_handle, ObjectRecord{});
  world.scenery_table.insert_or_assign(rock.body.model_handle, SceneryTableEntry{});
  world.scenery_index.push_back(SceneryIndexEntry{rock.body.model_handle, rock.x, rock.y});
  MapItem box;
  box.x = 5000;
  box.y = 2000;
  box.tag_id = kCrate;
  box.body.model_handle = 950;
  box.body.kind = 4;
  box.body.collection_id = kShapes;
  box.body.scale = 256;
  box.body.vitality = 500;
  box.body.maximum_vitality = 500;
  e.map_items.push_back(box);
  return world;
}

RoadRun run_road() {
  RoadRun run;
  SimWorld world = road_world();
  run.trace = rng_trace_capture([&] {
    for (const WorldPoint& at : {kFirstBlast, kSecondBlast}) {
      ProjectileRequest request;
      request.definition = kBomb;
      request.point = WorldPoint{at.x, at.y, 100};
      FlightHost host(world, 0, 0);
      const auto made = new_projectile(host, request);
      ASSERT_TRUE(made) << made.error();
      ASSERT_TRUE(made->has_value());
    }
    for (std::uint32_t tick = 1; tick <= 12; ++tick) update_flight(world, tick);
  });
  run.events = world.front.world_events;
  run.stains = world.stains;
  run.projectiles = world.front.projectile_list.records;
  run.items = world.engine.map_items;
  run.scenery = world.engine.objects;
  run.units = world.engine.monsters;
  run.extras = world.monster_extras;
  run.rng_state = world.rng_state;
  run.error = world.engine_error;
  run.projectile_errors = world.front.projectile_errors;
  return run;
}

TEST(ExplosionsRoad, BombsDetonateWithStainsGroupsAndAreaDamage) {
  const RoadRun run = run_road();
  EXPECT_FALSE(run.error) << *run.error;
  ASSERT_TRUE(run.projectile_errors.empty()) << run.projectile_errors[0].error;
  EXPECT_EQ(run.count<ProjectileDetonated>(), 2u);
  ASSERT_EQ(run.stains.size(), 2u);
  EXPECT_EQ(run.stains[0].x, kFirstBlast.x);
  EXPECT_EQ(run.stains[1].x, kSecondBlast.x);
  std::size_t blasts = 0;
  for (const WorldEvent& e : run.events) {
    if (const auto* launched = std::get_if<ProjectileGroupLaunched>(&e.data)) blasts += launched->group == kBoom ? 1 : 0;
  }
  EXPECT_EQ(blasts, 2u);
  for (const ProjectileRecord& p : run.projectiles) EXPECT_NE(p.tag_id, kBomb);
}

const Monster* unit_with_handle(const RoadRun& run, std::uint16_t id) {
  for (const Monster& m : run.units) {
    if (m.body.model_handle == 600u + id) return &m;
  }
  return nullptr;
}

TEST(ExplosionsRoad, UnitsTakeTheirHitsThroughTheEngine) {
  const RoadRun run = run_road();
  ASSERT_FALSE(run.error) << *run.error;
  ASSERT_TRUE(run.projectile_errors.empty()) << run.projectile_errors[0].error;

  // The survivor keeps its id with fewer hit points, in the engine and in its extras.
  const Monster* survivor = unit_with_handle(run, kSurvivor);
  ASSERT_NE(survivor, nullptr);
  EXPECT_EQ(survivor->id, kSurvivor);
  EXPECT_GT(survivor->body.vitality, 0);
  EXPECT_LT(survivor->body.vitality, 200);
  const MonsterExtras* survivor_extras = run.extras.find(kSurvivor);
  ASSERT_NE(survivor_extras, nullptr);
  EXPECT_EQ(survivor_extras->vitality, survivor->body.vitality << 16);

  // The slain unit left play: its slot is free and its extras are gone.
  const Monster* slain = unit_with_handle(run, kSlainUnit);
  ASSERT_NE(slain, nullptr);
  EXPECT_EQ(slain->id, 0);
  EXPECT_EQ(slain->deleted, 1);
  EXPECT_EQ(run.extras.find(kSlainUnit), nullptr);

  // Out of reach: untouched.
  const Monster* far = unit_with_handle(run, kFarUnit);
  ASSERT_NE(far, nullptr);
  EXPECT_EQ(far->body.vitality, 30);

  // The slain unit's events: its damage, its death group, then its death.
  std::vector<std::string> slain_events;
  std::optional<std::int32_t> survivor_after;
  for (const WorldEvent& e : run.events) {
    if (const auto* damaged = std::get_if<UnitDamaged>(&e.data)) {
      if (damaged->unit_id == kSlainUnit) {
        slain_events.emplace_back(damaged->lethal ? "lethal" : "damaged");
        EXPECT_EQ(damaged->hp_before, 30);
        EXPECT_EQ(damaged->hp_after, 0);
        EXPECT_EQ(damaged->amount, 30);
      }
      if (damaged->unit_id == kSurvivor) survivor_after = damaged->hp_after;
      EXPECT_NE(damaged->unit_id, kFarUnit);
    } else if (const auto* killed = std::get_if<UnitKilled>(&e.data)) {
      EXPECT_EQ(killed->unit_id, kSlainUnit);
      slain_events.emplace_back("killed " + std::to_string(killed->animation_code));
    } else if (const auto* group = std::get_if<ProjectileGroupLaunched>(&e.data)) {
      if (group->group == kDeath) slain_events.emplace_back("death group");
    }
  }
  EXPECT_EQ(slain_events, (std::vector<std::string>{"lethal", "death group", "killed 39"}));
  EXPECT_EQ(survivor_after, survivor->body.vitality);
}

TEST(ExplosionsRoad, TwoRunsAgreeDrawForDraw) {
  const RoadRun a = run_road();
  const RoadRun b = run_road();
  EXPECT_FALSE(a.trace.empty());
  EXPECT_EQ(a.trace, b.trace);
  EXPECT_EQ(a.rng_state, b.rng_state);
  EXPECT_EQ(a.events, b.events);
  EXPECT_EQ(a.stains, b.stains);
  EXPECT_EQ(a.items, b.items);
  EXPECT_EQ(a.scenery, b.scenery);
  EXPECT_EQ(a.units, b.units);
  EXPECT_EQ(a.extras, b.extras);
  EXPECT_EQ(a.projectiles, b.projectiles);
}

}  // namespace
}  // namespace tamarack::sim
