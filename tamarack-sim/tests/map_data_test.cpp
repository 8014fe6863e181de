// The run-time map data: the tags preloaded for the map's units, the projectiles and artifacts
// that make units, the unit marker index and the copies of the load's inputs.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine_world_fixture.hpp"
#include "tamarack/sim/map_data.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/projectile.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;
using fixtures::fixture_id;

std::set<std::string> keys(const EngineTagTable& table) {
  std::set<std::string> out;
  for (const auto& [key, bytes] : table) out.insert(common::fourcc_display(key.class_code) + ":" + common::fourcc_display(key.id));
  return out;
}

struct Loaded {
  tag::Mesh mesh;
  MemoryTagSource source;
  MapLoadContext context;
};

std::unique_ptr<Loaded> load(const testing::SyntheticMapData& data) {
  auto loaded = std::make_unique<Loaded>();
  loaded->mesh = tag::mesh_decode(data.mesh).value();
  loaded->source = fixtures::fixture_source(data);
  loaded->context.mesh = &loaded->mesh;
  loaded->context.tag_source = &loaded->source;
  return loaded;
}

testing::SyntheticMapData one_unit_map() {
  testing::SyntheticMap map;
  const std::int16_t a = map.unit_type(testing::SyntheticUnitType{}, 1);
  map.marker(testing::SyntheticMarker{3, a, 7, 600, 600});
  map.marker(testing::SyntheticMarker{1, 0, 8, 700, 700});  // not a unit marker
  map.marker(testing::SyntheticMarker{3, a, 7, 900, 900});  // the id again
  map.marker(testing::SyntheticMarker{3, a, 9, 900, 900});
  return map.build();
}

TEST(MapData, PreloadsTheTagsOfTheMapsUnits) {
  const auto loaded = load(one_unit_map());
  loaded->context.settings = MapLoadSettings{1830, 2, 0x55, 0, 0x80, 12, 1};
  loaded->context.unit_resolutions = {UnitPaletteResolution{1, 2, 3, 1, 1}};
  const MapData data = build_map_data(loaded->context, TagTables{});
  EXPECT_EQ(keys(data.tags), (std::set<std::string>{"unit:unt0", "core:cor0", ".256:col0", "mons:mon0", "obje:obj0"}));
  EXPECT_EQ(data.unit_markers.size(), 2u);
  EXPECT_EQ(unit_marker_index(data, 7), 0u) << "the first of two markers with one id";
  EXPECT_EQ(unit_marker_index(data, 9), 3u);
  EXPECT_FALSE(unit_marker_index(data, 8)) << "kind 1";
  EXPECT_EQ(data.settings, loaded->context.settings);
  EXPECT_EQ(data.unit_resolutions, loaded->context.unit_resolutions);
  EXPECT_EQ(data.mesh.markers, loaded->mesh.markers);
  EXPECT_EQ(data.mesh.marker_palette, loaded->mesh.marker_palette);
  EXPECT_EQ(data.mesh.cells, loaded->mesh.cells);
  EXPECT_EQ(TagTableSource(data.tags).fetch(kClassUnit, TagId("unt0")), loaded->source.fetch(kClassUnit, TagId("unt0")));
  EXPECT_FALSE(TagTableSource(data.tags).fetch(kClassUnit, TagId("unt1")));
}

TEST(MapData, AMapWithoutUnitsKeepsNoTags) {
  testing::SyntheticMap map;
  map.scenery_type(testing::SyntheticScenery{});
  const auto loaded = load(map.build());
  const MapData data = build_map_data(loaded->context, TagTables{});
  EXPECT_TRUE(data.tags.empty());
  EXPECT_TRUE(data.unit_markers.empty());
  // Without a mesh or tag source the record is empty as well.
  EXPECT_TRUE(build_map_data(MapLoadContext{}, TagTables{}).tags.empty());
}

TEST(MapData, ShortAndMissingUnitTags) {
  testing::SyntheticMap map;
  map.unit_type(testing::SyntheticUnitType{}, 1);
  map.palette_entry(testing::SyntheticPaletteEntry{3, "gone", 1});
  const auto loaded = load(map.cut("unit", "unt0", 7).build());
  const MapData data = build_map_data(loaded->context, TagTables{});
  EXPECT_EQ(keys(data.tags), (std::set<std::string>{"unit:unt0"}));
}

std::shared_ptr<const tag::ProjectileTag> projectile_naming(std::uint32_t unit) {
  std::vector<std::uint8_t> bytes(256, 0);
  for (int i = 0; i < 4; ++i) bytes[144 + i] = static_cast<std::uint8_t>(unit >> (24 - 8 * i));
  return std::make_shared<const tag::ProjectileTag>(tag::projectile_decode(TagId("proj"), bytes).value());
}

TEST(MapData, ProjectilesAndArtifactsThatMakeUnits) {
  testing::SyntheticMap map;
  testing::SyntheticUnitType second;
  second.unit = "unt1";
  second.mons = "mon1";
  second.core = "cor1";
  second.collection = "col1";
  testing::SyntheticUnitType third;
  third.unit = "unt2";
  third.mons = "mon2";
  third.core = "cor2";
  third.collection = "col2";
  testing::SyntheticUnitType fourth = third;
  fourth.unit = "unt3";
  fourth.mons = "mon3";
  fourth.collection = "col3";
  map.unit_type(second, 1);
  map.unit_type(third, 1);
  map.unit_type(fourth, 1);
  // Keep the palette out of it: the tags come from the projectile and the artifacts only.
  testing::SyntheticMapData data = map.build();
  data.mesh = testing::SyntheticMap().build().mesh;
  const auto loaded = load(data);

  TagTables tables;
  tables.projectiles.insert_or_assign(TagId("prj1"), projectile_naming(fixture_id("unt1").be()));
  tables.projectiles.insert_or_assign(TagId("prj0"), projectile_naming(0));
  tables.projectiles.insert_or_assign(TagId("prjf"), projectile_naming(0xFFFFFFFFu));
  tables.projectile_order = {TagId("prj1"), TagId("prj0"), TagId("prjf")};
  const auto artifact = [](std::uint8_t byte1, std::uint8_t byte3, std::string_view id, std::size_t size) {
    std::vector<std::uint8_t> bytes(size, 0);
    bytes[1] = byte1;
    bytes[3] = byte3;
    for (std::size_t i = 0; i < 4 && 152 + i < size; ++i) bytes[152 + i] = static_cast<std::uint8_t>(id[i]);
    return ArtifactTag{TagId("arti"), bytes};
  };
  tables.artifacts = {artifact(0x08, 0x04, "unt2", 156), artifact(0x00, 0x04, "mon3", 156),
                      artifact(0x08, 0x00, "unt3", 156), artifact(0x08, 0x04, "unt3", 155)};
  const MapData built = build_map_data(loaded->context, tables);
  EXPECT_EQ(keys(built.tags), (std::set<std::string>{"unit:unt1", "core:cor1", ".256:col1", "mons:mon1", "unit:unt2",
                                                     "core:cor2", ".256:col2", "mons:mon2", "mons:mon3", ".256:col3", "obje:obj0"}));
}

// A 'mons' tag of `size` bytes naming col9 at 4, obj9 at 132 and `names` at 428 where they fit.
std::vector<std::uint8_t> monster_tag_naming(std::size_t size, std::string_view names) {
  std::vector<std::uint8_t> bytes(size, 0);
  const auto put = [&](std::size_t at, std::string_view id) {
    for (std::size_t i = 0; i < 4 && at + i < size; ++i) bytes[at + i] = static_cast<std::uint8_t>(id[i]);
  };
  put(4, "col9");
  put(132, "obj9");
  put(428, names);
  return bytes;
}

TEST(MapData, MonsterTagsPreloadTheirCollectionBodyAndNames) {
  struct Case {
    std::size_t size;
    std::string_view names;
    std::set<std::string> tags;
  };
  const std::string_view none("\0\0\0\0", 4);
  const std::string_view all_ones("\xFF\xFF\xFF\xFF", 4);
  const Case cases[] = {
      {7, "stl9", {"mons:mon9"}},
      {8, "stl9", {"mons:mon9", ".256:col9"}},
      {135, "stl9", {"mons:mon9", ".256:col9"}},
      {136, "stl9", {"mons:mon9", ".256:col9", "obje:obj9"}},
      {431, "stl9", {"mons:mon9", ".256:col9", "obje:obj9"}},  // the reference does not fit
      {432, "stl9", {"mons:mon9", ".256:col9", "obje:obj9", "stli:stl9"}},
      {600, none, {"mons:mon9", ".256:col9", "obje:obj9"}},
      {600, all_ones, {"mons:mon9", ".256:col9", "obje:obj9"}},
      {600, "stl8", {"mons:mon9", ".256:col9", "obje:obj9"}},  // named but missing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    MemoryTagSource source;
    source.add(kClassMonster, TagId("mon9"), monster_tag_naming(c.size, c.names));
    source.add(kClassCollection, TagId("col9"), std::vector<std::uint8_t>(16, 1));
    source.add(kClassObject, TagId("obj9"), std::vector<std::uint8_t>(16, 2));
    source.add(TagId("stli"), TagId("stl9"), std::vector<std::uint8_t>{'a', 0});
    EngineTagTable table;
    preload_monster_tags(table, source, TagId("mon9"));
    EXPECT_EQ(keys(table), c.tags);
  }
  // A missing 'mons' tag leaves the table as it was.
  EngineTagTable table;
  preload_monster_tags(table, MemoryTagSource{}, TagId("mon9"));
  EXPECT_TRUE(table.empty());
}

}  // namespace
}  // namespace tamarack::sim
