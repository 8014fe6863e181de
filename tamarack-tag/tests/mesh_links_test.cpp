#include "tamarack/tag/mesh_links.hpp"

#include <gtest/gtest.h>

#include "archive_fixtures.hpp"
#include "result_text.hpp"
#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"
#include "tamarack/testing/mesh_tag_builder.hpp"

namespace tamarack::tag {
namespace {

using fixtures::ByteVec;
using testing::ByteBuilder;

// A first-game map of w × h submeshes (16 × 16 cells each): header, cells, palette, markers.
struct KelMeshBytes {
  std::uint16_t submesh_w = 1;
  std::uint16_t submesh_h = 1;
  std::size_t palette = 1;
  std::size_t markers = 1;

  ByteVec build() const {
    const std::size_t cells = std::size_t{submesh_w} * 16 * submesh_h * 16;
    ByteBuilder b;
    b.text("HEAD").text("unit").u16(submesh_w).u16(submesh_h).u32(0).u32(static_cast<std::uint32_t>(cells * 8));
    b.pad_to(36).u32(static_cast<std::uint32_t>(palette)).u32(static_cast<std::uint32_t>(cells * 8));
    b.u32(static_cast<std::uint32_t>(palette * 32));
    b.pad_to(52).u32(static_cast<std::uint32_t>(markers)).u32(static_cast<std::uint32_t>(cells * 8 + palette * 32));
    b.u32(static_cast<std::uint32_t>(markers * 64));
    b.pad_to(124).u32(0xFFFFFFFF).u32(0xC0FFEE).pad_to(140).u32(0).text("coll").pad_to(1024);
    for (std::size_t i = 0; i < cells; ++i) b.u16(static_cast<std::uint16_t>(i)).u16(0xA000).u8(1).u8(2).u16(0xFFFF);
    for (std::size_t i = 0; i < palette; ++i) b.u16(3).u16(0).text("unit").u16(0x1234).zeros(22);
    for (std::size_t i = 0; i < markers; ++i) b.u32(9).i16(3).i16(0).u16(42).u16(0).i32(-5).i32(6).zeros(44);
    return b.bytes();
  }
};

ByteVec links_with_u32(ByteVec bytes, std::size_t at, std::uint32_t value) {
  ByteBuilder b;
  b.raw(bytes).set_u32(at, value);
  return b.bytes();
}

TEST(KelMesh, DecodesCellsPaletteMarkersAndReferences) {
  const auto mesh = kel_mesh_decode(KelMeshBytes{}.build());
  ASSERT_TRUE(mesh) << mesh.error().to_string();
  EXPECT_EQ(mesh->cell_width, 16u);
  EXPECT_EQ(mesh->cell_height, 16u);
  EXPECT_EQ(mesh->submesh_width, 1);
  ASSERT_EQ(mesh->cells.size(), 256u);
  EXPECT_EQ(mesh->cells[255], (KelMeshCell{255, 0xA000, 1, 2, 0xFFFF}));
  ASSERT_EQ(mesh->marker_palette.size(), 1u);
  EXPECT_EQ(mesh->marker_palette[0].tag_id, TagId("unit"));
  ASSERT_EQ(mesh->markers.size(), 1u);
  EXPECT_EQ(mesh->markers[0].identifier, 42);
  EXPECT_EQ(mesh->markers[0].x, -5);
  EXPECT_EQ(mesh->landscape_collection, TagId("HEAD"));
  EXPECT_EQ(mesh->value_128, 0xC0FFEEu);
  // References at 4, 124, 140 and 144: present, all ones, zero, present.
  EXPECT_EQ(mesh->tag_refs[0], (MeshTagRef{true, TagId("unit")}));
  EXPECT_FALSE(mesh->tag_refs[1].valid);
  EXPECT_FALSE(mesh->tag_refs[2].valid);
  EXPECT_EQ(mesh->tag_refs[3], (MeshTagRef{true, TagId("coll")}));
}

TEST(KelMesh, EmptySectionsAndGridsDecode) {
  const auto mesh = kel_mesh_decode(KelMeshBytes{0, 0, 0, 0}.build());
  ASSERT_TRUE(mesh) << mesh.error().to_string();
  EXPECT_TRUE(mesh->cells.empty());
  EXPECT_TRUE(mesh->marker_palette.empty());
  EXPECT_TRUE(mesh->markers.empty());
}

TEST(KelMesh, EverySectionIsCheckedStrictly) {
  const ByteVec good = KelMeshBytes{}.build();  // 1024 + 2048 + 32 + 64 bytes
  struct Case {
    const char* what;
    ByteVec bytes;
    std::string error;
  };
  const Case cases[] = {
      {"short", ByteVec(1000, 0), "KEL mesh: 1000 bytes, shorter than the header"},
      {"cell size not the cells'", links_with_u32(good, 16, 2040),
       "KEL mesh: cells: 2040 bytes at 1024+0 in a 3168-byte tag for 16x16 8-byte cells"},
      {"cells past the end", links_with_u32(good, 12, 100),
       "KEL mesh: cells: 2048 bytes at 1024+100 in a 3168-byte tag for 16x16 8-byte cells"},
      {"a huge grid", links_with_u32(good, 8, 0xFFFFFFFF),
       "KEL mesh: cells: 2048 bytes at 1024+0 in a 3168-byte tag for 1048560x1048560 8-byte cells"},
      {"palette size not its entries'", links_with_u32(good, 36, 2),
       "KEL mesh: marker palette: 2 entries, 32 bytes at 2048 in a 3168-byte tag"},
      {"palette one byte past the end", links_with_u32(good, 40, 2113),
       "KEL mesh: marker palette: 1 entries, 32 bytes at 2113 in a 3168-byte tag"},
      {"markers past the end", links_with_u32(good, 56, 0xFFFFFFF0),
       "KEL mesh: markers: 1 entries, 64 bytes at 4294967280 in a 3168-byte tag"},
      {"marker count overflowing 32 bits", links_with_u32(links_with_u32(good, 52, 0x04000001), 60, 64),
       "KEL mesh: markers: 67108865 entries, 64 bytes at 2080 in a 3168-byte tag"},
  };
  for (const Case& c : cases) EXPECT_EQ(result_text(kel_mesh_decode(c.bytes)), tag_parse_text(c.error)) << c.what;
}

TEST(KelMesh, DamagedTagsNeverCrash) {
  const ByteVec good = KelMeshBytes{}.build();
  testing::for_each_corruption(
      good,
      [](std::span<const std::uint8_t> bytes) {
        const auto mesh = kel_mesh_decode(bytes);
        if (mesh) {
          EXPECT_EQ(mesh->cells.size(), std::size_t{mesh->cell_width} * mesh->cell_height);
        }
      },
      5);
}

TEST(G3Mesh, HeaderValuesAndReferences) {
  ByteBuilder b;
  b.zeros(1024);
  b.set_u32(0, 0x6D657368).set_u32(76, 0x76).set_u32(84, 0x84).set_u16(116, 1).set_u16(122, 4);
  b.set_u32(228, 0x77696E64).set_u32(536, 5).set_u32(548, 8).set_u32(160, 0xFFFFFFFF);
  b.set_u32(552, 0x5F5F5F5F).set_u32(580, 0x5F5F5F5F).set_u32(584, 0x736B7931);
  const auto header = g3_mesh_header_decode(b.bytes());
  ASSERT_TRUE(header) << header.error().to_string();
  EXPECT_EQ(header->camera_margins, (std::array<std::uint16_t, 4>{1, 0, 0, 4}));
  EXPECT_EQ(header->flags, 0x76u);
  EXPECT_EQ(header->starting_locations, 0x84u);
  EXPECT_EQ(header->words_536, (std::array<std::uint32_t, 4>{5, 0, 0, 8}));
  EXPECT_EQ(header->tag_refs[0], (MeshTagRef{true, TagId("mesh")}));
  EXPECT_EQ(header->wind(), (MeshTagRef{true, TagId("wind")}));
  EXPECT_FALSE(header->tag_refs[9].valid);  // all ones at 160
  EXPECT_EQ(header->tag_refs[16], (MeshTagRef{true, TagId("____")}));  // 552 has no underscore rule
  EXPECT_EQ(header->underscore_refs[0], (MeshTagRef{false, TagId("____")}));
  EXPECT_EQ(header->underscore_refs[1], (MeshTagRef{true, TagId("sky1")}));
  EXPECT_FALSE(header->underscore_refs[2].valid);
}

TEST(G3Mesh, DecodesTheMeshAfterItsHeader) {
  EXPECT_EQ(result_text(g3_mesh_decode(ByteVec(1000, 0))), tag_parse_text("G3 mesh too short: 1000 < 1024"));
  const auto empty = g3_mesh_decode(ByteVec(1024, 0));
  ASSERT_TRUE(empty) << empty.error().to_string();
  EXPECT_TRUE(empty->mesh.cells.empty());

  const auto map = g3_mesh_decode(testing::MeshTagBuilder(1, 1).heights(3, 2, 77).build());
  ASSERT_TRUE(map) << map.error().to_string();
  EXPECT_EQ(map->mesh.cells.at(2 * 32 + 3).first_height(), 77);

  EXPECT_EQ(result_text(g3_mesh_decode(testing::MeshTagBuilder(1, 1).header_u16(8, 2048).build())),
            tag_parse_text("mesh submesh_w 2048 overflows cell_width"));
}

ArchiveRef archive_named(std::string_view name) {
  return std::make_shared<const TagArchive>(fixtures::open_bytes(testing::MonolithBuilder().name(std::string(name)).bytes()));
}

class MeshLinks : public ::testing::Test {
 protected:
  MeshLinks() {
    set.base_archives = {archive_named("base 1"), archive_named("base 2")};
    for (const char* name : {"A", "B", "C"}) set.plugins.push_back(SessionPlugin{archive_named(name), name, {}, {}, 0});
    set.plugins[0].dependencies = {1};  // A needs B
  }

  static std::vector<std::string> names(const TagSetRefs& refs) {
    std::vector<std::string> out;
    for (const ArchiveRef& archive : refs.archives) out.push_back(archive_name_text(archive->header()));
    return out;
  }

  SessionTagSet set;
};

TEST_F(MeshLinks, APluginMapSeesTheBaseItsDependenciesAndItself) {
  using NameList = std::vector<std::string>;
  EXPECT_EQ(names(mesh_tag_set_refs(set, 0)), (NameList{"base 1", "base 2", "B", "A"}));
  EXPECT_EQ(names(mesh_tag_set_refs(set, 2)), (NameList{"base 1", "base 2", "C"}));
  EXPECT_EQ(names(mesh_tag_set_refs(set, 3)), (NameList{"base 1", "base 2"}));

  const std::size_t a_b[] = {0, 1};
  EXPECT_EQ(names(plugins_tag_set_refs(set, a_b)), (NameList{"base 1", "base 2", "B", "A", "B"}));
  const std::size_t b_a_far_c[] = {1, 0, 7, 2};
  EXPECT_EQ(names(plugins_tag_set_refs(set, b_a_far_c)), (NameList{"base 1", "base 2", "B", "A", "C"}));
  EXPECT_EQ(names(plugins_tag_set_refs(set, {})), (NameList{"base 1", "base 2"}));
}

TEST_F(MeshLinks, ADependencyOutsideThePluginsStopsTheProgram) {
  set.plugins[2].dependencies = {3};
  EXPECT_DEATH(mesh_tag_set_refs(set, 2), "broken invariant: session plugin dependency out of range");
  EXPECT_DEATH(session_plugin_names(set, 2), "broken invariant: session plugin dependency out of range");
}

}  // namespace
}  // namespace tamarack::tag
