#include "tamarack/tag/map_query.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tamarack/testing/mesh_tag_builder.hpp"

namespace tamarack::tag {
namespace {

using common::TagId;

// First heights of a 4 × 4 map in map units, row by row (in cells: 0 1 2 1 / 1 3 1 0 / 2 1 0 -1
// / 0 0 1 2).
constexpr std::int16_t kHeights[4][4] = {
    {0, 512, 1024, 512},
    {512, 1536, 512, 0},
    {1024, 512, 0, -512},
    {0, 0, 512, 1024},
};

Mesh four_by_four() {
  Mesh mesh;
  mesh.cell_width = 4;
  mesh.cell_height = 4;
  for (const auto& row : kHeights) {
    for (std::int16_t h : row) mesh.cells.push_back(MeshCell{{static_cast<std::uint16_t>(h), 0, 0, 0, 0, 0}});
  }
  return mesh;
}

MeshCell& cell(Mesh& mesh, int column, int row) { return mesh.cells[static_cast<std::size_t>(row * mesh.cell_width + column)]; }

TEST(MeshSurfaceHeight, CornersTrianglesAndClamping) {
  const Mesh mesh = four_by_four();
  struct Case {
    float x, y, expected;
  };
  const Case cases[] = {
      // Cell corners give the cell's own height in cells.
      {0.0f, 0.0f, 0.0f},
      {1.0f, 1.0f, 3.0f},
      {3.0f, 2.0f, -1.0f},
      {3.0f, 3.0f, 2.0f},
      // Even cell (0,0), split from (0,0) to (1,1): on the diagonal both halves agree.
      {0.5f, 0.5f, 1.5f},
      {0.75f, 0.25f, 1.25f},
      {0.25f, 0.75f, 1.25f},
      {0.5f, 0.0f, 0.5f},
      {0.0f, 0.5f, 0.5f},
      // Odd cell (1,0), split from (1,0) to (0,1): (1.5, 0.5) lies in the lower-left half.
      {1.5f, 0.5f, 2.5f},
      {1.75f, 0.75f, 1.75f},
      {1.25f, 0.25f, 1.75f},
      // Even cell (1,1).
      {1.5f, 1.25f, 1.75f},
      // Left of and above the map: clamped onto the first column and row.
      {-3.0f, 0.0f, 0.0f},
      {-3.0f, 1.0f, 1.0f},
      {2.0f, -100.0f, 2.0f},
      // Past the last column and row: the last column's and row's heights.
      {10.0f, 1.0f, 0.0f},
      {3.5f, 2.0f, -1.0f},
      {100.0f, 100.0f, 2.0f},
      {std::numeric_limits<float>::infinity(), 0.0f, 1.0f},
      {std::numeric_limits<float>::quiet_NaN(), 2.0f, 2.0f},
      {1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(mesh_surface_height(mesh, c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST(MeshSurfaceHeight, EmptyOrShortMeshes) {
  EXPECT_EQ(mesh_surface_height(Mesh{}, 1.0f, 1.0f), 0.0f);
  Mesh no_cells = four_by_four();
  no_cells.cells.clear();
  EXPECT_EQ(mesh_surface_height(no_cells, 1.0f, 1.0f), 0.0f);
  // A record with fewer cells than its size says reads the missing ones as 0.
  Mesh short_mesh = four_by_four();
  short_mesh.cells.resize(5);
  EXPECT_EQ(mesh_surface_height(short_mesh, 1.0f, 0.0f), 1.0f);
  EXPECT_EQ(mesh_surface_height(short_mesh, 1.0f, 1.0f), 0.0f);
  EXPECT_EQ(mesh_surface_height(short_mesh, 2.0f, 2.0f), 0.0f);
}

TEST(MeshGroundHeightFixed, CornersEdgesAndParity) {
  const Mesh mesh = four_by_four();
  struct Case {
    std::int32_t x, y, expected;
  };
  const Case cases[] = {
      {0, 0, 0},
      {512, 512, 1536},
      {1536, 1024, -512},
      // Even cell (0,0): 1.25 cells, both triangles.
      {384, 128, 640},
      {128, 384, 640},
      {256, 0, 256},
      // Odd cell (1,0): 1.75 cells in the upper-right half, 2.5 on the diagonal.
      {896, 384, 896},
      {768, 256, 1280},
      {640, 128, 896},
      // Left of the map: column 0 with the raw fraction 511, in an odd-parity position.
      {-1, 0, 511},
      {-512, 0, 0},
      // Past the last column: the edge repeats, so the last column's height.
      {2048 + 100, 0, 512},
      {2048 + 100, 512, 0},
      {1536 + 256, 1536 + 256, 1024},
      {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(), 1024},
      {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(mesh_ground_height_fixed(mesh, c.x, c.y, 0), c.expected) << c.x << "," << c.y;
}

TEST(MeshGroundHeightFixed, ShiftsRoundDown) {
  // A one-unit dip at (0,0): the blends are negative and not multiples of 512, so an arithmetic
  // shift gives -1 where a division would give 0.
  Mesh mesh = four_by_four();
  for (auto& c : mesh.cells) c = MeshCell{};
  cell(mesh, 0, 0).values[0] = static_cast<std::uint16_t>(-1);
  struct Case {
    std::int32_t x, y, expected;
  };
  const Case cases[] = {{0, 0, -1}, {511, 0, -1}, {1, 0, -1}, {256, 0, -1}, {0, 511, -1}, {511, 511, -1}, {512, 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(mesh_ground_height_fixed(mesh, c.x, c.y, 1), c.expected) << c.x << "," << c.y;
}

TEST(MeshGroundHeightFixed, ModesAndVoidCells) {
  Mesh mesh = four_by_four();
  for (auto& c : mesh.cells) c = MeshCell{{100, 0, 0, 0, 300, 0}};
  cell(mesh, 1, 0).values[2] = 0x0800;
  cell(mesh, 2, 0).values[2] = 0x1000;
  cell(mesh, 1, 1).values[2] = kMeshCellVoid;
  cell(mesh, 2, 1).values[2] = kMeshCellVoid | 0x0800;
  struct Case {
    int column;
    int row;
    std::uint8_t mode;
    std::int32_t expected;
  };
  const Case cases[] = {
      {0, 0, 0, 100}, {0, 0, 1, 100},   {0, 0, 2, 300},   {0, 0, 255, 300}, {1, 0, 0, 300},   {1, 0, 1, 100},
      {2, 0, 0, 300}, {2, 0, 1, 100},   {2, 0, 7, 300},   {1, 1, 0, -4096}, {1, 1, 1, -4096}, {1, 1, 2, -4096},
      {2, 1, 0, -4096}, {2, 1, 1, -4096},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mesh_ground_height_fixed(mesh, c.column * 512, c.row * 512, c.mode), c.expected)
        << c.column << "," << c.row << " mode " << int{c.mode};
  }
  // Only the cell under the point is tested for void: a neighbour's void flag does not spread.
  EXPECT_EQ(mesh_ground_height_fixed(mesh, 511, 511, 1), 100);
}

TEST(MeshGroundHeightFixed, EmptyOrShortMeshes) {
  EXPECT_EQ(mesh_ground_height_fixed(Mesh{}, 100, 100, 0), 0);
  Mesh short_mesh = four_by_four();
  short_mesh.cells.resize(5);
  EXPECT_EQ(mesh_ground_height_fixed(short_mesh, 512, 0, 1), 512);
  EXPECT_EQ(mesh_ground_height_fixed(short_mesh, 512, 512, 1), 0);
  EXPECT_EQ(mesh_ground_height_fixed(short_mesh, 1024, 1024, 1), 0);
}

// The drawing and the simulation must agree on the ground to within the fixed-point rounding.
TEST(MapQueries, FloatAndFixedHeightsAgree) {
  const Mesh mesh = four_by_four();
  for (std::int32_t y = 0; y < 4 * 512; y += 32) {
    for (std::int32_t x = 0; x < 4 * 512; x += 32) {
      const float cells = mesh_surface_height(mesh, static_cast<float>(x) / 512.0f, static_cast<float>(y) / 512.0f);
      const std::int32_t units = mesh_ground_height_fixed(mesh, x, y, 1);
      ASSERT_LE(std::abs(cells * 512.0f - static_cast<float>(units)), 1.0f) << x << "," << y;
    }
  }
}

TEST(MeshObjectPaletteEntry, TypedIndexThenPlainIndex) {
  Mesh mesh;
  const std::pair<std::uint16_t, TagId> palette[] = {
      {2, TagId("mon1")}, {3, TagId("uni1")}, {2, TagId("mon2")}, {3, TagId("uni2")}, {0xFFFF, TagId("neg1")},
  };
  for (const auto& [type, id] : palette) mesh.marker_palette.push_back(MarkerPaletteEntry{.marker_type = type, .tag_id = id});
  struct Case {
    std::int16_t type, index;
    std::optional<TagId> expected;
  };
  const Case cases[] = {
      {3, 0, TagId("uni1")}, {3, 1, TagId("uni2")}, {2, 1, TagId("mon2")},
      // No entry of type 5 at all: the plain index.
      {5, 2, TagId("mon2")}, {5, 4, TagId("neg1")}, {5, 5, std::nullopt},
      // Only two entries of type 3: the third falls back to plain index 2.
      {3, 2, TagId("mon2")}, {3, -1, std::nullopt},
      // Types compare as 16-bit values.
      {-1, 0, TagId("neg1")},
  };
  for (const auto& c : cases) {
    const MeshMarker marker{.marker_type = c.type, .palette_index = c.index};
    EXPECT_EQ(mesh_object_palette_tag(mesh, marker), c.expected) << c.type << "/" << c.index;
    const MarkerPaletteEntry* entry = mesh_object_palette_entry(mesh, marker);
    EXPECT_EQ(entry != nullptr, c.expected.has_value());
  }
}

TEST(MeshObjectWorldPosition, MirroredXAndSurfaceHeight) {
  const Mesh mesh = four_by_four();
  struct Case {
    std::int32_t x, y, height;
    float scale;
    WorldPosition expected;
  };
  const Case cases[] = {
      // Height 0 sits on the surface (2.5 cells in the odd cell (1,0)).
      {768, 256, 0, 2.0f, {1.0f, 2.5f, -3.0f}},
      // 512 map units are one cell up; the height is not scaled.
      {768, 256, 512, 2.0f, {1.0f, 1.0f, -3.0f}},
      {0, 2048, -256, 1.0f, {2.0f, -0.5f, 2.0f}},
      {512, 512, 0, 0.5f, {0.5f, 3.0f, -0.5f}},
  };
  for (const auto& c : cases) {
    const MeshMarker marker{.x = c.x, .y = c.y, .height = c.height};
    EXPECT_EQ(mesh_object_world_position(mesh, marker, c.scale), c.expected) << c.x << "," << c.y;
  }
}

TEST(MeshUnitPlacements, UnitMarkersInOrder) {
  Mesh mesh = four_by_four();
  MarkerPaletteEntry unit{.marker_type = 3, .tag_id = TagId("sold")};
  unit.extra[0] = 0xFF;
  unit.extra[1] = 0xFE;
  mesh.marker_palette.push_back(unit);
  mesh.markers.push_back(MeshMarker{.marker_type = 3, .palette_index = 0, .identifier = 41, .minimum_difficulty = 10, .x = 768,
                                    .y = 256, .value_28 = 28, .pair_first = 1, .pair_second = 2});
  mesh.markers.push_back(MeshMarker{.marker_type = 2, .palette_index = 0, .identifier = 42});
  mesh.markers.push_back(MeshMarker{.marker_type = 3, .palette_index = -1, .identifier = 43, .x = 0, .y = 0, .height = 512});

  const auto placements = mesh_unit_placements(mesh, 2.0f);
  ASSERT_EQ(placements.size(), 2u);
  const UnitPlacement first{.marker_index = 0, .unit_tag = TagId("sold"), .x = 1.0f, .height = 2.5f, .z = -3.0f,
                            .identifier = 41, .palette_value = -2, .palette_index = 0, .minimum_difficulty = 10,
                            .pair_first = 1, .pair_second = 2, .value_28 = 28};
  EXPECT_EQ(placements[0], first);
  const UnitPlacement second{.marker_index = 2, .unit_tag = TagId("none"), .x = 4.0f, .height = 1.0f, .z = -4.0f,
                             .identifier = 43, .palette_value = 0, .palette_index = -1};
  EXPECT_EQ(placements[1], second);
}

TEST(SpanMaskContains, CrossingsAndBounds) {
  const SpanMask mask{.width = 16, .height = 3, .rows = {{3, 7, 16}, {}, {2}}};
  struct Case {
    std::int32_t column, row;
    bool inside;
  };
  const Case cases[] = {
      {0, 0, false}, {3, 0, false}, {4, 0, true},  {7, 0, true},   {8, 0, false}, {15, 0, false},
      {16, 0, false}, {-1, 0, false}, {4, -1, false}, {4, 3, false},
      // An empty row is all outside; a row whose crossings all lie left of the point is inside
      // when it holds an odd number of them.
      {5, 1, false}, {1, 2, false}, {2, 2, false}, {3, 2, true}, {15, 2, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(span_mask_contains(mask, c.column * 64, c.row * 64), c.inside) << c.column << "," << c.row;
    EXPECT_EQ(span_mask_contains(mask, c.column * 64 + 63, c.row * 64 + 63), c.inside) << c.column << "," << c.row;
  }
  // Rows missing from a hand-built mask count as outside.
  const SpanMask short_rows{.width = 16, .height = 8, .rows = {{0, 16}}};
  EXPECT_TRUE(span_mask_contains(short_rows, 64, 0));
  EXPECT_FALSE(span_mask_contains(short_rows, 64, 64 * 5));
}

// The whole road: a decoded tag answers the same queries as the record built by hand.
TEST(MapQueries, DecodedTagAnswersQueries) {
  testing::MeshTagBuilder b(1, 1);
  b.heights(0, 0, 0).heights(1, 0, 512).heights(0, 1, 512).heights(1, 1, 1536);
  b.heights(31, 31, 100, 200, 0x0800).heights(30, 31, 0, 0, kMeshCellVoid);
  b.palette_entry(3, "sold", 5);
  b.marker({.marker_type = 3, .palette_index = 0, .identifier = 9, .x = 256, .y = 256});
  b.span({3, 7, 256});
  const auto tag = b.build();
  const auto mesh = mesh_decode(tag);
  ASSERT_TRUE(mesh) << mesh.error();

  EXPECT_EQ(mesh_ground_height_fixed(*mesh, 384, 128, 0), 640);
  EXPECT_EQ(mesh_ground_height_fixed(*mesh, 31 * 512, 31 * 512, 0), 200);
  EXPECT_EQ(mesh_ground_height_fixed(*mesh, 31 * 512, 31 * 512, 1), 100);
  EXPECT_EQ(mesh_ground_height_fixed(*mesh, 30 * 512 + 7, 31 * 512, 1), -4096);
  EXPECT_EQ(mesh_surface_height(*mesh, 0.5f, 0.5f), 1.5f);
  const auto placements = mesh_unit_placements(*mesh, 1.0f);
  ASSERT_EQ(placements.size(), 1u);
  EXPECT_EQ(placements[0].unit_tag, TagId("sold"));
  EXPECT_EQ(placements[0].palette_value, 5);
  EXPECT_EQ(placements[0].height, 1.5f);
  EXPECT_EQ(placements[0].x, 15.5f);
  EXPECT_EQ(placements[0].z, -15.5f);
  const SpanMask mask = mesh_span_mask(tag, mesh->cell_width, mesh->cell_height);
  EXPECT_TRUE(span_mask_contains(mask, 4 * 64, 0));
  EXPECT_FALSE(span_mask_contains(mask, 8 * 64, 0));
  EXPECT_FALSE(span_mask_contains(mask, 4 * 64, 64));
}

}  // namespace
}  // namespace tamarack::tag
