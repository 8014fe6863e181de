#include "tamarack/tag/geometry.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tamarack/tag/model_hit.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"
#include "tamarack/testing/geometry_builder.hpp"
#include "decode_test_support.hpp"

namespace tamarack::tag {
namespace {

using common::TagId;
using testing::GeometryBuilder;

GeometryBuilder sample_geometry() {
  GeometryBuilder b;
  b.header_word = 0x01020304;
  b.core = "crA1";
  b.pivot = {1, -2, 3};
  b.corner_a = {-100, -200, -300};
  b.corner_b = {100, 200, 300};
  b.surfaces = {{"wall", 4, 0x0034}, {"ro\x8A" "f", -1, 7}};
  b.vertices = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {-5, -6, -7}};
  GeometryBuilder::Polygon p;
  p.flags = 0x0041;
  p.normal = {0, 0, 16384};
  p.plane_offset = -163840;
  p.vertices = {0, 1, 2};
  p.index_start = 3;
  p.value_24 = 24;
  p.value_26 = 26;
  p.corner_values = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
  b.polygons = {p};
  b.indices = {0, 1, 2, 4, 5, 0xFFFF, 7};
  return b;
}

TEST(GeometryDecode, ReadsHeaderAndEverySection) {
  const auto geometry = geometry_decode(sample_geometry().build());
  ASSERT_TRUE(geometry) << geometry.error();
  EXPECT_EQ(geometry->header_word, 0x01020304u);
  EXPECT_EQ(geometry->core, TagId("crA1"));
  EXPECT_EQ(geometry->pivot, (Point16{1, -2, 3}));
  EXPECT_EQ(geometry->corner_a, (Point16{-100, -200, -300}));
  EXPECT_EQ(geometry->corner_b, (Point16{100, 200, 300}));
  EXPECT_EQ(geometry->surface_count, 2);
  EXPECT_EQ(geometry->vertex_count, 4);
  EXPECT_EQ(geometry->polygon_count, 1);
  EXPECT_EQ(geometry->index_count, 7);

  EXPECT_EQ(geometry->surfaces, (std::vector<GeometrySurface>{{"wall", 4, 0x34}, {"ro\u00E4f", -1, 7}}));
  EXPECT_EQ(geometry->vertices, (std::vector<Point16>{{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {-5, -6, -7}}));
  EXPECT_EQ(geometry->indices, (std::vector<std::uint16_t>{0, 1, 2, 4, 5, 0xFFFF, 7}));
  ASSERT_EQ(geometry->polygons.size(), 1u);
  const GeometryPolygon& polygon = geometry->polygons[0];
  EXPECT_EQ(polygon.flags, 0x41);
  EXPECT_EQ(polygon.normal, (Point16{0, 0, 16384}));
  EXPECT_EQ(polygon.plane_offset, -163840);
  EXPECT_EQ(polygon.value_24, 24);
  EXPECT_EQ(polygon.value_26, 26);
  using Corner = std::array<std::uint16_t, 4>;
  EXPECT_EQ(polygon.corners, (std::array<Corner, 3>{Corner{1, 2, 0, 3}, Corner{4, 5, 1, 6}, Corner{7, 8, 2, 9}}));
  EXPECT_EQ(polygon.corner_vertex(2), 2);
  EXPECT_EQ(polygon.index_start, 3);
}

TEST(GeometryDecode, HeaderLengthIsTheOnlyFailure) {
  EXPECT_EQ(error_text(geometry_decode(std::vector<std::uint8_t>(127, 0))),
            parse_error("Geometry data too short: expected >= 128 bytes, got 127"));
  EXPECT_EQ(error_text(geometry_decode({})), parse_error("Geometry data too short: expected >= 128 bytes, got 0"));
  const auto empty = geometry_decode(GeometryBuilder().build());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->surfaces.empty() && empty->vertices.empty() && empty->polygons.empty() && empty->indices.empty());
}

// A section that runs past the tag's end reads as empty; the others are still read.
TEST(GeometryDecode, SectionThatDoesNotFitReadsEmpty) {
  struct Case {
    const char* section;
    std::size_t offset_field;
  };
  const Case cases[] = {{"surfaces", 28}, {"vertices", 40}, {"polygons", 52}, {"indices", 64}};
  const auto original = sample_geometry().build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    for (const std::uint32_t shift : {1u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
      auto bytes = original;
      // Move the section's start past the tag's end, offsets near the 32-bit limit included.
      const std::uint32_t offset = common::be_or_zero<std::uint32_t>(bytes, c.offset_field);
      set_u32(bytes, c.offset_field, offset + static_cast<std::uint32_t>(bytes.size()) + shift);
      const auto geometry = geometry_decode(bytes);
      ASSERT_TRUE(geometry);
      EXPECT_EQ(geometry->surfaces.empty(), c.offset_field == 28);
      EXPECT_EQ(geometry->vertices.empty(), c.offset_field == 40);
      EXPECT_EQ(geometry->polygons.empty(), c.offset_field == 52);
      EXPECT_EQ(geometry->indices.empty(), c.offset_field == 64);
    }
  }
  // The polygon section ends exactly at the tag's end; one byte less and only it is lost.
  auto cut = original;
  cut.pop_back();
  const auto geometry = geometry_decode(cut);
  ASSERT_TRUE(geometry);
  EXPECT_TRUE(geometry->polygons.empty());
  EXPECT_EQ(geometry->surfaces.size(), 2u);
  EXPECT_EQ(geometry->vertices.size(), 4u);
  EXPECT_EQ(geometry->indices.size(), 7u);
}

TEST(GeometryPolygonIndices, RunsFromTheStartToTheFirstEndMarker) {
  auto geometry = *geometry_decode(sample_geometry().build());
  struct Case {
    std::int16_t start;
    std::vector<std::uint16_t> expected;
  };
  const Case cases[] = {
      {3, {4, 5}}, {0, {0, 1, 2, 4, 5}}, {5, {}}, {6, {7}}, {7, {}}, {100, {}}, {-1, {}},
  };
  for (const Case& c : cases) {
    geometry.polygons[0].index_start = c.start;
    EXPECT_EQ(geometry_polygon_indices(geometry, 0), c.expected) << "start " << c.start;
  }
  EXPECT_TRUE(geometry_polygon_indices(geometry, 1).empty());
}

TEST(GeometryDecode, DamagedTagsNeverCrashTheDecoderOrTheProbes) {
  const auto fixture = sample_geometry().build();
  testing::for_each_corruption(fixture, [&](std::span<const std::uint8_t> bytes) {
    const auto geometry = geometry_decode(bytes);
    if (!geometry) {
      EXPECT_EQ(geometry.error().message().rfind("Geometry data too short", 0), 0u);
      return;
    }
    for (std::size_t p = 0; p <= geometry->polygons.size(); ++p) (void)geometry_polygon_indices(*geometry, p);
    // Vertex indices and normals are whatever the damage left: the probes must still answer.
    const ModelHitMesh mesh = model_hit_mesh(*geometry);
    const ModelHitBox box = model_hit_oriented_box({0, 0, 0}, 0x1234, 0x0567, mesh);
    (void)model_hit_probe(box, mesh, {-500, -500, 500}, {500, 500, -500}, 0, 64);
    (void)model_hit_height_at(box, mesh, 10, 10, 1);
  });
}

}  // namespace
}  // namespace tamarack::tag
