#include "tamarack/tag/mesh.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/testing/mesh_tag_builder.hpp"

namespace tamarack::tag {
namespace {

using common::CommonError;
using common::TagId;
using testing::MeshMarkerSpec;
using testing::MeshTagBuilder;

using ByteVec = std::vector<std::uint8_t>;

// A copy of the tag with a big-endian u32 written at `at`.
ByteVec mesh_with_u32(ByteVec tag, std::size_t at, std::uint32_t v) {
  common::store_be(&tag.at(at + 3) - 3, v);  // at() checks that all four bytes exist
  return tag;
}

std::string error_text(const common::CommonResult<Mesh>& result) {
  return result ? std::string("ok") : result.error().to_string();
}

// One 32 × 32 map with a few distinct cells, a palette and markers.
MeshTagBuilder sample_builder() {
  MeshTagBuilder b(1, 1);
  b.cell(0, 0, {0x0100, 1, 0x0800, 3, 0xFF00, 5});
  b.cell(31, 0, {0x0200, 0, 0, 0, 0, 0});
  b.cell(0, 31, {0x0300, 0, kMeshCellVoid, 0, 0, 0});
  b.cell(5, 7, {0x7FFF, 0xAAAA, 0x1000, 0xBBBB, 0x8000, 0xCCCC});
  b.palette_entry(3, "unit", 0x1234).palette_entry(2, "mons");
  MeshMarkerSpec unit{.marker_type = 3, .palette_index = 0, .identifier = 7, .x = 1024, .y = -256, .height = 512};
  unit.flags = 0xDEADBEEF;
  unit.minimum_difficulty = 11;
  unit.older_pair_first = 24;
  unit.older_pair_second = 26;
  unit.value_28 = 28;
  unit.newer_pair_first = 0;
  unit.newer_pair_second = 34;
  MeshMarkerSpec older{.marker_type = 2, .palette_index = -1, .identifier = 8};
  older.older_pair_first = 4;
  older.older_pair_second = 5;
  b.marker(unit).marker(older);
  b.header_bytes(0, {'m', 'a', 'p', '1', 'v', 'e', 'r', '2'});
  b.header_u16(88, 0x0088).header_u16(104, 0x0104).header_u32(108, 0x01080108);
  b.header_u16(496, 0x0496).header_u16(500, 0x0500).header_u32(504, 0x05040504).header_u32(268, 0x268);
  b.header_bytes(140, {'a', 'b', 'c', 'd', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'x', 'y', 'z', 0x7F, ' ', '~', '!', '?'});
  return b;
}

TEST(MeshDecode, ReadsGridPaletteMarkersAndHeader) {
  const ByteVec tag = sample_builder().build();
  const auto mesh = mesh_decode(tag);
  ASSERT_TRUE(mesh) << mesh.error();

  EXPECT_EQ(mesh->submesh_w, 1);
  EXPECT_EQ(mesh->cell_width, 32);
  EXPECT_EQ(mesh->cell_height, 32);
  EXPECT_EQ(mesh->cell_count, 1024u);
  EXPECT_EQ(mesh->cell_offset, 0u);
  EXPECT_EQ(mesh->cell_size, 1024u * 12);
  ASSERT_EQ(mesh->cells.size(), 1024u);
  EXPECT_EQ(mesh->cells[0].first_height(), 256);
  EXPECT_EQ(mesh->cells[0].flags(), 0x0800);
  EXPECT_EQ(mesh->cells[0].second_height(), -256);
  EXPECT_EQ(mesh->cells[31].first_height(), 512);
  EXPECT_EQ(mesh->cells[31 * 32].flags(), kMeshCellVoid);
  EXPECT_EQ(mesh->cells[7 * 32 + 5], (MeshCell{{0x7FFF, 0xAAAA, 0x1000, 0xBBBB, 0x8000, 0xCCCC}}));
  EXPECT_EQ(mesh->cells[7 * 32 + 5].second_height(), -32768);

  ASSERT_EQ(mesh->marker_palette.size(), 2u);
  EXPECT_EQ(mesh->palette_count, 2u);
  EXPECT_EQ(mesh->palette_offset, 1024u * 12);
  EXPECT_EQ(mesh->marker_palette[0].marker_type, 3);
  EXPECT_EQ(mesh->marker_palette[0].tag_id, TagId("unit"));
  EXPECT_EQ(mesh->marker_palette[0].extra[0], 0x12);
  EXPECT_EQ(mesh->marker_palette[0].extra[1], 0x34);
  EXPECT_EQ(mesh->marker_palette[1].tag_id, TagId("mons"));

  ASSERT_EQ(mesh->markers.size(), 2u);
  const MeshMarker& unit = mesh->markers[0];
  EXPECT_EQ(unit.flags, 0xDEADBEEFu);
  EXPECT_EQ(unit.marker_type, 3);
  EXPECT_EQ(unit.palette_index, 0);
  EXPECT_EQ(unit.identifier, 7);
  EXPECT_EQ(unit.minimum_difficulty, 11);
  EXPECT_EQ(unit.x, 1024);
  EXPECT_EQ(unit.y, -256);
  EXPECT_EQ(unit.height, 512);
  EXPECT_EQ(unit.older_pair_first, 24);
  EXPECT_EQ(unit.value_28, 28);
  // The newer pair wins as soon as either value is set, even with the first one zero.
  EXPECT_EQ(unit.pair_first, 0);
  EXPECT_EQ(unit.pair_second, 34);
  EXPECT_EQ(unit.extra[3], 34);
  const MeshMarker& older = mesh->markers[1];
  EXPECT_EQ(older.palette_index, -1);
  EXPECT_EQ(older.pair_first, 4);
  EXPECT_EQ(older.pair_second, 5);

  EXPECT_EQ(mesh->header_values.value_88, 0x0088);
  EXPECT_EQ(mesh->header_values.value_104, 0x0104);
  EXPECT_EQ(mesh->header_values.value_108, 0x01080108u);
  EXPECT_EQ(mesh->header_values.value_496, 0x0496);
  EXPECT_EQ(mesh->header_values.value_500, 0x0500);
  EXPECT_EQ(mesh->header_values.value_504, 0x05040504u);
  EXPECT_EQ(mesh->header_268, 0x268u);
  EXPECT_EQ(mesh->landscape_collection, common::TagId("map1"));
  EXPECT_EQ(mesh->head8, (std::array<std::uint8_t, 8>{'m', 'a', 'p', '1', 'v', 'e', 'r', '2'}));

  // Printable rule: zero, all-ones and a control byte make a reference absent.
  const std::array<bool, 5> valid = {true, false, false, false, true};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(mesh->tag_refs[i].valid, valid[i]) << i;
  EXPECT_EQ(mesh->tag_refs[0].id, TagId("abcd"));
  EXPECT_EQ(mesh->tag_refs[4].id, TagId(" ~!?"));
}

TEST(MeshDecode, HeaderOnlyTagIsAnEmptyMap) {
  const auto mesh = mesh_decode(ByteVec(1024, 0));
  ASSERT_TRUE(mesh) << mesh.error();
  EXPECT_EQ(mesh->cell_width, 0);
  EXPECT_TRUE(mesh->cells.empty());
  EXPECT_TRUE(mesh->marker_palette.empty());
  EXPECT_TRUE(mesh->markers.empty());
}

TEST(MeshDecode, ErrorsInOrder) {
  const ByteVec good = MeshTagBuilder(1, 1).build();
  const std::string len = std::to_string(good.size());
  struct Case {
    const char* what;
    ByteVec tag;
    std::string error;
  };
  const auto patched = [](MeshTagBuilder b, std::size_t at, std::uint32_t v) { return b.header_u32(at, v).build(); };
  // 2047 × 32 squared is 4290774016 cells; times 12 that wraps 32 bits to 4244647936, which
  // this offset brings to exactly 2^32, so a 32-bit sum would look like 0.
  const ByteVec wraps = MeshTagBuilder(1, 1).header_u16(8, 2047).header_u16(10, 2047).header_u32(16, 0).header_u32(12, 50318336).build();
  const std::vector<Case> cases = {
      {"1023 bytes", ByteVec(1023, 0), "Tag parsing error: Mesh tag data too short: expected >= 1024 bytes, got 1023"},
      {"empty", ByteVec{}, "Tag parsing error: Mesh tag data too short: expected >= 1024 bytes, got 0"},
      {"submesh_w 2048", MeshTagBuilder(1, 1).header_u16(8, 2048).header_u16(10, 0xFFFF).build(),
       "Tag parsing error: mesh submesh_w 2048 overflows cell_width"},
      {"submesh_h 2048", MeshTagBuilder(1, 1).header_u16(10, 2048).build(),
       "Tag parsing error: mesh submesh_h 2048 overflows cell_height"},
      {"stated size", patched(MeshTagBuilder(1, 1), 16, 12 * 1024 - 1),
       "Tag parsing error: mesh cells: 12287 bytes in a " + len + "-byte tag, expected 1024 cells of 12 bytes"},
      {"size checked before fit", MeshTagBuilder(1, 1).header_u16(8, 2047).header_u32(16, 12).build(),
       "Tag parsing error: mesh cells: 12 bytes in a " + len + "-byte tag, expected 2096128 cells of 12 bytes"},
      {"cells one byte past", patched(MeshTagBuilder(1, 1), 12, 1),
       "Tag parsing error: mesh cells: 1024 cells at 1024+1 exceed " + len + "-byte tag"},
      {"count × 12 wraps 32 bits", wraps,
       "Tag parsing error: mesh cells: 4290774016 cells at 1024+50318336 exceed " + len + "-byte tag"},
      {"offset near 2^32", patched(MeshTagBuilder(1, 1), 12, 0xFFFFFFFF),
       "Tag parsing error: mesh cells: 1024 cells at 1024+4294967295 exceed " + len + "-byte tag"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(mesh_decode(c.tag)), c.error) << c.what;
}

TEST(MeshDecode, StatedCellSizeZeroSkipsTheSizeCheck) {
  const auto mesh = mesh_decode(MeshTagBuilder(1, 1).header_u32(16, 0).build());
  ASSERT_TRUE(mesh) << mesh.error();
  EXPECT_EQ(mesh->cells.size(), 1024u);
  EXPECT_EQ(mesh->cell_size, 0u);
}

TEST(MeshDecode, SectionsThatDoNotFitAreEmpty) {
  MeshTagBuilder b(1, 1);
  b.palette_entry(3, "unit").marker({.marker_type = 3});
  const ByteVec tag = b.build();
  const std::uint32_t palette_offset = 1024 * 12;
  const std::uint32_t end = static_cast<std::uint32_t>(tag.size() - 1024);
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    bool palette, markers;
  };
  const Case cases[] = {
      {"palette one byte past the end", 40, end - 32 + 1, false, true},
      {"palette ends at the end", 40, end - 32, true, true},
      {"huge palette count", 36, 0xFFFFFFFF, false, true},
      {"markers one byte past the end", 56, end - 64 + 1, true, false},
      {"huge marker count", 52, 0x08000000, true, false},
      {"palette overlapping the cells", 40, palette_offset - 16, true, true},
  };
  for (const auto& c : cases) {
    const auto mesh = mesh_decode(mesh_with_u32(tag, c.at, c.value));
    ASSERT_TRUE(mesh) << c.what << ": " << mesh.error();
    EXPECT_EQ(mesh->cells.size(), 1024u) << c.what;
    EXPECT_EQ(!mesh->marker_palette.empty(), c.palette) << c.what;
    EXPECT_EQ(!mesh->markers.empty(), c.markers) << c.what;
  }
}

TEST(MeshSpanMask, RowsFromTheStream) {
  // 1 × 1 submeshes: width 256 columns, 256 rows.
  const ByteVec tag = MeshTagBuilder(1, 1).span({3, 7, 256, -5, 300, 10, 20}).build();
  const SpanMask mask = mesh_span_mask(tag, 32, 32);
  EXPECT_EQ(mask.width, 256);
  EXPECT_EQ(mask.height, 256);
  ASSERT_EQ(mask.rows.size(), 256u);
  EXPECT_EQ(mask.rows[0], (std::vector<std::int32_t>{3, 7, 256}));
  // A value past the width ends the row and stays in it.
  EXPECT_EQ(mask.rows[1], (std::vector<std::int32_t>{-5, 300}));
  // The stream ends early: the row is closed with the width, later rows are the width alone.
  EXPECT_EQ(mask.rows[2], (std::vector<std::int32_t>{10, 20, 256}));
  EXPECT_EQ(mask.rows[3], (std::vector<std::int32_t>{256}));
  EXPECT_EQ(mask.rows[255], (std::vector<std::int32_t>{256}));
}

TEST(MeshSpanMask, UnusableSectionMakesEveryRowTheWidth) {
  const ByteVec with_span = MeshTagBuilder(1, 1).span({3, 7}).build();
  const std::vector<std::pair<const char*, ByteVec>> cases = {
      {"size 0", mesh_with_u32(with_span, 196, 0)},
      {"one byte past the end", mesh_with_u32(with_span, 196, static_cast<std::uint32_t>(with_span.size() - 1024 - 1024 * 12 + 1))},
      {"offset past the end", mesh_with_u32(with_span, 192, 0xFFFFFFF0)},
      {"tag under 200 bytes", ByteVec(199, 0)},
  };
  for (const auto& [what, tag] : cases) {
    const SpanMask mask = mesh_span_mask(tag, 32, 32);
    ASSERT_EQ(mask.rows.size(), 256u) << what;
    for (const auto& row : mask.rows) ASSERT_EQ(row, (std::vector<std::int32_t>{256})) << what;
  }
  EXPECT_TRUE(mesh_span_mask(with_span, 0, 0).rows.empty());
}

TEST(MeshLodGrid, ReadsTheGridOrNothing) {
  std::vector<std::uint16_t> values(16 * 16);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint16_t>(i * 3);
  const ByteVec tag = MeshTagBuilder(1, 1).lod(values).build();
  const auto grid = mesh_lod_grid(tag, 32, 32);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->width, 16);
  EXPECT_EQ(grid->height, 16);
  EXPECT_EQ(grid->values, values);

  // Odd dimensions halve downward.
  const auto odd = mesh_lod_grid(tag, 33, 31);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->width, 16);
  EXPECT_EQ(odd->height, 15);
  EXPECT_EQ(odd->values.size(), 240u);

  const ByteVec small_size = mesh_with_u32(tag, 208, 511);
  const ByteVec past_end(tag.begin(), tag.end() - 1);
  EXPECT_FALSE(mesh_lod_grid(small_size, 32, 32));
  EXPECT_FALSE(mesh_lod_grid(past_end, 32, 32));
  EXPECT_FALSE(mesh_lod_grid(tag, 1, 32));
  EXPECT_FALSE(mesh_lod_grid(ByteVec(211, 0), 32, 32));
  EXPECT_FALSE(mesh_lod_grid(MeshTagBuilder(1, 1).build(), 32, 32));
}

TEST(MeshConnectorList, RecordsAndLimits) {
  MeshTagBuilder b(1, 1);
  b.connector({1, 2, 3, 99}, 3);
  b.connector({5}, 0x8000);
  std::vector<std::uint16_t> many(31);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<std::uint16_t>(100 + i);
  b.connector(many, 40);
  b.connector({7}, 0);
  b.header_bytes(72, {'c', 'o', 'n', 0x01});
  const ByteVec tag = b.build();

  const auto list = mesh_connector_list_decode(tag);
  ASSERT_TRUE(list) << list.error();
  // The weaker rule: a non-printable id still counts.
  EXPECT_TRUE(list->tag_valid);
  EXPECT_EQ(list->tag_id, TagId::from_be(0x636F6E01));
  ASSERT_EQ(list->connectors.size(), 4u);
  EXPECT_EQ(list->connectors[0], (std::vector<std::uint16_t>{1, 2, 3}));
  EXPECT_TRUE(list->connectors[1].empty());
  EXPECT_EQ(list->connectors[2], many);
  EXPECT_TRUE(list->connectors[3].empty());

  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
  };
  const Case empty_cases[] = {
      {"count 4096", 284, 4096},
      {"count 0", 284, 0},
      {"one byte past the end", 288, static_cast<std::uint32_t>(tag.size() - 1024 - 4 * 64 + 1)},
  };
  for (const auto& c : empty_cases) {
    const auto damaged = MeshTagBuilder(b).header_u32(c.at, c.value).build();
    const auto result = mesh_connector_list_decode(damaged);
    ASSERT_TRUE(result) << c.what;
    EXPECT_TRUE(result->connectors.empty()) << c.what;
    EXPECT_TRUE(result->tag_valid) << c.what;
  }

  const auto none = mesh_connector_list_decode(MeshTagBuilder(1, 1).header_u32(72, 0xFFFFFFFF).build());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->tag_valid);

  const auto short_tag = mesh_connector_list_decode(ByteVec(1000, 0));
  ASSERT_FALSE(short_tag);
  EXPECT_EQ(short_tag.error().to_string(), "Tag parsing error: Mesh tag data too short for connector list: 1000");
}

TEST(MeshHeaderTexts, PresentWhenWholeAndNotEmpty) {
  ByteVec tag(1024, 0);
  const std::string first = "Ridge of Loss";
  std::copy(first.begin(), first.end(), tag.begin() + 300);
  std::fill(tag.begin() + 364, tag.begin() + 428, std::uint8_t{'x'});  // no zero byte: all 64
  tag[429] = 'y';                                                      // first byte zero: absent
  const auto texts = mesh_header_texts(tag);
  ASSERT_TRUE(texts[0]);
  EXPECT_EQ(std::string(texts[0]->begin(), texts[0]->end()), first);
  ASSERT_TRUE(texts[1]);
  EXPECT_EQ(texts[1]->size(), 64u);
  EXPECT_FALSE(texts[2]);

  // A tag that stops inside the second field holds only the first text.
  const ByteVec cut(tag.begin(), tag.begin() + 427);
  const auto partial = mesh_header_texts(cut);
  EXPECT_TRUE(partial[0]);
  EXPECT_FALSE(partial[1]);
  EXPECT_FALSE(partial[2]);
}

TEST(MeshFlagBit23, ReadsBit7OfByte77) {
  ByteVec tag(80, 0);
  EXPECT_FALSE(mesh_flag_bit23(tag));
  tag[77] = 0x80;
  EXPECT_TRUE(mesh_flag_bit23(tag));
  tag[77] = 0x7F;
  tag[76] = 0xFF;
  tag[78] = 0xFF;
  EXPECT_FALSE(mesh_flag_bit23(tag));
  ByteVec short_tag(79, 0xFF);
  EXPECT_FALSE(mesh_flag_bit23(short_tag));
}

// Truncated and bit-flipped tags: every reader answers with a value or a clean error.
TEST(MeshDecode, DamagedTagsNeverCrash) {
  MeshTagBuilder b = sample_builder();
  b.span({3, 7, 256}).lod(std::vector<std::uint16_t>(256, 1)).connector({1, 2}, 2);
  const ByteVec good = b.build();
  const auto exercise = [](const ByteVec& tag) {
    const auto mesh = mesh_decode(tag);
    if (mesh) {
      (void)mesh_span_mask(tag, mesh->cell_width, mesh->cell_height);
      (void)mesh_lod_grid(tag, mesh->cell_width, mesh->cell_height);
    } else {
      EXPECT_EQ(mesh.error().kind(), CommonError::Kind::TagParse);
    }
    const auto connectors = mesh_connector_list_decode(tag);
    if (!connectors) {
      EXPECT_EQ(connectors.error().kind(), CommonError::Kind::TagParse);
    }
    (void)mesh_header_texts(tag);
    (void)mesh_flag_bit23(tag);
  };
  for (std::size_t n = 0; n <= good.size(); n += (n < 1100 ? 1 : 97)) {
    exercise(ByteVec(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
  }
  // Every bit of the counts, offsets and sizes, then random bits anywhere.
  const std::pair<std::size_t, std::size_t> fields[] = {{8, 20}, {36, 44}, {52, 60}, {72, 80}, {192, 212}, {284, 292}};
  for (const auto& [begin, end] : fields) {
    for (std::size_t at = begin; at < end; ++at) {
      for (int bit = 0; bit < 8; ++bit) {
        ByteVec damaged = good;
        damaged[at] ^= static_cast<std::uint8_t>(1u << bit);
        exercise(damaged);
      }
    }
  }
  std::uint32_t seed = 12345;
  for (int i = 0; i < 200; ++i) {
    seed = seed * 1664525u + 1013904223u;
    ByteVec damaged = good;
    damaged[(seed >> 8) % damaged.size()] ^= static_cast<std::uint8_t>(1u << ((seed >> 4) & 7));
    exercise(damaged);
  }
}

}  // namespace
}  // namespace tamarack::tag
