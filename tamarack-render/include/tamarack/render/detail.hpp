#pragma once
// Ground detail of base-game maps: the per-cell detail map packed into one word per cell half,
// the terrain split into one triangle per cell half that carries its word and corner numbers,
// the per-vertex blend attributes of the detail pipeline, and the detail images as one GPU
// texture array with full mip chains.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamarack/render/gpu/objects.hpp"
#include "tamarack/render/mesh.hpp"
#include "tamarack/render/mesh_ripple.hpp"

namespace tamarack::render {

struct TerrainPipelines;

// ---- detail map ----

inline constexpr std::uint32_t kDetailDefinitions = 128;
// The word of a cell half without any detail.
inline constexpr std::uint32_t kDetailBlendOnly = 0x40000000u;

struct DetailDefinition {
  std::string name;
  std::int32_t texture_id = -1;  // -1: no texture
  std::uint8_t kind = 0;
  // Settings the map loader fills and packing copies unchanged: the texture array layer of the
  // definition's image and its texture scales.
  std::uint8_t layer_index = 0;
  float scale_u = 0.0f;
  float scale_v = 0.0f;

  friend bool operator==(const DetailDefinition&, const DetailDefinition&) = default;
};

// The decoded detail map as the map loader hands it over. Index 0 is no detail.
struct DetailMap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> vertex_layer;    // one a cell: the detail at its top-left corner
  std::vector<std::uint8_t> triangle_layer;  // two a cell: detail covering each whole half
  std::vector<DetailDefinition> definitions;
};

struct CompactedDetail {
  std::vector<DetailDefinition> definitions;  // always 128
  std::vector<std::uint8_t> vertex_layer;
  std::vector<std::uint8_t> triangle_layer;
};

struct PackedDetailMap {
  std::vector<DetailDefinition> definitions;  // always 128
  std::vector<std::uint8_t> vertex_layer;
  std::vector<std::uint8_t> triangle_layer;
  std::vector<std::uint32_t> words;  // two a cell: 2 · cell + half
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Same-texture definitions folded, unused ones dropped, both layers renumbered.
CompactedDetail compact_detail_definitions(const DetailMap& map);
// Absent for a map without definitions: it is drawn without detail.
std::optional<PackedDetailMap> pack_detail_map(const DetailMap& map);
std::uint32_t detail_word_entry_count(std::uint32_t word);

// Per definition: present when it names a texture, with its layer and scales.
std::vector<RippleDetailLayer> detail_layer_table(const PackedDetailMap& map);
// What a detail grid hands to its ripples: the words and the layer table.
RippleDetailData ripple_detail_data(const PackedDetailMap& map);

// The attributes of a vertex at grid point (column, row) that is corner `corner` (0 to 2) of a
// triangle with `word`.
DetailVertex detail_vertex_for(std::uint32_t word, std::uint32_t column, std::uint32_t row, std::uint32_t corner,
                               std::span<const RippleDetailLayer> layers);

// ---- detail geometry ----

struct DetailMidpoint {
  std::uint32_t is_midpoint = 0;
  std::uint32_t a_column = 0;
  std::uint32_t a_row = 0;
  std::uint32_t b_column = 0;
  std::uint32_t b_row = 0;

  friend bool operator==(const DetailMidpoint&, const DetailMidpoint&) = default;
};
static_assert(sizeof(DetailMidpoint) == 20);

struct DetailVertexSource {
  std::uint64_t corner = 0;
  DetailMidpoint midpoint;
  std::uint32_t column = 0;
  std::uint32_t row = 0;

  friend bool operator==(const DetailVertexSource&, const DetailVertexSource&) = default;
};

struct DetailCoarseVertex {
  std::uint32_t grid_index = 0;
  std::array<float, 3> position{};

  friend bool operator==(const DetailCoarseVertex&, const DetailCoarseVertex&) = default;
};

struct DetailGeometry {
  std::vector<TerrainVertex> vertices;  // three a triangle, media triangles first
  std::vector<DetailVertexSource> sources;
  std::vector<std::uint32_t> words;  // one a triangle
  std::vector<std::vector<DetailCoarseVertex>> coarse;  // one a triangle, at most six entries
  std::vector<std::uint32_t> blocks;  // one a triangle: its block, row · ⌊W/2⌋ + column
  std::uint32_t media_triangles = 0;
};

DetailGeometry build_detail_geometry(const tag::Mesh& mesh, float scale, std::uint32_t option_flags,
                                     const BlockFlagGrid* blocks, const PackedDetailMap& map);

std::array<DepthPoint, 3> triangle_vertex_depth_points(std::uint32_t a, std::uint32_t b, std::uint32_t c);

// One attribute record per source, vertex first_vertex + k belonging to triangle
// (first_vertex + k) / 3 of the geometry.
std::vector<DetailVertex> detail_vertex_attributes(std::span<const DetailVertexSource> sources,
                                                   std::uint32_t first_vertex, const DetailGeometry& geometry,
                                                   const PackedDetailMap& map);

// ---- detail texture array ----

struct DetailImage {
  std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, top row first
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
using DetailImageSet = std::vector<DetailImage>;

struct MipLevel {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;

  friend bool operator==(const MipLevel&, const MipLevel&) = default;
};

struct DetailTextureArray {
  gpu::BindGroup bind_group;  // "Detail Texture Bind Group"
  gpu::Texture texture;       // "Detail Texture Array"
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t layers = 0;
  std::uint32_t mip_levels = 0;
};

inline constexpr std::uint64_t kDetailArrayBudget = 268435456;  // 256 MiB with mips
inline constexpr std::uint64_t kDetailLargeTexture = 67108864;  // 64 MiB
inline constexpr std::uint64_t kDetailUploadFlush = 67108864;
inline constexpr std::uint32_t kDetailMaxSide = 8192;

// Bytes of a full mip chain of width × height at 4 bytes a texel; absent on overflow.
std::optional<std::uint64_t> rgba_mip_chain_bytes(std::uint32_t width, std::uint32_t height);

// Level 0 the given pixels, then 2 × 2 box-filtered halvings down to 1 × 1; absent for sizes
// outside 1..8192 or pixels of another length.
std::optional<std::vector<MipLevel>> build_rgba_mip_chain(std::uint32_t width, std::uint32_t height,
                                                          std::vector<std::uint8_t> rgba);
// The mips of image `layer` fitted to width × height; empty when the image cannot be used.
std::vector<MipLevel> detail_layer_mips(const DetailImageSet& images, std::uint32_t layer, std::uint32_t width,
                                        std::uint32_t height);

DetailTextureArray create_detail_texture_array(gpu::Device& device, gpu::Queue& queue,
                                               const gpu::BindGroupLayout& layout, const DetailImageSet& images);
// Builds the map's detail textures into `pipelines` (with the detail pipeline), or drops them.
void ensure_detail_texture_array(TerrainPipelines& pipelines, gpu::Device& device, gpu::Queue& queue,
                                 const DetailImageSet* images);

// Submits `commands` (none: an empty submission) and blocks until the device has finished all
// submitted work.
gpu::SubmissionIndex submit_and_wait(gpu::Device& device, gpu::Queue& queue,
                                     const gpu::CommandBuffer* commands = nullptr);

}  // namespace tamarack::render
