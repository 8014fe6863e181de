// Bombs launched through the simulation host over a small flat map fly their short lives under
// the flight pass and detonate: each leaves a stain and a detonation group, and its area damage
// reaches the units (hit through the engine: one survives with fewer hit points, one dies with its
// death group and leaves play), the scenery (a rock breaks, leaves its rubble and gives its ground
// back) and a loose crate (destroyed, it is thrown as a projectile into its own detonation). Two
// runs agree draw for draw, event for event and hash for hash.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/explosion_effects.hpp"
#include "tamarack/sim/explosion_state.hpp"
#include "tamarack/sim/flight_pass.hpp"
#include "tamarack/sim/monster.hpp"
#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/passability.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/projectile_detonation.hpp"
#include "tamarack/sim/projectiles.hpp"
#include "tamarack/sim/render_space.hpp"
#include "tamarack/sim/tag_fields.hpp"
#include "tamarack/sim/terrain_snapshot.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_update.hpp"
#include "tamarack/tag/object_physics.hpp"
#include "tamarack/tag/projectile.hpp"
#include "tamarack/tag/unit.hpp"
#include "tamarack/testing/projectile_tag_builder.hpp"
#include "tamarack/testing/synthetic_map.hpp"
#include "flat_world_fixture.hpp"

namespace tamarack::sim {
namespace {

using testing::FieldTag;

constexpr std::int32_t kRoadCells = 16;
constexpr common::TagId kBomb("bomb");
constexpr common::TagId kCrate("crat");
constexpr common::TagId kBoom("boom");
constexpr common::TagId kDeath("dth0");
constexpr common::TagId kRubble("rubl");
constexpr common::TagId kRoadShapes("col0");
constexpr common::TagId kRoadObject("obj0");
constexpr common::TagId kCrateObject("obj1");
constexpr common::TagId kUnitType("unit");
constexpr common::TagId kUnitMons("mon0");
constexpr std::uint16_t kSlainUnit = 0x0101;
constexpr std::uint16_t kSurvivor = 0x0102;
constexpr std::uint16_t kFarUnit = 0x0103;
constexpr WorldPoint kFirstBlast{2048, 2048, 0};
constexpr WorldPoint kSecondBlast{5120, 2048, 0};
constexpr std::uint32_t kRock = 900;
constexpr std::int32_t kRockX = 5200;
constexpr std::int32_t kRockY = 2100;
constexpr std::uint32_t kPost = 901;
constexpr std::int32_t kPostX = 5800;
constexpr std::int32_t kPostY = 2600;
constexpr std::uint32_t kCrateHandle = 950;
constexpr std::int32_t kCrateX = 5000;
constexpr std::int32_t kCrateY = 2000;
constexpr std::uint32_t kSceneryBlocksGround = 0x80;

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
  std::vector<std::uint64_t> hashes;  // after each tick
  std::vector<std::uint16_t> cell_words;
  std::vector<std::uint16_t> summary_words;  // the changed-terrain record's
  std::vector<SceneryIndexEntry> scenery_index;
  std::set<std::uint32_t> removed_objects;

  template <typename Event>
  std::size_t count() const {
    std::size_t n = 0;
    for (const WorldEvent& e : events) n += std::holds_alternative<Event>(e.data) ? 1 : 0;
    return n;
  }
};

void load_road_projectile(TagTables& tables, common::TagId id, const FieldTag& proj, const ObjectDefinition& object) {
  auto decoded = tag::projectile_decode(id, proj.bytes());
  ASSERT_TRUE(decoded);
  tables.projectiles.insert_or_assign(id, std::make_shared<const tag::ProjectileTag>(*decoded));
  tables.appearances.insert_or_assign(
      id, std::make_shared<const ProjectileAppearance>(build_projectile_appearance(object, {4, 8, 12})));
}

void load_road_group(TagTables& tables, common::TagId id) {
  auto group = tag::projectile_group_decode(id, testing::prgr_fixture({}).bytes());
  ASSERT_TRUE(group);
  tables.projectile_groups.insert_or_assign(id, std::make_shared<const tag::ProjectileGroup>(*group));
}

SimWorld road_world() {
  SimWorld world = new_sim_world(3303);
  world.engine_error.reset();
  EngineWorld& e = world.engine;
  fixtures::lay_flat_terrain(world, fixtures::FlatTerrain{.cells = kRoadCells});
  e.sequence_tables.insert_or_assign(kRoadShapes, SequenceTable{fixtures::one_view_sequence(1, 1, {10, 20, 30})});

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
  // A crate's projectile of its own object, which damage of type 0 wears at full strength; it
  // leaves no stain and does no damage when it detonates.
  FieldTag crate = testing::proj_fixture("col0", "obj1");
  crate.i16(testing::proj_field::kLifetime, 40).i16(10, -1);
  FieldTag crate_obje = testing::obje_fixture();
  crate_obje.u16(20, 256);
  FieldTag obje = testing::obje_fixture();
  auto object_tag = tag::object_tag_decode(kRoadObject, obje.bytes());
  auto physics = tag::object_physics_decode(obje.bytes());
  EXPECT_TRUE(object_tag && physics);
  TagTables& tables = e.tag_tables;
  const ObjectDefinition object{*object_tag, *physics};
  tables.objects.insert_or_assign(kRoadObject, std::make_shared<const ObjectDefinition>(object));
  load_road_projectile(tables, kBomb, bomb, object);
  auto crate_tag = tag::object_tag_decode(kCrateObject, crate_obje.bytes());
  auto crate_physics = tag::object_physics_decode(crate_obje.bytes());
  EXPECT_TRUE(crate_tag && crate_physics);
  const ObjectDefinition crate_object{*crate_tag, *crate_physics};
  tables.objects.insert_or_assign(kCrateObject, std::make_shared<const ObjectDefinition>(crate_object));
  load_road_projectile(tables, kCrate, crate, crate_object);
  load_road_group(tables, kBoom);
  load_road_group(tables, kDeath);
  load_road_group(tables, kRubble);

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
    m.body.collection_id = kRoadShapes;
    m.body.scale = 256;
    m.body.vitality = u.vitality;
    m.body.maximum_vitality = u.vitality;
    e.monsters.push_back(m);
    MonsterExtras extras = new_monster_extras_record(m.id, kUnitType, 0, world_point_to_view(world, m.x, m.y));
    copy_monster_values(extras, m);
    extras.monster_index = m.index;
    world.monster_extras.insert_or_assign(m.id, std::move(extras));
  }

  // Scenery that blocks its ground, filed the way map load files it: a rock that damage of type 0
  // wears at full strength and that gives its 600-unit footprint back and leaves its rubble group
  // when it breaks, and a post inside that footprint that no damage of type 0 reaches. Map load
  // stamped both footprints.
  struct SceneryPlan {
    std::uint32_t handle;
    std::int32_t x;
    std::int32_t y;
    std::int16_t type_0_modifier;
    std::int32_t footprint_scale;
    std::optional<common::TagId> destroyed_group;
  };
  for (const SceneryPlan& plan : {SceneryPlan{kRock, kRockX, kRockY, 256, 256 * 60, kRubble},
                                  SceneryPlan{kPost, kPostX, kPostY, 0, 256, std::nullopt}}) {
    SceneryObject scenery;
    scenery.x = plan.x;
    scenery.y = plan.y;
    scenery.scenery_flags = kSceneryBlocksGround;
    scenery.body.model_handle = plan.handle;
    scenery.body.kind = kSceneryIntact;
    scenery.body.collection_id = kRoadShapes;
    scenery.body.sequence_index = 0;
    scenery.body.scale = 256;
    scenery.body.vitality = 20;
    scenery.body.maximum_vitality = 20;
    e.objects.push_back(scenery);
    ObjectRecord record;
    record.id = kSceneryFreesGround;
    record.sum_value = plan.footprint_scale;
    record.kind = 0xFFFF;  // no destroyed sequence
    record.values[3] = plan.type_0_modifier;
    if (plan.destroyed_group) record.second_ref = plan.destroyed_group->be();
    world.scenery_objects.insert_or_assign(plan.handle, record);
    // Its reach: the sequence's key-point x (10) by the footprint scale.
    block_disc(e.terrain, plan.x, plan.y, (10 * plan.footprint_scale) >> 8);
  }
  build_scenery_tables(world);
  world.terrain_copy = e.terrain;

  // A loose crate weak enough for the second blast to destroy: area damage gives no push, so the
  // destruction is what throws it.
  MapItem box;
  box.x = kCrateX;
  box.y = kCrateY;
  box.tag_id = kCrate;
  box.body.model_handle = kCrateHandle;
  box.body.kind = 4;
  box.body.collection_id = kRoadShapes;
  box.body.scale = 256;
  box.body.vitality = 30;
  box.body.maximum_vitality = 30;
  e.map_items.push_back(box);
  return world;
}

RoadRun run_explosions_road() {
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
    for (std::uint32_t tick = 1; tick <= 12; ++tick) {
      update_flight(world, tick);
      world.state_hash = next_state_hash(world, 0);
      run.hashes.push_back(world.state_hash);
    }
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
  run.cell_words = world.engine.terrain->cell_words;
  run.summary_words = world.terrain_copy->cell_words;
  run.scenery_index = world.scenery_index;
  run.removed_objects = world.engine.removed_objects;
  return run;
}

TEST(ExplosionsRoad, BombsDetonateWithStainsGroupsAndAreaDamage) {
  const RoadRun run = run_explosions_road();
  EXPECT_FALSE(run.error) << *run.error;
  ASSERT_TRUE(run.projectile_errors.empty()) << run.projectile_errors[0].error;
  ASSERT_EQ(run.stains.size(), 2u);
  EXPECT_EQ(run.stains[0].x, kFirstBlast.x);
  EXPECT_EQ(run.stains[1].x, kSecondBlast.x);
  // The groups in the order they start: the slain unit's death group inside the first blast, then
  // that bomb's own; the rock's rubble inside the second blast, which the explosion reports back
  // as that bomb's detonation group in place of its own.
  std::vector<common::TagId> launched;
  std::vector<common::TagId> detonation_groups;
  for (const WorldEvent& e : run.events) {
    if (const auto* group = std::get_if<ProjectileGroupLaunched>(&e.data)) launched.push_back(group->group);
    if (const auto* d = std::get_if<ProjectileDetonated>(&e.data); d != nullptr && d->definition == kBomb) {
      detonation_groups.push_back(d->group);
    }
  }
  EXPECT_EQ(launched, (std::vector<common::TagId>{kDeath, kBoom, kRubble, kRubble}));
  EXPECT_EQ(detonation_groups, (std::vector<common::TagId>{kBoom, kRubble}));
  for (const ProjectileRecord& p : run.projectiles) EXPECT_NE(p.tag_id, kBomb);
}

const Monster* unit_with_handle(const RoadRun& run, std::uint16_t id) {
  for (const Monster& m : run.units) {
    if (m.body.model_handle == 600u + id) return &m;
  }
  return nullptr;
}

TEST(ExplosionsRoad, UnitsTakeTheirHitsThroughTheEngine) {
  const RoadRun run = run_explosions_road();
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

std::uint16_t road_cell_word(const std::vector<std::uint16_t>& words, std::int32_t column, std::int32_t row) {
  return words.at(static_cast<std::size_t>(row) * kRoadCells + static_cast<std::size_t>(column));
}

TEST(ExplosionsRoad, TheSecondBlastBreaksTheRockAndThrowsTheCrate) {
  const std::vector<std::uint16_t> laid = road_world().engine.terrain->cell_words;
  const RoadRun run = run_explosions_road();
  ASSERT_FALSE(run.error) << *run.error;
  ASSERT_TRUE(run.projectile_errors.empty()) << run.projectile_errors[0].error;
  ASSERT_EQ(run.scenery.size(), 2u);

  // The rock broke: out of play with no vitality left, out of the index, on the removed list.
  const SceneryObject& rock = run.scenery[0];
  EXPECT_EQ(rock.body.model_handle, kRock);
  EXPECT_EQ(rock.excluded, 1);
  EXPECT_EQ(rock.body.vitality, 0);
  EXPECT_TRUE(run.removed_objects.contains(kRock));
  // The post, as close to the blast, takes nothing from damage of type 0 and stays.
  const SceneryObject& post = run.scenery[1];
  EXPECT_EQ(post.excluded, 0);
  EXPECT_EQ(post.body.kind, kSceneryIntact);
  EXPECT_EQ(post.body.vitality, 20);
  EXPECT_FALSE(run.removed_objects.contains(kPost));
  EXPECT_EQ(run.scenery_index, (std::vector<SceneryIndexEntry>{{kPost, kPostX, kPostY}}));

  // The rock's square of ground is given back; the post's cell inside it is stamped again;
  // ground outside the square is as laid. The changed-terrain record shows the same ground.
  const struct {
    std::int32_t column;
    std::int32_t row;
    std::uint16_t laid;
    std::uint16_t after;
  } cells[] = {
      {10, 4, kBlockedCellTypes, kOpenCellTypes},  // under the rock
      {9, 3, kBlockedCellTypes, kOpenCellTypes},   // under its footprint
      {8, 2, 0, kOpenCellTypes},                   // a corner of its square its disc missed
      {11, 5, kBlockedCellTypes, kBlockedCellTypes},  // the post
      {12, 4, 0, 0},                               // past the square
      {4, 4, 0, 0},                                // under the first blast
  };
  for (const auto& c : cells) {
    SCOPED_TRACE(::testing::Message() << "cell " << c.column << "," << c.row);
    EXPECT_EQ(road_cell_word(laid, c.column, c.row), c.laid);
    EXPECT_EQ(road_cell_word(run.cell_words, c.column, c.row), c.after);
  }
  EXPECT_EQ(run.summary_words, run.cell_words);

  // The crate left the item list as a projectile of its own definition, thrown into its own
  // detonation at once, and did not stay in flight.
  EXPECT_TRUE(run.items.empty());
  std::vector<common::TagId> detonated;
  for (const WorldEvent& e : run.events) {
    if (const auto* d = std::get_if<ProjectileDetonated>(&e.data)) detonated.push_back(d->definition);
  }
  EXPECT_EQ(detonated, (std::vector<common::TagId>{kBomb, kCrate, kBomb}));
  for (const ProjectileRecord& p : run.projectiles) EXPECT_NE(p.tag_id, kCrate);
  // One dud draw for each detonation, the crate's included.
  EXPECT_EQ(std::ranges::count_if(run.trace, [](const RngTraceEntry& t) { return t.site == kDudSite; }), 3);
}

TEST(ExplosionsRoad, TwoRunsAgreeDrawForDraw) {
  const RoadRun a = run_explosions_road();
  const RoadRun b = run_explosions_road();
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
  EXPECT_EQ(a.hashes, b.hashes);
  EXPECT_EQ(a.cell_words, b.cell_words);
  EXPECT_EQ(a.scenery_index, b.scenery_index);
}

}  // namespace
}  // namespace tamarack::sim
