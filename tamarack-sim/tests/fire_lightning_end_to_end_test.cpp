// Fire, lightning and weather played through the world tick over a small synthetic map of
// burnable ground with the fire switch on: a fire bomb's detonation sets its cell alight, the
// fire spreads and burns the unit standing in it; a lightning projectile's bolt runs to a second
// unit, hurts it and scorches the ground; the weather changes its intensity. Two runs agree
// tick for tick, draw for draw.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/fire.hpp"
#include "tamarack/sim/lightning.hpp"
#include "tamarack/sim/monster.hpp"
#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/projectiles.hpp"
#include "tamarack/sim/render_space.hpp"
#include "tamarack/sim/terrain_snapshot.hpp"
#include "tamarack/sim/tick_driver.hpp"
#include "tamarack/sim/weather_state.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/object_physics.hpp"
#include "tamarack/tag/projectile.hpp"
#include "tamarack/tag/unit.hpp"
#include "tamarack/testing/projectile_tag_builder.hpp"
#include "tamarack/testing/synthetic_map.hpp"

namespace tamarack::sim {
namespace {

using testing::FieldTag;

constexpr std::int32_t kBurnMapCells = 16;
constexpr std::uint16_t kBurnGroundWord = 0x44;  // terrain type 4 in both triangles
constexpr std::uint16_t kBareGroundWord = 0x00;      // never burns
constexpr common::TagId kFireBomb("fbmb");
constexpr common::TagId kBoltCarrier("zapp");
constexpr common::TagId kBoltLight("lgt0");
constexpr common::TagId kBurnShapes("col0");
constexpr common::TagId kBurnObjectTag("obj0");
constexpr common::TagId kBurnUnitType("unit");
constexpr common::TagId kBurnUnitMons("mon0");
constexpr std::uint16_t kBurnt = 0x0101;   // stands where the fire bomb lands
constexpr std::uint16_t kStruck = 0x0102;  // where the bolt ends
constexpr std::int32_t kBurnUnitVitality = 2000;
constexpr WorldPoint kBurnFireAt{2 * 512 + 256, 2 * 512 + 256, 0};
constexpr WorldPoint kBurnBoltFrom{6000, 6000, 600};
constexpr WorldPoint kBurnBoltTo{7000, 6000, 0};
constexpr WorldPoint kBurnWeatherPoint{4000, 4000, 0};
constexpr std::uint32_t kBurnTicks = 200;

struct BurnRun {
  std::vector<TickResult> ticks;
  std::vector<RngTraceEntry> trace;
  std::vector<WorldEvent> events;
  std::vector<MeshStain> stains;
  std::vector<Monster> units;
  std::vector<std::uint16_t> intensities;  // the weather at one point, tick by tick
  std::size_t most_fire_cells = 0;
  std::size_t bolts_seen = 0;
  std::vector<std::uint16_t> cell_words;
  std::uint32_t rng_state = 0;
  std::optional<EngineError> error;
  std::vector<ProjectileError> projectile_errors;
};

void burn_load_projectile(TagTables& tables, common::TagId id, const FieldTag& proj, const ObjectDefinition& object) {
  auto decoded = tag::projectile_decode(id, proj.bytes());
  ASSERT_TRUE(decoded);
  tables.projectiles.insert_or_assign(id, std::make_shared<const tag::ProjectileTag>(*decoded));
  tables.appearances.insert_or_assign(
      id, std::make_shared<const ProjectileAppearance>(build_projectile_appearance(object, {4, 8, 12})));
}

// A bolt that runs 200 units a tick, lingers and fades 4 ticks each, hurts by 25 within 500
// units of each point it passes, and scorches the ground.
std::vector<std::uint8_t> burn_light_tag() {
  FieldTag t(64);
  t.u32(0, kBoltHurts | kBoltScorches).ref(4, "scr0").u32(8, 4).u32(12, 4).u32(16, 0);
  t.i16(24, 3).i16(26, 200);
  t.u16(40, 0).u16(42, 0x1000).i16(44, 25).i16(46, 0).u16(48, 500).i16(50, 0);
  return t.bytes();
}

SimWorld burn_world() {
  SimWorld world = new_sim_world(3505);
  world.engine_error.reset();
  EngineWorld& e = world.engine;
  // A player that keeps the game undecided while no statistics row counts a unit.
  e.players_record.slots.push_back(PlayerSlot{1, 0, 0, 0, -1});
  e.gameplay_version = 1852;
  Terrain& t = e.terrain.mut();
  t.width = kBurnMapCells;
  t.height = kBurnMapCells;
  // Burnable ground in the west half, bare ground east of it where the bolt falls.
  t.cell_words.assign(kBurnMapCells * kBurnMapCells, kBareGroundWord);
  for (std::int32_t y = 0; y < kBurnMapCells; ++y) {
    for (std::int32_t x = 0; x < kBurnMapCells / 2; ++x) t.cell_words[y * kBurnMapCells + x] = kBurnGroundWord;
  }
  t.model_owners.assign(kBurnMapCells * kBurnMapCells, -1);
  t.heights.assign(kBurnMapCells * kBurnMapCells, HeightPair{});
  t.vertex_flags.assign(kBurnMapCells * kBurnMapCells, 0);
  e.terrain_flags.mut().assign(kBurnMapCells * kBurnMapCells, TerrainFlagEntry{0, 0});
  e.grid_width = kBurnMapCells;
  e.grid_height = kBurnMapCells;
  e.fire_active = 1;
  e.fire_spread_timer = FireSpreadTimer{1, 1};
  SequenceEntry entry;
  entry.views = 1;
  entry.frames = 1;
  entry.ticks_per_frame = 1;
  entry.period = 1;
  entry.key_values = {10, 20, 30};
  e.sequence_tables.insert_or_assign(kBurnShapes, SequenceTable{entry});
  auto mesh = std::make_shared<TerrainMeshRecord>();
  mesh->columns = kBurnMapCells;
  mesh->rows = kBurnMapCells;
  mesh->cells.assign(kBurnMapCells * kBurnMapCells, TerrainMeshCell{});
  world.front.terrain_mesh_a = mesh;

  // The weather: steady at 1000, then a change of 10 to 12 ticks up to 9000..9099 and back,
  // the same everywhere.
  ParticleSystem& weather = e.particle_system;
  weather.kind = 0;
  weather.phases[0] = {20, 4, 1000, 0, 10, 3};
  weather.phases[1] = {20, 4, 9000, 100, 10, 3};
  weather.x_edges = {256, 256};
  weather.y_edges = {256, 256};
  weather.timer = 30;
  weather.target_intensity = 1000;

  // A fire bomb lives three ticks and starts a fire where it detonates; it does no damage itself.
  FieldTag bomb = testing::proj_fixture("col0", "obj0");
  bomb.u32(testing::proj_field::kFlags, 0x10000000).i16(testing::proj_field::kLifetime, 3).i16(10, 7).u16(104, 0xFFFF);
  // A lightning projectile makes a bolt to the point it is aimed at.
  FieldTag carrier = testing::proj_fixture("col0", "obj0");
  carrier.u32(testing::proj_field::kFlags, 0x01000000).ref(testing::proj_field::kLight, "lgt0");
  carrier.i16(testing::proj_field::kLifetime, 40).u16(104, 0xFFFF);
  FieldTag obje = testing::obje_fixture();
  auto object_tag = tag::object_tag_decode(kBurnObjectTag, obje.bytes());
  auto physics = tag::object_physics_decode(obje.bytes());
  EXPECT_TRUE(object_tag && physics);
  TagTables& tables = e.tag_tables;
  const ObjectDefinition object{*object_tag, *physics};
  tables.objects.insert_or_assign(kBurnObjectTag, std::make_shared<const ObjectDefinition>(object));
  burn_load_projectile(tables, kFireBomb, bomb, object);
  burn_load_projectile(tables, kBoltCarrier, carrier, object);
  LightDefinition light;
  light.bytes = burn_light_tag();
  light.validity = 0;
  tables.lights.insert_or_assign(kBoltLight, std::make_shared<const LightDefinition>(light));

  auto definition =
      read_monster_definition(kBurnUnitMons, testing::MonsTagBuilder().u16(414, 0xFFFF).build("col0", "obj0"));
  EXPECT_TRUE(definition);
  definition->object_values.fill(256);
  e.definitions.push_back(std::move(*definition));
  world.unit_classes.insert_or_assign(kBurnUnitType, UnitClassRecord{});
  const struct {
    std::uint16_t id;
    WorldPoint at;
  } units[] = {{kBurnt, kBurnFireAt}, {kStruck, kBurnBoltTo}};
  for (const auto& u : units) {
    Monster m;
    m.id = u.id;
    m.x = u.at.x;
    m.y = u.at.y;
    m.index = e.monsters.size();
    m.body.model_handle = 600u + u.id;
    m.body.collection_id = kBurnShapes;
    m.body.scale = 256;
    m.body.vitality = kBurnUnitVitality;
    m.body.maximum_vitality = kBurnUnitVitality;
    e.monsters.push_back(m);
    MonsterExtras extras = new_monster_extras_record(m.id, kBurnUnitType, 0, world_point_to_view(world, m.x, m.y));
    copy_monster_values(extras, m);
    extras.monster_index = m.index;
    extras.movement_model = MovementModel{};
    extras.movement_model->x = m.x;
    extras.movement_model->y = m.y;
    world.monster_extras.insert_or_assign(m.id, std::move(extras));
  }
  return world;
}

void burn_launch(SimWorld& world) {
  ProjectileRequest bomb;
  bomb.definition = kFireBomb;
  bomb.point = WorldPoint{kBurnFireAt.x, kBurnFireAt.y, 100};
  ProjectileRequest zap;
  zap.definition = kBoltCarrier;
  zap.point = kBurnBoltFrom;
  zap.flags = kRequestTargetPoint;
  zap.target_point = kBurnBoltTo;
  for (const ProjectileRequest& request : {bomb, zap}) {
    FlightHost host(world, 0, 0);
    const auto made = new_projectile(host, request);
    ASSERT_TRUE(made) << made.error();
    ASSERT_TRUE(made->has_value());
  }
}

BurnRun run_burn() {
  BurnRun run;
  SimWorld world = burn_world();
  run.trace = rng_trace_capture([&] {
    burn_launch(world);
    for (std::uint32_t t = 0; t < kBurnTicks; ++t) {
      run.ticks.push_back(advance_world_tick(world));
      run.most_fire_cells = std::max(run.most_fire_cells, world.engine.fire_cells.size());
      run.bolts_seen += world.engine.lightning_bolts.size();
      const auto weather = particle_system_intensity(world.engine.particle_system, kBurnWeatherPoint, kBurnMapCells, kBurnMapCells);
      ASSERT_TRUE(weather) << weather.error();
      run.intensities.push_back(*weather);
    }
  });
  run.events = world.front.world_events;
  run.stains = world.stains;
  run.units = world.engine.monsters;
  run.cell_words = world.engine.terrain->cell_words;
  run.rng_state = world.rng_state;
  run.error = world.engine_error;
  run.projectile_errors = world.front.projectile_errors;
  return run;
}

bool burn_drew_at(const BurnRun& run, std::uint32_t site) {
  return std::ranges::any_of(run.trace, [site](const RngTraceEntry& e) { return e.site == site; });
}

std::vector<const UnitDamaged*> burn_damage_to(const BurnRun& run, std::uint16_t unit) {
  std::vector<const UnitDamaged*> out;
  for (const WorldEvent& e : run.events) {
    if (const auto* damaged = std::get_if<UnitDamaged>(&e.data); damaged != nullptr && damaged->unit_id == unit) {
      out.push_back(damaged);
    }
  }
  return out;
}

TEST(FireLightningEndToEnd, TheFireBombsCellCatchesFireSpreadsAndBurnsTheUnitInIt) {
  const BurnRun run = run_burn();
  ASSERT_FALSE(run.error) << *run.error;
  ASSERT_TRUE(run.projectile_errors.empty()) << run.projectile_errors[0].error;
  // The bomb's cell and some of its burnable neighbours burnt; bare ground never does.
  const auto burnt = [&](std::int32_t x, std::int32_t y) { return (run.cell_words[y * kBurnMapCells + x] & kFireBurnMark) != 0; };
  EXPECT_TRUE(burnt(kBurnFireAt.x >> 9, kBurnFireAt.y >> 9));
  EXPECT_GT(run.most_fire_cells, 1u);
  for (std::int32_t y = 0; y < kBurnMapCells; ++y) {
    for (std::int32_t x = kBurnMapCells / 2; x < kBurnMapCells; ++x) EXPECT_FALSE(burnt(x, y)) << x << ", " << y;
  }
  // The unit in the burning cell takes fire damage again and again and loses hit points.
  const std::vector<const UnitDamaged*> burns = burn_damage_to(run, kBurnt);
  ASSERT_GT(burns.size(), 1u);
  for (const UnitDamaged* d : burns) {
    EXPECT_EQ(d->damage_type, kDamageTypeFire);
    EXPECT_EQ(d->definition, kFireDamageId);
  }
  EXPECT_LT(run.units[0].body.vitality, kBurnUnitVitality);
  for (const std::uint32_t site : {kFireIgnitionSite, kFireBurnTicksSite, kGroundFlameSite, kUpperFlameSite,
                                   kFireTimerSite, kFireQueueSite, kFireSpreadSite}) {
    EXPECT_TRUE(burn_drew_at(run, site)) << site;
  }
}

TEST(FireLightningEndToEnd, TheLightningBoltStrikesHurtsAndScorches) {
  const BurnRun run = run_burn();
  ASSERT_FALSE(run.error) << *run.error;
  EXPECT_GT(run.bolts_seen, 0u);
  const std::vector<const UnitDamaged*> hits = burn_damage_to(run, kStruck);
  ASSERT_FALSE(hits.empty());
  for (const UnitDamaged* d : hits) EXPECT_EQ(d->definition, kBoltLight);
  EXPECT_LT(run.units[1].body.vitality, kBurnUnitVitality);
  // Scorch stains lie along the bolt, ending where it struck.
  std::size_t scorches = 0;
  for (const MeshStain& stain : run.stains) {
    if (stain.stain_type != 3) continue;
    ++scorches;
    EXPECT_GE(stain.x, kBurnBoltFrom.x - 600);
    EXPECT_LE(stain.x, kBurnBoltTo.x + 600);
  }
  EXPECT_GT(scorches, 0u);
  for (const std::uint32_t site : kBoltControlSites) EXPECT_TRUE(burn_drew_at(run, site)) << site;
}

TEST(FireLightningEndToEnd, TheWeatherChangesItsIntensity) {
  const BurnRun run = run_burn();
  ASSERT_FALSE(run.error) << *run.error;
  ASSERT_FALSE(run.intensities.empty());
  EXPECT_EQ(run.intensities.front(), 1000);
  const auto [low, high] = std::minmax_element(run.intensities.begin(), run.intensities.end());
  EXPECT_EQ(*low, 1000);
  EXPECT_GE(*high, 9000);
  EXPECT_LT(*high, 9100);
  // The change runs smoothly: some tick lies strictly between the two levels.
  EXPECT_TRUE(std::ranges::any_of(run.intensities, [](std::uint16_t v) { return v > 1000 && v < 9000; }));
  for (const std::uint32_t site : {kWeatherChangeSite, kWeatherTargetSite, kWeatherSteadySite}) {
    EXPECT_TRUE(burn_drew_at(run, site)) << site;
  }
}

TEST(FireLightningEndToEnd, TwoRunsAgreeTickForTick) {
  const BurnRun a = run_burn();
  const BurnRun b = run_burn();
  EXPECT_FALSE(a.trace.empty());
  EXPECT_EQ(a.ticks, b.ticks);
  EXPECT_EQ(a.trace, b.trace);
  EXPECT_EQ(a.rng_state, b.rng_state);
  EXPECT_EQ(a.events, b.events);
  EXPECT_EQ(a.stains, b.stains);
  EXPECT_EQ(a.units, b.units);
  EXPECT_EQ(a.cell_words, b.cell_words);
  EXPECT_EQ(a.intensities, b.intensities);
}

}  // namespace
}  // namespace tamarack::sim
