// The scenery table and index list that explosions read, filled when a map is built into a world:
// each entry from the scenery's 'scen' tag and its object's 'obje' tag, and a blast on the loaded
// map breaking the scenery the table describes while the one it marks as ignored stays.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine_world_fixture.hpp"
#include "tamarack/sim/explosion_effects.hpp"
#include "tamarack/sim/explosions.hpp"
#include "tamarack/sim/map_start_calls.hpp"
#include "tamarack/sim/tag_fields.hpp"
#include "tamarack/sim/world_construction.hpp"
#include "tamarack/tag/projectile.hpp"
#include "tamarack/testing/synthetic_map.hpp"

namespace tamarack::sim {
namespace {

using fixtures::fixture_id;
using fixtures::fixture_source;

constexpr std::uint64_t kTablesVersion = make_version_word(1852, 1, 0);

void tables_put_u16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes.at(at) = static_cast<std::uint8_t>(value >> 8);
  bytes.at(at + 1) = static_cast<std::uint8_t>(value);
}

void tables_put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  tables_put_u16(bytes, at, static_cast<std::uint16_t>(value >> 16));
  tables_put_u16(bytes, at + 2, static_cast<std::uint16_t>(value));
}

void tables_put_id(std::vector<std::uint8_t>& bytes, std::size_t at, std::string_view id) {
  for (std::size_t k = 0; k < 4; ++k) bytes.at(at + k) = static_cast<std::uint8_t>(id[k]);
}

std::vector<std::uint8_t>& tables_tag_bytes(testing::SyntheticMapData& data, std::string_view class_code, std::string_view id) {
  for (testing::FixtureTag& t : data.tags) {
    if (t.class_code == class_code && t.id == id) return t.bytes;
  }
  ADD_FAILURE() << class_code << " " << id << " not in the fixture";
  static std::vector<std::uint8_t> none;
  return none;
}

// A rock that frees its ground once gone (no destroyed sequence, no groups) and a statue that
// explosions ignore (destroyed sequence 1, both groups), each with its own object tag.
testing::SyntheticMapData tables_map() {
  testing::SyntheticMap map(1, 1);
  testing::SyntheticScenery rock;
  rock.scenery = "rck0";
  rock.object = "orck";
  rock.sequences = std::vector<testing::SyntheticSequence>(2);
  testing::SyntheticScenery statue = rock;
  statue.scenery = "stt0";
  statue.object = "ostt";
  const std::int16_t r = map.scenery_type(rock);
  const std::int16_t s = map.scenery_type(statue);
  map.marker(testing::SyntheticMarker{1, r, 1, 2600, 2700});
  map.marker(testing::SyntheticMarker{1, s, 2, 3100, 2700});
  map.marker(testing::SyntheticMarker{1, r, 3, 9000, 9000});
  testing::SyntheticMapData data = map.build();

  std::vector<std::uint8_t>& rock_scen = tables_tag_bytes(data, "scen", "rck0");
  tables_put_u32(rock_scen, 0, 0x0080);
  tables_put_u16(rock_scen, 42, 0xFFFF);
  tables_put_u16(rock_scen, 52, 3);
  std::vector<std::uint8_t>& statue_scen = tables_tag_bytes(data, "scen", "stt0");
  tables_put_u32(statue_scen, 0, 0x0120);
  tables_put_id(statue_scen, 24, "gdam");
  tables_put_id(statue_scen, 28, "gdes");
  tables_put_u16(statue_scen, 42, 1);

  for (const char* object : {"orck", "ostt"}) {
    std::vector<std::uint8_t>& obje = tables_tag_bytes(data, "obje", object);
    tables_put_u16(obje, 12, 256);  // scale
    for (std::size_t k = 0; k < 8; ++k) tables_put_u16(obje, 16 + 2 * k, static_cast<std::uint16_t>(200 + k));
    tables_put_u16(obje, 32, 7);  // threshold
    tables_put_u16(obje, 48, 9);
  }
  tables_put_u16(tables_tag_bytes(data, "obje", "ostt"), 0, 0x0041);
  return data;
}

SimWorld tables_loaded_world(const testing::SyntheticMapData& data) {
  const MemoryTagSource source = fixture_source(data);
  SimWorld world = new_game_world(4711, 0);
  const auto counts = start_map_objects(world, data.mesh, source, kTablesVersion, GameSetup{}, kStartGame);
  EXPECT_TRUE(counts) << (counts ? "" : counts.error().reason);
  const tag::Mesh mesh = tag::mesh_decode(data.mesh).value();
  start_map_units(world, mesh, source, kStartGame, std::nullopt);
  return world;
}

TEST(SceneryTables, ALoadedMapFillsOneEntryPerSceneryObjectFromItsTags) {
  const SimWorld world = tables_loaded_world(tables_map());
  ASSERT_FALSE(world.engine_error) << world.engine_error->reason;
  const std::vector<SceneryObject>& objects = world.engine.objects;
  ASSERT_EQ(objects.size(), 3u);

  SceneryTableEntry rock;
  rock.effect_flags = 0x0080;
  rock.footprint_scale = 256;
  rock.destroyed_sequence = -1;
  rock.flag_byte = 0;
  rock.vitality.modifiers = {200, 201, 202, 203, 204, 205, 206, 207};
  rock.damage_threshold = 7;
  rock.spare_word = 9;
  rock.frame_advance = 3;
  SceneryTableEntry statue = rock;
  statue.effect_flags = 0x0120;
  statue.destroyed_sequence = 1;
  statue.flag_byte = 0x41;
  statue.frame_advance = 0;
  statue.damaged_group = common::TagId("gdam");
  statue.destroyed_group = common::TagId("gdes");

  ASSERT_EQ(world.scenery_table.size(), 3u);
  EXPECT_EQ(world.scenery_table.at(objects[0].body.model_handle), rock);
  EXPECT_EQ(world.scenery_table.at(objects[1].body.model_handle), statue);
  EXPECT_EQ(world.scenery_table.at(objects[2].body.model_handle), rock);
  std::vector<SceneryIndexEntry> index;
  for (const SceneryObject& o : objects) index.push_back(SceneryIndexEntry{o.body.model_handle, o.x, o.y});
  EXPECT_EQ(world.scenery_index, index);
  EXPECT_EQ(index[1].x, 3100);
}

TEST(SceneryTables, TheTablesFollowTheRecordsAndSkipObjectsOutOfPlay) {
  SimWorld world = new_sim_world(1);
  ObjectRecord record;
  record.id = 0x0200;
  record.sum_value = -2;
  record.kind = 0xFFFF;
  record.values = {0x1F40, 1, 2, 3, 4, 5, 6, 7, 8, -1};
  record.extra = -3;
  record.record_value = 0x7FFF;
  record.second_ref = fixture_id("gdes").be();
  const SceneryTableEntry entry = scenery_table_entry(record);
  EXPECT_EQ(entry.effect_flags, 0x0200u);
  EXPECT_EQ(entry.footprint_scale, 0xFFFFFFFEu);
  EXPECT_EQ(entry.destroyed_sequence, -1);
  EXPECT_EQ(entry.flag_byte, 0x40) << "the low byte of the object's flag word";
  EXPECT_EQ(entry.vitality.modifiers, (std::array<std::int16_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(entry.damage_threshold, 0xFFFF);
  EXPECT_EQ(entry.spare_word, 0xFFFD);
  EXPECT_EQ(entry.frame_advance, 0x7FFF);
  EXPECT_FALSE(entry.damaged_group);
  EXPECT_EQ(entry.destroyed_group, common::TagId("gdes"));

  // Objects: one with a record, one gone, one without a record; an old table entry goes.
  world.scenery_table[99] = SceneryTableEntry{};
  world.scenery_index.push_back(SceneryIndexEntry{99, 1, 1});
  world.scenery_objects.insert_or_assign(5, record);
  world.scenery_objects.insert_or_assign(6, record);
  for (std::uint32_t id : {6u, 5u, 7u}) {
    SceneryObject o;
    o.body.model_handle = id;
    o.x = static_cast<std::int32_t>(id) * 100;
    o.y = 40;
    o.excluded = id == 5 ? 1 : 0;
    world.engine.objects.push_back(o);
  }
  build_scenery_tables(world);
  EXPECT_EQ(world.scenery_table.size(), 2u);
  EXPECT_TRUE(world.scenery_table.contains(5));
  EXPECT_TRUE(world.scenery_table.contains(6));
  EXPECT_EQ(world.scenery_index, (std::vector<SceneryIndexEntry>{{6, 600, 40}}));
}

TEST(SceneryTables, ABlastOnTheLoadedMapBreaksWhatTheTableDescribes) {
  SimWorld world = tables_loaded_world(tables_map());
  ASSERT_FALSE(world.engine_error) << world.engine_error->reason;
  const std::int32_t statue_vitality = world.engine.objects[1].body.vitality;
  ASSERT_GT(world.engine.objects[0].body.vitality, 0);

  tag::DamageDefinition blast;
  blast.values = {0, 0x1000, 1000, 0, 1200, 0, 0, 0};
  const auto report = area_damage(world, 1, common::TagId("blst"), blast, 0, WorldPoint{2800, 2700, 0});
  ASSERT_TRUE(report) << report.error().reason;

  const std::vector<SceneryObject>& objects = world.engine.objects;
  EXPECT_NE(objects[0].excluded, 0) << "the rock breaks without a destroyed sequence: gone";
  EXPECT_EQ(objects[1].excluded, 0);
  EXPECT_EQ(objects[1].body.vitality, statue_vitality) << "explosions ignore the statue";
  EXPECT_EQ(objects[2].excluded, 0) << "out of reach";
  EXPECT_EQ(world.scenery_index,
            (std::vector<SceneryIndexEntry>{{objects[1].body.model_handle, 3100, 2700},
                                            {objects[2].body.model_handle, 9000, 9000}}));
}

}  // namespace
}  // namespace tamarack::sim
