// The detail terrain grid and the detail texture array on the GPU: buffers, counts, vertex map
// and media lists of the grid; sizes, clamping messages and mip levels of the array, read back.

#include "tamarack/render/detail.hpp"
#include "tamarack/render/pipeline.hpp"

#include <gtest/gtest.h>

#include "detail_fixture.hpp"

#include <cstring>

#include "gpu_fixture.hpp"
#include "module_warnings.hpp"

namespace tamarack::render::testing {
namespace {

std::vector<DetailDefinition> two_definitions() {
  return {{"none", -1, 0, 0, 0.0f, 0.0f}, {"sand", 0x73616E64, 0, 2, 0.5f, 0.25f}};
}

PackedDetailMap packed_sand(std::uint32_t width, std::uint32_t height) {
  DetailMap map;
  map.width = width;
  map.height = height;
  map.definitions = two_definitions();
  map.vertex_layer.assign(std::size_t{width} * height, 1);
  map.triangle_layer.assign(std::size_t{width} * height * 2, 0);
  return *pack_detail_map(map);
}



template <typename T>
std::vector<T> as_records(const std::vector<std::uint8_t>& bytes) {
  std::vector<T> out(bytes.size() / sizeof(T));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

bool same_bytes(const DetailVertex& a, const DetailVertex& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class DetailGridTest : public gpu::testing::GpuTest {};

TEST_F(DetailGridTest, WithoutADetailMapItIsThePlainGrid) {
  const tag::Mesh mesh = ramp_mesh(4, 4, 64);
  const TerrainGrid plain = build_terrain_grid(device, mesh, 1.0f, {}, nullptr);
  const TerrainGrid grid = build_detail_terrain_grid(device, mesh, 1.0f, {}, nullptr, nullptr);
  EXPECT_EQ(grid.label, "Terrain Grid from MeshTag");
  EXPECT_FALSE(grid.detail_vertex_buffer.has_value());
  EXPECT_FALSE(grid.vertex_map.has_value());
  EXPECT_EQ(grid.vertices, plain.vertices);
  EXPECT_EQ(grid.index_count, plain.index_count);
}

TEST_F(DetailGridTest, OneVertexPerCornerWithItsDetailRecord) {
  const tag::Mesh mesh = ramp_mesh(2, 2, 64);
  const BlockFlagGrid blocks = uniform_words(1, 1, 0x03FF);  // every side split, two media halves
  const PackedDetailMap map = packed_sand(2, 2);
  const TerrainGrid grid = build_detail_terrain_grid(device, mesh, 1.0f, {}, &blocks, &map);
  EXPECT_EQ(grid.label, "Terrain Grid from MeshTag (detail)");
  EXPECT_EQ(grid.index_count, 24u);
  EXPECT_EQ(grid.media_index_count, 6u);
  EXPECT_EQ(grid.dry_index_count, 18u);
  EXPECT_EQ(grid.vertex_buffer.size(), (24u + 24576u) * 24u);
  EXPECT_EQ(grid.index_buffer.size(), (24u + 3u + 24576u) * 4u);
  ASSERT_TRUE(grid.detail_vertex_buffer.has_value());
  EXPECT_EQ(grid.detail_vertex_buffer->label(), "Terrain Detail Buffer");
  EXPECT_EQ(grid.detail_vertex_buffer->size(), (24u + 24576u) * 32u);

  const auto indices = gpu::read_buffer(device, grid.index_buffer, 0, 24 * 4);
  ASSERT_TRUE(indices.has_value());
  const std::vector<std::uint32_t> identity = as_records<std::uint32_t>(*indices);
  for (std::uint32_t i = 0; i < 24; ++i) EXPECT_EQ(identity[i], i);

  const auto detail = gpu::read_buffer(device, *grid.detail_vertex_buffer, 0, 24 * 32);
  ASSERT_TRUE(detail.has_value());
  const std::vector<DetailVertex> records = as_records<DetailVertex>(*detail);
  const std::vector<RippleDetailLayer> layers = detail_layer_table(map);
  const DetailGeometry geometry = build_detail_geometry(mesh, 1.0f, 0, &blocks, map);
  for (std::uint32_t v = 0; v < 24; ++v) {
    const DetailVertexSource& s = geometry.sources[v];
    const DetailVertex want = detail_vertex_for(geometry.words[v / 3], s.column, s.row,
                                                static_cast<std::uint32_t>(s.corner), layers);
    EXPECT_TRUE(same_bytes(records[v], want)) << v;
    EXPECT_TRUE(same_bytes(grid.detail_vertices[v], want)) << v;
  }
  // Corner (column 2, row 0) of the sand layer: coordinates (0.5 · −2, 0.25 · 0), layer 2.
  const auto corner = std::find_if(geometry.sources.begin(), geometry.sources.end(),
                                   [](const DetailVertexSource& s) { return s.column == 2 && s.row == 0; });
  ASSERT_NE(corner, geometry.sources.end());
  const DetailVertex& at_corner = records[static_cast<std::size_t>(corner - geometry.sources.begin())];
  EXPECT_EQ(at_corner.coord0, (std::array<float, 2>{-1.0f, 0.0f}));
  EXPECT_EQ(at_corner.layers, 2u);

  // The grid's ripples run in detail mode over one block of eight half triangles.
  ASSERT_TRUE(grid.ripple);
  EXPECT_TRUE(grid.ripple->detail.has_value());
  EXPECT_EQ(grid.ripple->total_triangles, 8u);
  EXPECT_EQ(grid.ripple->media_triangles(), 2u);
}

TEST_F(DetailGridTest, VertexMapNamesGridPointsAndMidpointEnds) {
  const tag::Mesh mesh = ramp_mesh(2, 2, 64);
  const BlockFlagGrid blocks = uniform_words(1, 1, 0x00F0);  // no split side: every side a long edge
  const PackedDetailMap map = packed_sand(2, 2);
  const TerrainGrid grid = build_detail_terrain_grid(device, mesh, 1.0f, {}, &blocks, &map);
  ASSERT_TRUE(grid.vertex_map.has_value());
  const DetailGeometry geometry = build_detail_geometry(mesh, 1.0f, 0, &blocks, map);
  ASSERT_EQ(geometry.sources.size(), 24u);
  for (std::uint32_t v = 0; v < 24; ++v) {
    const DetailVertexSource& s = geometry.sources[v];
    const VertexMapEntry& e = (*grid.vertex_map)[v];
    if (s.column == 1 && s.row == 0) {  // top side midpoint between (2, 0) and (0, 0)
      EXPECT_EQ(e.is_midpoint, 1u);
      EXPECT_EQ(e.a, 2u);
      EXPECT_EQ(e.b, 0u);
    } else if (s.column == 2 && s.row == 2) {
      EXPECT_EQ(e.is_midpoint, 0u);
      EXPECT_EQ(e.a, 8u);
    }
  }
  EXPECT_EQ((*grid.vertex_map)[24].is_midpoint, 0u);
  EXPECT_EQ((*grid.vertex_map)[24].a, 0u);
  EXPECT_EQ(grid.vertex_map->size(), 24u + 24576u);
  // Every dry triangle's occluder reaches the six points of its coarse triangle.
  EXPECT_EQ(grid.depth_point_lists[0].size(), 6u);
  EXPECT_TRUE(grid.depth_point_lists[8].empty());
}

TEST_F(DetailGridTest, MidpointsWobbleWhenAnEndIsAMediaPoint) {
  tag::Mesh mesh = ramp_mesh(2, 2, 64);
  mesh.cells[0].values[2] = 0x0500;  // grid point (0, 0) is a wobbling media point
  mesh.cells[0].values[4] = 300;
  const BlockFlagGrid blocks = uniform_words(1, 1, 0x00F0);
  const PackedDetailMap map = packed_sand(2, 2);
  TerrainMediaOptions options;
  options.has_media = 1;
  options.wobble = {{4, 4, 4}, {1, 1, 1}};
  const TerrainGrid grid = build_detail_terrain_grid(device, mesh, 1.0f, options, &blocks, &map);
  const DetailGeometry geometry = build_detail_geometry(mesh, 1.0f, 0, &blocks, map);

  std::vector<std::uint32_t> at_origin;
  for (std::uint32_t v = 0; v < geometry.sources.size(); ++v) {
    if (geometry.sources[v].column == 0 && geometry.sources[v].row == 0) at_origin.push_back(v);
  }
  ASSERT_EQ(grid.media_vertices.size(), at_origin.size());
  for (std::size_t i = 0; i < at_origin.size(); ++i) {
    EXPECT_EQ(grid.media_vertices[i], (MediaVertex{at_origin[i], 0, 0, 300}));
  }
  // The top and left midpoints and the centre (on the diagonal from (0, 0) to (2, 2)) have the
  // media point as one end; the right and bottom midpoints none.
  ASSERT_FALSE(grid.media_midpoints.empty());
  for (const MediaMidpoint& m : grid.media_midpoints) {
    const DetailVertexSource& s = geometry.sources[m.destination];
    EXPECT_TRUE((s.column == 1 && s.row == 0) || (s.column == 0 && s.row == 1) || (s.column == 1 && s.row == 1))
        << s.column << "," << s.row;
    EXPECT_NE(m.a.is_explicit(), m.b.is_explicit());
    const MediaEndpoint& media_end = m.a.is_explicit() ? m.b : m.a;
    EXPECT_EQ(media_end.grid_index, 0u);
    EXPECT_EQ(media_end.media_height, 300);
  }
  EXPECT_FALSE(grid.media_vertex_ranges.empty());
  EXPECT_FALSE(grid.media_triangles.empty());

  const TerrainGrid still = build_detail_terrain_grid(device, mesh, 1.0f, {}, &blocks, &map);
  EXPECT_TRUE(still.media_vertices.empty());
  EXPECT_TRUE(still.media_midpoints.empty());
  EXPECT_TRUE(still.media_triangles.empty());
}

// ---- detail texture array ----

class DetailTextureArrayTest : public gpu::testing::GpuTest {
 protected:
  gpu::Device device_with(std::uint32_t max_2d, std::uint32_t max_layers) {
    gpu::Limits limits = device.limits();
    limits.max_texture_dimension_2d = max_2d;
    limits.max_texture_array_layers = max_layers;
    auto lowered = gpu::testing::GpuEnvironment::get().adapter.request_device({"Lowered Device", limits});
    EXPECT_TRUE(lowered.has_value());
    return lowered ? *lowered : device;
  }

  gpu::BindGroupLayout layout_for(gpu::Device& d) {
    gpu::Queue q = d.queue();
    TerrainPipelines pipelines = create_terrain_pipelines(d, q, {gpu::TextureFormat::Rgba8Unorm, std::nullopt});
    ensure_detail_pipeline(pipelines, d);
    const DetailPipeline* detail = pipelines.family->detail_slot.get();
    if (detail == nullptr) {
      ADD_FAILURE() << "no detail pipeline";
      return {};
    }
    return detail->texture_layout;
  }

  std::vector<std::uint8_t> level(gpu::Device& d, const DetailTextureArray& a, std::uint32_t mip,
                                  std::uint32_t layer) {
    const std::uint32_t w = std::max(a.width >> mip, 1u);
    const std::uint32_t h = std::max(a.height >> mip, 1u);
    auto bytes = gpu::read_texture(d, {a.texture, mip, {0, 0, layer}, gpu::TextureAspect::All}, {w, h, 1});
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : std::vector<std::uint8_t>{};
  }

  ModuleWarnings log_{"tamarack_render::detail"};
};

DetailImage gradient(std::uint32_t width, std::uint32_t height) {
  DetailImage image{{}, width, height};
  for (std::uint32_t i = 0; i < width * height; ++i) {
    image.rgb.push_back(static_cast<std::uint8_t>(10 * i));
    image.rgb.push_back(static_cast<std::uint8_t>(255 - 7 * i));
    image.rgb.push_back(static_cast<std::uint8_t>(3 * i + 1));
  }
  return image;
}

TEST_F(DetailTextureArrayTest, NoImagesGiveOneEmptyLayer) {
  const DetailTextureArray a = create_detail_texture_array(device, queue, layout_for(device), {});
  EXPECT_EQ(a.texture.label(), "Detail Texture Array");
  EXPECT_EQ(a.bind_group.label(), "Detail Texture Bind Group");
  EXPECT_EQ(std::make_tuple(a.width, a.height, a.layers, a.mip_levels), std::make_tuple(1u, 1u, 1u, 1u));
  EXPECT_EQ(a.texture.format(), gpu::TextureFormat::Rgba8Unorm);
  EXPECT_EQ(level(device, a, 0, 0), std::vector<std::uint8_t>(4, 0));
  EXPECT_TRUE(log_.take().empty());
}

TEST_F(DetailTextureArrayTest, EveryLayerReadsBackItsMipChain) {
  DetailImageSet images{gradient(4, 2), gradient(2, 2), {std::vector<std::uint8_t>(3, 9), 4, 2}};
  const DetailTextureArray a = create_detail_texture_array(device, queue, layout_for(device), images);
  EXPECT_EQ(std::make_tuple(a.width, a.height, a.layers, a.mip_levels), std::make_tuple(4u, 2u, 3u, 3u));
  for (std::uint32_t layer = 0; layer < 2; ++layer) {
    const std::vector<MipLevel> want = detail_layer_mips(images, layer, 4, 2);
    ASSERT_EQ(want.size(), 3u);
    for (std::uint32_t mip = 0; mip < 3; ++mip) EXPECT_EQ(level(device, a, mip, layer), want[mip].rgba) << layer;
  }
  // The short image's layer stays zero.
  EXPECT_EQ(level(device, a, 0, 2), std::vector<std::uint8_t>(32, 0));
  EXPECT_TRUE(log_.take().empty());
}

TEST_F(DetailTextureArrayTest, ClampsLayersAndSidesWithWarnings) {
  gpu::Device small = device_with(8, 4);
  DetailImageSet images(6, gradient(16, 16));
  gpu::Queue small_queue = small.queue();
  const DetailTextureArray a = create_detail_texture_array(small, small_queue, layout_for(small), images);
  EXPECT_EQ(std::make_tuple(a.width, a.height, a.layers, a.mip_levels), std::make_tuple(8u, 8u, 4u, 4u));
  EXPECT_EQ(log_.take(), (std::vector<std::string>{
                             "Detail Texture Array layer count 6 exceeds max_texture_array_layers=4; clamping to 4",
                             "Detail Texture Array 16x16x4 (est=0.0 MiB) exceeds single-array budget; capping layer "
                             "dimensions to 8x8x4 (mips=4, est=0.0 MiB)"}));
  const std::vector<MipLevel> want = detail_layer_mips(images, 3, 8, 8);
  EXPECT_EQ(level(small, a, 1, 3), want[1].rgba);
  small.poll(true);
}

TEST_F(DetailTextureArrayTest, EnsureKeepsOrDropsThePipelinesDetailTextures) {
  TerrainPipelines pipelines = create_terrain_pipelines(device, queue, {gpu::TextureFormat::Rgba8Unorm, std::nullopt});
  DetailImageSet images{gradient(2, 2), gradient(2, 2)};
  ensure_detail_texture_array(pipelines, device, queue, &images);
  EXPECT_TRUE(pipelines.detail_textures.has_value());
  EXPECT_EQ(pipelines.detail_layer_count, 2u);
  EXPECT_NE(pipelines.family->detail_slot.get(), nullptr);
  ensure_detail_texture_array(pipelines, device, queue, nullptr);
  EXPECT_FALSE(pipelines.detail_textures.has_value());
  EXPECT_EQ(pipelines.detail_layer_count, 0u);
}

TEST_F(DetailTextureArrayTest, SubmitAndWaitLeavesNoWorkBehind) {
  gpu::CommandEncoder encoder = device.create_command_encoder("Empty");
  const gpu::CommandBuffer commands = encoder.finish();
  const gpu::SubmissionIndex first = submit_and_wait(device, queue, &commands);
  const gpu::SubmissionIndex second = submit_and_wait(device, queue);
  EXPECT_GT(second, first);
  EXPECT_TRUE(device.poll(false));
}

}  // namespace
}  // namespace tamarack::render::testing
