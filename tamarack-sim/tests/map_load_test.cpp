// Map load from a synthetic map: its three modes, the order and counts of its draws, every
// failure it raises itself, wind, weather, connectors and the end-of-game limits.

#include "tamarack/sim/map_load.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>


#include "engine_world_fixture.hpp"
#include "tamarack/common/bytes.hpp"
#include "tamarack/sim/map_weather.hpp"
#include "tamarack/sim/world_construction.hpp"
#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/map_action_table_builder.hpp"
#include "tamarack/testing/synthetic_map.hpp"

namespace tamarack::sim {
namespace {

using fixtures::fixture_source;
using testing::ByteBuilder;
using testing::SyntheticMap;
using testing::SyntheticMarker;

constexpr std::uint64_t kVersion = make_version_word(1852, 1, 0);

// Two unit types of two teams, two scenery objects and a static and an animated model.
SyntheticMap small_map() {
  SyntheticMap map(2, 1);
  testing::SyntheticUnitType archer;
  const std::int16_t a = map.unit_type(archer, 0);
  const std::int16_t d = map.unit_type(fixtures::numbered_unit_type('1'), 1);
  testing::SyntheticScenery rock;
  rock.core = "cor2";
  rock.collection = "col2";
  rock.object = "obj9";
  const std::int16_t scenery = map.scenery_type(rock);
  map.marker(SyntheticMarker{3, a, 7, 1000, 2000, 0, 0x4000});
  map.marker(SyntheticMarker{1, scenery, 10, 7000, 7000});
  map.marker(SyntheticMarker{3, d, 8, 9000, 3000});
  map.marker(SyntheticMarker{1, scenery, 11, 12000, 7000});
  testing::SyntheticModel hut;
  hut.anchors = {{0, 0, 1}};
  hut.point_b = {1024, 1024, 0};
  map.marker(SyntheticMarker{6, map.model_type(hut), 12, 20480, 8192, 0, 0x4000});
  return map;
}

struct MapLoadRun {
  EngineResult<LoadedMap> result;
  LoadDrawCounts counts;
  std::uint32_t state = 0;
};

MapLoadRun run_load(const testing::SyntheticMapData& data, LoadMode mode, std::uint64_t version = kVersion,
            const GameSetup& setup = GameSetup{}, std::uint32_t seed = 1234) {
  const MemoryTagSource source = fixture_source(data);
  MapLoadRun out;
  out.state = seed;
  out.result = load_map(out.state, data.mesh, source, version, out.counts, mode, setup);
  return out;
}

TEST(LoadMap, EachModeStopsWhereItShould) {
  const auto data = small_map().build();
  const MapLoadRun scenery = run_load(data, LoadMode::Scenery);
  ASSERT_TRUE(scenery.result) << scenery.result.error();
  EXPECT_EQ(scenery.result->engine.objects.size(), 2u);
  EXPECT_TRUE(scenery.result->engine.monsters.empty());

  const MapLoadRun units = run_load(data, LoadMode::Units);
  ASSERT_TRUE(units.result) << units.result.error();
  EXPECT_EQ(units.result->engine.objects.size(), 2u);
  EXPECT_EQ(units.result->engine.monsters.size(), 2u);
  EXPECT_FALSE(units.result->engine.map_data);
  EXPECT_TRUE(units.result->engine.model_records.empty());

  const MapLoadRun whole = run_load(data, LoadMode::Whole);
  ASSERT_TRUE(whole.result) << whole.result.error();
  EXPECT_EQ(whole.result->engine.monsters.size(), 2u);
  EXPECT_TRUE(whole.result->engine.map_data);
  EXPECT_EQ(whole.result->engine.model_records.size(), 1u);
  EXPECT_EQ(whole.result->engine.gameplay_version, 1852);
}

TEST(LoadMap, TheVersionIsCheckedBeforeTheMesh) {
  const std::vector<std::uint8_t> not_a_mesh(10);
  const MemoryTagSource source;
  for (const std::int32_t version : {1841, 0, 1831}) {
    std::uint32_t state = 77;
    LoadDrawCounts counts;
    counts.units = 9;
    const auto loaded = load_map(state, not_a_mesh, source, make_version_word(version, 1, 0), counts, LoadMode::Whole, {});
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), (EngineError{fmt::format("gameplay version 0x{:X}", version), 147}));
    EXPECT_EQ(state, 77u);
    EXPECT_EQ(counts, LoadDrawCounts{});
  }
  EXPECT_EQ(make_version_word(1841, 0, 0) & 0xFFFFFFFF, 0x731u);
  std::uint32_t state = 77;
  LoadDrawCounts counts;
  const auto loaded = load_map(state, not_a_mesh, source, make_version_word(1830, 1, 0), counts, LoadMode::Whole, {});
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), (EngineError{"mesh: Mesh tag data too short: expected >= 1024 bytes, got 10", 239}));
}

TEST(LoadMap, BothGameplayVersionsLoad) {
  const auto data = small_map().build();
  for (const std::int32_t version : {1830, 1852}) {
    const MapLoadRun l = run_load(data, LoadMode::Whole, make_version_word(version, 1, 3));
    ASSERT_TRUE(l.result) << l.result.error();
    EXPECT_EQ(l.result->engine.gameplay_version, version);
    EXPECT_EQ(l.result->engine.version_copy, version);
    EXPECT_EQ(l.result->engine.difficulty, 3);
    EXPECT_EQ(l.result->engine.game_mode, 1);
    EXPECT_EQ(l.result->engine.game_type, 13);
  }
}

std::string slot_name(const EngineWorld& engine, std::size_t slot) {
  const PlayerName& name = engine.players_record.names.at(slot);
  return std::string(reinterpret_cast<const char*>(name.data()));
}

TEST(LoadMap, AnEmptySetUpGivesTheThreeDefaultSides) {
  const MapLoadRun l = run_load(small_map().build(), LoadMode::Units);
  ASSERT_TRUE(l.result) << l.result.error();
  const EngineWorld& e = l.result->engine;
  ASSERT_EQ(e.players_record.names.size(), 3u);
  EXPECT_EQ(slot_name(e, 0), "Light");
  EXPECT_EQ(slot_name(e, 1), "Dark");
  EXPECT_EQ(slot_name(e, 2), "Neutral");
  EXPECT_EQ(e.local_player, 0);
  EXPECT_EQ(e.player_flags, 0x200C40FCu);
  EXPECT_TRUE(l.result->map_load_notes.empty());
}

TEST(LoadMap, IncompleteEntriesAddANoteAndALiveGameHasNoLocalPlayer) {
  GameSetup setup;
  const MapLoadRun defaults = run_load(small_map().build(), LoadMode::Units);
  ASSERT_TRUE(defaults.result);
  setup.players = SetupCopy{};
  setup.players->players = {SetupPlayer{}, SetupPlayer{}};
  setup.players->players[1].player_id = 1;
  setup.players->players[1].team_index = 1;
  setup.players->player_flags = 0x200C40FC;
  setup.players->local_player = 1;
  setup.players->complete = 0;
  setup.replay_state = 0;
  const MapLoadRun l = run_load(small_map().build(), LoadMode::Units, kVersion, setup);
  ASSERT_TRUE(l.result) << l.result.error();
  ASSERT_EQ(l.result->map_load_notes.size(), 1u);
  EXPECT_EQ(l.result->map_load_notes[0].site, 361u);
  EXPECT_EQ(l.result->map_load_notes[0].reason,
            "player entries from RecordingHeader: +0x04, +0x08, +0x0c and the team seed (+0x14) taken as 0, -1, 0, 0 "
            "(use GameSetup::from_film)");
  EXPECT_EQ(l.result->engine.local_player, -1);
  EXPECT_EQ(l.result->engine.player_flags, 0x200C40F8u);
  EXPECT_EQ(l.result->engine.game_mode, 0);  // the version word's mode applies only with replay state 2
}

// Replaces a tag of the built fixture.
MemoryTagSource with_tag(const testing::SyntheticMapData& data, TagId class_code, std::string_view id,
                         std::vector<std::uint8_t> bytes) {
  MemoryTagSource source = fixture_source(data);
  source.add(class_code, fixtures::fixture_id(id), std::move(bytes));
  return source;
}

std::vector<std::uint8_t> scen_tag(std::uint32_t flags, std::string_view object = "obj9", std::int16_t game_word = 0,
                                   std::size_t size = 64) {
  ByteBuilder b;
  b.u32(flags).field("cor2", 4).field(object, 4).u32(0xFFFFFFFFu).i16(game_word).zeros(6).u32(0xFFFFFFFFu).u32(0xFFFFFFFFu);
  b.pad_to(size);
  auto bytes = std::move(b).bytes();
  bytes.resize(size);
  return bytes;
}

struct SceneryLoad {
  EngineResult<LoadedMap> result;
  std::vector<RngTraceEntry> draws;
  LoadDrawCounts counts;
};

SceneryLoad load_scenery_with(const MemoryTagSource& source, const testing::SyntheticMapData& data,
                              std::uint64_t version = kVersion) {
  SceneryLoad out;
  std::uint32_t state = 1234;
  out.draws = rng_trace_capture([&] {
    out.result = load_map(state, data.mesh, source, version, out.counts, LoadMode::Scenery, GameSetup{});
  });
  return out;
}

std::vector<std::uint32_t> draw_sites(const std::vector<RngTraceEntry>& draws) {
  std::vector<std::uint32_t> sites;
  for (const RngTraceEntry& d : draws) sites.push_back(d.site);
  return sites;
}

// One scenery object on a map without units.
SyntheticMap one_rock(std::uint16_t minimum_difficulty = 0, std::int16_t palette_index = 0) {
  SyntheticMap map(1, 1);
  testing::SyntheticScenery rock;
  rock.core = "cor2";
  rock.collection = "col2";
  rock.object = "obj9";
  map.scenery_type(rock);
  map.marker(SyntheticMarker{1, palette_index, 10, 7000, 6000, 300, 0, 0, minimum_difficulty});
  return map;
}

TEST(LoadMapScenery, DrawsInTheirOrder) {
  const auto data = one_rock().build();
  // 'obje' with a vitality range at 10, a base scale at 12 and a scale spread at 14.
  MemoryTagSource source =
      with_tag(data, kClassObject, "obj9", ByteBuilder().u16(0).zeros(6).u16(100).i16(20).i16(256).i16(64).pad_to(64).bytes());
  source.add(kClassScenery, TagId("scn0"), scen_tag(0x2));
  const SceneryLoad plain = load_scenery_with(source, data);
  ASSERT_TRUE(plain.result) << plain.result.error();
  const std::vector<std::uint32_t> sites = draw_sites(plain.draws);
  ASSERT_GE(sites.size(), 5u);
  EXPECT_EQ(std::vector<std::uint32_t>(sites.begin(), sites.begin() + 5),
            (std::vector<std::uint32_t>{408, 410, 397, 409, 290}));
  for (std::size_t k = 5; k < sites.size(); ++k) {
    EXPECT_TRUE(sites[k] == 322 || sites[k] == 318 || sites[k] == 321 || sites[k] == 319) << sites[k];
  }
  EXPECT_EQ(plain.counts.scenery, sites.size());
  EXPECT_EQ(plain.counts.scenery_sites, plain.result->draw_counts.count(318) + plain.result->draw_counts.count(319) +
                                             plain.result->draw_counts.count(321) + plain.result->draw_counts.count(322));
  const SceneryObject& rock = plain.result->engine.objects.at(0);
  EXPECT_EQ(rock.placement_index, 0u);
  EXPECT_EQ(rock.draw_total, 0u);
  EXPECT_EQ(rock.serial, 0x10000u);
  EXPECT_EQ(rock.body.kind, 1);
  EXPECT_EQ(rock.body.core_tag, TagId("cor2"));
  EXPECT_EQ(rock.body.object_flags & 0x110U, 0x110U);

  source.add(kClassScenery, TagId("scn0"), scen_tag(0x0));
  const SceneryLoad without = load_scenery_with(source, data);
  ASSERT_TRUE(without.result);
  EXPECT_EQ(without.draws.size() + 2, plain.draws.size());  // flag bit 1 costs the two draws
}

// A whole load hands the scenery's shapes to the world as its static shapes: only scenery whose
// 'scen' flags have bit 0x1 offers one, at its placement's point and height.
TEST(LoadMapScenery, AWholeLoadGivesTheWorldTheSceneryShapes) {
  for (const std::uint32_t flags : {0x1u, 0x0u}) {
    SCOPED_TRACE(flags);
    const auto data = one_rock().build();
    MemoryTagSource source = fixture_source(data);
    source.add(kClassScenery, TagId("scn0"), scen_tag(flags));
    std::uint32_t state = 1234;
    LoadDrawCounts counts;
    EngineResult<LoadedMap> loaded =
        load_map(state, data.mesh, source, kVersion, counts, LoadMode::Whole, GameSetup{});
    ASSERT_TRUE(loaded) << loaded.error();
    if (flags == 0) {
      EXPECT_TRUE(loaded->scenery_shapes.empty());
      continue;
    }
    ASSERT_EQ(loaded->scenery_shapes.size(), 1u);
    const CollisionShape& shape = loaded->scenery_shapes[0];
    const SceneryObject& rock = loaded->engine.objects.at(0);
    EXPECT_EQ(shape.key, rock.body.model_handle);
    EXPECT_EQ(shape.x, 7000);
    EXPECT_EQ(shape.y, 6000);
    EXPECT_EQ(shape.z, 300);
    EXPECT_EQ(shape.cls, 1);

    SimWorld world = new_sim_world(1);
    install_loaded_map(world, std::move(*loaded));
    ASSERT_EQ(world.static_shapes.size(), 1u);
    EXPECT_EQ(world.static_shapes[0].key, world.engine.objects.at(0).body.model_handle);
  }
}

TEST(LoadMapScenery, SkippedMarkersMakeNothingAndDrawNothing) {
  const std::vector<std::pair<const char*, SyntheticMap>> cases = {
      {"palette index with bit 15", one_rock(0, -1)},
      {"no such palette entry", one_rock(0, 3)},
      {"scenery tag missing", std::move(one_rock().drop("scen", "scn0"))},
      {"difficulty below the marker's", one_rock(2)},
  };
  for (const auto& [name, map] : cases) {
    SCOPED_TRACE(name);
    const auto data = map.build();
    const SceneryLoad l = load_scenery_with(fixture_source(data), data, make_version_word(1852, 1, 1));
    ASSERT_TRUE(l.result) << l.result.error();
    EXPECT_TRUE(l.result->engine.objects.empty());
    EXPECT_EQ(l.counts.scenery, 0u);
  }
}

TEST(LoadMapScenery, FailuresAndTheirCodes) {
  struct Case {
    const char* name;
    TagId class_code;
    const char* id;
    std::vector<std::uint8_t> bytes;
    std::optional<EngineError> error;
  };
  const std::vector<Case> cases = {
      {"a scen tag of 42 bytes loads", kClassScenery, "scn0", scen_tag(0, "obj9", 0, 42), std::nullopt},
      {"41 bytes is too short", kClassScenery, "scn0", scen_tag(0, "obj9", 0, 41), EngineError{"scen scn0 too short", 412}},
      {"core without a collection", kClassCore, "cor2", {1, 2}, EngineError{"core cor2 missing", 396}},
      {"no variants", kClassCore, "cor2", ByteBuilder().field("col2", 4).i16(0).pad_to(16).bytes(),
       EngineError{"division by zero in the engine", 408}},
      {"object too short", kClassObject, "obj9", std::vector<std::uint8_t>(15), EngineError{"obje obj9 too short", 406}},
      {"ground-blocking scenery", kClassScenery, "scn0", scen_tag(0x80, "obj9"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto data = one_rock().build();
    const SceneryLoad l = load_scenery_with(with_tag(data, c.class_code, c.id, c.bytes), data);
    if (c.error) {
      ASSERT_FALSE(l.result);
      EXPECT_EQ(l.result.error(), *c.error);
    } else {
      EXPECT_TRUE(l.result) << l.result.error();
    }
  }
  const auto data = one_rock().build();
  MemoryTagSource missing_core = fixture_source(data);
  missing_core.remove(kClassCore, TagId("cor2"));
  EXPECT_EQ(load_scenery_with(missing_core, data).result.error(), (EngineError{"core cor2 missing", 396}));
}

TEST(LoadMapScenery, GameTypeSceneryIsScoredOrExcluded) {
  struct Case {
    std::int16_t game_word;
    std::uint16_t game_type;
    bool applies;
  };
  for (const Case& c : {Case{13, 13, true}, Case{9, 14, true}, Case{7, 15, true}, Case{9, 13, false}, Case{7, 14, false}}) {
    SCOPED_TRACE(c.game_word);
    const auto data = one_rock().build();
    const MemoryTagSource source = with_tag(data, kClassScenery, "scn0", scen_tag(0x8, "obj9", c.game_word));
    GameSetup setup;
    setup.game_type_present = 1;
    setup.game_type = c.game_type;
    std::uint32_t state = 1;
    LoadDrawCounts counts;
    const auto l = load_map(state, data.mesh, source, kVersion, counts, LoadMode::Scenery, setup);
    ASSERT_TRUE(l) << l.error();
    const SceneryObject& rock = l->engine.objects.at(0);
    EXPECT_EQ(rock.body.kind, c.applies ? 6 : 1);
    EXPECT_EQ(rock.excluded, c.applies ? 0 : 1);
    EXPECT_EQ(l->engine.scoring_objects.objects.size(), c.applies ? 1u : 0u);
    EXPECT_EQ(l->engine.free_model_handles.contains(rock.body.model_handle), !c.applies);
  }
}

// A 'wind' tag: base period, period range, word, two vectors of three.
std::vector<std::uint8_t> wind_tag(std::size_t size = 68) {
  ByteBuilder b;
  b.u32(0).i32(100).i32(50).i32(0);
  for (const std::int32_t v : {1000, 2000, 0, 512, 0, 300}) b.i32(v);
  b.pad_to(size);
  auto bytes = std::move(b).bytes();
  bytes.resize(size);
  return bytes;
}

std::vector<std::uint8_t> part_tag(std::uint16_t w0, std::uint16_t w1, std::uint16_t w2, std::uint16_t w3,
                                   std::size_t size = 102) {
  ByteBuilder b;
  b.u32(0xABCD).pad_to(52).u16(1).u16(2).u16(3).u16(4).u16(w0).u16(w1).u16(w2).u16(w3).pad_to(size);
  auto bytes = std::move(b).bytes();
  bytes.resize(size);
  return bytes;
}

TEST(LoadMapWeather, WindAndWeatherDrawAtTheirSites) {
  SyntheticMap map = one_rock();
  map.header_u32(76, 0x01000000).header_id(228, "wnd0").header_id(80, "prt0");
  map.tag("wind", "wnd0", wind_tag()).tag("part", "prt0", part_tag(10, 20, 30, 40));
  const auto data = map.build();
  const SceneryLoad l = load_scenery_with(fixture_source(data), data);
  ASSERT_TRUE(l.result) << l.result.error();
  const auto sites = draw_sites(l.draws);
  ASSERT_GE(sites.size(), 6u);
  EXPECT_EQ(std::vector<std::uint32_t>(sites.begin(), sites.begin() + 6),
            (std::vector<std::uint32_t>{287, 288, 479, 481, 332, 331}));
  EXPECT_EQ(l.counts.wind_period, 1u);
  EXPECT_EQ(l.counts.wind, 3u);
  EXPECT_EQ(l.counts.weather, 2u);
  const EngineWorld& e = l.result->engine;
  ASSERT_TRUE(e.wind_period);
  EXPECT_GE(*e.wind_period, 120u);
  EXPECT_LE(*e.wind_period, 269u);
  ASSERT_TRUE(e.wind_state);
  EXPECT_EQ(e.wind_state->base_period(), 100);
  EXPECT_EQ(e.particle_system.kind, 0);
  EXPECT_EQ(e.particle_system.flags, 0xABCDu);
  EXPECT_EQ(e.particle_system.x_edges, (std::array<std::int16_t, 2>{1, 2}));
  EXPECT_GE(e.particle_system.target_intensity, 30);
  EXPECT_GE(e.particle_system.timer, 10);
  EXPECT_EQ(e.particle_system.density, 256);
}

TEST(LoadMapWeather, NoPeriodBitNoWindNoWeatherNoDraws) {
  const auto data = one_rock().build();
  const SceneryLoad l = load_scenery_with(fixture_source(data), data);
  ASSERT_TRUE(l.result);
  EXPECT_EQ(l.counts.wind_period + l.counts.wind + l.counts.weather, 0u);
  EXPECT_FALSE(l.result->engine.wind_period);
  EXPECT_FALSE(l.result->engine.wind_state);
  EXPECT_EQ(l.result->engine.particle_system.kind, 2);
}

TEST(LoadMapWeather, Failures) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> wind;
    std::vector<std::uint8_t> part;
    std::optional<EngineError> error;
  };
  const std::vector<Case> cases = {
      {"wind of 68 bytes", wind_tag(68), part_tag(0, 0, 5, 0), std::nullopt},
      {"wind of 67 bytes", wind_tag(67), part_tag(0, 0, 5, 0), EngineError{"wind wnd0 too short", 482}},
      {"wind missing", {}, part_tag(0, 0, 5, 0), EngineError{"wind wnd0 missing", 477}},
      {"part of 101 bytes", wind_tag(), part_tag(0, 0, 5, 0, 101), EngineError{"part prt0 too short", 337}},
      {"part missing", wind_tag(), {}, EngineError{"part prt0 missing", 336}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyntheticMap map = one_rock();
    map.header_id(228, "wnd0").header_id(80, "prt0");
    if (!c.wind.empty()) map.tag("wind", "wnd0", c.wind);
    if (!c.part.empty()) map.tag("part", "prt0", c.part);
    const auto data = map.build();
    const SceneryLoad l = load_scenery_with(fixture_source(data), data);
    if (c.error) {
      ASSERT_FALSE(l.result);
      EXPECT_EQ(l.result.error(), *c.error);
    } else {
      ASSERT_TRUE(l.result) << l.result.error();
      EXPECT_EQ(l.result->engine.particle_system.target_intensity, 5);
      EXPECT_EQ(l.counts.weather, 0u);  // no spread: no draw
    }
  }
  const std::vector<std::uint8_t> short_mesh(231);
  std::uint32_t state = 1;
  DrawCounts draws;
  std::uint64_t total = 0;
  EXPECT_EQ(load_wind(short_mesh, MemoryTagSource{}, EngineRng(state, draws, total)).error(),
            (EngineError{"mesh header too short", 239}));
}

// Three rocks with marker ids 10, 11 and 12, the third game-type scenery of another game type
// (excluded); connector records are added by the test.
SyntheticMap fenced() {
  SyntheticMap map = one_rock();
  map.marker(SyntheticMarker{1, 0, 11, 9000, 6000});
  map.marker(SyntheticMarker{1, 0, 12, 11000, 6000});
  map.header_id(72, "cnn0").tag("conn", "cnn0", {0});
  return map;
}

EngineResult<LoadedMap> load_fenced(const SyntheticMap& map, std::optional<std::int16_t> third_game_word = std::nullopt) {
  const auto data = map.build();
  MemoryTagSource source = fixture_source(data);
  if (third_game_word) {
    source.add(kClassScenery, TagId("scn1"), scen_tag(0x8, "obj9", *third_game_word));
    source.add(kClassScenery, TagId("scn0"), scen_tag(0));
  }
  std::uint32_t state = 3;
  LoadDrawCounts counts;
  auto loaded = load_map(state, data.mesh, source, kVersion, counts, LoadMode::Scenery, GameSetup{});
  if (!loaded) return loaded;
  const auto mesh = tag::mesh_decode(data.mesh);
  if (auto built = build_connectors(loaded->engine, *mesh, data.mesh, source); !built) return std::unexpected(built.error());
  return loaded;
}

TEST(BuildConnectors, PostsNameScenery) {
  SyntheticMap map = fenced();
  map.connector({10, 11, 99}, 3).connector({99}, 1).connector({12, 10}, 0);
  const auto loaded = load_fenced(map);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->engine.connectors.size(), 1u);  // no present post, or no posts: no connector
  const auto& posts = loaded->engine.connectors[0].posts;
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[0], (ConnectorPost{1, 0, 7000, 6000, 1}));  // its segment to the next is drawn
  EXPECT_EQ(posts[1], (ConnectorPost{1, 1, 9000, 6000, 0}));
  EXPECT_EQ(posts[2], ConnectorPost{});
}

TEST(BuildConnectors, CountsAndFailures) {
  {
    SyntheticMap map = fenced();
    map.connector({10, 11}, 2).header_u32(284, static_cast<std::uint32_t>(-5));
    const auto loaded = load_fenced(map);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->engine.connectors.empty());
  }
  {
    // The records are the last section but for the (empty) map actions: the last record ends
    // exactly at the end of the mesh; one more lies outside.
    SyntheticMap map = fenced();
    map.connector({10, 11}, 2).connector({11, 12}, 2);
    EXPECT_TRUE(load_fenced(map));
    map.header_u32(284, 3);
    const auto loaded = load_fenced(map);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), (EngineError{"connector 2 outside the mesh", 83}));
  }
  {
    SyntheticMap map = fenced();
    testing::SyntheticScenery flag;
    flag.scenery = "scn1";
    flag.core = "cor2";
    flag.collection = "col2";
    flag.object = "obj9";
    map.scenery_type(flag);
    map.marker(SyntheticMarker{1, 1, 13, 13000, 6000});
    map.connector({10, 13}, 2);
    const auto excluded = load_fenced(map, 5);  // another game type: excluded, not in play
    ASSERT_TRUE(excluded) << excluded.error();
    EXPECT_EQ(excluded->engine.connectors.at(0).posts.at(1).kind, 1u);
    const auto in_play = load_fenced(map, 13);
    ASSERT_FALSE(in_play);
    EXPECT_EQ(in_play.error(), (EngineError{"connector post 13: flag-8 scenery (game-type flag)", 82}));
  }
}

TEST(LoadMap, MapActionsThatDoNotDecodeFailOnlyTheWholeMap) {
  SyntheticMap map = small_map();
  const auto data = map.build();
  // One action stated, none stored.
  auto mesh = data.mesh;
  common::store_be<std::uint32_t>(mesh.data() + 128, 1);
  testing::SyntheticMapData broken{mesh, data.tags};
  for (const LoadMode mode : {LoadMode::Scenery, LoadMode::Units}) EXPECT_TRUE(run_load(broken, mode).result);
  const MapLoadRun whole = run_load(broken, LoadMode::Whole);
  ASSERT_FALSE(whole.result);
  EXPECT_EQ(whole.result.error(), (EngineError{"mesh map actions", 240}));
}

TEST(LoadMap, TheWholeLoadRunsTheMapActionsFirstStepAtTickZero) {
  // An initially active mission advance without delay runs at once; one with a delay of 40 waits
  // for tick 64; a wander with a random delay draws at activation.
  testing::MapActionTableBuilder table;
  table.action({.id = 1, .type = "miss", .flags = kMapActionInitiallyActive, .params = {{"adva", kParamFlag, {1}, {}}}});
  table.action({.id = 2, .type = "miss", .flags = kMapActionInitiallyActive, .delay = 40});
  table.action({.id = 3, .type = "wand", .flags = kMapActionInitiallyActive, .delay = 100, .delay_random = 50});
  SyntheticMap map = small_map();
  map.map_actions(table);
  const MapLoadRun whole = run_load(map.build(), LoadMode::Whole);
  ASSERT_TRUE(whole.result) << whole.result.error();
  EXPECT_TRUE(whole.result->map_load_warnings.empty());
  ASSERT_TRUE(whole.result->engine.pending_commands);
  const MapActions& actions = *whole.result->engine.pending_commands;
  EXPECT_TRUE(actions.initialised);
  EXPECT_EQ(actions.mission_count, 1);
  EXPECT_EQ(actions.executions_by_type.size(), 1u);
  EXPECT_EQ(actions.executions_by_type.at("miss"), 1u);
  EXPECT_EQ(actions.actions[0].flags & kMapActionActive, 0u) << "expired on trigger";
  EXPECT_EQ(actions.actions[1].flags & kMapActionActive, kMapActionActive);
  EXPECT_EQ(actions.actions[1].due_tick, 40);
  EXPECT_EQ(whole.result->draw_counts.count(222), 1u);
  EXPECT_EQ(whole.counts.final_step, 1u);
  EXPECT_EQ(whole.result->engine.spatial_grid.active, 0) << "the step leaves the grid inactive";

  // An error of the first step is a warning of the load, which goes on.
  testing::MapActionTableBuilder failing;
  failing.action({.id = 1, .type = "acli", .flags = kMapActionInitiallyActive});
  SyntheticMap failing_map = small_map();
  failing_map.map_actions(failing);
  const MapLoadRun warned = run_load(failing_map.build(), LoadMode::Whole);
  ASSERT_TRUE(warned.result) << warned.result.error();
  ASSERT_EQ(warned.result->map_load_warnings.size(), 1u);
  EXPECT_EQ(warned.result->map_load_warnings[0],
            (EngineError{"map action 0 (#1, 'acli'): proc not implemented", 223}));
  EXPECT_TRUE(warned.result->engine.pending_commands);
}

TEST(LoadMap, EndOfGameLimits) {
  struct Case {
    std::int32_t a, b;
    std::uint32_t countdown, time_limit;
    std::uint16_t state;
  };
  for (const Case& c : {Case{0, 0, 0, 0, 1}, Case{0, 50, 0, 0, 1}, Case{900, 0, 900, 900, 2}, Case{900, 300, 300, 900, 0}}) {
    SCOPED_TRACE(c.a * 1000 + c.b);
    GameSetup setup;
    setup.time_limit = c.a;
    setup.second_limit = c.b;
    const MapLoadRun l = run_load(small_map().build(), LoadMode::Whole, kVersion, setup);
    ASSERT_TRUE(l.result) << l.result.error();
    const EngineWorld& e = l.result->engine;
    EXPECT_EQ(e.end_countdown, c.countdown);
    EXPECT_EQ(e.time_limit, c.time_limit);
    EXPECT_EQ(e.game_state, c.state);
    EXPECT_EQ(e.winner, -1);
    EXPECT_EQ(e.end_word, 3);
  }
}

TEST(LoadMap, OneSeedGivesOneWorld) {
  const auto data = small_map().build();
  const MapLoadRun a = run_load(data, LoadMode::Whole, kVersion, GameSetup{}, 4242);
  const MapLoadRun b = run_load(data, LoadMode::Whole, kVersion, GameSetup{}, 4242);
  ASSERT_TRUE(a.result && b.result);
  EXPECT_EQ(a.state, b.state);
  EXPECT_EQ(a.counts, b.counts);
  EXPECT_EQ(a.result->draw_counts, b.result->draw_counts);
  EXPECT_EQ(a.result->engine.monsters, b.result->engine.monsters);
  EXPECT_EQ(a.result->engine.objects, b.result->engine.objects);
  EXPECT_GT(a.result->draw_total, 0u);
  EXPECT_EQ(a.counts.units + a.counts.scenery, a.result->draw_total - a.result->draw_counts.count(86) -
                                                   a.result->draw_counts.count(271));
}

TEST(LoadMap, ThePreviewStopsAfterTheUnitsAndTheSceneryLoadAfterTheScenery) {
  const auto data = small_map().build();
  const MemoryTagSource source = fixture_source(data);
  std::uint32_t state = 9;
  LoadDrawCounts counts;
  const auto preview = load_map_preview(state, data.mesh, source, kVersion, counts);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->engine.monsters.size(), 2u);
  EXPECT_FALSE(preview->engine.map_data);
  const auto scenery = load_map_scenery(state, data.mesh, source, kVersion, counts);
  ASSERT_TRUE(scenery);
  EXPECT_TRUE(scenery->engine.monsters.empty());
  EXPECT_EQ(counts.units, 0u);
}

TEST(RecordListRemove, TakesTheRecordAndUncountsItsId) {
  ProjectileList list;
  for (const std::uint16_t id : {5, 1500, 5}) {
    ProjectileRecord r;
    r.id = id;
    r.x = id;
    list.records.push_back(r);
    record_list_add(list.ids, id);
  }
  EXPECT_EQ(record_list_remove(list, 1).x, 1500);
  EXPECT_EQ(list.ids.overflow, 0u);
  EXPECT_EQ(record_list_remove(list, 0).id, 5);
  EXPECT_TRUE(list.ids.contains(5));
  record_list_remove(list, 0);
  EXPECT_FALSE(list.ids.contains(5));
  EXPECT_TRUE(list.records.empty());
}

TEST(RegisterTagId, ListsUnknownIdsOnce) {
  EngineWorld engine = empty_engine_world();
  EXPECT_EQ(register_tag_id(engine, TagId("prj1")), 0);
  EXPECT_EQ(register_tag_id(engine, TagId("prj2")), 1);
  EXPECT_EQ(register_tag_id(engine, TagId("prj1")), 0);
  EXPECT_EQ(engine.unknown_tag_ids.size(), 2u);
}

}  // namespace
}  // namespace tamarack::sim
