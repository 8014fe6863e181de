// A map loaded into a world: the set-up the load reads, the load succeeding and failing, what a
// loaded map leaves in the world, and the whole build through the map-start calls, twice from one
// seed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_world_fixture.hpp"
#include "tamarack/sim/map_start_calls.hpp"
#include "tamarack/sim/world_construction.hpp"
#include "tamarack/testing/synthetic_map.hpp"

namespace tamarack::sim {
namespace {

using fixtures::fixture_source;
using testing::SyntheticMarker;

constexpr std::uint64_t kVersion = make_version_word(1852, 1, 0);

// A unit type whose tags all end in `n` ("unt1", "mon1", ...).
testing::SyntheticUnitType numbered_unit_type(char n) {
  testing::SyntheticUnitType type;
  for (std::string* id : {&type.unit, &type.mons, &type.core, &type.collection, &type.object}) id->back() = n;
  return type;
}

// Two unit types of two teams, scenery that draws at its sites, and a marker flagged 4 and 8 when
// asked (a warning of the unit placement).
testing::SyntheticMapData build_map(bool warning_marker = false) {
  testing::SyntheticMap map(2, 1);
  const std::int16_t a = map.unit_type(numbered_unit_type('0'), 0);
  const std::int16_t d = map.unit_type(numbered_unit_type('1'), 1);
  testing::SyntheticScenery rock;
  rock.core = "cor2";
  rock.collection = "col2";
  rock.object = "obj9";
  const std::int16_t s = map.scenery_type(rock);
  map.marker(SyntheticMarker{3, a, 7, 1000, 2000, 0, 0x4000});
  map.marker(SyntheticMarker{1, s, 10, 7000, 7000});
  map.marker(SyntheticMarker{3, d, 8, 9000, 3000, 0, 0x8000});
  map.marker(SyntheticMarker{3, a, 0, 12000, 9000, 0, 0x1000});
  map.marker(SyntheticMarker{1, s, 11, 12000, 7000});
  if (warning_marker) map.marker(SyntheticMarker{3, a, 9, 5000, 5000, 0, 0, 0x0C});
  return map.build();
}

TEST(WorldBuild, TheLoadsSetUpIsFilledFromTheWorld) {
  SimWorld world = new_game_world(5, 0x00070004);
  world.setup_mode = 4;
  world.setup_limits = {100, 200};
  world.setup_source = {SetupEntry{"vet", 3}};
  world.carried_results.resize(2);
  const GameSetup setup = world_load_setup(world, GameSetup{});
  EXPECT_EQ(setup.flag_word, 7);
  EXPECT_EQ(setup.game_type_present, 1);
  EXPECT_EQ(setup.game_type, 13);
  ASSERT_TRUE(setup.players);
  EXPECT_EQ(setup.players->players.size(), 3u);
  EXPECT_EQ(setup.mode_word, 4);
  EXPECT_EQ(setup.replay_state, 2);
  EXPECT_EQ(setup.time_limit, 100);
  EXPECT_EQ(setup.second_limit, 200);
  EXPECT_EQ(setup.setup_entries, world.setup_source);
  EXPECT_EQ(setup.carried_results.size(), 2u);
  EXPECT_EQ(setup.game_options, 0x00070004u);

  // The given values stay where they are set; the limits, entries and options never do. A live
  // world's players lose their local player for good.
  world.setup_replay_state = 0;
  GameSetup given;
  given.flag_word = 9;
  given.game_type = 2;
  given.players = SetupCopy{};
  given.replay_state = 0;
  given.mode_word = 6;
  given.time_limit = 1;
  const GameSetup kept = world_load_setup(world, given);
  EXPECT_EQ(kept.flag_word, 9);
  EXPECT_EQ(kept.game_type_present, 0);
  EXPECT_EQ(kept.game_type, 2);
  EXPECT_TRUE(kept.players->players.empty());
  EXPECT_EQ(kept.mode_word, 6);
  EXPECT_EQ(kept.replay_state, 0);
  EXPECT_EQ(kept.time_limit, 100);
  EXPECT_EQ(world.setup_copy->player_flags, 0x00070000u);
  EXPECT_EQ(world.setup_copy->local_player, -1);
}

TEST(WorldBuild, AFailedLoadStopsTheWorldWithItsText) {
  const testing::SyntheticMapData data = build_map();
  SimWorld world = new_game_world(77, 0);
  const auto failed = load_map_into_world(world, data.mesh, fixture_source(data), make_version_word(0x1ABC, 0, 0),
                                          GameSetup{});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (EngineError{"gameplay version 0x1ABC", 147}));
  EXPECT_EQ(world.engine_error, (EngineError{"the map load stopped: gameplay version 0x1ABC", 315}));
  EXPECT_EQ(tick_mode(world), TickMode::Stopped);
  EXPECT_TRUE(world.engine.monsters.empty());
  EXPECT_EQ(world.draw_total, 0u);
}

TEST(WorldBuild, ALoadContinuesTheWorldsDrawsAndMergesItsCounts) {
  const testing::SyntheticMapData data = build_map();
  const MemoryTagSource source = fixture_source(data);
  SimWorld world = new_game_world(77, 0);
  world.draw_counts.add(5);
  world.draw_total = 1;
  const GameSetup setup = world_load_setup(world, GameSetup{});
  const auto counts = load_map_into_world(world, data.mesh, source, kVersion, GameSetup{});
  ASSERT_TRUE(counts) << counts.error();

  std::uint32_t state = 77;
  LoadDrawCounts direct_counts;
  const auto direct = load_map(state, data.mesh, source, kVersion, direct_counts, LoadMode::Whole, setup);
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_EQ(*counts, direct_counts);
  EXPECT_GT(direct->draw_total, 0u);
  EXPECT_EQ(world.rng_state, state);
  EXPECT_EQ(world.draw_total, 1 + direct->draw_total);
  EXPECT_EQ(world.draw_counts.count(5), 1u);
  EXPECT_EQ(world.draw_counts.count(408), direct->draw_counts.count(408));
  EXPECT_EQ(world.engine.monsters, direct->engine.monsters);
  EXPECT_FALSE(world.engine_error);
  EXPECT_EQ(tick_mode(world), TickMode::Full);
}

TEST(WorldBuild, TheLoadsFirstWarningBecomesTheWorldsError) {
  const testing::SyntheticMapData data = build_map(true);
  SimWorld world = new_game_world(77, 0);
  ASSERT_TRUE(load_map_into_world(world, data.mesh, fixture_source(data), kVersion, GameSetup{}));
  ASSERT_TRUE(world.engine_error);
  EXPECT_EQ(world.engine_error->site, 225u);
}

TEST(WorldBuild, ALoadedMapsProjectilesJoinTheWorldsListNumberedAndCounted) {
  SimWorld world = new_sim_world(1);
  world.front.projectile_serial = 10;
  world.shared_record_cache.insert_or_assign(3, std::make_shared<const SharedRecord>());
  LoadedMap loaded;
  for (std::uint16_t id : {4, 2000}) {
    ProjectileRecord record;
    record.id = id;
    loaded.engine.projectile_list.records.push_back(record);
    record_list_add(loaded.engine.projectile_list.ids, id);
  }
  loaded.engine.game_type = 6;
  loaded.map_load_warnings = {EngineError{"first", 1}, EngineError{"second", 2}};
  install_loaded_map(world, std::move(loaded));
  ASSERT_EQ(world.front.projectile_list.records.size(), 2u);
  EXPECT_EQ(world.front.projectile_list.records[0].world_serial, 11u);
  EXPECT_EQ(world.front.projectile_list.records[1].world_serial, 12u);
  EXPECT_EQ(world.front.projectile_serial, 12u);
  EXPECT_TRUE(world.front.projectile_list.ids.contains(4));
  EXPECT_EQ(world.front.projectile_list.ids.overflow, 1u);
  EXPECT_TRUE(world.engine.projectile_list.records.empty());
  EXPECT_EQ(world.engine.game_type, 6);
  EXPECT_TRUE(world.shared_record_cache.empty());
  EXPECT_EQ(world.engine_error, (EngineError{"first", 1}));
}

struct BuiltWorld {
  SimWorld world;
  LoadDrawCounts counts;
  ConstructionReport report;
};

BuiltWorld build_world(const testing::SyntheticMapData& data, std::uint32_t seed) {
  const MemoryTagSource source = fixture_source(data);
  SimWorld world = new_game_world(seed, 0);
  auto counts = start_map_objects(world, data.mesh, source, kVersion, GameSetup{}, kStartGame);
  if (!counts) ADD_FAILURE() << counts.error();
  const tag::Mesh mesh = tag::mesh_decode(data.mesh).value();
  ConstructionReport report = start_map_units(world, mesh, source, kStartGame, std::nullopt);
  return BuiltWorld{std::move(world), counts.value_or(LoadDrawCounts{}), std::move(report)};
}

TEST(WorldBuild, OneSeedBuildsOneWorldThroughTheMapStartCalls) {
  const testing::SyntheticMapData data = build_map();
  const BuiltWorld a = build_world(data, 31337);
  const BuiltWorld b = build_world(data, 31337);

  EXPECT_FALSE(a.world.engine_error);
  EXPECT_EQ(a.world.map_load_byte, 0);
  EXPECT_TRUE(a.world.view_grid);
  EXPECT_EQ(a.world.engine.monsters.size(), 3u);
  EXPECT_EQ(a.world.engine.objects.size(), 2u);
  // Markers 7 and 8 keep their ids; the marker with id 0 takes the first free counter id.
  EXPECT_EQ(a.world.monster_extras.size(), 3u);
  EXPECT_TRUE(a.world.monster_extras.contains(7));
  EXPECT_TRUE(a.world.monster_extras.contains(8));
  EXPECT_TRUE(a.world.monster_extras.contains(1));
  EXPECT_EQ(a.report.movement_models, 2u);
  EXPECT_TRUE(a.report.failures.empty());
  EXPECT_EQ(a.report.terrain_from_engine, 1);
  EXPECT_EQ(a.world.scenery_objects.size(), 2u);

  EXPECT_EQ(a.counts, b.counts);
  EXPECT_EQ(a.world.rng_state, b.world.rng_state);
  EXPECT_EQ(a.world.draw_counts, b.world.draw_counts);
  EXPECT_EQ(a.world.draw_total, b.world.draw_total);
  EXPECT_EQ(a.world.engine.monsters, b.world.engine.monsters);
  EXPECT_EQ(a.world.engine.objects, b.world.engine.objects);
  EXPECT_EQ(a.world.engine.model_animations, b.world.engine.model_animations);
  EXPECT_EQ(a.world.scenery_objects, b.world.scenery_objects);
  EXPECT_EQ(a.world.view_grid, b.world.view_grid);
  ASSERT_EQ(a.world.monster_extras.size(), b.world.monster_extras.size());
  for (const auto& [id, extras] : a.world.monster_extras) {
    const MonsterExtras* other = b.world.monster_extras.find(id);
    ASSERT_NE(other, nullptr) << id;
    EXPECT_EQ(extras, *other) << id;
  }

  const BuiltWorld c = build_world(data, 31338);
  EXPECT_NE(a.world.rng_state, c.world.rng_state);
}

TEST(WorldBuild, AMapCheckMarksTheWorldAndGivesItTheViewGrid) {
  const testing::SyntheticMapData data = build_map();
  SimWorld world = new_sim_world(3);
  ASSERT_TRUE(start_map_objects(world, data.mesh, fixture_source(data), kVersion, GameSetup{}, 0));
  EXPECT_EQ(world.map_load_byte, 1);
  EXPECT_TRUE(world.view_grid);
}

}  // namespace
}  // namespace tamarack::sim
