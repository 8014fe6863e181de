// The synthetic map fixture walked end to end: its tags through the tag loader, its collections
// into sequence tables, its monster tags into definitions, movement headers and action states.

#include <gtest/gtest.h>

#include "sim_tag_fixtures.hpp"
#include "tamarack/sim/mons_tag_adjustment.hpp"
#include "tamarack/sim/monster.hpp"
#include "tamarack/sim/monster_header.hpp"
#include "tamarack/sim/object_sequence.hpp"
#include "tamarack/sim/sim_tag_loader.hpp"
#include "tamarack/tag/collection.hpp"
#include "tamarack/tag/mesh.hpp"

namespace tamarack::sim {
namespace {

using namespace fixtures;
using testing::SyntheticMap;
using testing::SyntheticMarker;
using testing::SyntheticUnitType;

SyntheticUnitType unit_type(std::string suffix, std::string collection, std::string core) {
  SyntheticUnitType t;
  t.unit = "unt" + suffix;
  t.mons = "mon" + suffix;
  t.core = std::move(core);
  t.collection = std::move(collection);
  t.object = "obj" + suffix;
  t.sequences[0].key_y = 3 << 16;  // decodes to 30
  t.sequences[0].key_z = 1 << 16;  // decodes to 10
  return t;
}

SyntheticMap three_unit_map() {
  SyntheticMap map(2, 1);
  map.height(3, 4, 512).height(40, 20, -256);
  SyntheticUnitType archer = unit_type("0", "col0", "cor0");
  archer.mons_fields.sequence_word(1, 2).speed(24);
  SyntheticUnitType warrior = unit_type("1", "col0", "cor0");
  warrior.mons_fields.sequence_word(1, 3).speed(40);
  SyntheticUnitType dwarf = unit_type("2", "col1", "cor1");
  dwarf.mons_fields.terrain(4, 0, 0);
  const std::int16_t a = map.unit_type(archer, 1);
  const std::int16_t w = map.unit_type(warrior, 2, 0x10, 0x0000F00F);
  const std::int16_t d = map.unit_type(dwarf, -1);
  map.scenery_type({"scn0", "cor2", "col2", "obj9", {}});
  map.marker(SyntheticMarker{3, a, 7, 1000, 2000, 0, 0x4000, 0x1, 2});
  map.marker(SyntheticMarker{3, w, 8, 20000, 3000, 512, 0x8000, 0, 0});
  map.marker(SyntheticMarker{3, d, 9, 5000, 5000, 0, 0, 0, 0});
  map.marker(SyntheticMarker{1, 0, 10, 7000, 7000, 0, 0, 0, 0});
  return map;
}

MemoryTagSource source_of(const testing::SyntheticMapData& data) {
  MemoryTagSource source;
  for (const auto& t : data.tags) source.add(id_of(t.class_code), id_of(t.id), t.bytes);
  return source;
}

TEST(SyntheticMap, TheMeshCarriesThePaletteAndMarkers) {
  const auto data = three_unit_map().build();
  const auto mesh = tag::mesh_decode(data.mesh);
  ASSERT_TRUE(mesh) << mesh.error().to_string();
  EXPECT_EQ(mesh->cell_width, 64);
  EXPECT_EQ(mesh->cell_height, 32);
  EXPECT_EQ(mesh->cells[3 + 4 * 64].first_height(), 512);
  ASSERT_EQ(mesh->marker_palette.size(), 4u);
  const tag::MarkerPaletteEntry& warrior = mesh->marker_palette[1];
  EXPECT_EQ(warrior.marker_type, 3);
  EXPECT_EQ(warrior.flags, 0x10);
  EXPECT_EQ(warrior.tag_id, TagId("unt1"));
  EXPECT_EQ(common::be_or_zero<std::int16_t>(warrior.extra, 0), 2);  // team
  EXPECT_EQ(common::be_or_zero<std::uint32_t>(warrior.extra, 2), 0x0000F00Fu);  // game types
  EXPECT_EQ(common::be_or_zero<std::int16_t>(mesh->marker_palette[2].extra, 0), -1);
  EXPECT_EQ(mesh->marker_palette[3].marker_type, 1);
  ASSERT_EQ(mesh->markers.size(), 4u);
  const tag::MeshMarker& first = mesh->markers[0];
  EXPECT_EQ(first.flags, 1u);
  EXPECT_EQ(first.marker_type, 3);
  EXPECT_EQ(first.palette_index, 0);
  EXPECT_EQ(first.identifier, 7);
  EXPECT_EQ(first.minimum_difficulty, 2);
  EXPECT_EQ(first.x, 1000);
  EXPECT_EQ(first.y, 2000);
  EXPECT_EQ(common::be_or_zero<std::uint16_t>(first.extra, 56 - 32), 0x4000);  // facing
  EXPECT_EQ(mesh->markers[1].height, 512);
}

TEST(SyntheticMap, WalkedEndToEnd) {
  const auto data = three_unit_map().build();
  const MemoryTagSource source = source_of(data);
  const auto mesh = tag::mesh_decode(data.mesh);
  ASSERT_TRUE(mesh);

  // The tag walk from the palette.
  SimTagLoader loader(source, 1852);
  ArtifactTagCollector artifacts(source, 1852);
  for (const tag::MarkerPaletteEntry& entry : mesh->marker_palette) {
    const SimTagClass cls = entry.marker_type == 3 ? SimTagClass::Unit : SimTagClass::Scenery;
    EXPECT_TRUE(load_sim_tag(loader, cls, entry.tag_id)) << common::fourcc_display(entry.tag_id);
    EXPECT_TRUE(collect_artifact_tags(artifacts, cls, entry.tag_id));
  }
  EXPECT_TRUE(artifacts.artifacts.empty());
  ASSERT_EQ(loader.collection_cores.size(), 3u);
  EXPECT_EQ(*loader.collection_cores.find(TagId("col0")), TagId("cor0"));
  EXPECT_EQ(*loader.collection_cores.find(TagId("col1")), TagId("cor1"));
  EXPECT_EQ(*loader.collection_cores.find(TagId("col2")), TagId("cor2"));

  // Each unit collection's table after the postprocess of its unit types.
  const auto table_of = [&](std::string_view collection) {
    const auto bytes = source.fetch(TagId(".256"), id_of(collection));
    const auto headers = tag::collection_sequences_decode(*bytes);
    EXPECT_TRUE(headers);
    SequenceTable table = sequence_table_from_headers(*headers);
    const auto note = build_object_table(*mesh, source, id_of(collection), table);
    EXPECT_TRUE(note);
    EXPECT_FALSE(note && *note);  // both unit types copy the same base keys
    return table;
  };
  const SequenceTable col0 = table_of("col0");
  ASSERT_EQ(col0.size(), 4u);
  EXPECT_EQ(col0[0].key_values, (std::array<std::int16_t, 3>{0, 30, 10}));
  EXPECT_EQ(col0[2].key_values, col0[0].key_values);
  EXPECT_EQ(col0[3].key_values, col0[0].key_values);
  EXPECT_EQ(col0[1].key_values, (std::array<std::int16_t, 3>{}));
  EXPECT_EQ(col0[0].frames, 4);
  EXPECT_EQ(col0[0].ticks_per_frame, 2);
  const SequenceTable col1 = table_of("col1");

  // Definitions, movement headers and action states at the markers.
  const MonsTagSettings settings;
  struct Expected {
    const char* mons;
    const SequenceTable* table;
    std::size_t marker;
    std::optional<std::uint32_t> note;
    std::uint16_t terrain_mask;
  };
  const Expected units[] = {
      {"mon0", &col0, 0, std::nullopt, 0},
      {"mon1", &col0, 1, 281, 0},
      {"mon2", &col1, 2, std::nullopt, 1u << 4},
  };
  for (const Expected& u : units) {
    SCOPED_TRACE(u.mons);
    const auto bytes = read_world_tag(source, settings, TagId("mons"), id_of(u.mons));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(common::be_or_zero<std::uint16_t>(*bytes, 88), u.terrain_mask);  // the adjusted terrain word
    const auto definition = read_monster_definition(id_of(u.mons), *bytes);
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->object_tag_id, id_of(std::string("obj") + u.mons[3]));
    const auto header = movement_definition_from_mons(id_of(u.mons), *bytes, *u.table, 1852);
    ASSERT_TRUE(header) << header.error();
    EXPECT_EQ(header->terrain_mask, u.terrain_mask);
    const tag::MeshMarker& marker = mesh->markers[u.marker];
    const auto facing = common::be_or_zero<std::uint16_t>(marker.extra, 24);
    MonsterActionState state = build_monster_record(*header, marker.x, marker.y, facing);
    EXPECT_EQ(state.note.transform([](const EngineError& e) { return e.site; }), u.note);
    EXPECT_EQ(state.x, marker.x);
    EXPECT_EQ(state.facing, facing);
  }
}

TEST(SyntheticMap, DroppedAndCutTagsFailTheirUnits) {
  SyntheticMap dropped = three_unit_map();
  dropped.drop("core", "cor1");
  const auto data = dropped.build();
  const MemoryTagSource source = source_of(data);
  EXPECT_EQ(source.fetch(TagId("core"), TagId("cor1")), std::nullopt);
  SimTagLoader loader(source);
  EXPECT_TRUE(load_sim_tag(loader, SimTagClass::Unit, TagId("unt0")));
  EXPECT_FALSE(load_sim_tag(loader, SimTagClass::Unit, TagId("unt2")));

  SyntheticMap cut = three_unit_map();
  cut.cut("mons", "mon1", 547);
  const MemoryTagSource cut_source = source_of(cut.build());
  EXPECT_EQ(cut_source.fetch(TagId("mons"), TagId("mon1"))->size(), 547u);
  SimTagLoader cut_loader(cut_source);
  EXPECT_FALSE(load_sim_tag(cut_loader, SimTagClass::Unit, TagId("unt1")));
  EXPECT_EQ(read_monster_definition(TagId("mon1"), *cut_source.fetch(TagId("mons"), TagId("mon1"))).error().site, 127u);
}

}  // namespace
}  // namespace tamarack::sim
