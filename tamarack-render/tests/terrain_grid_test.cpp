// The drawable terrain grid on the GPU: buffers with spare slots, media bookkeeping, shadow
// tiles, and edits whose uploads keep the GPU buffers equal to the CPU copies.

#include "tamarack/render/mesh.hpp"
#include "tamarack/render/mesh_ripple.hpp"

#include "gpu_fixture.hpp"
#include "tamarack/math/trig_table.hpp"
#include "tamarack/tag/mesh.hpp"
#include "tamarack/testing/mesh_tag_builder.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <cstring>

namespace tamarack::render::testing {
namespace {

using tamarack::testing::MeshTagBuilder;

tag::Mesh decoded(const MeshTagBuilder& builder) {
  auto mesh = tag::mesh_decode(builder.build());
  EXPECT_TRUE(mesh.has_value());
  return mesh ? *mesh : tag::Mesh{};
}

// A 32 × 32-cell map with rolling ground, a pond of media cells and a few wobbling ones.
MeshTagBuilder hilly_map() {
  MeshTagBuilder b(1, 1);
  for (std::size_t y = 0; y < 32; ++y) {
    for (std::size_t x = 0; x < 32; ++x) {
      const auto h = static_cast<std::int16_t>(((x * 37 + y * 91) % 29) * 40 - 300);
      std::uint16_t flags = 0;
      if (x >= 4 && x < 9 && y >= 6 && y < 10) flags = kCellLeftMedia | kCellRightMedia | kCellMediaVertex;
      if (x >= 5 && x < 8 && y == 7) flags |= kCellWobble;
      b.cell(x, y, {static_cast<std::uint16_t>(h), 0, flags, 0, static_cast<std::uint16_t>(-100), 0xFFFF});
    }
  }
  return b;
}

template <typename T>
std::vector<std::uint8_t> bytes_of(const std::vector<T>& values, std::size_t total = 0) {
  std::vector<std::uint8_t> out(std::max(values.size() * sizeof(T), total), 0);
  if (!values.empty()) std::memcpy(out.data(), values.data(), values.size() * sizeof(T));
  return out;
}

class TerrainGridTest : public gpu::testing::GpuTest {
 protected:
  std::vector<std::uint8_t> contents(const gpu::Buffer& buffer) {
    device.poll(true);
    auto bytes = gpu::read_buffer(device, buffer, 0, buffer.size());
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : std::vector<std::uint8_t>{};
  }

  void expect_gpu_matches_cpu(const TerrainGrid& grid, const char* when) {
    EXPECT_EQ(contents(grid.vertex_buffer), bytes_of(grid.vertices)) << when;
    EXPECT_EQ(contents(grid.occluder_buffer), bytes_of(grid.occluder_records)) << when;
  }
};

TEST_F(TerrainGridTest, BuffersHoldTheGeometryWithSpareSlots) {
  const tag::Mesh mesh = decoded(hilly_map());
  const TerrainGridGeometry g = build_grid_geometry(mesh, 1.0f, 0, nullptr);
  const TerrainGrid grid = build_terrain_grid(device, mesh, 1.0f, {}, nullptr);
  const std::uint32_t count = static_cast<std::uint32_t>(g.indices.size());
  const std::uint32_t dry = static_cast<std::uint32_t>(g.dry_indices.size());
  ASSERT_GT(g.media_index_count, 0u);

  EXPECT_EQ(grid.index_count, count);
  EXPECT_EQ(grid.media_index_count, g.media_index_count);
  EXPECT_EQ(grid.dry_index_count, dry);
  EXPECT_EQ(grid.scale, 1.0f);
  EXPECT_EQ(grid.half_width, 16.0f);
  EXPECT_EQ(grid.half_height, 16.0f);
  EXPECT_EQ(grid.vertices, g.vertices);
  EXPECT_EQ(grid.mesh_copy.cells, mesh.cells);
  EXPECT_EQ(grid.mesh_copy.width, 32);

  // Exactly 24576 spare dry slots with no depth points and zero records.
  ASSERT_EQ(grid.dry_indices.size(), dry + kSpareTriangleSlots);
  EXPECT_TRUE(std::equal(g.dry_indices.begin(), g.dry_indices.end(), grid.dry_indices.begin()));
  ASSERT_EQ(grid.depth_point_lists.size(), (dry + kSpareTriangleSlots) / 3);
  for (std::size_t t = 0; t < grid.depth_point_lists.size(); ++t) {
    if (t < dry / 3) {
      const std::uint32_t* v = &grid.dry_indices[3 * t];
      ASSERT_EQ(grid.depth_point_lists[t], (DepthPointList{DepthPoint::grid_vertex(v[0]), DepthPoint::grid_vertex(v[1]),
                                                           DepthPoint::grid_vertex(v[2])}));
    } else {
      ASSERT_TRUE(grid.depth_point_lists[t].empty()) << t;
    }
  }
  const OccluderVertex& first = grid.occluder_records[0];
  EXPECT_EQ(first.position, g.vertices[g.dry_indices[0]].position);
  EXPECT_EQ(first.depth[5], g.vertices[g.dry_indices[2]].position);
  const std::vector<OccluderVertex> spare(grid.occluder_records.begin() + dry, grid.occluder_records.end());
  EXPECT_EQ(bytes_of(spare), std::vector<std::uint8_t>(spare.size() * sizeof(OccluderVertex), 0));

  EXPECT_EQ(grid.vertex_buffer.label(), "Terrain Grid from MeshTag Vertex Buffer");
  EXPECT_EQ(grid.index_buffer.label(), "Terrain Grid from MeshTag Index Buffer");
  EXPECT_EQ(grid.occluder_buffer.label(), "Terrain Grid from MeshTag Occluder Buffer");
  const std::size_t index_slots = count + count / 8 + kSpareTriangleSlots;
  EXPECT_EQ(contents(grid.index_buffer), bytes_of(g.indices, 4 * index_slots));
  EXPECT_EQ(grid.occluder_buffer.size(), 84u * (dry + kSpareTriangleSlots));
  expect_gpu_matches_cpu(grid, "built");
  EXPECT_TRUE(grid.gpu_scatter_allowed);
  EXPECT_TRUE(gpu::has_all(grid.vertex_buffer.usage(),
                           gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst | gpu::BufferUsage::Storage));

  // Shadow tiles without a margin, sorted into their own buffer padded to the index slots.
  const TileBinning tiles = bin_triangles_into_tiles(g.vertices, g.indices, 16.0f, {0.0f, 0.0f});
  EXPECT_EQ(grid.shadow_tiles, tiles.tiles);
  EXPECT_EQ(tiles.tiles.size(), 4u);
  ASSERT_TRUE(grid.shadow_index_buffer.has_value());
  EXPECT_EQ(grid.shadow_index_buffer->label(), "Terrain Shadow Index Buffer");
  EXPECT_EQ(contents(*grid.shadow_index_buffer), bytes_of(tiles.indices, 4 * index_slots));

  // Without media options the media lists stay empty, whatever the cells say.
  EXPECT_TRUE(grid.media_vertices.empty());
  EXPECT_TRUE(grid.media_triangles.empty());
  EXPECT_TRUE(grid.media_vertex_ranges.empty());
  EXPECT_FALSE(grid.media_options.media());
}

TEST_F(TerrainGridTest, MediaBookkeepingKeepsReferencedWobblingVertices) {
  MeshTagBuilder builder = hilly_map();
  builder.cell(1, 1, {0, 0, kCellMediaVertex | kCellWobble, 0, 50, 0xFFFF});  // the centre of an empty block
  const tag::Mesh mesh = decoded(builder);
  BlockFlagGrid blocks{std::vector<std::uint16_t>(16 * 16, 0x00FF), 16, 16};
  blocks.values[0] = 0x000F;  // block (0, 0) has no triangles: its centre is referenced by none
  TerrainMediaOptions options;
  options.has_media = 1;
  options.wobble = {{1024, -512, 7}, {3, 4, 5}};
  const TerrainGrid grid = build_terrain_grid(device, mesh, 1.0f, options, &blocks);

  std::vector<MediaVertex> want;
  for (const MediaVertex& m : grid_media_vertices(mesh, 0)) {
    if (m.vertex != 33 + 1) want.push_back(m);
  }
  ASSERT_EQ(want.size(), 3u);
  EXPECT_EQ(grid.media_vertices, want);
  EXPECT_TRUE(grid.media_options.media());

  std::vector<std::uint8_t> marked(grid.vertices.size(), 0);
  std::vector<std::uint32_t> vertices;
  for (const MediaVertex& m : want) {
    marked[m.vertex] = 1;
    vertices.push_back(m.vertex);
  }
  const auto touching =
      triangles_touching_marked(std::span(grid.dry_indices).first(grid.dry_index_count), 0, marked);
  EXPECT_EQ(grid.media_triangles, touching);
  EXPECT_FALSE(touching.empty());
  std::sort(vertices.begin(), vertices.end());
  EXPECT_EQ(grid.media_vertex_ranges, merge_into_ranges(vertices, 6));
  EXPECT_EQ(grid.media_vertex_ranges, (std::vector<IndexRange>{{7 * 33 + 5, 7 * 33 + 8}}));
  EXPECT_EQ(grid.media_triangle_ranges, merge_into_ranges(touching, 2));

  // The shadow tiles widen by the wobble: (1/512 · 1024, 1/512 · 512).
  const TerrainGridGeometry g = build_grid_geometry(mesh, 1.0f, 0, &blocks);
  EXPECT_EQ(grid.shadow_tiles, bin_triangles_into_tiles(g.vertices, g.indices, 16.0f, {2.0f, 1.0f}).tiles);
}

TEST_F(TerrainGridTest, VertexRunsWriteOnlyTheirVertices) {
  TerrainGrid grid = build_terrain_grid(device, decoded(hilly_map()), 1.0f, {}, nullptr);
  // Mark the GPU copy so that any vertex written shows.
  queue.write_buffer(grid.vertex_buffer, 0, std::vector<std::uint8_t>(grid.vertex_buffer.size(), 0xAB));
  const std::vector<VertexPositionUpdate> updates{{5, {1, 2, 3}}, {6, {4, 5, 6}}, {7, {7, 8, 9}}, {20, {-1, -2, -3}},
                                                  {static_cast<std::uint32_t>(grid.vertices.size()), {9, 9, 9}}};
  write_vertex_positions(grid, queue, updates);
  EXPECT_EQ(grid.vertices[6].position, (std::array<float, 3>{4, 5, 6}));
  const auto gpu = contents(grid.vertex_buffer);
  for (std::size_t v = 0; v < 30; ++v) {
    const bool written = (v >= 5 && v <= 7) || v == 20;
    const auto* got = gpu.data() + v * sizeof(TerrainVertex);
    if (written) {
      EXPECT_EQ(std::memcmp(got, &grid.vertices[v], sizeof(TerrainVertex)), 0) << v;
    } else {
      EXPECT_EQ(got[0], 0xAB) << v;
    }
  }
}

TEST_F(TerrainGridTest, MovedVerticesRecomputeTheOccludersThatTouchThem) {
  TerrainGrid grid = build_terrain_grid(device, decoded(hilly_map()), 1.0f, {}, nullptr);
  const std::vector<OccluderVertex> before = grid.occluder_records;
  const std::uint32_t moved = 20 * 33 + 20;
  move_grid_vertices(grid, queue, std::vector<VertexPositionUpdate>{{moved, {0.5f, 7.0f, 0.5f}}});
  const auto touching = triangles_touching_sorted(grid.dry_indices, 0, std::vector<std::uint32_t>{moved});
  ASSERT_FALSE(touching.empty());
  for (std::size_t t = 0; t < grid.dry_indices.size() / 3; ++t) {
    const bool touched = std::binary_search(touching.begin(), touching.end(), static_cast<std::uint32_t>(t));
    const bool same = std::memcmp(&before[3 * t], &grid.occluder_records[3 * t], 3 * sizeof(OccluderVertex)) == 0;
    EXPECT_NE(touched, same) << t;
  }
  expect_gpu_matches_cpu(grid, "moved");
  move_grid_vertices(grid, queue, {});  // nothing to do
}

TEST_F(TerrainGridTest, ChangedOccludersBecomeDirtyRangesWithSmallGapsMerged) {
  TerrainGrid grid = build_terrain_grid(device, decoded(hilly_map()), 1.0f, {}, nullptr);
  for (std::uint32_t t : {10u, 12u, 16u}) grid.depth_point_lists[t] = {DepthPoint::explicit_point({1, float(t), 3})};
  refresh_occluders(grid, std::vector<std::uint32_t>{10, 11, 12, 13, 16});
  EXPECT_EQ(grid.changed_triangles, (std::vector<std::uint32_t>{10, 12, 16}));
  EXPECT_EQ(grid.dirty_occluder_ranges, (std::vector<IndexRange>{{10, 13}, {16, 17}}));
  EXPECT_EQ(grid.occluder_records[3 * 12 + 1].depth[4], (std::array<float, 3>{1, 12, 3}));
  refresh_occluders(grid, {});
  EXPECT_TRUE(grid.dirty_occluder_ranges.empty());
}

TEST_F(TerrainGridTest, OneDirtyRangeIsWrittenDirectlyMoreGoThroughTheStagingBuffer) {
  TerrainGrid grid = build_terrain_grid(device, decoded(hilly_map()), 1.0f, {}, nullptr);
  const auto upload = [&] {
    gpu::CommandEncoder encoder = device.create_command_encoder("Terrain Upload");
    upload_dirty_ranges(grid, device, queue, encoder);
    queue.submit(encoder.finish());
  };
  grid.vertices[40].position = {1, 1, 1};
  grid.dirty_vertex_ranges = {{40, 41}};
  upload();
  EXPECT_FALSE(grid.staging_buffer.has_value());
  expect_gpu_matches_cpu(grid, "one range");

  for (std::uint32_t v : {3u, 4u, 300u}) grid.vertices[v].position = {float(v), 2, 3};
  grid.depth_point_lists[7] = {DepthPoint::explicit_point({5, 5, 5})};
  refresh_occluders(grid, std::vector<std::uint32_t>{7});
  grid.dirty_vertex_ranges = {{3, 5}, {300, 301}};
  upload();
  ASSERT_TRUE(grid.staging_buffer.has_value());
  EXPECT_EQ(grid.staging_buffer->label(), "Terrain Media Staging Buffer");
  EXPECT_EQ(grid.staging_size, 3u * 24 + 252);
  EXPECT_EQ(grid.staging_buffer->size(), 3u * 24 + 252);
  expect_gpu_matches_cpu(grid, "three ranges");

  // A smaller upload reuses the buffer; a larger one replaces it with one of its exact size.
  const gpu::Buffer staging = *grid.staging_buffer;
  grid.dirty_occluder_ranges.clear();
  grid.dirty_vertex_ranges = {{3, 4}, {8, 9}};
  upload();
  EXPECT_EQ(*grid.staging_buffer, staging);
  grid.dirty_vertex_ranges = {{0, 20}, {30, 31}};
  upload();
  EXPECT_EQ(grid.staging_size, 21u * 24);
  expect_gpu_matches_cpu(grid, "grown");
}

TEST_F(TerrainGridTest, GpuBuffersMatchTheCpuCopiesAfterRandomEdits) {
  TerrainGrid grid = build_terrain_grid(device, decoded(hilly_map()), 1.0f, {}, nullptr);
  std::uint32_t seed = 12345;
  const auto next = [&](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  const auto vertex_count = static_cast<std::uint32_t>(grid.vertices.size());
  const std::uint32_t slots = grid.dry_index_count / 3;
  for (int round = 0; round < 6; ++round) {
    std::vector<VertexPositionUpdate> updates;
    for (int i = 0; i < 40; ++i) {
      const std::uint32_t v = next(vertex_count + 20);  // some past the list
      updates.push_back({v, {float(next(100)) * 0.1f, float(next(100)) * 0.05f, float(next(100)) * -0.1f}});
    }
    std::sort(updates.begin(), updates.end(), [](const auto& a, const auto& b) { return a.vertex < b.vertex; });
    if (round % 2 == 0) {
      write_vertex_positions(grid, queue, updates);
    } else {
      move_grid_vertices(grid, queue, updates);
    }

    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 30; ++i) {
      const std::uint32_t t = next(slots);
      ids.push_back(t);
      if (next(3) == 0) grid.depth_point_lists[t].push_back(DepthPoint::explicit_point({float(t), 9, -1}));
      if (next(5) == 0) grid.depth_point_lists[t].clear();
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    refresh_occluders(grid, ids);
    grid.dirty_vertex_ranges.clear();
    for (int i = 0; i < 3; ++i) {
      const std::uint32_t start = next(vertex_count - 10);
      const std::uint32_t end = start + 1 + next(8);
      for (std::uint32_t v = start; v < end; ++v) grid.vertices[v].position[1] += 0.25f;
      grid.dirty_vertex_ranges.push_back({start, end});
    }
    gpu::CommandEncoder encoder = device.create_command_encoder("Terrain Upload");
    upload_dirty_ranges(grid, device, queue, encoder);
    queue.submit(encoder.finish());
    expect_gpu_matches_cpu(grid, ("round " + std::to_string(round)).c_str());
  }
}

TEST_F(TerrainGridTest, GridsFromPartsGetAShadowIndexBufferOnlyWhenTheyHaveTiles) {
  const tag::Mesh small = decoded(MeshTagBuilder(1, 1));
  TerrainGridGeometry g = build_grid_geometry(small, 0.25f, 0, nullptr);  // 8 × 8 units: one tile
  TerrainGrid one = terrain_grid_from_parts(device, "KEL Landscape", g.vertices, g.indices, g.dry_indices);
  EXPECT_EQ(one.vertex_buffer.label(), "KEL Landscape Vertex Buffer");
  EXPECT_EQ(one.index_count, g.indices.size());
  EXPECT_EQ(one.media_index_count, 0u);
  EXPECT_EQ(one.dry_indices, g.dry_indices);
  EXPECT_EQ(one.depth_point_lists.size(), g.dry_indices.size() / 3);
  EXPECT_FALSE(one.shadow_index_buffer.has_value());
  EXPECT_EQ(one.shadow_tiles.size(), 1u);
  EXPECT_EQ(contents(one.index_buffer), bytes_of(g.indices));
  EXPECT_FALSE(one.bucket_occluders);
  expect_gpu_matches_cpu(one, "parts");

  g = build_grid_geometry(small, 2.0f, 0, nullptr);  // 64 × 64 units: 4 × 4 tiles of 16
  TerrainGrid many = terrain_grid_from_parts(device, "KEL Landscape", g.vertices, g.indices, g.dry_indices);
  EXPECT_EQ(many.shadow_tiles.size(), 16u);
  ASSERT_TRUE(many.shadow_index_buffer.has_value());
  EXPECT_EQ(many.shadow_index_buffer->size(), 4u * g.indices.size());
}

TEST_F(TerrainGridTest, GroundPositionsIgnoreMediaHeightsAndFollowTheVertexMap) {
  MeshTagBuilder builder(1, 1);
  builder.cell(2, 3, {512, 0, kCellMediaVertex, 0, 2048, 0xFFFF});
  builder.cell(3, 3, {1024, 0, 0, 0, 0, 0xFFFF});
  const tag::Mesh mesh = decoded(builder);
  TerrainGrid grid = build_terrain_grid(device, mesh, 1.0f, {}, nullptr);
  const std::uint32_t v = 3 * 33 + 2;
  EXPECT_EQ(grid.vertices[v].position[1], 4.0f);  // drawn at the media height
  const auto ground = ground_vertex_positions(grid, mesh);
  ASSERT_EQ(ground.size(), grid.vertices.size());
  EXPECT_EQ(ground[v].position, (std::array<float, 3>{14.0f, 1.0f, -13.0f}));
  EXPECT_EQ(ground[v].uv, grid.vertices[v].uv);
  EXPECT_EQ(ground[v].cell_flags, kCellMediaVertex);

  grid.vertex_map = std::vector<VertexMapEntry>{{0, v, 0}, {1, v, v + 1}, {0, 33 * 33, 0}};
  EXPECT_EQ(vertex_ground_position(0, grid.vertices[0], grid, 33, 33, mesh).position, ground[v].position);
  EXPECT_EQ(vertex_ground_position(1, grid.vertices[1], grid, 33, 33, mesh).position,
            (std::array<float, 3>{13.5f, 1.5f, -13.0f}));
  EXPECT_EQ(vertex_ground_position(2, grid.vertices[2], grid, 33, 33, mesh).position, grid.vertices[2].position);
  EXPECT_EQ(vertex_ground_position(3, grid.vertices[3], grid, 33, 33, mesh).position, grid.vertices[3].position);
}

TEST_F(TerrainGridTest, LoweredComputeLimitsKeepTheScatterOnTheProcessor) {
  gpu::Limits limits = gpu::testing::GpuEnvironment::get().adapter.limits();
  limits.max_storage_buffers_per_shader_stage = 2;
  auto small = gpu::testing::GpuEnvironment::get().adapter.request_device({"Few Storage Buffers", limits});
  ASSERT_TRUE(small.has_value());
  const TerrainGrid grid = build_terrain_grid(*small, decoded(MeshTagBuilder(1, 1)), 1.0f, {}, nullptr);
  EXPECT_FALSE(grid.gpu_scatter_allowed);
  EXPECT_FALSE(gpu::has_any(grid.vertex_buffer.usage(), gpu::BufferUsage::Storage));
  small->poll(true);
}


// The ripples read the built index array as per-block segments: every block's media triangles,
// then every block's dry triangles, each inside its block's 3 × 3 vertices.
TEST_F(TerrainGridTest, RippleSegmentsFollowTheBuiltTriangles) {
  for (const std::uint16_t size : {std::uint16_t{32}, std::uint16_t{7}}) {
    // Built directly: map files come in whole 32-cell submeshes, and the odd size matters here.
    tag::Mesh mesh;
    mesh.cell_width = size;
    mesh.cell_height = size;
    for (std::size_t y = 0; y < size; ++y) {
      for (std::size_t x = 0; x < size; ++x) {
        const bool pond = x >= 2 && x < 6 && y >= 1 && y < 5;
        tag::MeshCell cell;
        cell.values = {static_cast<std::uint16_t>(x * 64), 0,
                       static_cast<std::uint16_t>(pond ? kCellLeftMedia | kCellMediaVertex : 0), 0, 0, 0xFFFF};
        mesh.cells.push_back(cell);
      }
    }
    const std::uint16_t blocks_side = static_cast<std::uint16_t>(size / 2);
    // A coarse block and one split on two sides among full ones.
    std::vector<std::uint16_t> block_words(std::size_t{blocks_side} * blocks_side, 0x00FF);
    block_words.at(1) = 0x0000;
    block_words.at(blocks_side) = 0x0005;
    const BlockFlagGrid blocks{std::move(block_words), blocks_side, blocks_side};
    for (const BlockFlagGrid* words : {static_cast<const BlockFlagGrid*>(nullptr), static_cast<const BlockFlagGrid*>(&blocks)}) {
      const TerrainGrid grid = build_terrain_grid(device, mesh, 1.0f, {}, words);
      ASSERT_NE(grid.ripple, nullptr);
      const RippleState& state = *grid.ripple;
      const TerrainGridGeometry g = build_grid_geometry(mesh, 1.0f, 0, words);
      EXPECT_EQ(state.indices, g.indices);
      const std::uint32_t block_count = blocks_side * blocks_side;
      ASSERT_EQ(state.block_count(), block_count);
      ASSERT_EQ(state.offsets.size(), 2ull * block_count + 1);
      EXPECT_EQ(3ull * state.offsets[2 * block_count], g.indices.size());
      EXPECT_EQ(3ull * state.offsets[block_count], g.media_index_count);
      for (std::uint32_t k = 0; k < 2 * block_count; ++k) {
        const std::uint32_t b = k % block_count;
        const std::uint32_t left = 2 * (b % blocks_side);
        const std::uint32_t top = 2 * (b / blocks_side);
        for (std::uint32_t i = 3 * state.offsets[k]; i < 3 * state.offsets[k + 1]; ++i) {
          const std::uint32_t column = state.indices[i] % (size + 1);
          const std::uint32_t row = state.indices[i] / (size + 1);
          ASSERT_TRUE(column >= left && column <= left + 2 && row >= top && row <= top + 2)
              << "size " << size << " segment " << k << " index " << i;
        }
      }
    }
  }
}


// Drawn dry triangles (degenerate slots left out) with the bytes of their occluder records.
std::map<std::array<std::uint32_t, 3>, std::vector<std::uint8_t>> drawn_occluders(const TerrainGrid& grid) {
  std::map<std::array<std::uint32_t, 3>, std::vector<std::uint8_t>> out;
  for (std::size_t t = 0; t < grid.dry_indices.size() / 3; ++t) {
    const std::array<std::uint32_t, 3> triangle = {grid.dry_indices[3 * t], grid.dry_indices[3 * t + 1],
                                                   grid.dry_indices[3 * t + 2]};
    if (triangle == std::array<std::uint32_t, 3>{}) continue;
    std::vector<std::uint8_t> bytes(3 * sizeof(OccluderVertex));
    std::memcpy(bytes.data(), &grid.occluder_records[3 * t], bytes.size());
    EXPECT_TRUE(out.emplace(triangle, std::move(bytes)).second) << "triangle drawn twice at slot " << t;
  }
  return out;
}

std::set<std::uint32_t> live_media_vertices(const TerrainGrid& grid) {
  std::set<std::uint32_t> out;
  for (const MediaVertex& m : grid.media_vertices) {
    if (m.vertex != kRippleNoSlot) out.insert(m.vertex);
  }
  return out;
}

// Media on, with a wobble that widens the shadow tiles.
TerrainMediaOptions wobbling_options() {
  TerrainMediaOptions options;
  options.has_media = 1;
  options.wobble = {{1024, -512, 7}, {3, 4, 5}};
  return options;
}

// The block words of a 32 × 32-cell map as its cells give them.
std::vector<std::uint16_t> cell_words(const tag::Mesh& mesh) {
  const MeshCellCopy copy{mesh.cells, 32, 32, 0};
  std::vector<std::uint16_t> words(256);
  for (std::uint32_t b = 0; b < 256; ++b) words[b] = cell_block_flags(copy, nullptr, b % 16, b / 16);
  return words;
}

// After rounds of random word changes, rebuilding only the dirty blocks draws what a fresh build
// of the same words draws.
TEST_F(TerrainGridTest, RebuiltBlocksMatchAFreshBuild) {
  const tag::Mesh mesh = decoded(hilly_map());
  const TerrainMediaOptions options = wobbling_options();
  const std::vector<std::uint16_t> base = cell_words(mesh);
  BlockFlagGrid words{base, 16, 16};
  TerrainGrid grid = build_terrain_grid(device, mesh, 1.0f, options, &words);
  ASSERT_NE(grid.ripple, nullptr);
  const auto sine = math::trig_tables().sine;

  const std::array<std::uint16_t, 6> lows = {0x00, 0x0F, 0x05, 0xFF, 0x0A, 0x3F};
  std::uint32_t seed = 12345;
  for (int round = 0; round < 6; ++round) {
    std::vector<std::uint32_t> dirty;
    const auto set_word = [&](std::uint32_t b, std::uint16_t low) {
      words.values[b] = static_cast<std::uint16_t>((base[b] & 0xFF00) | low);
      grid.ripple->words[b] = words.values[b];
      dirty.push_back(b);
    };
    // Block (2, 3) holds the wobbling vertex (5, 7) at its centre: coarse, then full again.
    set_word(3 * 16 + 2, round % 2 == 0 ? 0x00 : 0xFF);
    for (int i = 0; i < 12; ++i) {
      seed = seed * 1103515245u + 12345u;
      set_word((seed >> 8) % 256, lows[(seed >> 20) % lows.size()]);
    }
    dirty.push_back(dirty.front());
    RippleWork work;
    ASSERT_TRUE(rebuild_dirty_blocks(grid, dirty, work, sine)) << "round " << round;
    EXPECT_TRUE(std::is_sorted(dirty.begin(), dirty.end()));
    EXPECT_EQ(std::adjacent_find(dirty.begin(), dirty.end()), dirty.end());

    const TerrainGrid fresh = build_terrain_grid(device, mesh, 1.0f, options, &words);
    EXPECT_EQ(grid.ripple->indices, fresh.ripple->indices) << "round " << round;
    EXPECT_EQ(grid.ripple->offsets, fresh.ripple->offsets) << "round " << round;
    EXPECT_EQ(grid.ripple->use_counts, fresh.ripple->use_counts) << "round " << round;
    EXPECT_EQ(grid.vertices, fresh.vertices) << "round " << round;
    EXPECT_EQ(drawn_occluders(grid), drawn_occluders(fresh)) << "round " << round;
    EXPECT_EQ(live_media_vertices(grid), live_media_vertices(fresh)) << "round " << round;
    EXPECT_EQ(live_media_vertices(grid).count(7 * 33 + 5), round % 2 == 1) << "round " << round;
    EXPECT_FALSE(grid.media_scatter.has_value());
    EXPECT_TRUE(work.index_range.changed);

    // Every drawn dry slot touching a wobbling vertex is listed among the media triangles.
    const std::set<std::uint32_t> media(live_media_vertices(grid));
    const std::set<std::uint32_t> listed(grid.media_triangles.begin(), grid.media_triangles.end());
    for (std::uint32_t t = 0; t < grid.dry_indices.size() / 3; ++t) {
      const bool touches = media.count(grid.dry_indices[3 * t]) + media.count(grid.dry_indices[3 * t + 1]) +
                               media.count(grid.dry_indices[3 * t + 2]) != 0;
      EXPECT_TRUE(!touches || listed.count(t) != 0) << "slot " << t << " round " << round;
    }
  }
}

// Blocks whose triangles stay still re-place their dry triangles (heights reach the occluders)
// and change no segment.
TEST_F(TerrainGridTest, RebuildingUnchangedBlocksListsTheirDrySlotsOnly) {
  TerrainGrid grid = build_terrain_grid(device, decoded(hilly_map()), 1.0f, {}, nullptr);
  ASSERT_NE(grid.ripple, nullptr);
  const std::vector<std::uint32_t> indices = grid.ripple->indices;
  std::vector<std::uint32_t> dirty = {5, 3, 5};
  RippleWork work;
  ASSERT_TRUE(rebuild_dirty_blocks(grid, dirty, work, math::trig_tables().sine));
  EXPECT_EQ(dirty, (std::vector<std::uint32_t>{3, 5}));
  std::vector<std::uint32_t> slots = block_dry_slots(*grid.ripple, 3);
  const std::vector<std::uint32_t> more = block_dry_slots(*grid.ripple, 5);
  slots.insert(slots.end(), more.begin(), more.end());
  EXPECT_EQ(work.dry_triangles, slots);
  EXPECT_FALSE(work.index_range.changed);
  EXPECT_TRUE(work.vertices.empty());
  EXPECT_EQ(grid.ripple->indices, indices);
}

TEST_F(TerrainGridTest, RebuildWithoutRippleStateFails) {
  TerrainGrid grid = build_terrain_grid(device, decoded(hilly_map()), 1.0f, {}, nullptr);
  grid.ripple.reset();
  std::vector<std::uint32_t> dirty = {0};
  RippleWork work;
  EXPECT_FALSE(rebuild_dirty_blocks(grid, dirty, work, math::trig_tables().sine));
  EXPECT_EQ(grid.mesh_copy.width, 0);
}


// The GPU copies follow the CPU copies through word and height updates, and the drawn result is a
// fresh build's.
TEST_F(TerrainGridTest, RippleUpdatesReachTheGpu) {
  tag::Mesh mesh = decoded(hilly_map());
  const TerrainMediaOptions options = wobbling_options();
  const std::vector<std::uint16_t> base = cell_words(mesh);
  BlockFlagGrid words{base, 16, 16};
  TerrainGrid grid = build_terrain_grid(device, mesh, 1.0f, options, &words);
  const auto sine = math::trig_tables().sine;
  const auto expect_gpu_indices = [&](const char* when) {
    const auto bytes = contents(grid.index_buffer);
    ASSERT_GE(bytes.size(), 4 * grid.ripple->indices.size()) << when;
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4 * grid.ripple->indices.size()),
              bytes_of(grid.ripple->indices))
        << when;
  };

  // Re-applying the words the grid was built with changes nothing.
  EXPECT_EQ(apply_block_words(grid, device, queue, &words, sine), RippleUpload{});

  // Every block coarse: the array shrinks in place; then full fans everywhere outgrow it.
  for (const std::uint16_t low : {std::uint16_t{0x00}, std::uint16_t{0xFF}, std::uint16_t{0x05}}) {
    for (std::uint32_t b = 0; b < 256; ++b) words.values[b] = static_cast<std::uint16_t>((base[b] & 0xFF00) | low);
    const auto upload = apply_block_words(grid, device, queue, &words, sine);
    ASSERT_TRUE(upload.has_value());
    EXPECT_EQ(upload->blocks, 256u);
    const TerrainGrid fresh = build_terrain_grid(device, mesh, 1.0f, options, &words);
    EXPECT_EQ(grid.ripple->indices, fresh.ripple->indices);
    EXPECT_EQ(grid.index_count, fresh.index_count);
    EXPECT_EQ(grid.media_index_count, fresh.media_index_count);
    EXPECT_EQ(grid.shadow_tiles, fresh.shadow_tiles);
    EXPECT_EQ(drawn_occluders(grid), drawn_occluders(fresh));
    expect_gpu_matches_cpu(grid, "after the words");
    expect_gpu_indices("after the words");
  }

  // Heights: the moved cells' vertices and occluders as a fresh build of the moved map has them.
  const std::vector<CellHeightChange> changes = {{0, 700, 0}, {7 * 32 + 6, -900, 300}, {31 * 32 + 31, 1200, 5}};
  const RippleUpload moved = apply_height_changes(grid, queue, changes, sine);
  EXPECT_GT(moved.vertices, 0u);
  EXPECT_GT(moved.occluder_triangles, 0u);
  EXPECT_EQ(moved.indices, 0u);
  for (const CellHeightChange& change : changes) {
    mesh.cells[change.cell].values[0] = static_cast<std::uint16_t>(change.ground_height);
    mesh.cells[change.cell].values[4] = static_cast<std::uint16_t>(change.media_height);
  }
  const TerrainGrid fresh = build_terrain_grid(device, mesh, 1.0f, options, &words);
  EXPECT_EQ(grid.vertices, fresh.vertices);
  EXPECT_EQ(drawn_occluders(grid), drawn_occluders(fresh));
  expect_gpu_matches_cpu(grid, "after the heights");
  // The same heights again list nothing.
  EXPECT_EQ(apply_height_changes(grid, queue, changes, sine), RippleUpload{});
}

// Only a block-word update brings a device to grow the index buffer with.
TEST_F(TerrainGridTest, IndexGrowthWithoutADeviceStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the device has threads running
  TerrainGrid grid = build_terrain_grid(device, decoded(hilly_map()), 1.0f, {}, nullptr);
  ASSERT_NE(grid.ripple, nullptr);
  const auto room = static_cast<std::uint32_t>(grid.index_buffer.size() / 4);
  grid.ripple->indices.resize(room + 3, 0);
  RippleWork work;
  work.index_range = {true, 0, room + 3};
  EXPECT_DEATH(upload_ripple_work(grid, nullptr, queue, work, 1), "a count changes only with the words");
}

// A vertex on a block border dirties the blocks on both sides.
TEST_F(TerrainGridTest, HeightChangesDirtyTheBlocksAroundTheirVertices) {
  struct Case {
    const char* name;
    std::uint32_t column, row;
    std::uint32_t blocks;
  };
  const std::vector<Case> cases = {
      {"corner of four blocks", 2, 2, 4}, {"inside one block", 1, 1, 1}, {"grid corner", 0, 0, 1},
      {"top border between two", 2, 0, 2}, {"last cell, four vertices", 31, 31, 1}, {"last column", 31, 4, 2},
  };
  const tag::Mesh mesh = decoded(hilly_map());
  for (const Case& c : cases) {
    TerrainGrid grid = build_terrain_grid(device, mesh, 1.0f, {}, nullptr);
    const std::uint32_t cell = c.row * 32 + c.column;
    const std::vector<CellHeightChange> changes = {
        {cell, static_cast<std::int16_t>(mesh.cells[cell].first_height() + 512), 0}};
    const RippleUpload upload = apply_height_changes(grid, queue, changes, math::trig_tables().sine);
    EXPECT_EQ(upload.blocks, c.blocks) << c.name;
    EXPECT_EQ(upload.indices, 0u) << c.name;
  }
}

}  // namespace
}  // namespace tamarack::render::testing
