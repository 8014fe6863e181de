// Mesh ripples on a detail grid: blocks retriangulated in place, with a vertex for every
// triangle corner, draw what a fresh detail grid of the same words and heights draws.

#include "tamarack/render/detail.hpp"
#include "tamarack/render/mesh_ripple.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "detail_fixture.hpp"
#include "gpu_fixture.hpp"
#include "tamarack/math/trig_table.hpp"

namespace tamarack::render::testing {
namespace {

constexpr std::uint16_t kWidth = 24;
constexpr std::uint16_t kHeight = 20;

// Uneven ground with a pond whose middle row wobbles.
tag::Mesh pond_mesh() {
  tag::Mesh mesh;
  mesh.cell_width = kWidth;
  mesh.cell_height = kHeight;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const auto h = static_cast<std::int16_t>(((x * 53 + y * 71) % 23) * 35 - 250);
      std::uint16_t flags = 0;
      if (x >= 6 && x < 11 && y >= 4 && y < 9) flags = kCellLeftMedia | kCellRightMedia | kCellMediaVertex;
      if (x >= 7 && x < 10 && y == 6) flags |= kCellWobble;
      tag::MeshCell cell;
      cell.values = {static_cast<std::uint16_t>(h), 0, flags, 0, static_cast<std::uint16_t>(-90), 0xFFFF};
      mesh.cells.push_back(cell);
    }
  }
  return mesh;
}

// Three textured details spread over the map, with covering bytes here and there.
PackedDetailMap pond_detail() {
  DetailMap map;
  map.width = kWidth;
  map.height = kHeight;
  map.definitions = {{"none", -1, 0, 0, 0.0f, 0.0f},
                     {"grass", 11, 0, 0, 0.25f, 0.25f},
                     {"sand", 12, 0, 1, 0.5f, 0.125f},
                     {"rock", 13, 0, 2, 1.0f, 2.0f}};
  for (std::uint32_t i = 0; i < std::uint32_t{kWidth} * kHeight; ++i) {
    map.vertex_layer.push_back(static_cast<std::uint8_t>((i * 7 / 5) % 4));
    map.triangle_layer.push_back(i % 11 == 0 ? 3 : 0);
    map.triangle_layer.push_back(0);
  }
  return *pack_detail_map(map);
}

TerrainMediaOptions wobbling() {
  TerrainMediaOptions options;
  options.has_media = 1;
  options.wobble = {{512, -256, 9}, {2, 3, 4}};
  return options;
}

std::vector<std::uint8_t> vertex_bytes(const TerrainGrid& grid, std::uint32_t v) {
  std::vector<std::uint8_t> out(sizeof(TerrainVertex) + sizeof(DetailVertex));
  std::memcpy(out.data(), &grid.vertices.at(v), sizeof(TerrainVertex));
  std::memcpy(out.data() + sizeof(TerrainVertex), &grid.detail_vertices.at(v), sizeof(DetailVertex));
  return out;
}

std::vector<std::uint8_t> triangle_bytes(const TerrainGrid& grid, std::span<const std::uint32_t> t) {
  std::vector<std::uint8_t> out;
  for (const std::uint32_t v : t) {
    const std::vector<std::uint8_t> bytes = vertex_bytes(grid, v);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

// The drawn triangles by their vertices' contents, media and dry apart.
std::pair<std::multiset<std::vector<std::uint8_t>>, std::multiset<std::vector<std::uint8_t>>> drawn(
    const TerrainGrid& grid) {
  std::pair<std::multiset<std::vector<std::uint8_t>>, std::multiset<std::vector<std::uint8_t>>> out;
  const std::vector<std::uint32_t>& indices = grid.ripple->indices;
  for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
    auto& set = i < grid.media_index_count ? out.first : out.second;
    set.insert(triangle_bytes(grid, std::span(indices).subspan(i, 3)));
  }
  return out;
}

// Each drawn dry triangle's contents with its occluder records.
std::multimap<std::vector<std::uint8_t>, std::vector<std::uint8_t>> occluders(const TerrainGrid& grid) {
  std::multimap<std::vector<std::uint8_t>, std::vector<std::uint8_t>> out;
  for (std::size_t t = 0; t < grid.dry_indices.size() / 3; ++t) {
    const auto triangle = std::span(grid.dry_indices).subspan(3 * t, 3);
    if (triangle[0] == 0 && triangle[1] == 0 && triangle[2] == 0) continue;
    std::vector<std::uint8_t> records(3 * sizeof(OccluderVertex));
    std::memcpy(records.data(), &grid.occluder_records[3 * t], records.size());
    out.emplace(triangle_bytes(grid, triangle), std::move(records));
  }
  return out;
}

std::size_t live_media(const TerrainGrid& grid) {
  std::size_t n = 0;
  for (const MediaVertex& m : grid.media_vertices) n += m.vertex != kRippleNoSlot ? 1 : 0;
  for (const MediaMidpoint& m : grid.media_midpoints) n += m.destination != kRippleNoSlot ? 1 : 0;
  return n;
}

class DetailRippleTest : public gpu::testing::GpuTest {
 protected:
  std::vector<std::uint8_t> contents(const gpu::Buffer& buffer, std::uint64_t size) {
    auto bytes = gpu::read_buffer(device, buffer, 0, size);
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : std::vector<std::uint8_t>{};
  }

  template <typename T>
  static std::vector<std::uint8_t> bytes_of(const std::vector<T>& values) {
    std::vector<std::uint8_t> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.data(), out.size());
    return out;
  }

  void expect_like_fresh(const TerrainGrid& grid, const tag::Mesh& base, const BlockFlagGrid& words,
                         const PackedDetailMap& detail, int round) {
    tag::Mesh mesh = base;
    mesh.cells = grid.mesh_copy.cells;
    const TerrainGrid fresh = build_detail_terrain_grid(device, mesh, 1.0f, wobbling(), &words, &detail);
    EXPECT_EQ(drawn(grid), drawn(fresh)) << "round " << round;
    EXPECT_EQ(occluders(grid), occluders(fresh)) << "round " << round;
    EXPECT_EQ(grid.media_index_count, fresh.media_index_count) << "round " << round;
    EXPECT_EQ(grid.index_count, fresh.index_count) << "round " << round;
    EXPECT_EQ(live_media(grid), live_media(fresh)) << "round " << round;
    // What the GPU holds is the CPU copy.
    EXPECT_EQ(contents(grid.vertex_buffer, grid.vertex_buffer.size()), bytes_of(grid.vertices)) << round;
    EXPECT_EQ(contents(*grid.detail_vertex_buffer, grid.detail_vertex_buffer->size()), bytes_of(grid.detail_vertices))
        << round;
    EXPECT_EQ(contents(grid.occluder_buffer, grid.occluder_buffer.size()), bytes_of(grid.occluder_records)) << round;
    EXPECT_EQ(contents(grid.index_buffer, 4ull * grid.ripple->indices.size()), bytes_of(grid.ripple->indices))
        << round;
  }
};

// Random word and height changes, each applied in place, against a fresh build.
TEST_F(DetailRippleTest, RebuiltBlocksMatchAFreshDetailGrid) {
  const tag::Mesh mesh = pond_mesh();
  const PackedDetailMap detail = pond_detail();
  const MeshCellCopy copy{mesh.cells, kWidth, kHeight, 0};
  BlockFlagGrid words;
  words.width = kWidth / 2;
  words.height = kHeight / 2;
  for (std::uint32_t b = 0; b < 120u; ++b) words.values.push_back(cell_block_flags(copy, nullptr, b % 12, b / 12));
  const std::vector<std::uint16_t> base = words.values;
  TerrainGrid grid = build_detail_terrain_grid(device, mesh, 1.0f, wobbling(), &words, &detail);
  ASSERT_TRUE(grid.ripple && grid.ripple->detail);
  const auto sine = math::trig_tables().sine;

  // Low bytes from coarse to fully split, with and without some corners.
  const std::array<std::uint16_t, 7> lows = {0xF0, 0xFF, 0xF5, 0x3F, 0xFA, 0x9C, 0xF3};
  std::uint32_t seed = 4242;
  const auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 6; ++round) {
    // The pond's wobbling block (block (4, 3), centre (9, 7)) goes coarse and back.
    words.values[3 * 12 + 4] = static_cast<std::uint16_t>((base[3 * 12 + 4] & 0xFF00) | (round % 2 ? 0xFF : 0xF0));
    for (int i = 0; i < 10; ++i) {
      const std::uint32_t b = next() % 120;
      words.values[b] = static_cast<std::uint16_t>((base[b] & 0xFF00) | lows[next() % lows.size()]);
    }
    const std::optional<RippleUpload> upload = apply_block_words(grid, device, queue, &words, sine);
    ASSERT_TRUE(upload.has_value()) << "round " << round;
    EXPECT_GT(upload->blocks, 0u);
    EXPECT_GT(upload->vertices, 0u);

    std::vector<CellHeightChange> changes;
    for (int i = 0; i < 4; ++i) {
      const std::uint64_t cell = next() % (std::uint32_t{kWidth} * kHeight);
      if (!changes.empty() && changes.back().cell >= cell) continue;
      changes.push_back({cell, static_cast<std::int16_t>(next() % 900), static_cast<std::int16_t>(next() % 200)});
    }
    apply_height_changes(grid, queue, changes, sine);
    device.poll(true);
    expect_like_fresh(grid, mesh, words, detail, round);
  }
}

TEST_F(DetailRippleTest, SplitSideFollowsWhetherTheNeighbourSplitsIt) {
  tag::Mesh mesh = pond_mesh();
  mesh.cells[1 * kWidth + 2].values[0] = 1000;  // off the line between its side's ends
  const PackedDetailMap detail = pond_detail();
  BlockFlagGrid words = uniform_words(kWidth / 2, kHeight / 2, 0x00F0);
  TerrainGrid grid = build_detail_terrain_grid(device, mesh, 1.0f, {}, &words, &detail);
  const auto sine = math::trig_tables().sine;
  const float scale = 1.0f;
  const auto ground = [&](std::uint32_t c, std::uint32_t r) {
    return static_cast<float>(static_cast<std::int16_t>(mesh.cells[r * kWidth + c].values[0])) / 512.0f;
  };
  // Block (0, 0) splits its right side alone, block (11, 0) its right side on the border.
  words.values[0] = 0x00F2;
  words.values[11] = 0x00F2;
  ASSERT_TRUE(apply_block_words(grid, device, queue, &words, sine).has_value());
  const auto heights_at = [&](std::uint32_t column, std::uint32_t row) {
    std::vector<float> out;
    for (std::uint32_t v : grid.ripple->indices) {
      const TerrainVertex& vertex = grid.vertices[v];
      const float x = grid.half_width - static_cast<float>(column) * scale;
      const float z = static_cast<float>(row) * scale - grid.half_height;
      if (vertex.position[0] == x && vertex.position[2] == z) out.push_back(vertex.position[1]);
    }
    return out;
  };
  // (2, 1): between (2, 0) and (2, 2), the neighbour keeps its side whole.
  const std::vector<float> inner = heights_at(2, 1);
  ASSERT_FALSE(inner.empty());
  for (const float h : inner) EXPECT_FLOAT_EQ(h, (ground(2, 0) + ground(2, 2)) * 0.5f);
  // (24, 1) on the border: its own grid point.
  const std::vector<float> border = heights_at(24, 1);
  ASSERT_FALSE(border.empty());
  for (const float h : border) EXPECT_FLOAT_EQ(h, ground(23, 1));
}

// Blocks that drew nothing and now draw a full fan each take an overflow slot; the pool's 1024
// slots run out before the 1089 blocks of a 66 × 66-cell map do.
TEST_F(DetailRippleTest, OutgrowingThePoolAsksForARebuild) {
  const tag::Mesh mesh = ramp_mesh(66, 66);
  DetailMap map;
  map.width = 66;
  map.height = 66;
  map.definitions = {{"none", -1, 0, 0, 0.0f, 0.0f}};
  map.vertex_layer.assign(66u * 66u, 0);
  map.triangle_layer.assign(2u * 66u * 66u, 0);
  const PackedDetailMap detail = *pack_detail_map(map);
  BlockFlagGrid words = uniform_words(33, 33, 0x0000);
  TerrainGrid grid = build_detail_terrain_grid(device, mesh, 1.0f, {}, &words, &detail);
  EXPECT_EQ(grid.index_count, 0u);
  const auto sine = math::trig_tables().sine;
  words.values.assign(33u * 33u, 0x00FF);
  EXPECT_FALSE(apply_block_words(grid, device, queue, &words, sine).has_value());
  EXPECT_TRUE(grid.ripple->free_a.empty());
}

}  // namespace
}  // namespace tamarack::render::testing
