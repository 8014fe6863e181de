// The terrain geometry from a mesh tag, the block tables and the element filters (CPU only).

#include "tamarack/render/mesh.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace tamarack::render {
namespace {

tag::Mesh make_mesh(std::uint16_t w, std::uint16_t h) {
  tag::Mesh m;
  m.cell_width = w;
  m.cell_height = h;
  m.cell_count = std::uint32_t{w} * h;
  m.cells.resize(m.cell_count);
  return m;
}

void set_cell(tag::Mesh& m, std::uint32_t c, std::uint32_t r, std::int16_t ground, std::uint16_t flags,
              std::int16_t media = 0, std::int16_t extra = -1) {
  m.cells.at(std::size_t{r} * m.cell_width + c).values = {static_cast<std::uint16_t>(ground), 0, flags, 0,
                                                          static_cast<std::uint16_t>(media),
                                                          static_cast<std::uint16_t>(extra)};
}

// The grid coordinates of vertex index v in a mesh W cells wide.
std::array<std::int64_t, 2> grid_point(std::uint32_t v, std::uint32_t w) { return {v % (w + 1), v / (w + 1)}; }

std::int64_t grid_cross(const std::array<std::uint32_t, 3>& t, std::uint32_t w) {
  const auto p = grid_point(t[0], w), q = grid_point(t[1], w), r = grid_point(t[2], w);
  return (q[0] - p[0]) * (r[1] - p[1]) - (r[0] - p[0]) * (q[1] - p[1]);
}

TEST(TerrainVertices, HeightRuleTable) {
  struct Case {
    std::uint16_t flags;
    std::int16_t extra;
    std::uint32_t options;
    float y;
  };
  const Case cases[] = {
      {0x0000, -1, 0, 300.0f / 512.0f},
      {0x0100, -1, 0, 700.0f / 512.0f},
      {0x0100, 5, 0, 700.0f / 512.0f},  // extra only counts under option bit 28
      {0x0100, 5, kMediaOptionCellValues, 300.0f / 512.0f},
      {0x0100, -1, kMediaOptionCellValues, 700.0f / 512.0f},
      {0x0400, -1, 0, 300.0f / 512.0f},
  };
  for (const Case& c : cases) {
    tag::Mesh m = make_mesh(2, 2);
    set_cell(m, 0, 0, 300, c.flags, 700, c.extra);
    EXPECT_FLOAT_EQ(build_grid_vertices(m, 1.0f, c.options)[0].position[1], c.y)
        << "flags " << c.flags << " extra " << c.extra << " options " << c.options;
  }
  tag::Mesh m = make_mesh(2, 2);
  set_cell(m, 0, 0, -512, 0);
  EXPECT_EQ(build_grid_vertices(m, 1.0f, 0)[0].position[1], -1.0f);
}

TEST(TerrainVertices, MirroredCentredGridWithRepeatedLastRowAndColumn) {
  tag::Mesh m = make_mesh(2, 3);
  set_cell(m, 1, 2, 1024, 0x0023);
  const auto v = build_grid_vertices(m, 2.0f, 0);
  ASSERT_EQ(v.size(), 3u * 4u);
  for (std::uint32_t r = 0; r <= 3; ++r) {
    for (std::uint32_t k = 0; k <= 2; ++k) {
      const TerrainVertex& t = v[r * 3 + k];
      EXPECT_EQ(t.position[0], 2.0f - 2.0f * static_cast<float>(k));
      EXPECT_EQ(t.position[2], 2.0f * static_cast<float>(r) - 3.0f);
      EXPECT_EQ(t.uv[0], static_cast<float>(k) / 2.0f);
      EXPECT_EQ(t.uv[1], static_cast<float>(r) / 3.0f);
    }
  }
  // Vertices (1, 2), (2, 2), (1, 3) and (2, 3) all stand on cell (1, 2).
  for (std::uint32_t i : {7u, 8u, 10u, 11u}) {
    EXPECT_EQ(v[i].position[1], 2.0f) << i;
    EXPECT_EQ(v[i].cell_flags, 0x0023u) << i;
  }
  EXPECT_EQ(v[11].uv, (std::array<float, 2>{1.0f, 1.0f}));
  EXPECT_EQ(v[6].cell_flags, 0u);
}

TEST(TerrainVertices, MissingCellsReadAsZeroAndEmptyMeshesWriteUvZero) {
  tag::Mesh m = make_mesh(2, 2);
  set_cell(m, 1, 1, 512, 0x0100, 900);
  m.cells.resize(3);  // cell (1, 1) is past the list
  const auto v = build_grid_vertices(m, 1.0f, 0);
  EXPECT_EQ(v[4].position[1], 0.0f);
  EXPECT_EQ(v[4].cell_flags, 0u);

  const auto empty = build_grid_vertices(make_mesh(0, 2), 1.0f, 0);
  ASSERT_EQ(empty.size(), 3u);
  for (const TerrainVertex& t : empty) EXPECT_EQ(t.uv[0], 0.0f);
}

TEST(BlockFlags, ComputedFromTheFourCells) {
  struct Case {
    std::uint32_t c, r;
    std::uint16_t flag;
    std::uint32_t block_bit;
  };
  const Case cases[] = {
      {0, 0, kCellRightMedia, 8}, {1, 0, kCellLeftMedia, 9},  {1, 0, kCellRightMedia, 10},
      {1, 1, kCellRightMedia, 11}, {1, 1, kCellLeftMedia, 12}, {0, 1, kCellRightMedia, 13},
      {0, 1, kCellLeftMedia, 14},  {0, 0, kCellLeftMedia, 15},
  };
  for (const Case& c : cases) {
    tag::Mesh m = make_mesh(4, 4);
    set_cell(m, 2 + c.c, 2 + c.r, 0, c.flag);
    EXPECT_EQ(block_flags(m, nullptr, 2, 2), 0xFFu | (1u << c.block_bit)) << c.block_bit;
    EXPECT_EQ(block_flags(m, nullptr, 0, 0), 0xFFu);
  }
}

TEST(BlockFlags, GivenWordsWinInsideTheirGridOnly) {
  tag::Mesh m = make_mesh(4, 4);
  set_cell(m, 0, 0, 0, kCellRightMedia);
  BlockFlagGrid grid{{0x1234, 0x0000, 0x00F0}, 2, 2};  // block (1, 1) is past the data
  EXPECT_EQ(block_flags(m, &grid, 0, 0), 0x1234u);
  EXPECT_EQ(block_flags(m, &grid, 2, 0), 0x0000u);
  EXPECT_EQ(block_flags(m, &grid, 0, 2), 0x00F0u);
  EXPECT_EQ(block_flags(m, &grid, 2, 2), 0xFFu);
  BlockFlagGrid narrow{{0x1111, 0x2222, 0x3333, 0x4444}, 1, 4};  // block (1, 0) is outside its width
  EXPECT_EQ(block_flags(m, &narrow, 2, 0), 0xFFu);
  EXPECT_EQ(block_flags(m, &narrow, 0, 2), 0x2222u);
}

std::vector<BlockTriangle> as_vector(const BlockTriangles& list) { return {list.begin(), list.end()}; }

TEST(BlockTriangles, CoarseDiagonalAlternatesByBlock) {
  using T = BlockTriangle;
  EXPECT_EQ(as_vector(block_triangles(0x0100, 0, 0)),
            (std::vector<T>{{{{{2, 2}, {2, 0}, {0, 0}}}, true}, {{{{0, 0}, {0, 2}, {2, 2}}}, true}}));
  EXPECT_EQ(as_vector(block_triangles(0x0000, 2, 0)),
            (std::vector<T>{{{{{2, 0}, {0, 0}, {0, 2}}}, false}, {{{{0, 2}, {2, 2}, {2, 0}}}, false}}));
  EXPECT_EQ(as_vector(block_triangles(0x0000, 2, 2)), as_vector(block_triangles(0x0000, 0, 0)));
  EXPECT_EQ(as_vector(block_triangles(0x0000, 0, 6)), as_vector(block_triangles(0x0000, 2, 0)));
}

TEST(BlockTriangles, FanTable) {
  using T = BlockTriangle;
  constexpr LocalPoint C{1, 1};
  // Top and right split with all their corners; bottom and left whole.
  const std::uint32_t flags = 0x1 | 0x2 | 0x10 | 0x20 | 0x40 | (1u << 9) | (1u << 11) | (1u << 14);
  EXPECT_EQ(as_vector(block_triangles(flags, 0, 0)), (std::vector<T>{
                                                          {{C, {2, 0}, {1, 0}}, true},
                                                          {{C, {1, 0}, {0, 0}}, false},
                                                          {{C, {2, 2}, {2, 1}}, true},
                                                          {{C, {2, 1}, {2, 0}}, false},
                                                          {{C, {0, 2}, {2, 2}}, false},
                                                          {{C, {0, 0}, {0, 2}}, true},
                                                      }));
  // A split side whose corners are both clear gives nothing; all four give nothing at all.
  EXPECT_EQ(block_triangles(0x000F, 0, 0).size(), 0u);
  EXPECT_EQ(block_triangles(0x00FF, 0, 0).size(), 8u);
  EXPECT_EQ(block_triangles(0x0001 | 0x0020, 0, 0).size(), 4u);
}

TEST(BlockTriangles, IterCarriesTheBlock) {
  tag::Mesh m = make_mesh(4, 4);
  const BlockTriangleIter it = block_triangle_iter(m, nullptr, 2, 0);
  EXPECT_EQ(it.x, 2u);
  EXPECT_EQ(it.y, 0u);
  EXPECT_EQ(std::distance(it.begin(), it.end()), 8);
}

TEST(BlockHalfTriangles, CornerBitsChooseTheHalves) {
  using H = BlockHalfTriangle;
  constexpr LocalPoint C{1, 1};
  const std::uint32_t flags = 0x10 | (1u << 8) | (1u << 15);  // corner (0, 0) only
  const auto halves = block_half_triangles(flags);
  EXPECT_EQ((std::vector<H>(halves.begin(), halves.end())),
            (std::vector<H>{{{C, {1, 0}, {0, 0}}, {0, 0}, 1, 0, true}, {{C, {0, 0}, {0, 1}}, {0, 0}, 0, 3, true}}));
  const auto all = block_half_triangles(0xF0);
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(all[2], (H{{C, {2, 2}, {2, 1}}, {1, 1}, 0, 1, false}));
  EXPECT_EQ(all[5], (H{{C, {1, 2}, {2, 2}}, {1, 1}, 1, 2, false}));
  // The midpoint bits are not read.
  const auto with_sides = block_half_triangles(0xFF);
  EXPECT_TRUE(std::equal(all.begin(), all.end(), with_sides.begin(), with_sides.end()));
}

TEST(BlockLongEdges, CoarseBlocksAddTheirDiagonal) {
  using E = BlockEdge;
  const auto coarse = block_long_edges(0x00F0, 2, 0);
  EXPECT_EQ((std::vector<E>(coarse.begin(), coarse.end())),
            (std::vector<E>{{{1, 0}, {2, 0}, {0, 0}},
                            {{2, 1}, {2, 2}, {2, 0}},
                            {{1, 2}, {0, 2}, {2, 2}},
                            {{0, 1}, {0, 0}, {0, 2}},
                            {{1, 1}, {2, 0}, {0, 2}}}));
  EXPECT_EQ(block_long_edges(0, 0, 0)[4], (E{{1, 1}, {2, 2}, {0, 0}}));
  const auto split = block_long_edges(0x0005, 0, 0);
  EXPECT_EQ((std::vector<E>(split.begin(), split.end())),
            (std::vector<E>{{{2, 1}, {2, 2}, {2, 0}}, {{0, 1}, {0, 0}, {0, 2}}}));
  EXPECT_EQ(block_long_edges(0x000F, 0, 0).size(), 0u);
}

TEST(GridTriangles, EveryLowByteWordWindsNonNegativelyAndKeepsItsTriangles) {
  tag::Mesh m = make_mesh(4, 4);
  for (std::uint32_t w = 0; w < 256; ++w) {
    BlockFlagGrid grid{std::vector<std::uint16_t>(4, static_cast<std::uint16_t>(w)), 2, 2};
    const auto triangles = build_grid_triangles(m, &grid);
    std::size_t expected = 0;
    for (std::uint32_t y : {0u, 2u}) {
      for (std::uint32_t x : {0u, 2u}) expected += block_triangles(w, x, y).size();
    }
    ASSERT_EQ(triangles.size(), expected) << w;
    std::size_t i = 0;
    for (std::uint32_t y : {0u, 2u}) {
      for (std::uint32_t x : {0u, 2u}) {
        for (const BlockTriangle& t : block_triangles(w, x, y)) {
          const GridTriangle& g = triangles[i++];
          EXPECT_GT(grid_cross(g.indices, 4), 0) << "word " << w;
          std::set<std::uint32_t> want, got(g.indices.begin(), g.indices.end());
          for (const LocalPoint& p : t.vertices) want.insert((y + p.y) * 5 + x + p.x);
          EXPECT_EQ(got, want) << "word " << w;
          EXPECT_EQ(g.indices[0], (y + t.vertices[0].y) * 5 + x + t.vertices[0].x) << "first corner kept";
        }
      }
    }
  }
}

TEST(GridTriangles, ComputedFlagsCutCellsInACheckerboard) {
  tag::Mesh m = make_mesh(6, 4);
  const auto triangles = build_grid_triangles(m, nullptr);
  ASSERT_EQ(triangles.size(), 6u * 4u * 2u);
  for (const GridTriangle& t : triangles) {
    std::int64_t c = 99, r = 99;
    for (std::uint32_t v : t.indices) {
      c = std::min(c, grid_point(v, 6)[0]);
      r = std::min(r, grid_point(v, 6)[1]);
    }
    // The cell's diagonal is one of the triangle's edges.
    const bool even = (c + r) % 2 == 0;
    const std::uint32_t d0 = static_cast<std::uint32_t>(r * 7 + c + (even ? 0 : 1));
    const std::uint32_t d1 = static_cast<std::uint32_t>((r + 1) * 7 + c + (even ? 1 : 0));
    const std::set<std::uint32_t> corners(t.indices.begin(), t.indices.end());
    EXPECT_TRUE(corners.count(d0) == 1 && corners.count(d1) == 1) << "cell " << c << "," << r;
  }
}

TEST(GridTriangles, OddAndThinMeshes) {
  EXPECT_EQ(build_grid_triangles(make_mesh(1, 4), nullptr).size(), 0u);
  EXPECT_EQ(build_grid_triangles(make_mesh(4, 1), nullptr).size(), 0u);
  // An odd last column gets no triangles.
  EXPECT_EQ(build_grid_triangles(make_mesh(3, 2), nullptr).size(), 8u);
  const auto g = build_grid_geometry(make_mesh(1, 1), 1.0f, 0, nullptr);
  EXPECT_EQ(g.vertices.size(), 4u);
  EXPECT_TRUE(g.indices.empty());
}

TEST(GridGeometry, PlainTwoByTwoMesh) {
  const auto g = build_grid_geometry(make_mesh(2, 2), 1.0f, 0, nullptr);
  EXPECT_EQ(g.vertices.size(), 9u);
  EXPECT_EQ(g.indices.size(), 24u);
  EXPECT_EQ(g.media_index_count, 0u);
  EXPECT_EQ(g.dry_indices, g.indices);
}

TEST(GridGeometry, MediaTrianglesComeFirst) {
  tag::Mesh m = make_mesh(4, 2);
  set_cell(m, 3, 1, 0, kCellLeftMedia);  // one of cell (3, 1)'s triangles
  const auto triangles = build_grid_triangles(m, nullptr);
  const auto g = build_grid_geometry(m, 1.0f, 0, nullptr);
  ASSERT_EQ(g.media_index_count, 3u);
  std::vector<std::uint32_t> media, dry;
  for (const GridTriangle& t : triangles) {
    auto& list = t.media ? media : dry;
    list.insert(list.end(), t.indices.begin(), t.indices.end());
  }
  ASSERT_EQ(media.size(), 3u);
  EXPECT_EQ(std::vector<std::uint32_t>(g.indices.begin(), g.indices.begin() + 3), media);
  EXPECT_EQ(g.dry_indices, dry);
  EXPECT_EQ(std::vector<std::uint32_t>(g.indices.begin() + 3, g.indices.end()), dry);
  // The media triangle holds cell (3, 1)'s left edge (column 3).
  std::set<std::int64_t> columns;
  for (std::uint32_t v : media) columns.insert(grid_point(v, 4)[0]);
  EXPECT_EQ(columns.count(3), 1u);
}

TEST(GridMediaVertices, WobblingCellsOnly) {
  tag::Mesh m = make_mesh(3, 2);
  set_cell(m, 0, 0, 0, 0x0500, 77);
  set_cell(m, 2, 1, 0, 0x0500, -5);    // the last column of cells still counts
  set_cell(m, 1, 0, 0, 0x0100, 10);    // not wobbling
  set_cell(m, 1, 1, 0, 0x0500, 10, 4);  // caller's value under bit 28
  EXPECT_EQ(grid_media_vertices(m, 0), (std::vector<MediaVertex>{{0, 0, 0, 77}, {5, 1, 1, 10}, {6, 2, 1, -5}}));
  EXPECT_EQ(grid_media_vertices(m, kMediaOptionCellValues),
            (std::vector<MediaVertex>{{0, 0, 0, 77}, {6, 2, 1, -5}}));
}

// ---- filters ----

TEST(MeshFilters, CellEdgeSegments) {
  const auto masked = cell_edge_segments_masked(0b0101, 0);
  ASSERT_EQ(masked.size(), 2u);
  EXPECT_EQ(masked[0], (BlockEdge{{2, 1}, {2, 2}, {2, 0}}));
  EXPECT_EQ(masked[1], (BlockEdge{{0, 1}, {0, 0}, {0, 2}}));
  EXPECT_EQ(cell_edge_segments_masked(0, 2).size(), 2u);
  EXPECT_EQ(cell_edge_segments_masked(0, 4).size(), 0u);
  const auto plain = cell_edge_segments(1, 3);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0], (BlockEdge{{2, 1}, {2, 2}, {2, 0}}));
  EXPECT_EQ(plain[1], (BlockEdge{{1, 2}, {0, 2}, {2, 2}}));
  EXPECT_EQ(block_diagonal_edge(2, 0), (BlockEdge{{1, 1}, {2, 0}, {0, 2}}));
  EXPECT_DEATH(cell_edge_segments(0, 5), "cell edge past the fourth side");
}

TEST(MeshFilters, TrianglesTouchingMarkedAndSortedVertices) {
  const std::vector<std::uint32_t> tris{0, 1, 2, 3, 4, 5, 2, 6, 7, 8, 8, 8};
  const std::vector<std::uint8_t> marks{0, 0, 1, 0, 0, 0, 0, 0, 2};
  EXPECT_EQ(triangles_touching_marked(tris, 10, marks), (std::vector<std::uint32_t>{10, 12, 13}));
  EXPECT_EQ(triangles_touching_marked({}, 0, marks), (std::vector<std::uint32_t>{}));
  EXPECT_DEATH(triangles_touching_marked(tris, 0, std::vector<std::uint8_t>(5, 0)), "triangle corner past");

  EXPECT_EQ(triangles_touching_sorted(tris, 0, std::vector<std::uint32_t>{2}), (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(triangles_touching_sorted(tris, 5, std::vector<std::uint32_t>{4, 7, 9}),
            (std::vector<std::uint32_t>{6, 7}));
  EXPECT_EQ(triangles_touching_sorted(tris, 0, {}), (std::vector<std::uint32_t>{}));
}

TEST(MeshFilters, TrianglesTouchingMovingThroughTheirDepthLists) {
  const std::vector<std::uint32_t> tris{0, 1, 2, 3, 4, 5, 0, 1, 2, 6, 6, 6};
  const std::vector<DepthPointList> lists{
      {DepthPoint::grid_vertex(0)},
      {DepthPoint::explicit_point({1, 2, 3}), DepthPoint::grid_vertex(7)},
      {},  // a moving corner, but no list: skipped
      {DepthPoint{2, 7, {}}},  // a kind that names no vertex
  };
  const std::vector<std::uint8_t> moving{0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(triangles_touching_moving(tris, lists, 0, 4, 100, moving), (std::vector<std::uint32_t>{100, 101}));
  EXPECT_EQ(triangles_touching_moving(tris, lists, 1, 3, 0, moving), (std::vector<std::uint32_t>{0}));
  EXPECT_DEATH(triangles_touching_moving(tris, lists, 0, 5, 0, moving), "past the depth-point lists");
  const std::vector<DepthPointList> far{{}, {DepthPoint::grid_vertex(40)}};
  EXPECT_DEATH(triangles_touching_moving(tris, far, 1, 2, 0, moving), "depth point past");
}

TEST(MeshFilters, MarkedPositionsAndListedIds) {
  const std::vector<std::uint8_t> marks{1, 0, 2, 1, 1};
  EXPECT_EQ(marked_positions(marks, 1, 5), (std::vector<std::uint32_t>{3, 4}));
  EXPECT_EQ(marked_positions(marks, 3, 3), (std::vector<std::uint32_t>{}));
  EXPECT_DEATH(marked_positions(marks, 4, 6), "position past the marks");
  const std::vector<DepthPointList> lists{{DepthPoint::grid_vertex(1)}, {}, {DepthPoint::grid_vertex(2)}};
  EXPECT_EQ(triangles_with_depth_lists(std::vector<std::uint32_t>{2, 1, 0, 9}, lists),
            (std::vector<std::uint32_t>{2, 0}));
}

TEST(MeshFilters, PlainDryRecordsRangesAndCornerRecords) {
  const auto records = plain_dry_records(std::vector<std::uint32_t>{4, 5, 6, 7});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], (DryTriangleRecord{{4, 5, 6},
                                           {DepthPoint::grid_vertex(4), DepthPoint::grid_vertex(5),
                                            DepthPoint::grid_vertex(6)}}));

  EXPECT_EQ(concat_ranges(IndexRange{3, 5}, IndexRange{9, 11}), (std::vector<std::uint32_t>{3, 4, 9, 10}));
  EXPECT_EQ(concat_ranges(std::nullopt, IndexRange{5, 5}), (std::vector<std::uint32_t>{}));
  EXPECT_EQ(concat_ranges(IndexRange{1, 2}, std::nullopt), (std::vector<std::uint32_t>{1}));

  struct MergeCase {
    std::vector<std::uint32_t> values;
    std::uint32_t gap;
    std::vector<IndexRange> ranges;
  };
  const MergeCase merges[] = {
      {{10, 12, 16}, 2, {{10, 13}, {16, 17}}},
      {{1, 7, 14, 22}, 6, {{1, 15}, {22, 23}}},
      {{5, 6, 8}, 0, {{5, 7}, {8, 9}}},
      {{9, 3}, 2, {{9, 10}, {3, 4}}},  // a value behind the open range starts a new one
      {{}, 2, {}},
  };
  for (const MergeCase& c : merges) EXPECT_EQ(merge_into_ranges(c.values, c.gap), c.ranges);

  const std::vector<CornerItem> items{{1, 10, {}}, {2, 11, {}}, {3, 12, {}}, {4, 13, {}}, {5, 14, {}}};
  const auto corners = ripple_corner_records(items);
  ASSERT_EQ(corners.size(), 5u);
  for (std::uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(corners[i].item, items[i]);
    EXPECT_EQ(corners[i].corner_id, i);
  }

  const std::vector<int> detail_records{0, 1, 2, 3};
  const auto detail = detail_corner_vertices(std::span<const int>(detail_records), 2,
                                             [](std::uint32_t triangle, int record) {
                                               DetailVertex v;
                                               v.layers = triangle * 100 + static_cast<std::uint32_t>(record);
                                               return v;
                                             });
  ASSERT_EQ(detail.size(), 4u);
  EXPECT_EQ(detail[0].layers, 0u);
  EXPECT_EQ(detail[1].layers, 101u);
  EXPECT_EQ(detail[3].layers, 103u);
}

// ---- occluder records ----

TEST(OccluderRecords, DepthPointsRepeatTheLastAndChangesAreByBytes) {
  std::vector<TerrainVertex> vertices(4);
  for (std::size_t i = 0; i < 4; ++i) vertices[i].position = {float(i), float(i) * 2, float(i) * 3};
  const std::vector<std::uint32_t> dry{0, 1, 2, 3, 2, 9};
  std::vector<DepthPointList> lists{
      {DepthPoint::grid_vertex(1), DepthPoint::explicit_point({7, 8, 9})},
      {DepthPoint::grid_vertex(3), DepthPoint::grid_vertex(40), DepthPoint::grid_vertex(0), DepthPoint::grid_vertex(1),
       DepthPoint::grid_vertex(2), DepthPoint::grid_vertex(3), DepthPoint::grid_vertex(1)},
  };
  std::vector<OccluderVertex> records(6);
  std::vector<std::uint32_t> changed;
  compute_occluder_records(vertices, dry, lists, std::vector<std::uint32_t>{0, 1}, records, &changed);
  EXPECT_EQ(changed, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(records[1].position, vertices[1].position);
  EXPECT_EQ(records[0].depth[0], vertices[1].position);
  for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(records[2].depth[i], (std::array<float, 3>{7, 8, 9}));
  // Six points at most; a vertex past the list gives zeros, as does a corner past it.
  EXPECT_EQ(records[3].depth[0], vertices[3].position);
  EXPECT_EQ(records[3].depth[1], (std::array<float, 3>{}));
  EXPECT_EQ(records[3].depth[5], vertices[3].position);
  EXPECT_EQ(records[5].position, (std::array<float, 3>{}));

  changed.clear();
  compute_occluder_records(vertices, dry, lists, std::vector<std::uint32_t>{1, 0}, records, &changed);
  EXPECT_TRUE(changed.empty());
  lists[1].clear();
  compute_occluder_records(vertices, dry, lists, std::vector<std::uint32_t>{1}, records, &changed);
  EXPECT_EQ(changed, (std::vector<std::uint32_t>{1}));
  for (std::size_t k = 3; k < 6; ++k) {
    EXPECT_EQ(records[k].position, (std::array<float, 3>{}));
    EXPECT_EQ(records[k].depth[0], (std::array<float, 3>{}));
  }
  EXPECT_DEATH(compute_occluder_records(vertices, dry, lists, std::vector<std::uint32_t>{2}, records, nullptr),
               "dry slot past");
}

// ---- shadow tiles ----

std::vector<TerrainVertex> square(float extent, std::uint32_t n) {
  std::vector<TerrainVertex> v;
  for (std::uint32_t r = 0; r <= n; ++r) {
    for (std::uint32_t c = 0; c <= n; ++c) {
      TerrainVertex t;
      t.position = {extent * static_cast<float>(c) / static_cast<float>(n), 0.0f,
                    extent * static_cast<float>(r) / static_cast<float>(n)};
      v.push_back(t);
    }
  }
  return v;
}

std::vector<std::uint32_t> square_triangles(std::uint32_t n) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t c = 0; c < n; ++c) {
      const std::uint32_t a = r * (n + 1) + c;
      out.insert(out.end(), {a, a + 1, a + n + 2, a, a + n + 2, a + n + 1});
    }
  }
  return out;
}

TEST(ShadowTiles, CellSizesAndTileCounts) {
  struct Case {
    float extent;
    std::uint32_t n;
    float tile_size;
    std::size_t tiles;
  };
  const Case cases[] = {
      {40.0f, 40, 16.0f, 9},       // cell 16: 3 × 3
      {2000.0f, 200, 16.0f, 4096}, // cell 31.25: 64 × 64
      {10.0f, 10, 16.0f, 1},
      {10.0f, 10, 0.25f, 100},     // a tile size below 1 counts as 1
  };
  for (const Case& c : cases) {
    const auto vertices = square(c.extent, c.n);
    const auto indices = square_triangles(c.n);
    const TileBinning b = bin_triangles_into_tiles(vertices, indices, c.tile_size, {0.0f, 0.0f});
    EXPECT_EQ(b.tiles.size(), c.tiles) << c.extent;
    auto before = indices, after = b.indices;
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);
    std::uint32_t running = 0;
    for (const ShadowTile& t : b.tiles) {
      EXPECT_EQ(t.first_index, running);
      running += t.index_count;
    }
    EXPECT_EQ(running, indices.size());
  }
}

TEST(ShadowTiles, OneTileKeepsTheListAndWidensByTheMargin) {
  const auto vertices = square(8.0f, 4);
  auto indices = square_triangles(4);
  indices.push_back(0);  // a trailing index that is no triangle stays
  const TileBinning b = bin_triangles_into_tiles(vertices, indices, 16.0f, {0.5f, 2.0f});
  EXPECT_EQ(b.indices, indices);
  ASSERT_EQ(b.tiles.size(), 1u);
  EXPECT_EQ(b.tiles[0], (ShadowTile{0, static_cast<std::uint32_t>(indices.size()), -0.5f, 8.5f, -2.0f, 10.0f}));
}

TEST(ShadowTiles, CentroidBinningDropsEmptyTilesAndKeepsTriangleOrder) {
  // Two triangles far apart on a 40-wide extent: tiles (0, 0) and (2, 2) only.
  std::vector<TerrainVertex> v(6);
  v[0].position = {0, 0, 0};
  v[1].position = {1, 0, 0};
  v[2].position = {0, 0, 1};
  v[3].position = {40, 0, 40};
  v[4].position = {39, 0, 40};
  v[5].position = {40, 0, 39};
  const std::vector<std::uint32_t> indices{3, 4, 5, 0, 1, 2, 0, 2, 1};
  const TileBinning b = bin_triangles_into_tiles(v, indices, 16.0f, {1.0f, 0.0f});
  ASSERT_EQ(b.tiles.size(), 2u);
  EXPECT_EQ(b.tiles[0], (ShadowTile{0, 6, -1.0f, 2.0f, 0.0f, 1.0f}));
  EXPECT_EQ(b.tiles[1], (ShadowTile{6, 3, 38.0f, 41.0f, 39.0f, 40.0f}));
  EXPECT_EQ(b.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 1, 3, 4, 5}));
}

TEST(ShadowTiles, IndicesPastTheVerticesAndEmptyInputs) {
  const auto vertices = square(40.0f, 2);
  EXPECT_TRUE(bin_triangles_into_tiles(vertices, std::vector<std::uint32_t>{0, 1}, 16.0f, {}).tiles.empty());
  EXPECT_TRUE(bin_triangles_into_tiles({}, std::vector<std::uint32_t>{0, 1, 2}, 16.0f, {}).tiles.empty());
  EXPECT_TRUE(bin_triangles_into_tiles(vertices, std::vector<std::uint32_t>{90, 91, 92}, 16.0f, {}).tiles.empty());
  // A triangle whose corners are all past the list lands in the first tile at the low corner.
  const std::vector<std::uint32_t> indices{0, 1, 3, 8, 7, 5, 90, 91, 92};
  const TileBinning b = bin_triangles_into_tiles(vertices, indices, 16.0f, {});
  ASSERT_EQ(b.tiles.size(), 2u);
  EXPECT_EQ(b.tiles[0].index_count, 6u);
  EXPECT_EQ((std::vector<std::uint32_t>(b.indices.begin(), b.indices.begin() + 6)),
            (std::vector<std::uint32_t>{0, 1, 3, 90, 91, 92}));
}

TEST(GpuScatter, AllowedOnlyWithEnoughComputeRoom) {
  struct Case {
    std::uint32_t storage, invocations, size_x, groups;
    bool allowed;
  };
  const Case cases[] = {
      {3, 64, 64, 1, true}, {2, 64, 64, 65535, false}, {8, 63, 256, 65535, false},
      {8, 256, 63, 65535, false}, {8, 256, 256, 0, false},
  };
  for (const Case& c : cases) {
    gpu::Limits limits;
    limits.max_storage_buffers_per_shader_stage = c.storage;
    limits.max_compute_invocations_per_workgroup = c.invocations;
    limits.max_compute_workgroup_size_x = c.size_x;
    limits.max_compute_workgroups_per_dimension = c.groups;
    EXPECT_EQ(gpu_scatter_allowed(limits), c.allowed);
  }
}

}  // namespace
}  // namespace tamarack::render
