// The detail map packed into words, the detail geometry of a terrain, the per-vertex detail
// attributes and the processor side of the detail texture array.

#include "tamarack/render/detail.hpp"

#include <gtest/gtest.h>

#include "detail_fixture.hpp"

#include <algorithm>

namespace tamarack::render::testing {
namespace {

std::vector<DetailDefinition> definitions(std::uint32_t count) {
  std::vector<DetailDefinition> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    out.push_back({"d" + std::to_string(i), i == 0 ? -1 : static_cast<std::int32_t>(100 + i), 0,
                   static_cast<std::uint8_t>(i), 0.5f, 0.25f});
  }
  return out;
}

std::uint32_t word_of(const PackedDetailMap& map, std::uint32_t column, std::uint32_t row, std::uint32_t half) {
  return map.words.at(2 * (std::size_t{row} * map.width + column) + half);
}

// ---- detail map ----

TEST(CompactDetailDefinitions, FoldsDropsAndRenumbers) {
  DetailMap map;
  map.width = 4;
  map.height = 2;
  map.definitions = definitions(11);
  map.definitions[7].texture_id = map.definitions[3].texture_id;
  // Every index but 5 occurs; 7 names 3's texture.
  map.vertex_layer = {1, 2, 3, 4, 6, 7, 8, 9};
  map.triangle_layer = {10, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const CompactedDetail c = compact_detail_definitions(map);
  ASSERT_EQ(c.definitions.size(), 128u);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < 9; ++i) names.push_back(c.definitions[i].name);
  EXPECT_EQ(names, (std::vector<std::string>{"d0", "d1", "d2", "d3", "d4", "d6", "d8", "d9", "d10"}));
  EXPECT_EQ(c.definitions[9].texture_id, -1);
  EXPECT_EQ(c.definitions[127].texture_id, -1);
  EXPECT_EQ(c.vertex_layer, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 3, 6, 7}));
  EXPECT_EQ(c.triangle_layer[0], 8);
  EXPECT_EQ(c.triangle_layer[2], 3);
}

TEST(CompactDetailDefinitions, IndicesWithoutATextureOrDefinitionBecomeNone) {
  DetailMap map;
  map.width = 4;
  map.height = 1;
  map.definitions = definitions(4);
  map.definitions[2].texture_id = -1;
  map.definitions[3].kind = 1;  // same id as nothing else: kept
  map.vertex_layer = {2, 3, 9, 200};  // no texture; kept; past the definitions; past 127
  map.triangle_layer.assign(8, 0);
  const CompactedDetail c = compact_detail_definitions(map);
  EXPECT_EQ(c.vertex_layer, (std::vector<std::uint8_t>{0, 1, 0, 0}));
  EXPECT_EQ(c.definitions[1].name, "d3");
}

TEST(PackDetailMap, MapWithoutDefinitionsHasNoDetail) {
  DetailMap map;
  map.width = 2;
  map.height = 2;
  map.vertex_layer.assign(4, 1);
  map.triangle_layer.assign(8, 0);
  EXPECT_FALSE(pack_detail_map(map).has_value());
}

// A 4 × 4-cell map whose first block shows each kind of word. Indices 1 to 9 all occur, so none
// is renumbered.
DetailMap word_cases_map() {
  DetailMap map;
  map.width = 4;
  map.height = 4;
  map.definitions = definitions(10);
  map.vertex_layer = {5, 9, 5, 0,  //
                      5, 5, 0, 0,  //
                      0, 0, 0, 0,  //
                      0, 0, 0, 0};
  map.triangle_layer.assign(32, 0);
  map.triangle_layer[1] = 6;  // cell (0, 0), second byte
  const std::uint8_t fillers[] = {1, 2, 3, 4, 7, 8};
  for (std::size_t i = 0; i < 6; ++i) map.triangle_layer[2 * 12 + i] = fillers[i];  // row 3
  return map;
}

TEST(PackDetailMap, WordsFromCornersAndCoveringBytes) {
  const std::optional<PackedDetailMap> packed = pack_detail_map(word_cases_map());
  ASSERT_TRUE(packed.has_value());
  struct Case {
    const char* name;
    std::uint32_t column, row, half;
    std::uint32_t want;
  };
  const Case cases[] = {
      // Fan triangle 0: corners C = 5, (2, 0) = 5, (1, 0) = 9.
      {"two entries", 1, 0, 0, 0x40000000u | 9u << 16 | 5u << 9 | 0b100u << 3 | 0b011u},
      // Fan triangle 6: corners 5, (0, 0) = 5, (0, 1) = 5.
      {"one entry on all corners", 0, 0, 0, 5u << 9 | 7u},
      // Fan triangle 1 of cell (0, 0) reads its second covering byte.
      {"covering byte", 0, 0, 1, 6u << 9 | 7u},
      // Block (2, 0), fan triangle 2: centre (3, 1) = 0, both other corners outside.
      {"no detail", 3, 1, 0, 0x40000000u},
      // Fan triangle 3: C = 5, (2, 1) = 0, (2, 0) = 5.
      {"entry missing a corner", 1, 0, 1, 0x40000000u | 5u << 9 | 0b101u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(word_of(*packed, c.column, c.row, c.half), c.want) << c.name;
  }
  EXPECT_EQ(packed->words.size(), 32u);
}

TEST(PackDetailMap, OddSizesFormPartialBlocks) {
  DetailMap map;
  map.width = 5;
  map.height = 4;
  map.definitions = definitions(2);
  map.vertex_layer.assign(20, 1);
  map.triangle_layer.assign(40, 0);
  const PackedDetailMap packed = *pack_detail_map(map);
  // Column 4 belongs to the partial block (4, r): its centre (5, r + 1) is outside the map.
  EXPECT_EQ(word_of(packed, 4, 0, 0), 0x40000000u | 1u << 9 | 0b110u);
}

TEST(DetailWordEntryCount, CountsNonEmptyMasks) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0x40000000u, 0}, {5u << 9 | 7u, 1}, {0x40000000u | 9u << 16 | 5u << 9 | 0b100u << 3 | 0b011u, 2},
      {0b001'010'100u, 3}, {0b100'000'000u, 1}};
  for (const auto& [word, want] : cases) EXPECT_EQ(detail_word_entry_count(word), want) << word;
}

TEST(DetailVertexFor, TakesLayersScalesAndCornerWeights) {
  std::vector<RippleDetailLayer> layers(128);
  layers[5] = {1, 3, 0.5f, 0.25f};
  layers[9] = {1, 7, 2.0f, 4.0f};
  layers[4] = {0, 1, 1.0f, 1.0f};  // no texture
  const std::uint32_t word = 0x40000000u | 9u << 16 | 5u << 9 | 0b100u << 3 | 0b011u;
  const DetailVertex corner1 = detail_vertex_for(word, 6, 10, 1, layers);
  EXPECT_EQ(corner1.coord0, (std::array<float, 2>{-3.0f, 2.5f}));
  EXPECT_EQ(corner1.coord1, (std::array<float, 2>{-12.0f, 40.0f}));
  EXPECT_EQ(corner1.coord2, (std::array<float, 2>{0.0f, 0.0f}));
  EXPECT_EQ(corner1.layers, 3u | 7u << 8);
  EXPECT_EQ(corner1.weights, (std::array<std::uint8_t, 4>{0xFF, 0, 0, 0}));
  const DetailVertex corner2 = detail_vertex_for(word, 6, 10, 2, layers);
  EXPECT_EQ(corner2.weights, (std::array<std::uint8_t, 4>{0, 0xFF, 0, 0}));
  const DetailVertex absent = detail_vertex_for(4u << 9 | 7u, 6, 10, 0, layers);
  EXPECT_EQ(absent.layers, 0u);
  EXPECT_EQ(absent.weights, (std::array<std::uint8_t, 4>{}));
  EXPECT_EQ(detail_vertex_for(0x40000000u, 1, 1, 0, layers).weights, (std::array<std::uint8_t, 4>{}));
}

// ---- detail geometry ----



PackedDetailMap packed_plain(std::uint32_t width, std::uint32_t height) {
  DetailMap map;
  map.width = width;
  map.height = height;
  map.definitions = definitions(2);
  map.vertex_layer.assign(std::size_t{width} * height, 1);
  map.triangle_layer.assign(std::size_t{width} * height * 2, 0);
  return *pack_detail_map(map);
}

std::int64_t cross_of(const DetailGeometry& g, std::size_t t) {
  const auto& a = g.sources[3 * t];
  const auto& b = g.sources[3 * t + 1];
  const auto& c = g.sources[3 * t + 2];
  return (std::int64_t{b.column} - a.column) * (std::int64_t{c.row} - a.row) -
         (std::int64_t{c.column} - a.column) * (std::int64_t{b.row} - a.row);
}

TEST(BuildDetailGeometry, SplitsBlocksIntoWoundHalfTriangles) {
  const tag::Mesh mesh = ramp_mesh(5, 4);
  const BlockFlagGrid blocks = uniform_words(2, 2, 0x0CFF);  // every side split; two media halves
  const DetailGeometry g = build_detail_geometry(mesh, 1.0f, 0, &blocks, packed_plain(5, 4));
  // Two block columns only: the fifth column of cells has no triangles.
  ASSERT_EQ(g.words.size(), 32u);
  EXPECT_EQ(g.vertices.size(), 96u);
  EXPECT_EQ(g.media_triangles, 8u);
  for (std::size_t t = 0; t < g.words.size(); ++t) {
    EXPECT_GE(cross_of(g, t), 0) << t;
    EXPECT_EQ(g.sources[3 * t].corner, 0u);
    EXPECT_LT(std::max(g.sources[3 * t].column, g.sources[3 * t + 1].column), 5u);
    // A split side: the coarse list is the half triangle itself.
    EXPECT_EQ(g.coarse[t].size(), 3u) << t;
  }
  // The fan runs against the winding, so each triangle is swapped and lists its corners as 0, 2, 1.
  std::size_t swapped = 0;
  for (std::size_t t = 0; t < g.words.size(); ++t) {
    if (g.sources[3 * t + 1].corner == 2) {
      EXPECT_EQ(g.sources[3 * t + 2].corner, 1u);
      ++swapped;
    }
  }
  EXPECT_EQ(swapped, g.words.size());
}

TEST(BuildDetailGeometry, MidpointsOfLongEdgesTakeTheAverageOfTheirEnds) {
  tag::Mesh mesh = ramp_mesh(2, 2);
  mesh.cells[0].values[0] = 512;   // grid point (0, 0)
  mesh.cells[1].values[0] = 1536;  // (1, 0) and, by the last column, (2, 0)
  const BlockFlagGrid blocks = uniform_words(1, 1, 0x00F0);  // corners, no split side
  const DetailGeometry g = build_detail_geometry(mesh, 1.0f, 0, &blocks, packed_plain(2, 2));
  ASSERT_EQ(g.words.size(), 8u);
  bool found = false;
  for (std::size_t v = 0; v < g.sources.size(); ++v) {
    const DetailVertexSource& s = g.sources[v];
    if (s.column != 1 || s.row != 0) continue;
    found = true;
    EXPECT_EQ(s.midpoint, (DetailMidpoint{1, 2, 0, 0, 0}));
    EXPECT_FLOAT_EQ(g.vertices[v].position[1], 2.0f);  // (3 + 1) / 2
  }
  EXPECT_TRUE(found);
  // A coarse block: each coarse triangle's list holds its three corners, two side midpoints and
  // the centre.
  for (const auto& list : g.coarse) EXPECT_EQ(list.size(), 6u);
}

TEST(BuildDetailGeometry, CellsOutsideTheDetailMapReadBlendOnly) {
  const tag::Mesh mesh = ramp_mesh(4, 2);
  const BlockFlagGrid blocks = uniform_words(2, 1, 0x00FF);
  const DetailGeometry g = build_detail_geometry(mesh, 1.0f, 0, &blocks, packed_plain(2, 2));
  ASSERT_EQ(g.words.size(), 16u);
  for (std::size_t t = 0; t < 8; ++t) EXPECT_EQ(detail_word_entry_count(g.words[t]), 1u) << t;
  for (std::size_t t = 8; t < 16; ++t) EXPECT_EQ(g.words[t], 0x40000000u) << t;
}

TEST(TriangleVertexDepthPoints, NamesTheThreeVertices) {
  const auto points = triangle_vertex_depth_points(4, 9, 2);
  EXPECT_EQ(points[0], DepthPoint::grid_vertex(4));
  EXPECT_EQ(points[2], DepthPoint::grid_vertex(2));
}

// ---- mip chains ----

TEST(BuildRgbaMipChain, BoxFiltersOddSizesByRepeatingTheEdge) {
  const auto chain = build_rgba_mip_chain(3, 1, {10, 20, 30, 255, 11, 21, 31, 255, 200, 200, 200, 255});
  ASSERT_TRUE(chain.has_value());
  ASSERT_EQ(chain->size(), 2u);
  // Row 0 counted twice: (10 + 11 + 10 + 11 + 2) >> 2.
  EXPECT_EQ((*chain)[1], (MipLevel{1, 1, {11, 21, 31, 255}}));
  const auto square = build_rgba_mip_chain(4, 4, std::vector<std::uint8_t>(64, 7));
  ASSERT_TRUE(square.has_value());
  EXPECT_EQ(square->size(), 3u);
  EXPECT_EQ((*square)[2].width, 1u);
}

TEST(BuildRgbaMipChain, RefusesInvalidInput) {
  EXPECT_FALSE(build_rgba_mip_chain(0, 1, {}).has_value());
  EXPECT_FALSE(build_rgba_mip_chain(8193, 1, std::vector<std::uint8_t>(8193 * 4)).has_value());
  EXPECT_FALSE(build_rgba_mip_chain(2, 2, std::vector<std::uint8_t>(15)).has_value());
}

TEST(RgbaMipChainBytes, SumsTheLevels) {
  EXPECT_EQ(rgba_mip_chain_bytes(256, 256), 349524u);
  EXPECT_EQ(rgba_mip_chain_bytes(2048, 2048), 22369620u);
  EXPECT_EQ(rgba_mip_chain_bytes(3, 1), 16u);
  EXPECT_EQ(*rgba_mip_chain_bytes(2048, 2048) * 12, 268435440u);
}

TEST(DetailLayerMips, ResamplesOrRefusesShortImages) {
  DetailImageSet images(2);
  images[0] = {std::vector<std::uint8_t>(2 * 2 * 3, 40), 2, 2};
  images[1] = {std::vector<std::uint8_t>(5, 40), 2, 2};  // shorter than 2 × 2 pixels
  const std::vector<MipLevel> up = detail_layer_mips(images, 0, 4, 4);
  ASSERT_EQ(up.size(), 3u);
  EXPECT_EQ(up[0].rgba, std::vector<std::uint8_t>({40, 40, 40, 255, 40, 40, 40, 255, 40, 40, 40, 255, 40, 40, 40, 255,
                                                   40, 40, 40, 255, 40, 40, 40, 255, 40, 40, 40, 255, 40, 40, 40, 255,
                                                   40, 40, 40, 255, 40, 40, 40, 255, 40, 40, 40, 255, 40, 40, 40, 255,
                                                   40, 40, 40, 255, 40, 40, 40, 255, 40, 40, 40, 255, 40, 40, 40, 255}));
  EXPECT_TRUE(detail_layer_mips(images, 1, 4, 4).empty());
  EXPECT_TRUE(detail_layer_mips(images, 1, 2, 2).empty());
}

}  // namespace
}  // namespace tamarack::render::testing
