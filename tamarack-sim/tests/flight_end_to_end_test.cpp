// A projectile group launched through the simulation host over a synthetic map with a media
// region: its members fly, splash, bounce, come to rest and expire under the flight pass, while
// a mesh effect lifts a unit and lets it down again; two runs agree draw for draw.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "tamarack/sim/engine_host.hpp"
#include "tamarack/sim/flight_pass.hpp"
#include "tamarack/sim/mesh_effects.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/projectile_groups.hpp"
#include "tamarack/tag/object_physics.hpp"
#include "tamarack/tag/unit.hpp"
#include "tamarack/tag/projectile.hpp"
#include "tamarack/testing/projectile_tag_builder.hpp"
#include "flat_world_fixture.hpp"

namespace tamarack::sim {
namespace {

using testing::FieldTag;
using testing::GroupPartFixture;
using testing::obje_fixture;
using testing::prgr_fixture;
using testing::proj_fixture;

constexpr std::int32_t kMapCells = 16;
constexpr std::int32_t kMediaColumn = 8;  // cells from this column east hold media
constexpr common::TagId kMember("pr00");
constexpr common::TagId kBurst("grp0");
constexpr common::TagId kSplash("spl0");
constexpr common::TagId kRipple("mef0");
constexpr common::TagId kShapes("col0");
constexpr common::TagId kObjectTag("obj0");
constexpr std::uint16_t kSourceId = 0x8009;
constexpr std::uint16_t kLiftedId = 0x0102;

struct FlightRun {
  std::vector<RngTraceEntry> trace;
  std::vector<ProjectileRecord> projectiles;
  std::vector<MapItem> items;
  std::vector<WorldEvent> events;
  std::vector<std::int32_t> unit_heights;
  std::vector<std::size_t> flying;
  std::size_t most_flying = 0;
  std::size_t splashes = 0;
  std::size_t rebounds = 0;
  std::size_t expired = 0;
  std::uint32_t rng_state = 0;
  std::optional<EngineError> error;
  std::vector<ProjectileError> projectile_errors;
};

SimWorld synthetic_world() {
  SimWorld world = new_sim_world(4242);
  world.engine_error.reset();
  EngineWorld& e = world.engine;
  fixtures::lay_flat_terrain(world, fixtures::FlatTerrain{kMapCells, 0, 0, true, false});
  e.sequence_tables.insert_or_assign(kShapes, SequenceTable{fixtures::one_view_sequence(2, 2, {10, 20, 30})});

  // The terrain mesh: flat ground, media 40 high over ground at -60 east of the media column.
  auto mesh = fixtures::flat_terrain_mesh(kMapCells);
  auto media = std::make_shared<MediaGrid>();
  media->width = kMapCells * 8;
  media->height = kMapCells * 8;
  media->rows.assign(kMapCells * 8, std::vector<std::uint16_t>{kMediaColumn * 8 - 1, kMapCells * 8});
  for (std::int32_t y = 0; y < kMapCells; ++y) {
    for (std::int32_t x = kMediaColumn; x < kMapCells; ++x) mesh->cells[x + y * kMapCells] = {-60, 40, 0x0800};
  }
  mesh->media = media;
  world.front.terrain_mesh_a = mesh;

  // A member bounces at half speed, rests as an item, and expires after 20 to 79 ticks.
  FieldTag proj = proj_fixture("col0", "obj0");
  proj.u32(testing::proj_field::kFlags, 0x100 | 0x1000)
      .u16(testing::proj_field::kSpeed, 48)
      .i16(testing::proj_field::kLifetime, 20)
      .i16(testing::proj_field::kLifetimeDelta, 60)
      .u16(44, 0)  // contact detonation chance
      .i16(12, -1);
  FieldTag obje = obje_fixture();
  obje.u16(2, 0xFFFE).u16(4, 128);  // gravity -2, elasticity one half
  auto decoded = tag::projectile_decode(kMember, proj.bytes());
  auto object_tag = tag::object_tag_decode(kObjectTag, obje.bytes());
  auto physics = tag::object_physics_decode(obje.bytes());
  EXPECT_TRUE(decoded && object_tag && physics);
  TagTables& tables = e.tag_tables;
  tables.projectiles.insert_or_assign(kMember, std::make_shared<const tag::ProjectileTag>(*decoded));
  const ObjectDefinition object{*object_tag, *physics};
  tables.objects.insert_or_assign(kObjectTag, std::make_shared<const ObjectDefinition>(object));
  tables.appearances.insert_or_assign(
      kMember, std::make_shared<const ProjectileAppearance>(build_projectile_appearance(object, {4, 8, 12})));
  auto burst = tag::projectile_group_decode(kBurst, prgr_fixture({{"pr00", "", 12, 0}}).bytes());
  auto splash = tag::projectile_group_decode(kSplash, prgr_fixture({}).bytes());
  EXPECT_TRUE(burst && splash);
  tables.projectile_groups.insert_or_assign(kBurst, std::make_shared<const tag::ProjectileGroup>(*burst));
  tables.projectile_groups.insert_or_assign(kSplash, std::make_shared<const tag::ProjectileGroup>(*splash));
  MediaSplashGroups groups{};
  groups[0] = kSplash;
  e.media_splash_groups = groups;
  MeshEffectDefinition ripple;
  ripple.values = {0, 0, 120, 3000};  // strength 120, out to 3000 units
  ripple.value_12 = 256;
  ripple.value_14 = 300;  // widens 300 units a tick
  tables.mesh_effects.insert_or_assign(kRipple, std::make_shared<const MeshEffectDefinition>(ripple));

  // The group's source, and a unit standing where the ripple will pass.
  Monster source;
  source.id = kSourceId;
  source.x = 4000;
  source.y = 4000;
  source.body.model_handle = 500u + kSourceId;
  source.body.collection_id = kShapes;
  source.body.sequence_index = 0;
  source.body.scale = 256;
  source.body.height = 200;
  e.monsters.push_back(source);
  // The simulation host describes a monster from where its extras keep it.
  MonsterExtras kept;
  kept.movement_model = MovementModel{};
  kept.movement_model->x = source.x;
  kept.movement_model->y = source.y;
  world.monster_extras.insert_or_assign(kSourceId, kept);
  Monster lifted;
  lifted.id = kLiftedId;
  lifted.x = 2560;
  lifted.y = 6144;
  lifted.definition_index = 99;
  lifted.body.object_flags = 0x10;
  e.monsters.push_back(lifted);
  return world;
}

FlightRun run_flight() {
  FlightRun run;
  SimWorld world = synthetic_world();
  run.trace = rng_trace_capture([&] {
    GroupRequest request;
    request.group = kBurst;
    request.parent_object = 500u + kSourceId;
    request.source_object = 500u + kSourceId;
    request.point = WorldPoint{4000, 4000, 260};  // just above the members: they fly outward
    request.aim_length = 256;
    FlightHost host(world, 0, 0);
    const EngineResult<void> launched = new_projectile_group(host, request);
    ASSERT_TRUE(launched) << launched.error();
    add_mesh_effect(world.engine.tag_tables, world.engine.mesh_effect_requests, kRipple, 1024, 6144, 0);
    for (std::uint32_t tick = 1; tick <= 160; ++tick) {
      const std::size_t before = world.front.projectile_list.records.size();
      const std::size_t items_before = world.engine.map_items.size();
      update_flight(world, tick);
      const std::size_t gone = before - world.front.projectile_list.records.size();
      run.expired += gone - (world.engine.map_items.size() - items_before);
      with_engine_taken(world, [&](EngineWorld& engine) { advance_world_mesh_effects(engine, world); });
      run.unit_heights.push_back(world.engine.monsters[1].body.height);
      run.most_flying = std::max(run.most_flying, world.front.projectile_list.records.size());
    }
  });
  for (const WorldEvent& event : world.front.world_events) {
    if (event.kind() == 4) run.rebounds += 1;
    if (event.kind() == 5 && std::get<ProjectileGroupLaunched>(event.data).group == kSplash) run.splashes += 1;
  }
  run.projectiles = world.front.projectile_list.records;
  run.items = world.engine.map_items;
  run.events = world.front.world_events;
  run.rng_state = world.rng_state;
  run.error = world.engine_error;
  run.projectile_errors = world.front.projectile_errors;
  return run;
}

TEST(FlightEndToEnd, AGroupFliesSplashesBouncesRestsAndExpires) {
  const FlightRun run = run_flight();
  EXPECT_FALSE(run.error) << *run.error;
  EXPECT_TRUE(run.projectile_errors.empty());
  EXPECT_EQ(run.most_flying, 12u);
  EXPECT_GT(run.splashes, 0u);
  EXPECT_GT(run.rebounds, 0u);
  EXPECT_FALSE(run.items.empty());
  EXPECT_GT(run.expired, 0u);
  EXPECT_TRUE(run.projectiles.empty());
  // The ripple lifts the unit and sets it down where it stood.
  EXPECT_GT(*std::max_element(run.unit_heights.begin(), run.unit_heights.end()), 0);
  EXPECT_EQ(run.unit_heights.back(), 0);
}

TEST(FlightEndToEnd, TwoRunsAgreeDrawForDraw) {
  const FlightRun a = run_flight();
  const FlightRun b = run_flight();
  EXPECT_FALSE(a.trace.empty());
  EXPECT_EQ(a.trace, b.trace);
  EXPECT_EQ(a.rng_state, b.rng_state);
  EXPECT_EQ(a.items, b.items);
  EXPECT_EQ(a.events, b.events);
  EXPECT_EQ(a.unit_heights, b.unit_heights);
}

}  // namespace
}  // namespace tamarack::sim
