#pragma once
// The terrain of a map as one indexed triangle mesh built from its decoded mesh tag: the vertex
// grid, the 2 × 2-cell blocks with their coarse or fan triangles, media (liquid) triangles ahead
// of dry ones, and the drawable `TerrainGrid` with its GPU buffers, the occluder records that lay
// the terrain's depth under the sprites, and the shadow tiles of the point-light shadow pass.
// Also the small element filters that the grid, the media scatter and the mesh ripples share.

#include "tamarack/render/gpu/objects.hpp"
#include "tamarack/tag/mesh.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tamarack::render {

// ---- small fixed-capacity lists for the per-block tables ----

template <typename T, std::size_t N>
class SmallList {
 public:
  void push_back(const T& value) { items_[size_++] = value; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const { return items_[i]; }
  const T* begin() const { return items_.data(); }
  const T* end() const { return items_.data() + size_; }

 private:
  std::array<T, N> items_{};
  std::size_t size_ = 0;
};

// ---- mesh cells as the terrain reads them ----

// The option bit that says word 5 (`extra`) of the cells carries the caller's own values.
inline constexpr std::uint32_t kMediaOptionCellValues = 0x10000000;

inline constexpr std::uint16_t kCellMediaVertex = 0x0100;  // the vertex stands at the media height
inline constexpr std::uint16_t kCellWobble = 0x0400;       // with 0x0100: a wobbling media vertex
inline constexpr std::uint16_t kCellLeftMedia = 0x0800;    // the cell's left triangle is media
inline constexpr std::uint16_t kCellRightMedia = 0x1000;   // the cell's right triangle is media

// The words of one cell; a missing cell reads as zeros with `extra` unset (−1).
struct MeshCellWords {
  std::int16_t ground_height = 0;
  std::uint16_t flags = 0;
  std::int16_t media_height = 0;
  std::int16_t extra = -1;
};

// Cell (column, row), missing when outside W × H or past the cell list.
MeshCellWords mesh_cell_words(const tag::Mesh& mesh, std::uint32_t column, std::uint32_t row);

// The height word of a vertex standing on `cell`: the media height for media vertices unless the
// caller's own cell values say otherwise.
std::int16_t vertex_height_word(const MeshCellWords& cell, std::uint32_t option_flags);

// ---- geometry ----

// One u16 block-flags word per 2 × 2-cell block, row-major, a caller's (the mesh tag's level-of-
// detail section has the same shape).
using BlockFlagGrid = tag::MeshLodGrid;

struct TerrainVertex {
  std::array<float, 3> position{};
  std::array<float, 2> uv{};
  std::uint32_t cell_flags = 0;

  friend bool operator==(const TerrainVertex&, const TerrainVertex&) = default;
};
static_assert(sizeof(TerrainVertex) == 24);

// A point of a block in local coordinates 0..2 (columns x, rows y); (1, 1) is the centre.
struct LocalPoint {
  std::uint32_t x = 0;
  std::uint32_t y = 0;

  friend bool operator==(const LocalPoint&, const LocalPoint&) = default;
};

struct BlockTriangle {
  std::array<LocalPoint, 3> vertices{};
  bool media = false;

  friend bool operator==(const BlockTriangle&, const BlockTriangle&) = default;
};
using BlockTriangles = SmallList<BlockTriangle, 8>;

struct GridTriangle {
  std::array<std::uint32_t, 3> indices{};
  bool media = false;

  friend bool operator==(const GridTriangle&, const GridTriangle&) = default;
};

struct BlockHalfTriangle {
  std::array<LocalPoint, 3> vertices{};
  LocalPoint cell;  // local cell offsets 0 or 1
  std::uint64_t half = 0;
  std::uint32_t side = 0;  // 0 top, 1 right, 2 bottom, 3 left
  bool media = false;

  friend bool operator==(const BlockHalfTriangle&, const BlockHalfTriangle&) = default;
};

// An edge that spans two cells, with its midpoint; also the segments of a cell's sides.
struct BlockEdge {
  LocalPoint midpoint;
  LocalPoint a;
  LocalPoint b;

  friend bool operator==(const BlockEdge&, const BlockEdge&) = default;
};

struct MediaVertex {
  std::uint32_t vertex = 0;
  std::uint32_t column = 0;
  std::uint32_t row = 0;
  std::int16_t media_height = 0;

  friend bool operator==(const MediaVertex&, const MediaVertex&) = default;
};

struct TerrainGridGeometry {
  std::vector<TerrainVertex> vertices;
  std::vector<std::uint32_t> indices;  // all media triangles, then all dry ones
  std::uint32_t media_index_count = 0;
  std::vector<std::uint32_t> dry_indices;
};

// (W+1)·(H+1) vertices, row by row; x mirrored (column 0 at +x), rows towards +z, centred.
std::vector<TerrainVertex> build_grid_vertices(const tag::Mesh& mesh, float scale, std::uint32_t option_flags);

// The flags of a block computed from its four cells' flags (top-left, top-right, bottom-right,
// bottom-left): every midpoint and corner, and the media bits of the eight fine triangles.
std::uint32_t computed_block_flags(std::uint32_t tl, std::uint32_t tr, std::uint32_t br, std::uint32_t bl);
// The flags of the block whose top-left cell is (x, y): the caller's word when `grid` holds it,
// else computed from the four cells (all midpoints and corners, media from the cells' bits).
std::uint32_t block_flags(const tag::Mesh& mesh, const BlockFlagGrid* grid, std::uint32_t x, std::uint32_t y);

// Two triangles for a coarse block (diagonal alternating by block), else a fan around the centre.
BlockTriangles block_triangles(std::uint32_t flags, std::uint32_t x, std::uint32_t y);

struct BlockTriangleIter {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  BlockTriangles triangles;

  const BlockTriangle* begin() const { return triangles.begin(); }
  const BlockTriangle* end() const { return triangles.end(); }
};
BlockTriangleIter block_triangle_iter(const tag::Mesh& mesh, const BlockFlagGrid* grid, std::uint32_t x,
                                      std::uint32_t y);

// The eight fine triangles a block can have, by side and half, as the corner bits allow.
SmallList<BlockHalfTriangle, 8> block_half_triangles(std::uint32_t flags);

// The cross product of a triangle in block coordinates (column, row); below 0 it is wound the
// other way.
std::int64_t local_cross(const std::array<LocalPoint, 3>& v);

// Which coarse triangle (0, 1) of a block without split sides a half triangle lies in, else
// 4 + 2 · side + half on a split side and its side on a whole one: the half triangles of one
// slot share their occluder points.
std::uint32_t half_triangle_fan_slot(const BlockHalfTriangle& triangle, std::uint32_t flags, std::uint32_t x,
                                     std::uint32_t y);

// Edges spanning two cells whose midpoint the block's triangles do not use.
SmallList<BlockEdge, 5> block_long_edges(std::uint32_t flags, std::uint32_t x, std::uint32_t y);

// Every block's triangles, row by row, each wound so that its cross product in (column, row)
// coordinates is not negative.
std::vector<GridTriangle> build_grid_triangles(const tag::Mesh& mesh, const BlockFlagGrid* grid);

// The wobbling media vertices of the cells, row by row (the repeated last row and column never).
std::vector<MediaVertex> grid_media_vertices(const tag::Mesh& mesh, std::uint32_t option_flags);

TerrainGridGeometry build_grid_geometry(const tag::Mesh& mesh, float scale, std::uint32_t option_flags,
                                        const BlockFlagGrid* grid);

// ---- element filters ----

// [start, end) of u32 indices.
struct IndexRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  friend bool operator==(const IndexRange&, const IndexRange&) = default;
};

// A point whose view depth an occluder must lie behind: a vertex of the grid (kind 0) or an
// explicit position (kind 1).
struct DepthPoint {
  std::uint32_t kind = 0;
  std::uint32_t vertex = 0;
  std::array<float, 3> point{};

  static DepthPoint grid_vertex(std::uint32_t vertex) { return {0, vertex, {}}; }
  static DepthPoint explicit_point(std::array<float, 3> point) { return {1, 0, point}; }
  friend bool operator==(const DepthPoint&, const DepthPoint&) = default;
};
using DepthPointList = std::vector<DepthPoint>;

struct DryTriangleRecord {
  std::array<std::uint32_t, 3> indices{};
  DepthPointList depth_points;

  friend bool operator==(const DryTriangleRecord&, const DryTriangleRecord&) = default;
};

// The segments of the sides `start`..3 of a cell whose bit in the four-bit `mask` is clear.
SmallList<BlockEdge, 4> cell_edge_segments_masked(std::uint32_t mask, std::uint32_t start);
// The segments of the sides [start, end) of a cell (end at most 4).
SmallList<BlockEdge, 4> cell_edge_segments(std::uint32_t start, std::uint32_t end);
// The diagonal of the block at cell (x, y), from its centre: the checkerboard's choice.
BlockEdge block_diagonal_edge(std::uint32_t x, std::uint32_t y);

// Triangle lists are flat: three vertex indices a triangle. The ids listed are first_id plus the
// triangle's position, ascending. An index past a flag or list stops the program.

// Triangles with a corner whose byte in `marked` is not 0.
std::vector<std::uint32_t> triangles_touching_marked(std::span<const std::uint32_t> triangles, std::uint32_t first_id,
                                                     std::span<const std::uint8_t> marked);
// Triangles with a corner in the ascending list `vertices`.
std::vector<std::uint32_t> triangles_touching_sorted(std::span<const std::uint32_t> triangles, std::uint32_t first_id,
                                                     std::span<const std::uint32_t> vertices);
// Triangles [first, end) (ids from first_id) whose depth list is not empty and that have a
// moving corner or a kind-0 depth point on a moving vertex.
std::vector<std::uint32_t> triangles_touching_moving(std::span<const std::uint32_t> triangles,
                                                     std::span<const DepthPointList> depth_point_lists,
                                                     std::uint32_t first, std::uint32_t end, std::uint32_t first_id,
                                                     std::span<const std::uint8_t> moving);
// The ids, in order, whose list exists and is not empty.
std::vector<std::uint32_t> triangles_with_depth_lists(std::span<const std::uint32_t> ids,
                                                      std::span<const DepthPointList> depth_point_lists);
// The positions in [first, end) whose byte is 1.
std::vector<std::uint32_t> marked_positions(std::span<const std::uint8_t> marked, std::uint32_t first,
                                            std::uint32_t end);
// One record per triangle with its three corners as kind-0 depth points.
std::vector<DryTriangleRecord> plain_dry_records(std::span<const std::uint32_t> triangles);
// a … b − 1 followed by c … d − 1.
std::vector<std::uint32_t> concat_ranges(std::optional<IndexRange> first, std::optional<IndexRange> second);
// Ascending values merged into ranges: a range [s, e) takes the next value v while v − e ≤ max_gap.
std::vector<IndexRange> merge_into_ranges(std::span<const std::uint32_t> values, std::uint32_t max_gap);

// A corner of a rebuilt triangle: its vertex, its grid point and its position.
struct CornerItem {
  std::uint32_t vertex = 0;
  std::uint32_t grid_index = 0;
  std::array<float, 3> position{};

  friend bool operator==(const CornerItem&, const CornerItem&) = default;
};
struct CornerRecord {
  CornerItem item;
  std::uint32_t corner_id = 0;

  friend bool operator==(const CornerRecord&, const CornerRecord&) = default;
};
// Corner items three to a triangle g (a shorter tail continues the count): item k of triangle g
// gets corner id 3·g + k.
std::vector<CornerRecord> ripple_corner_records(std::span<const CornerItem> items);


// ---- the drawable grid ----

struct MediaWobble {
  std::array<std::int16_t, 3> amplitude{};   // x (columns), y (rows), z (up)
  std::array<std::uint16_t, 3> frequency{};

  friend bool operator==(const MediaWobble&, const MediaWobble&) = default;
};

struct TerrainMediaOptions {
  std::uint8_t has_media = 0;  // bit 0
  std::uint32_t flags = 0;     // bit 28: the cells' word 5 carries the caller's values
  MediaWobble wobble;

  bool media() const { return (has_media & 1) != 0; }
};

struct OccluderVertex {
  std::array<float, 3> position{};
  std::array<std::array<float, 3>, 6> depth{};
};
static_assert(sizeof(OccluderVertex) == 84);

// Detail texture coordinates and weights of one vertex, read by the detail pipeline.
struct DetailVertex {
  std::array<float, 2> coord0{};
  std::array<float, 2> coord1{};
  std::array<float, 2> coord2{};
  std::uint32_t layers = 0;                 // three array layers, 8 bits each
  std::array<std::uint8_t, 4> weights{};   // unsigned normalised; w unused
};
static_assert(sizeof(DetailVertex) == 32);

// The detail vertex of the k-th corner record after `start`: `compute(triangle, record)` for its
// triangle (start + k) / 3.
template <typename Record, typename Compute>
std::vector<DetailVertex> detail_corner_vertices(std::span<const Record> records, std::uint32_t start,
                                                 Compute&& compute) {
  std::vector<DetailVertex> out;
  out.reserve(records.size());
  for (std::size_t k = 0; k < records.size(); ++k) {
    out.push_back(compute(static_cast<std::uint32_t>((start + k) / 3), records[k]));
  }
  return out;
}

// For the detail grid: the grid point a vertex stands on, or the two whose midpoint it is.
struct VertexMapEntry {
  std::uint32_t is_midpoint = 0;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
};

struct ShadowTile {
  std::uint32_t first_index = 0;
  std::uint32_t index_count = 0;
  float min_x = 0.0f;
  float max_x = 0.0f;
  float min_z = 0.0f;
  float max_z = 0.0f;

  friend bool operator==(const ShadowTile&, const ShadowTile&) = default;
};

// The mesh cells kept with a grid for rebuilding parts of it.
struct MeshCellCopy {
  std::vector<tag::MeshCell> cells;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint32_t option_flags = 0;
};

// ---- media scatter ----

// One end of a media midpoint: an explicit point (kind bit 0) or a grid point.
struct MediaEndpoint {
  std::uint8_t kind = 0;
  std::array<float, 3> point{};
  std::uint32_t grid_index = 0;  // row · (W + 1) + column
  std::uint32_t column = 0;
  std::uint32_t row = 0;
  std::int16_t media_height = 0;

  bool is_explicit() const { return (kind & 1) != 0; }
};

// A vertex placed halfway between two media points.
struct MediaMidpoint {
  MediaEndpoint a;
  MediaEndpoint b;
  std::uint32_t destination = 0xFFFFFFFFu;  // none: skipped
};

struct MediaScatterPoint {
  std::uint32_t phase = 0;  // 377 · column + 211 · row
  std::int32_t x = 0;       // 512 · column
  std::int32_t y = 0;       // 512 · row
  std::int32_t height = 0;

  friend bool operator==(const MediaScatterPoint&, const MediaScatterPoint&) = default;
};

// An end of a pair: kind 1 holds its explicit point, kind 0 a point index.
struct MediaScatterEnd {
  std::uint32_t kind = 0;
  std::uint32_t index = 0;
  std::array<float, 3> point{};
};

struct MediaScatterPair {
  MediaScatterEnd a;
  MediaScatterEnd b;
};

struct MediaScatterEntry {
  std::uint32_t destination = 0;  // vertex
  std::uint32_t source = 0;       // position

  friend bool operator==(const MediaScatterEntry&, const MediaScatterEntry&) = default;
};

struct MediaScatterPipeline {
  gpu::BindGroupLayout layout;            // "Terrain Media Scatter Bind Group Layout"
  gpu::PipelineLayout pipeline_layout;    // "Terrain Media Scatter Pipeline Layout"
  gpu::ComputePipeline pipeline;          // "Terrain Media Scatter Pipeline"
};

struct MediaScatterGpu {
  gpu::Buffer positions;  // "Terrain Media Positions Buffer"
  gpu::Buffer scatters;   // "Terrain Media Scatters Buffer"
  gpu::BindGroup bind_group;
  std::uint32_t workgroups = 0;
};

// What the scatter keeps between calls.
struct MediaScatterSetup {
  std::vector<MediaScatterPoint> points;
  std::vector<MediaScatterPair> pairs;
  std::vector<MediaScatterEntry> scatters;  // by destination
  std::vector<std::uint32_t> triangles;     // media triangles whose occluders follow
  std::vector<std::array<float, 3>> positions;  // points, then midpoints
  bool positions_valid = false;
  std::optional<MediaScatterGpu> gpu;
};

struct RippleState;

struct TerrainGrid {
  std::string label;
  std::vector<ShadowTile> shadow_tiles;
  // CPU copies: what the GPU buffers hold, or what the next upload puts there.
  std::vector<TerrainVertex> vertices;
  std::vector<OccluderVertex> occluder_records;  // three per dry slot
  std::vector<std::uint32_t> dry_indices;        // with the spare slots
  std::vector<DepthPointList> depth_point_lists;  // one per dry slot
  std::vector<MediaVertex> media_vertices;
  std::vector<std::uint32_t> media_triangles;  // dry slots touching a media vertex, ascending
  std::vector<IndexRange> media_vertex_ranges;
  std::vector<IndexRange> media_triangle_ranges;
  std::vector<std::uint32_t> changed_triangles;
  std::vector<IndexRange> dirty_vertex_ranges;
  std::vector<IndexRange> dirty_occluder_ranges;  // in dry slots
  MeshCellCopy mesh_copy;
  // Filled by the detail grid; the media scatter and ripples set the last scatter time.
  std::optional<std::vector<VertexMapEntry>> vertex_map;
  std::vector<DetailVertex> detail_vertices;
  std::optional<gpu::Buffer> detail_vertex_buffer;
  std::optional<std::uint32_t> last_scatter_time;
  // Filled by the detail grid and the ripples; the scatter's set-up is dropped when they change.
  std::vector<MediaMidpoint> media_midpoints;
  std::optional<MediaScatterSetup> media_scatter;
  std::shared_ptr<const MediaScatterPipeline> media_scatter_pipeline;
  // Set up once the grid is built, when it keeps its mesh cells (see mesh_ripple).
  std::shared_ptr<RippleState> ripple;

  gpu::Buffer vertex_buffer;
  gpu::Buffer index_buffer;
  gpu::Buffer occluder_buffer;
  std::optional<gpu::Buffer> shadow_index_buffer;
  std::optional<gpu::Buffer> staging_buffer;
  std::uint64_t staging_size = 0;

  TerrainMediaOptions media_options;
  std::uint32_t index_count = 0;
  std::uint32_t media_index_count = 0;
  std::uint32_t dry_index_count = 0;  // occluder vertices drawn: 3 per real dry triangle
  float scale = 1.0f;
  float half_width = 0.0f;
  float half_height = 0.0f;
  bool gpu_scatter_allowed = false;
  // Set by the first game on its landscape grid: occluder depth in whole-unit buckets.
  bool bucket_occluders = false;
};

// Spare slots after the real indices, for triangles the ripples add in place.
inline constexpr std::uint32_t kSpareTriangleSlots = 24576;

// Whether the device can run the media scatter as a compute pass.
bool gpu_scatter_allowed(const gpu::Limits& limits);

// "Terrain Grid from MeshTag".
TerrainGrid build_terrain_grid(gpu::Device& device, const tag::Mesh& mesh, float scale,
                               const TerrainMediaOptions& options, const BlockFlagGrid* blocks);

struct PackedDetailMap;
// "Terrain Grid from MeshTag (detail)": one triangle a cell half, each with vertices of its own
// and detail attributes in "Terrain Detail Buffer"; without a detail map, `build_terrain_grid`.
TerrainGrid build_detail_terrain_grid(gpu::Device& device, const tag::Mesh& mesh, float scale,
                                      const TerrainMediaOptions& options, const BlockFlagGrid* blocks,
                                      const PackedDetailMap* detail_map);

// A grid from ready geometry (no spare slots, no media); the caller then sets its media index
// count and bucket flag.
TerrainGrid terrain_grid_from_parts(gpu::Device& device, std::string label, std::vector<TerrainVertex> vertices,
                                    std::vector<std::uint32_t> indices, std::vector<std::uint32_t> dry_indices);

struct VertexPositionUpdate {
  std::uint32_t vertex = 0;
  std::array<float, 3> position{};
};

// Updates past the vertex list are skipped; each run of consecutive vertices is one buffer write.
void write_vertex_positions(TerrainGrid& grid, gpu::Queue& queue, std::span<const VertexPositionUpdate> updates);
// The same, then the occluders of the dry triangles touching the moved vertices are recomputed
// and uploaded.
void move_grid_vertices(TerrainGrid& grid, gpu::Queue& queue, std::span<const VertexPositionUpdate> updates);

// The vertex standing on its ground: its grid point (or the midpoint of two, through the vertex
// map) at the cells' ground height; uv and flags kept.
TerrainVertex vertex_ground_position(std::uint32_t vertex_index, const TerrainVertex& vertex, const TerrainGrid& grid,
                                     std::uint32_t columns, std::uint32_t rows, const tag::Mesh& mesh);
std::vector<TerrainVertex> ground_vertex_positions(const TerrainGrid& grid, const tag::Mesh& mesh);

// Recomputes the three occluder records of each listed dry slot; a slot whose records change
// is appended to `changed` when given.
void compute_occluder_records(std::span<const TerrainVertex> vertices, std::span<const std::uint32_t> dry_indices,
                              std::span<const DepthPointList> depth_point_lists, std::span<const std::uint32_t> ids,
                              std::span<OccluderVertex> records, std::vector<std::uint32_t>* changed);

// Recomputes the listed slots (ascending) and turns the changed ones into dirty occluder ranges.
void refresh_occluders(TerrainGrid& grid, std::span<const std::uint32_t> ids);

// Uploads the dirty vertex and occluder ranges: one range straight from the CPU copy, more
// through the staging buffer and copies recorded into `encoder`.
void upload_dirty_ranges(TerrainGrid& grid, gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder);

// Builds the scatter's set-up of the grid: distinct points, pairs and scatters, the media
// triangles, and the compute part when the grid allows it, from 256 scatters and within the
// device's limits.
MediaScatterSetup build_media_scatter_setup(TerrainGrid& grid, gpu::Device& device);

// Moves the grid's media points for animation step `time` (sine: 1024 entries, 16384 = 1) and
// writes them into the vertices, through a compute pass recorded on `encoder` or by uploading
// dirty ranges. The same time twice does nothing.
void scatter_terrain_media(TerrainGrid& grid, gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                           std::uint32_t time, std::span<const std::int16_t, 1024> sine);

struct TileBinning {
  std::vector<std::uint32_t> indices;  // each tile's triangles together
  std::vector<ShadowTile> tiles;
};
// Triangles sorted into at most 64 × 64 square tiles by centroid; empty tiles dropped; bounds
// widened by `margin` (x, z).
TileBinning bin_triangles_into_tiles(std::span<const TerrainVertex> vertices, std::span<const std::uint32_t> indices,
                                     float tile_size, std::array<float, 2> margin);

// The grid's shadow tiles over `indices`: 16-unit tiles (at least), widened by the media wobble.
TileBinning bin_terrain_shadow_tiles(const TerrainGrid& grid, std::span<const std::uint32_t> indices);

// Rebuilds the shadow tiles and the "Terrain Shadow Index Buffer" (dropped when the index
// buffer serves as well).
void update_terrain_shadow_index(TerrainGrid& grid, gpu::Device& device, std::span<const std::uint32_t> indices,
                                 std::uint32_t index_count, std::uint32_t slot_count);

}  // namespace tamarack::render
