#include "tamarack/sim/mesh_effects.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/sim/tick_services.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/testing/mesh_effect_tag_builder.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;
using testing::MeshEffectTagFixture;

constexpr std::int32_t kCells = 10;
const TagId kRipple("rip0");

void load_effect(EngineWorld& engine, TagId id, const MeshEffectTagFixture& fixture) {
  MemoryTagSource source;
  source.add(kClassMeshEffect, id, fixture.bytes());
  load_mesh_effect(engine.tag_tables, source, id);
  ASSERT_TRUE(engine.tag_tables.mesh_effects.contains(id));
}

// A flat dry map of 10 × 10 cells with the ripple's definition loaded.
EngineWorld flat_engine(const MeshEffectTagFixture& fixture = {}) {
  EngineWorld engine;
  Terrain& t = engine.terrain.mut();
  t.width = kCells;
  t.height = kCells;
  t.cell_words.assign(kCells * kCells, 0);
  t.model_owners.assign(kCells * kCells, -1);
  t.heights.assign(kCells * kCells, HeightPair{});
  t.vertex_flags.assign(kCells * kCells, 0);
  load_effect(engine, kRipple, fixture);
  return engine;
}

std::int16_t ground(const EngineWorld& engine, std::int32_t x, std::int32_t y) {
  return engine.terrain->heights[static_cast<std::size_t>(x + y * kCells)].lower;
}

Monster resting_monster(std::uint16_t id, std::int32_t vx, std::int32_t vy) {
  Monster m;
  m.id = id;
  m.x = vx * 512;
  m.y = vy * 512;
  m.body.object_flags = 0x10;
  return m;
}

TEST(AddMeshEffect, KnownDefinitionsOnlyFreeSlotsFirstAtMostSixteen) {
  EngineWorld engine = flat_engine();
  std::vector<MeshEffectRequest>& effects = engine.mesh_effect_requests;
  add_mesh_effect(engine.tag_tables, effects, TagId("none"), 0, 0, 5);
  EXPECT_TRUE(effects.empty()) << "an unknown definition starts nothing";

  add_mesh_effect(engine.tag_tables, effects, kRipple, 2 * 512 + 255, 3 * 512 + 256, -7);
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0], (MeshEffectRequest{1, kRipple, -7, 0, 2, 4})) << "centred on the nearest vertex";

  for (int k = 0; k < 20; ++k) add_mesh_effect(engine.tag_tables, effects, kRipple, 0, 0, k);
  EXPECT_EQ(effects.size(), kMaxMeshEffects) << "a 17th is not started while 16 run";
  effects[5].active = 0;
  effects[9].active = 0;
  add_mesh_effect(engine.tag_tables, effects, kRipple, 512, 0, 99);
  EXPECT_EQ(effects.size(), kMaxMeshEffects);
  EXPECT_EQ(effects[5], (MeshEffectRequest{1, kRipple, 99, 0, 1, 0})) << "the first free slot is taken";
  EXPECT_EQ(effects[9].active, 0);
}

// Strength 256, maximum 2048, falloff 256, growth 512 from radius 0: the ring passes the centre
// vertex at tick 1 and its neighbours at tick 2, and the effect frees its slot at tick 6.
TEST(AdvanceMeshEffects, TheGroundMovesByThisTicksLiftLessLastTicks) {
  EngineWorld engine = flat_engine();
  add_mesh_effect(engine.tag_tables, engine.mesh_effect_requests, kRipple, 4 * 512, 4 * 512, 0);
  struct Tick {
    std::int16_t centre;
    std::int16_t next;     // (5, 4)
    std::int16_t diagonal; // (5, 5), 724 away
    std::int16_t two;      // (6, 4)
  };
  // Hand-computed: tick 1 r = 0, s = 256; tick 2 r = 512, s = 192; tick 3 r = 1024, s = 128.
  // At (5, 5) in tick 2: 192 - ((212² >> 9) × 256 >> 8) = 105.
  const std::vector<Tick> expected = {{256, 0, 0, 0}, {0, 192, 105, 0}, {0, 0, 0, 128}};
  for (std::size_t t = 0; t < expected.size(); ++t) {
    SCOPED_TRACE(t + 1);
    advance_mesh_effects(engine, {});
    EXPECT_EQ(ground(engine, 4, 4), expected[t].centre);
    EXPECT_EQ(ground(engine, 5, 4), expected[t].next);
    EXPECT_EQ(ground(engine, 3, 4), expected[t].next) << "the ring is round";
    EXPECT_EQ(ground(engine, 5, 5), expected[t].diagonal);
    EXPECT_EQ(ground(engine, 6, 4), expected[t].two);
    EXPECT_EQ(engine.mesh_effect_requests[0].age, static_cast<std::int32_t>(t + 1));
  }
  for (int t = 3; t < 5; ++t) advance_mesh_effects(engine, {});
  ASSERT_EQ(engine.mesh_effect_requests.size(), 1u) << "radius 2048 still runs";
  advance_mesh_effects(engine, {});
  EXPECT_TRUE(engine.mesh_effect_requests.empty()) << "past the maximum radius: freed, trailing slot dropped";
  for (std::int32_t y = 0; y < kCells; ++y) {
    for (std::int32_t x = 0; x < kCells; ++x) EXPECT_EQ(ground(engine, x, y), 0) << x << ", " << y;
  }
}

TEST(AdvanceMeshEffects, InvertedSinksWhatThePlainLifts) {
  MeshEffectTagFixture sinking;
  sinking.inverted = true;
  EngineWorld plain = flat_engine();
  EngineWorld inverted = flat_engine(sinking);
  for (EngineWorld* e : {&plain, &inverted}) add_mesh_effect(e->tag_tables, e->mesh_effect_requests, kRipple, 2048, 2048, 0);
  for (int t = 0; t < 3; ++t) {
    advance_mesh_effects(plain, {});
    advance_mesh_effects(inverted, {});
    for (std::size_t i = 0; i < plain.terrain->heights.size(); ++i) {
      EXPECT_EQ(inverted.terrain->heights[i].lower, -plain.terrain->heights[i].lower) << i;
    }
  }
}

TEST(AdvanceMeshEffects, VerticesByAnObstructingModelStay) {
  EngineWorld engine = flat_engine();
  engine.terrain.mut().model_owners[5 + 4 * kCells] = 0;  // cell (5, 4)
  add_mesh_effect(engine.tag_tables, engine.mesh_effect_requests, kRipple, 4 * 512, 4 * 512, 0);
  advance_mesh_effects(engine, {});
  advance_mesh_effects(engine, {});
  // The cell's corners are the vertices (5, 4), (6, 4), (5, 5) and (6, 5).
  EXPECT_EQ(ground(engine, 5, 4), 0);
  EXPECT_EQ(ground(engine, 5, 5), 0);
  EXPECT_EQ(ground(engine, 6, 5), 0);
  EXPECT_EQ(ground(engine, 3, 4), 192) << "the far side moves";
  EXPECT_EQ(ground(engine, 4, 5), 192);
}

TEST(AdvanceMeshEffects, NoMaximumRadiusFreesAtOnceAndAMissingDefinitionToo) {
  MeshEffectTagFixture none;
  none.maximum_radius = 0;
  EngineWorld engine = flat_engine(none);
  add_mesh_effect(engine.tag_tables, engine.mesh_effect_requests, kRipple, 2048, 2048, 0);
  advance_mesh_effects(engine, {});
  EXPECT_TRUE(engine.mesh_effect_requests.empty());
  EXPECT_EQ(ground(engine, 4, 4), 0);

  EngineWorld lost = flat_engine();
  add_mesh_effect(lost.tag_tables, lost.mesh_effect_requests, kRipple, 2048, 2048, 0);
  add_mesh_effect(lost.tag_tables, lost.mesh_effect_requests, kRipple, 0, 0, 0);
  lost.mesh_effect_requests[1].definition = TagId("gone");
  advance_mesh_effects(lost, {});
  ASSERT_EQ(lost.mesh_effect_requests.size(), 1u) << "the freed trailing slot is dropped";
  EXPECT_EQ(ground(lost, 0, 0), 0);
}

TEST(AdvanceMeshEffects, MediaVerticesMoveTheirMediaHeightInEveryCopy) {
  EngineWorld engine = flat_engine();
  engine.terrain.mut().cell_words[4 + 4 * kCells] = 0x0800;
  TerrainMeshRecord grid;
  grid.columns = kCells;
  grid.rows = kCells;
  grid.cells.assign(kCells * kCells, TerrainMeshCell{});
  grid.cells[4 + 4 * kCells].flags = 0x1000;
  TerrainMeshRecord small;
  small.columns = 4;
  small.rows = 4;
  small.cells.assign(16, TerrainMeshCell{});
  HeightGrid view;
  view.width = kCells;
  view.height = kCells;
  view.entries.assign(kCells * kCells, HeightGridEntry{});
  MeshEffectCopies copies;
  copies.grid_a = &grid;
  copies.grid_b = &small;
  copies.view_grid = &view;
  add_mesh_effect(engine.tag_tables, engine.mesh_effect_requests, kRipple, 4 * 512, 4 * 512, 0);
  advance_mesh_effects(engine, copies);
  const auto centre = static_cast<std::size_t>(4 + 4 * kCells);
  EXPECT_EQ(engine.terrain->heights[centre].upper, 256);
  EXPECT_EQ(engine.terrain->heights[centre].lower, 0);
  EXPECT_EQ(grid.cells[centre].upper, 256);
  EXPECT_EQ(view.entries[centre].upper, 256 * 128);
  EXPECT_EQ(view.entries[centre].lower, 0);
  for (const TerrainMeshCell& cell : small.cells) {
    EXPECT_EQ(cell.lower, 0) << "vertices outside a copy are skipped";
    EXPECT_EQ(cell.upper, 0);
  }
}

// A projectile resting on a media vertex follows the surface its own byte names: the ground for 0,
// the media surface for 1; a monster there without the media-height flag follows the ground.
TEST(AdvanceMeshEffects, AProjectileOnMediaFollowsTheSurfaceItsByteNames) {
  EngineWorld engine = flat_engine();
  engine.terrain.mut().cell_words[4 + 4 * kCells] = 0x0800;
  engine.terrain.mut().heights[4 + 4 * kCells] = HeightPair{-40, 0};
  std::vector<ProjectileRecord> projectiles(2);
  for (std::size_t k = 0; k < projectiles.size(); ++k) {
    projectiles[k].x = 4 * 512;
    projectiles[k].y = 4 * 512;
    projectiles[k].body.object_flags = 0x10;
    projectiles[k].body.height = 999;
    projectiles[k].flight.media_ground = static_cast<std::uint8_t>(k);
  }
  engine.monsters.push_back(resting_monster(7, 4, 4));
  MeshEffectCopies copies;
  copies.projectiles = &projectiles;
  add_mesh_effect(engine.tag_tables, engine.mesh_effect_requests, kRipple, 4 * 512, 4 * 512, 0);
  advance_mesh_effects(engine, copies);
  const HeightPair centre = engine.terrain->heights[4 + 4 * kCells];
  ASSERT_EQ(centre.upper, 256);
  EXPECT_EQ(projectiles[0].body.height, centre.lower);
  EXPECT_EQ(projectiles[1].body.height, centre.upper);
  EXPECT_EQ(engine.monsters[0].body.height, centre.lower);
}

// The ring passes under a unit standing on vertex (5, 4) and one that floats (definition flag
// 0x08): the first is carried up and set down again, with its render height, the other keeps its
// height; run as the world update runs it.
TEST(MeshEffectEndToEnd, AUnitOnTheGroundIsLiftedAndLowered) {
  SimWorld world;
  world.engine = flat_engine();
  MonsterDefinition floating;
  floating.flags = 0x08;
  world.engine.definitions = {MonsterDefinition{}, floating};
  world.engine.monsters = {resting_monster(7, 5, 4), resting_monster(8, 3, 4)};
  world.engine.monsters[1].definition_index = 1;
  world.engine.monsters[1].body.height = 40;
  world.monster_extras.insert_or_assign(7, MonsterExtras{});
  TerrainMeshRecord mesh;
  mesh.columns = kCells;
  mesh.rows = kCells;
  mesh.cells.assign(kCells * kCells, TerrainMeshCell{});
  world.front.terrain_mesh_a = std::make_shared<const TerrainMeshRecord>(mesh);
  const auto kept = world.front.terrain_mesh_a;
  add_mesh_effect(world.engine.tag_tables, world.engine.mesh_effect_requests, kRipple, 4 * 512, 4 * 512, 0);

  std::vector<std::int32_t> heights;
  while (!world.engine.mesh_effect_requests.empty()) {
    EngineWorld engine = std::exchange(world.engine, engine_stand_in());
    default_tick_services().apply_mesh_effects(engine, world);
    world.engine = std::move(engine);
    const Monster& unit = world.engine.monsters[0];
    heights.push_back(unit.body.height);
    EXPECT_EQ(world.monster_extras.find(7)->render_position.height, unit.body.height * 128);
    EXPECT_EQ(world.front.terrain_mesh_a->cells[5 + 4 * kCells].lower, ground(world.engine, 5, 4));
    EXPECT_EQ(world.engine.monsters[1].body.height, 40) << "a floating unit keeps its height";
  }
  EXPECT_EQ(heights, (std::vector<std::int32_t>{0, 192, 0, 0, 0, 0}));
  EXPECT_EQ(kept->cells[5 + 4 * kCells].lower, 0) << "a copy shared elsewhere is not written";
}

}  // namespace
}  // namespace tamarack::sim
