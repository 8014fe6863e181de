#include "tamarack/tag/kel/model.hpp"

#include <gtest/gtest.h>

#include "../decode_test_support.hpp"
#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"
#include "tamarack/testing/geometry_builder.hpp"

namespace tamarack::tag {
namespace {

using testing::ByteBuilder;
using testing::GeometryBuilder;

// The first-game form of a geometry: the base header's first 76 bytes (counts, section offsets),
// the section sizes, the data bounds, then the same sections after a 96-byte header.
std::vector<std::uint8_t> kel_geometry(const GeometryBuilder& g) {
  const auto base = g.build();
  std::vector<std::uint8_t> out(base.begin(), base.begin() + 76);
  out.resize(96, 0);
  out.insert(out.end(), base.begin() + 128, base.end());
  set_u32(out, 32, static_cast<std::uint32_t>(64 * g.surfaces.size()));
  set_u32(out, 44, static_cast<std::uint32_t>(6 * g.vertices.size()));
  set_u32(out, 56, static_cast<std::uint32_t>(64 * g.polygons.size()));
  set_u32(out, 68, static_cast<std::uint32_t>(2 * g.indices.size()));
  set_u32(out, 76, 96);
  set_u32(out, 80, static_cast<std::uint32_t>(out.size() - 96));
  return out;
}

GeometryBuilder kel_sample_geometry() {
  GeometryBuilder g;
  g.header_word = 0x01020304;
  g.core = "crat";
  g.pivot = {1, -2, 3};
  g.surfaces = {{"wood", 2, 7}, {"iron", -1, 0}};
  g.vertices = {{0, 0, 0}, {512, 0, 0}, {0, 512, -512}};
  GeometryBuilder::Polygon p;
  p.flags = 0x40;
  p.normal = {0, 0, 16384};
  p.plane_offset = -5;
  p.vertices = {0, 1, 2};
  p.index_start = 0;
  p.value_26 = 1;  // material 1
  GeometryBuilder::Polygon q = p;
  q.value_26 = 0xFFFF;  // no material
  q.vertices = {2, 1, 0};
  g.polygons = {p, q};
  g.indices = {0, 1, 2, 0xFFFF};
  return g;
}

// A copy of `bytes` with one big-endian field replaced.
std::vector<std::uint8_t> with_u32(std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t v) {
  set_u32(bytes, at, v);
  return bytes;
}
std::vector<std::uint8_t> with_u16(std::vector<std::uint8_t> bytes, std::size_t at, std::uint16_t v) {
  common::store_be<std::uint16_t>(bytes.data() + at, v);
  return bytes;
}

struct ErrorCase {
  const char* what;
  std::vector<std::uint8_t> bytes;
  std::uint16_t version;
  std::string message;
};

TEST(KelGeometry, DecodesThroughTheBaseDecoder) {
  GeometryBuilder g = kel_sample_geometry();
  g.corner_a = {5, 6, 7};  // lands in bytes the first-game header does not use
  auto decoded = decode_kel_geometry(kel_geometry(g), 1);
  ASSERT_TRUE(decoded) << decoded.error();
  auto expected = geometry_decode(g.build());
  ASSERT_TRUE(expected);
  expected->corner_a = {};
  EXPECT_EQ(*decoded, *expected);
  EXPECT_EQ(decoded->surfaces.size(), 2u);
  EXPECT_EQ(decoded->polygons.size(), 2u);
  EXPECT_EQ(decoded->core, common::TagId("crat"));
  EXPECT_EQ(decoded->pivot, (Point16{1, -2, 3}));
  EXPECT_EQ(geometry_polygon_indices(*decoded, 0), (std::vector<std::uint16_t>{0, 1, 2}));
}

TEST(KelGeometry, EmptyGeometry) {
  auto bytes = ByteBuilder().zeros(96).bytes();
  set_u32(bytes, 76, 96);
  auto decoded = decode_kel_geometry(bytes, 1);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(*decoded, Geometry{});
}

TEST(KelGeometry, Errors) {
  const auto good = kel_geometry(kel_sample_geometry());
  const auto n = good.size();
  ASSERT_EQ(n, 96u + 8 + 128 + 18 + 128);
  const auto with = [&](std::size_t at, std::uint32_t v) { return with_u32(good, at, v); };
  const auto with16 = [&](std::size_t at, std::uint16_t v) { return with_u16(good, at, v); };
  const std::size_t polygons = 96 + 8 + 128 + 18;
  const std::vector<ErrorCase> cases = {
      {"version 2", good, 2, "KEL geom: version 2, this reader knows 1"},
      {"95 bytes", std::vector<std::uint8_t>(95), 1, "KEL geom: 95 bytes, the header is 96"},
      {"data offset", with(76, 0x64), 1, "KEL geom: data at 0x64, 0x11a bytes, in a 0x17a-byte tag"},
      {"data size", with(80, 0x119), 1, "KEL geom: data at 0x60, 0x119 bytes, in a 0x17a-byte tag"},
      {"materials size", with(32, 64), 1, "KEL geom materials: table at +0x1c: 64 bytes for 2 records of 64"},
      {"vertices size", with(44, 12), 1, "KEL geom vertices: table at +0x28: 12 bytes for 3 records of 6"},
      // The surfaces section moved one byte further than the data holds.
      {"surfaces past the data", with(52, 0x9b), 1,
       "KEL geom surfaces: table at +0x34 (0x9b+0x80) past the data (0x11a)"},
      {"draw-after count", with16(14, 5), 1, "KEL geom draw-after words: table at +0x40: 8 bytes for 5 records of 2"},
      {"vertex past the list", with16(polygons + 64 + 40, 3), 1, "KEL geom: surface 1 names vertex 3"},
      {"material past the list", with16(polygons + 26, 2), 1, "KEL geom: surface 0 names material 2"},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(error_text(decode_kel_geometry(c.bytes, c.version)), parse_error(c.message)) << c.what;
  }
  // The vertices are checked before the material.
  const auto both = with_u16(with16(polygons + 26, 2), polygons + 32, 9);
  EXPECT_EQ(error_text(decode_kel_geometry(both, 1)), parse_error("KEL geom: surface 0 names vertex 9"));
  // The surfaces section ending exactly at the data's end is accepted.
  EXPECT_EQ(error_text(decode_kel_geometry(with(52, 0x9a), 1)), "ok");
}

TEST(KelGeometry, DamagedTagsFailCleanly) {
  const auto bytes = kel_geometry(kel_sample_geometry());
  testing::for_each_corruption(bytes, [](std::span<const std::uint8_t> damaged) {
    auto decoded = decode_kel_geometry(damaged, 1);
    if (!decoded) {
      EXPECT_EQ(decoded.error().kind(), common::CommonError::Kind::TagParse);
      return;
    }
    for (const GeometryPolygon& p : decoded->polygons) {
      for (std::size_t c = 0; c < 3; ++c) EXPECT_LT(p.corner_vertex(c), decoded->vertices.size());
    }
  });
}

// ---- Models ---------------------------------------------------------------------------------

struct KelModelSpec {
  std::uint16_t vertex_flags = 2;
  std::vector<std::uint8_t> first_selections = {0, 1, 255};
  std::uint16_t permutations = 2;
  std::vector<KelModelCell> cells = {{1, 2, 3}, {0xFFFF, 0x8000, 7}};
};

// Header, then vertex flags, permutations and cells in that order.
std::vector<std::uint8_t> kel_model(const KelModelSpec& m) {
  ByteBuilder b;
  b.u32(0xAABBCCDD).field("geo1", 4).u16(0x1111).u16(m.vertex_flags).u16(m.permutations);
  b.u16(static_cast<std::uint16_t>(m.cells.size()));
  const std::uint32_t flags_size = 4u * m.vertex_flags;
  const std::uint32_t permutations_size = 64u * m.permutations;
  const std::uint32_t cells_size = 8u * static_cast<std::uint32_t>(m.cells.size());
  b.u32(0).u32(flags_size).zeros(4).u32(flags_size).u32(permutations_size).zeros(4);
  b.u32(flags_size + permutations_size).u32(cells_size).zeros(4).u32(64).u32(flags_size + permutations_size + cells_size);
  b.pad_to(64).fill(0xEE, flags_size);
  for (std::uint16_t p = 0; p < m.permutations; ++p) {
    b.u16(static_cast<std::uint16_t>(0x100 + p));
    for (std::size_t s = 0; s < 58; ++s) b.u8(p == 0 && s < m.first_selections.size() ? m.first_selections[s] : p);
    b.zeros(4);
  }
  for (const KelModelCell& c : m.cells) b.u16(c.value_0).u16(c.value_1).u16(c.value_2).u16(0x9999);
  return std::move(b).bytes();
}

TEST(KelModel, DecodesPermutationsAndCells) {
  const auto bytes = kel_model({});
  auto decoded = decode_kel_model(bytes, 4);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->model.geometry, common::TagId("geo1"));
  EXPECT_EQ(decoded->model.frame_count, 2);
  ASSERT_EQ(decoded->model.frames.size(), 2u);
  EXPECT_EQ(decoded->model.frames[0].value_0, 0x100);
  EXPECT_EQ(decoded->model.frames[0].selections[2], 255);
  EXPECT_EQ(decoded->model.frames[1].selections[57], 1);
  EXPECT_EQ(decoded->model.bytes, bytes);
  EXPECT_EQ(decoded->cells, (std::vector<KelModelCell>{{1, 2, 3}, {0xFFFF, 0x8000, 7}}));

  auto empty = decode_kel_model(kel_model({0, {}, 0, {}}), 4);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->model.frames.empty());
  EXPECT_TRUE(empty->cells.empty());
}

TEST(KelModel, Errors) {
  const auto good = kel_model({});
  ASSERT_EQ(good.size(), 64u + 8 + 128 + 16);
  const auto with = [&](std::size_t at, std::uint32_t v) { return with_u32(good, at, v); };
  const std::vector<ErrorCase> cases = {
      {"version 3", good, 3, "KEL mode: version 3, this reader knows 4"},
      {"63 bytes", std::vector<std::uint8_t>(63), 4, "KEL mode: 63 bytes, the header is 64"},
      {"data offset", with(52, 0), 4, "KEL mode: data at 0x0, 0x98 bytes, in a 0xd8-byte tag"},
      {"data size", with(56, 0x99), 4, "KEL mode: data at 0x40, 0x99 bytes, in a 0xd8-byte tag"},
      {"vertex flags size", with(20, 4), 4, "KEL mode vertex flags: table at +0x10: 4 bytes for 2 records of 4"},
      {"permutations past the data", with(28, 0x20), 4,
       "KEL mode permutations: table at +0x1c (0x20+0x80) past the data (0x98)"},
      {"cells size", with(44, 24), 4, "KEL mode cells: table at +0x28: 24 bytes for 2 records of 8"},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(error_text(decode_kel_model(c.bytes, c.version)), parse_error(c.message)) << c.what;
  }
}

TEST(KelModel, DamagedTagsFailCleanly) {
  const auto bytes = kel_model({});
  testing::for_each_corruption(bytes, [](std::span<const std::uint8_t> damaged) {
    auto decoded = decode_kel_model(damaged, 4);
    if (!decoded) {
      EXPECT_EQ(decoded.error().kind(), common::CommonError::Kind::TagParse);
      return;
    }
    EXPECT_EQ(decoded->model.frames.size(), decoded->model.frame_count);
  });
}

}  // namespace
}  // namespace tamarack::tag
