// Making worlds before their first tick: the constructors' fields, worlds rebuilt from hand-built
// recordings, the extras of placements and placed monsters, and the construction that follows
// the map load (movement models, report, scenery table, terrain copy).

#include "tamarack/sim/world_construction.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_world_fixture.hpp"
#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/monster_creation.hpp"
#include "tamarack/sim/terrain_snapshot.hpp"
#include "tamarack/testing/byte_builder.hpp"

namespace tamarack::sim {
namespace {

using fixtures::extras_of;
using fixtures::fixture_source;

PlayerName name_of(std::string_view text) {
  PlayerName name{};
  std::copy(text.begin(), text.end(), name.begin());
  return name;
}

TEST(WorldConstruction, ANewGameHasTheDefaultSidesAndItsOptions) {
  const SimWorld world = new_game_world(0x00012345, 0x00C4000C);
  EXPECT_EQ(world.rng_state, 0x00012345u);
  EXPECT_EQ(world.setup_word, 0x00012345u);
  EXPECT_EQ(world.engine.game_options, 0x00C4000Cu);
  EXPECT_EQ(world.world_flag_word, 0x00C4);
  EXPECT_EQ(world.game_type_word, 1);
  EXPECT_EQ(world.setup_game_type, 13);
  EXPECT_EQ(world.setup_replay_state, 2);
  EXPECT_EQ(world.engine_error, (EngineError{"no engine map load", 315}));
  ASSERT_TRUE(world.setup_copy);
  const SetupCopy& setup = *world.setup_copy;
  EXPECT_EQ(setup.player_flags, 0x00C4000Cu);
  EXPECT_EQ(setup.team_seed, 0x2345);
  EXPECT_EQ(setup.local_player, 0);
  EXPECT_EQ(setup.complete, 1);
  ASSERT_EQ(setup.players.size(), 3u);
  EXPECT_EQ(setup.players[0].name, name_of("Light"));
  EXPECT_EQ(setup.players[0].colour, (Colour{0xFFFF, 0xFFFF, 0xFFFF, 0}));
  EXPECT_EQ(setup.players[0].player_id, 0);
  EXPECT_EQ(setup.players[1].name, name_of("Dark"));
  EXPECT_EQ(setup.players[1].second_colour, (Colour{0x4000, 0x4000, 0x4000, 0}));
  EXPECT_EQ(setup.players[1].player_id, -1);
  EXPECT_EQ(setup.players[2].name, name_of("Neutral"));
  EXPECT_EQ(setup.players[2].colour, (Colour{0x4000, 0, 0, 0}));
  EXPECT_EQ(setup.players[2].player_id, -1);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(setup.players[i].team_index, i);
    EXPECT_EQ(setup.players[i].colour_mode, i == 0 ? 0 : 1);
    EXPECT_EQ(setup.players[i].joined_player, -1);
  }
}

TEST(WorldConstruction, DefaultPlayersKeepNoGameTypeAndGiveEverySidePlayerIdZero) {
  const SimWorld world = new_world_with_default_players(0);
  EXPECT_EQ(world.rng_state, 65005u);
  EXPECT_EQ(world.setup_word, 0u);
  EXPECT_EQ(world.engine.game_options, 0x200C40FCu);
  EXPECT_EQ(world.world_flag_word, 0);
  EXPECT_EQ(world.game_type_word, 0);
  EXPECT_EQ(world.setup_game_type, 0);
  ASSERT_TRUE(world.setup_copy);
  EXPECT_EQ(world.setup_copy->player_flags, 0x200C40FCu);
  for (const SetupPlayer& p : world.setup_copy->players) EXPECT_EQ(p.player_id, 0);
  EXPECT_EQ(world.next_extras_id, 1u);
}

DecodedCommand command(std::uint32_t tick, std::uint8_t player) {
  DecodedCommand c;
  c.tick = tick;
  c.player = player;
  return c;
}

Recording recording(std::uint16_t mode, std::uint32_t options, std::uint32_t seed = 77) {
  Recording r;
  r.description = RecordedDescription{mode, 5, options, 1800, seed, 900};
  r.players = {FilmPlayer{"Ann\xC3\xA9", 0x0102, 0x0304}, FilmPlayer{"Bob", 1, 0}};
  r.ticks = {RecordedTick{3, {command(3, 1)}}, RecordedTick{1, {command(1, 0)}}, RecordedTick{3, {command(3, 2)}}};
  r.setup_entries = {SetupEntry{"entry", 9}};
  return r;
}

TEST(WorldConstruction, ARecordingGivesItsSeedOptionsAndPlayersByReplayState) {
  struct Case {
    std::uint16_t mode;
    std::uint32_t options;
    std::uint32_t player_flags;
    std::int16_t local_player;
    std::uint32_t game_options;
    std::uint8_t replay;
  };
  for (const Case& c : {Case{1, 0x00000004, 0, -1, 0, 0}, Case{1, 0x00000084, 0x84, 0, 0x84, 1},
                        Case{2, 0x00030004, 0x00030004, 0, 0x00030004, 1}, Case{0, 0x00010007, 0x00010003, -1, 0x00010003, 0}}) {
    const SimWorld world = world_from_recording(recording(c.mode, c.options));
    ASSERT_TRUE(world.setup_copy);
    EXPECT_EQ(world.setup_copy->player_flags, c.player_flags) << c.options;
    EXPECT_EQ(world.setup_copy->local_player, c.local_player) << c.options;
    EXPECT_EQ(world.engine.game_options, c.game_options) << c.options;
    EXPECT_EQ(world.setup_replay_state, c.replay) << c.options;
    EXPECT_EQ(world.world_flag_word, c.options >> 16);
    EXPECT_EQ(world.setup_mode, c.mode);
  }
}

TEST(WorldConstruction, ARecordingsFieldsAndCommandsByTick) {
  const SimWorld world = world_from_recording(recording(2, 0, 0));
  EXPECT_EQ(world.rng_state, 65005u);
  EXPECT_EQ(world.setup_word, 0u);
  EXPECT_EQ(world.game_type_word, 1);
  EXPECT_EQ(world.setup_game_type, 5);
  EXPECT_EQ(world.setup_limits, (std::array<std::int32_t, 2>{1800, 900}));
  EXPECT_EQ(world.limits_present, 1);
  EXPECT_EQ(world.setup_source, (std::vector<SetupEntry>{SetupEntry{"entry", 9}}));
  EXPECT_TRUE(world.carried_results.empty());
  EXPECT_EQ(world.engine_error, (EngineError{"no engine map load", 315}));
  // The later group of tick 3 replaces the earlier one.
  ASSERT_EQ(world.scheduled_commands.size(), 2u);
  ASSERT_EQ(world.scheduled_commands.at(3).size(), 1u);
  EXPECT_EQ(world.scheduled_commands.at(3)[0].player, 2);

  ASSERT_TRUE(world.setup_copy);
  const SetupCopy& setup = *world.setup_copy;
  EXPECT_EQ(setup.complete, 0);
  EXPECT_EQ(setup.team_seed, 0);
  ASSERT_EQ(setup.players.size(), 2u);
  const SetupPlayer& ann = setup.players[0];
  EXPECT_EQ(ann.name, name_of("Ann\x8E"));  // é in Mac OS Roman
  EXPECT_EQ(ann.team_index, 0x02);
  EXPECT_EQ(ann.spare_a, 0x01);
  EXPECT_EQ(ann.colour_mode, 0x04);
  EXPECT_EQ(ann.spare_b, 0x03);
  EXPECT_EQ(ann.colour, Colour{});
  EXPECT_EQ(ann.joined_player, -1);
  EXPECT_EQ(ann.player_id, 0);

  Recording one_limit = recording(2, 0);
  one_limit.description.second_limit = 0;
  EXPECT_EQ(world_from_recording(one_limit).limits_present, 0);
}

TEST(WorldConstruction, AtMostSixteenFilmPlayersAndThirtyOneNameBytes) {
  Recording r = recording(2, 0);
  r.players.assign(20, FilmPlayer{std::string(40, 'x'), 0, 0});
  const SimWorld world = world_from_recording(r);
  ASSERT_EQ(world.setup_copy->players.size(), 16u);
  EXPECT_EQ(world.setup_copy->players[0].name[30], 'x');
  EXPECT_EQ(world.setup_copy->players[0].name[31], 0);
}

// A description with `count` players (560 + 124 bytes each), flags 0x0F and local player 2.
std::vector<std::uint8_t> description(std::int16_t count) {
  testing::ByteBuilder b;
  b.u32(0).u32(0x0F).pad_to(556).i16(count).i16(2);
  for (std::int16_t i = 0; i < count; ++i) {
    b.zeros(44).text("Desc").pad_to(560 + 124 * static_cast<std::size_t>(i + 1));
  }
  return std::move(b).bytes();
}

TEST(WorldConstruction, TheDescriptionsPlayersReplaceTheFilmsAndALiveGameDropsItsLocalPlayer) {
  const std::vector<std::uint8_t> players = description(3);
  const SimWorld live = world_from_recorded_film(recording(1, 0), players);
  ASSERT_TRUE(live.setup_copy);
  EXPECT_EQ(live.setup_copy->players.size(), 3u);
  EXPECT_EQ(live.setup_copy->players[0].name, name_of("Desc"));
  EXPECT_EQ(live.setup_copy->player_flags, 0x0Bu);
  EXPECT_EQ(live.setup_copy->local_player, -1);
  EXPECT_EQ(live.setup_copy->complete, 1);

  const SimWorld replayed = world_from_recorded_film(recording(2, 0), players);
  EXPECT_EQ(replayed.setup_copy->player_flags, 0x0Fu);
  EXPECT_EQ(replayed.setup_copy->local_player, 2);

  // Unreadable descriptions keep the film's players.
  for (const std::vector<std::uint8_t>& bad : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>(300, 0)}) {
    const SimWorld kept = world_from_recorded_film(recording(1, 0), bad);
    EXPECT_EQ(kept.setup_copy->players.size(), 2u);
    EXPECT_EQ(kept.setup_copy->complete, 0);
  }
}

TEST(WorldConstruction, AReplayTakesTheCommandsOutInTickOrderWithTheOptionsAsRecorded) {
  const FilmReplay replay = replay_from_recorded_film(recording(1, 0x00000004), description(1));
  EXPECT_TRUE(replay.world.scheduled_commands.empty());
  ASSERT_EQ(replay.commands.size(), 2u);
  EXPECT_EQ(replay.commands[0].first, 1u);
  EXPECT_EQ(replay.commands[1].first, 3u);
  EXPECT_EQ(replay.commands[1].second[0].player, 2);
  EXPECT_EQ(replay.cursor, (std::array<std::uint64_t, 2>{0, 0}));
  EXPECT_EQ(replay.world.setup_replay_state, 2);
  EXPECT_EQ(replay.world.engine.game_options, 0x00000004u);
  // Taken unchanged, although the recording is live.
  EXPECT_EQ(replay.world.setup_copy->player_flags, 0x0Fu);
  EXPECT_EQ(replay.world.setup_copy->local_player, 2);
}

// Units with marker ids 5, 0, 5 (a repeat) and 0x8000 facing 0, 0x8000, 0xFFFF and 0x4000.
testing::SyntheticMapData placement_map() {
  testing::SyntheticMap map;
  const std::int16_t a = map.unit_type(testing::SyntheticUnitType{}, 2);
  map.marker(testing::SyntheticMarker{3, a, 5, 1024, 2048, 0, 0});
  map.marker(testing::SyntheticMarker{3, a, 0, 1536, 2048, 0, 0x8000});
  map.marker(testing::SyntheticMarker{3, a, 5, 2048, 2048, 0, 0xFFFF});
  map.marker(testing::SyntheticMarker{3, a, 0x8000, 2560, 2048, 0, 0x4000});
  return map.build();
}

TEST(WorldConstruction, PlacementExtrasTakeFreeMarkerIdsElseTheNextFreeCounterId) {
  const tag::Mesh mesh = tag::mesh_decode(placement_map().mesh).value();
  SimWorld world = new_sim_world(1);
  insert_monster_extras(world, 1, common::TagId("old1"), 0, RenderPoint{});
  insert_monster_extras(world, 2, common::TagId("old2"), 0, RenderPoint{});
  const std::vector<std::uint32_t> used = add_placement_extras(world, mesh);
  EXPECT_EQ(used, (std::vector<std::uint32_t>{5, 3, 4, 6}));
  EXPECT_EQ(world.next_extras_id, 7u);
  const std::vector<std::uint16_t> facings{256, 0, 257, 128};
  for (std::size_t i = 0; i < used.size(); ++i) {
    const MonsterExtras& e = extras_of(world, used[i]);
    EXPECT_EQ(e.facing_512, facings[i]) << i;
    EXPECT_EQ(e.unit_tag, common::TagId("unt0"));
    EXPECT_EQ(e.team, 2);
    EXPECT_FALSE(e.movement_model);
  }
  EXPECT_EQ(extras_of(world, 3).render_position.x, fixed16_from_float(16.0f - 3.0f));
}

TEST(WorldConstruction, PlacedMonsterExtrasPassOverHiddenRemovedAndKnownMonsters) {
  const tag::Mesh mesh = tag::mesh_decode(placement_map().mesh).value();
  SimWorld world = new_sim_world(1);
  std::vector<Monster> monsters(5);
  for (std::size_t i = 0; i < monsters.size(); ++i) {
    monsters[i].index = i;
    monsters[i].team = 3;
    monsters[i].body.vitality = 40;
  }
  monsters[0].id = 5;
  monsters[1].id = 0x8000;
  monsters[1].body.model_state = 2;  // hidden
  monsters[2].id = 0x8000;
  monsters[2].flags = 0x40000000;  // removed
  monsters[3].id = 7;               // no placement
  monsters[4].id = 5;               // already has extras by then
  world.engine.attack_ai_records.resize(5);
  world.engine.attack_ai_records[0].unit_code = common::TagId("ai00").be();

  EXPECT_EQ(add_placed_monster_extras(world, mesh, monsters), (std::vector<std::uint32_t>{5}));
  const MonsterExtras& e = extras_of(world, 5);
  EXPECT_EQ(e.unit_tag, common::TagId("ai00"));
  EXPECT_EQ(e.team, 3);
  EXPECT_EQ(e.facing_512, 256);
  EXPECT_EQ(e.whole_vitality, 40);
  EXPECT_EQ(world.monster_extras.size(), 1u);

  monsters[1].body.model_state = 0;
  monsters[1].team = -1;
  EXPECT_EQ(add_placed_monster_extras(world, mesh, monsters), (std::vector<std::uint32_t>{0x8000}));
  EXPECT_EQ(extras_of(world, 0x8000).unit_tag, common::TagId("unt0"));
  EXPECT_EQ(extras_of(world, 0x8000).team, 0);
  EXPECT_EQ(extras_of(world, 0x8000).facing_512, 128);
}

// Unit 1 (with an engine monster), unit 2 (without), unit 3 of a palette entry whose unit tag is
// missing, a unit marker without palette entry (id 4) and one without extras (id 6); a scenery
// object.
testing::SyntheticMapData construction_map() {
  testing::SyntheticMap map;
  const std::int16_t a = map.unit_type(testing::SyntheticUnitType{}, 1);
  map.palette_entry(testing::SyntheticPaletteEntry{3, "gone", 1});
  const std::int16_t s = map.scenery_type(testing::SyntheticScenery{});
  map.marker(testing::SyntheticMarker{3, a, 1, 1024, 1024, 0, 0x2000});
  map.marker(testing::SyntheticMarker{3, a, 2, 4096, 4096, 0, 0x4000});
  map.marker(testing::SyntheticMarker{3, 1, 3, 2048, 2048, 0, 0});
  map.marker(testing::SyntheticMarker{3, -1, 4, 2048, 4096, 0, 0});
  map.marker(testing::SyntheticMarker{1, s, 9, 3000, 3000, 0, 0});
  map.marker(testing::SyntheticMarker{3, a, 6, 5000, 5000, 0, 0});
  return map.build();
}

TEST(WorldConstruction, FinishingBuildsMovementModelsAndReportsTheUnitsWithout) {
  const testing::SyntheticMapData data = construction_map();
  const tag::Mesh mesh = tag::mesh_decode(data.mesh).value();
  const MemoryTagSource source = fixture_source(data);
  SimWorld world = new_sim_world(1);
  world.engine_error.reset();
  for (std::uint32_t id : {1u, 2u, 3u, 4u}) insert_monster_extras(world, id, common::TagId("unt0"), 1, RenderPoint{});
  Monster monster;
  monster.id = 1;
  monster.speed = 33;
  monster.ground_passability = 0x5A;
  monster.body.height = 3;
  world.engine.monsters.push_back(monster);
  SceneryObject object;
  object.placement_index = 4;
  object.body.model_handle = 42;
  world.engine.objects.push_back(object);

  const ConstructionReport report = finish_world_construction(world, mesh, source);
  EXPECT_EQ(report.movement_models, 2u);
  EXPECT_EQ(report.failures, (std::vector<std::pair<std::uint32_t, std::string>>{{3, "unit gone missing"},
                                                                                 {4, "no palette entry"}}));
  EXPECT_EQ(report.terrain_from_engine, 0);
  EXPECT_EQ(world.terrain_copy->width, 32);
  EXPECT_FALSE(world.engine_error);

  const MonsterExtras& bound = extras_of(world, 1);
  ASSERT_TRUE(bound.movement_model);
  EXPECT_EQ(bound.movement_model->binding, kBoundToMonster);
  EXPECT_EQ(bound.movement_model->speed, 33);
  EXPECT_EQ(bound.movement_model->passability, 0x5A);
  EXPECT_EQ(bound.movement_model->facing, 0x2000);
  EXPECT_EQ(bound.render_position.height, 3 * 128);

  const MonsterExtras& free = extras_of(world, 2);
  ASSERT_TRUE(free.movement_model);
  EXPECT_EQ(free.movement_model->binding, kUnbound);
  EXPECT_EQ(free.movement_model->x, 4096);
  EXPECT_EQ(free.movement_model->facing, 0x4000);
  EXPECT_EQ(free.render_position.height, 0);
  EXPECT_FALSE(extras_of(world, 3).movement_model);
  EXPECT_FALSE(world.monster_extras.contains(6));

  ASSERT_EQ(world.scenery_objects.size(), 1u);
  EXPECT_TRUE(world.scenery_objects.contains(42));

  ASSERT_TRUE(world.front.terrain_mesh_b) << "the terrain mesh goes to the second slot";
  EXPECT_FALSE(world.front.terrain_mesh_a);
  const TerrainMeshRecord& terrain = *world.front.terrain_mesh_b;
  EXPECT_EQ(terrain.columns, mesh.cell_width);
  EXPECT_EQ(terrain.rows, mesh.cell_height);
  ASSERT_EQ(terrain.cells.size(), mesh.cells.size());
  EXPECT_EQ(terrain.cells[5].lower, mesh.cells[5].first_height());
  EXPECT_TRUE(terrain.shared);
  EXPECT_TRUE(terrain.models);
}

TEST(WorldConstruction, TheEnginesTerrainIsSharedAsTheCopyWhenItHasCells) {
  const testing::SyntheticMapData data = construction_map();
  const tag::Mesh mesh = tag::mesh_decode(data.mesh).value();
  SimWorld world = new_sim_world(1);
  world.engine.terrain.mut().width = 4;
  const ConstructionReport report = finish_world_construction(world, mesh, fixture_source(data));
  EXPECT_EQ(report.terrain_from_engine, 1);
  EXPECT_TRUE(world.terrain_copy.shares_with(world.engine.terrain));
  EXPECT_EQ(report.movement_models, 0u);  // no extras yet
}

TEST(WorldConstruction, TheViewGridComesFromTheMesh) {
  const tag::Mesh mesh = tag::mesh_decode(construction_map().mesh).value();
  SimWorld world = new_sim_world(1);
  set_view_grid(world, mesh);
  ASSERT_TRUE(world.view_grid);
  EXPECT_EQ(world.view_grid->width, 32u);
  EXPECT_EQ(world.view_grid->entries.size(), 32u * 32u);
}

}  // namespace
}  // namespace tamarack::sim
