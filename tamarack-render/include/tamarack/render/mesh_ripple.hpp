#pragma once

// The bookkeeping that keeps a drawn terrain grid in step with moving heights and changing block
// words without rebuilding it: block words under an effect's rectangle, the per-block triangle
// segments of the index array, the overflow slot pools, and the positions of the points the
// ripple builders list.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tamarack/render/mesh.hpp"

namespace tamarack::render {

inline constexpr std::uint32_t kRippleNoSlot = 0xFFFFFFFFu;
inline constexpr std::uint32_t kRipplePoolSlots = 1024;
inline constexpr std::uint32_t kRippleSlotTriangles = 8;
// Triangles each pool adds after the static ones.
inline constexpr std::uint32_t kRipplePoolTriangles = kRipplePoolSlots * kRippleSlotTriangles;

// ---- block words ----

// Splits every side of the blocks under the cell rectangle with corners (x0, y0) and (x1, y1) and
// settles the ring of blocks around it, so a split side is split on both blocks sharing it.
void mark_blocks_full(BlockFlagGrid& words, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);

// Sets the side bits of block (x, y) whose neighbour across that side has split it.
void settle_block_sides(std::span<std::uint16_t> words, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                        std::uint32_t height);

// (media triangles, dry triangles) of a block with `word` at cell (x, y); half triangles when
// `detail`.
std::pair<std::uint32_t, std::uint32_t> block_triangle_counts(std::uint32_t word, std::uint32_t x, std::uint32_t y,
                                                              bool detail);

// The word of block (bx, by): the caller's when `words` covers it, else computed from the four
// cells of the copy (a cell outside the copy counts as flags 0).
std::uint16_t cell_block_flags(const MeshCellCopy& cells, const BlockFlagGrid* words, std::uint32_t bx,
                               std::uint32_t by);

// ---- ripple state ----

// The per-cell detail values (two per cell) and layer table a detail grid hands over.
struct RippleDetailLayer {
  std::uint32_t present = 0;
  std::uint8_t layer_index = 0;
  float scale_u = 0.0f;
  float scale_v = 0.0f;
};
struct RippleDetailData {
  std::vector<std::uint32_t> values;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<RippleDetailLayer> layers;
};

// The index array is cut into 2B segments (in triangles): the media triangles of blocks 0 … B−1,
// then their dry triangles.
struct RippleState {
  std::vector<std::uint16_t> words;
  std::vector<std::uint32_t> indices;
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> static_offsets;
  std::vector<std::uint32_t> slot_a;  // per block, kRippleNoSlot when none
  std::vector<std::uint32_t> slot_b;
  std::vector<std::uint32_t> free_a;  // used from the end: lowest slot first, last freed next
  std::vector<std::uint32_t> free_b;
  std::vector<std::uint16_t> use_counts;  // plain grids only
  std::vector<std::uint32_t> vertex_map;  // media vertex entry, or midpoint entry | 0x80000000
  std::vector<std::uint32_t> free_media_entries;
  std::vector<std::uint32_t> free_midpoint_entries;
  std::vector<std::uint8_t> queued_vertices;
  std::vector<std::uint8_t> queued_media_triangles;  // per dry slot
  std::optional<RippleDetailData> detail;
  std::uint32_t blocks_x = 0;
  std::uint32_t blocks_y = 0;
  std::uint32_t total_triangles = 0;  // static, all segments
  std::uint32_t dry_triangles = 0;    // static
  std::uint32_t highest_b_slot = 0;   // one more than the highest pool-B slot handed out

  std::uint32_t block_count() const { return blocks_x * blocks_y; }
  std::uint32_t media_triangles() const { return offsets[block_count()]; }
};

// `counts` holds (media, dry) per block; `vertex_count` serves plain grids (a detail grid has one
// vertex per triangle corner, reserve included). An index past the vertices stops the program.
RippleState new_ripple_state(std::uint32_t blocks_x, std::uint32_t blocks_y, std::vector<std::uint16_t> words,
                             std::span<const std::pair<std::uint32_t, std::uint32_t>> counts,
                             std::vector<std::uint32_t> indices, std::uint32_t vertex_count,
                             std::optional<RippleDetailData> detail);

// The last step of building a grid: the block words (the caller's where `words` covers a block),
// segments and media bookkeeping of the grid as built. A grid without mesh cells keeps none.
void setup_mesh_ripples(TerrainGrid& grid, const BlockFlagGrid* words, std::vector<std::uint32_t> indices,
                        std::optional<RippleDetailData> detail);

// Room for `n` triangles of block b (detail grids, pool A); false when it does not fit.
bool reserve_block_slots(RippleState& state, std::uint32_t b, std::uint32_t n);
// Room for `n` dry triangles of block b (pool B); false when it does not fit.
bool reserve_dry_slots(RippleState& state, std::uint32_t b, std::uint32_t n);
// The triangle numbers a detail block places its triangles on, in order.
std::vector<std::uint32_t> block_slots(const RippleState& state, std::uint32_t b);
// The dry slots of block b, in order.
std::vector<std::uint32_t> block_dry_slots(const RippleState& state, std::uint32_t b);

struct SegmentChange {
  std::uint64_t segment = 0;
  std::vector<std::uint32_t> indices;  // three per triangle
};
struct SegmentRewrite {
  bool changed = false;
  std::uint32_t first = 0;  // index range of the array to upload
  std::uint32_t end = 0;

  friend bool operator==(const SegmentRewrite&, const SegmentRewrite&) = default;
};
// Writes the changed segments into the index array: in place when no length changes, else the
// array is laid out anew from the first changed segment.
SegmentRewrite apply_segment_changes(RippleState& state, std::vector<SegmentChange> changes);

// What one update must send to the GPU.
struct RippleWork {
  std::vector<std::uint32_t> vertices;
  std::vector<std::uint32_t> dry_triangles;    // dry slots whose occluders change
  std::vector<std::uint32_t> media_vertices;   // newly listed as wobbling
  std::vector<std::uint32_t> media_triangles;  // dry slots newly listed among the media triangles
  SegmentRewrite index_range;
};

// The report of one update, printed in the client's debug event.
struct RippleUpload {
  std::uint32_t blocks = 0;
  std::uint32_t vertices = 0;
  std::uint32_t occluder_triangles = 0;
  std::uint32_t indices = 0;
  std::uint32_t writes = 0;

  friend bool operator==(const RippleUpload&, const RippleUpload&) = default;
};

// Places block b's new dry triangles on its dry slots (taking or freeing its overflow slot),
// clears the old slots they no longer use (the first `old_count` of them) and lists every slot
// written; false, with nothing changed, when they do not fit.
bool place_dry_triangles(TerrainGrid& grid, RippleState& state, std::uint32_t b, std::uint32_t old_count,
                         std::span<const DryTriangleRecord> triangles, RippleWork& work);

// Retriangulates the dirty blocks (sorted and made unique in place) into the grid and its ripple
// state and lists what must be uploaded; false when a block does not fit into its reserves (the
// blocks before it are done) or the grid cannot ripple, and the caller rebuilds the grid.
bool rebuild_dirty_blocks(TerrainGrid& grid, std::vector<std::uint32_t>& dirty, RippleWork& work,
                          std::span<const std::int16_t, 1024> sine);

// Sends one update's work to the GPU in runs and brings the grid's counts and shadow tiles up to
// date. Only a block-word update (with a device) may outgrow the index buffer.
RippleUpload upload_ripple_work(TerrainGrid& grid, gpu::Device* device, gpu::Queue& queue, RippleWork& work,
                                std::uint32_t blocks);

// One changed cell as the client hands it in (sorted by cell index, no repeats).
struct CellHeightChange {
  std::uint64_t cell = 0;  // r · W + c
  std::int16_t ground_height = 0;
  std::int16_t media_height = 0;
};

// Moves the changed cells' vertices and re-places the occluders of the blocks around them.
RippleUpload apply_height_changes(TerrainGrid& grid, gpu::Queue& queue, std::span<const CellHeightChange> changes,
                                  std::span<const std::int16_t, 1024> sine);

// Retriangulates the blocks whose word changed; absent when they do not fit into the reserves
// and the caller must rebuild the grid.
std::optional<RippleUpload> apply_block_words(TerrainGrid& grid, gpu::Device& device, gpu::Queue& queue,
                                              const BlockFlagGrid* words, std::span<const std::int16_t, 1024> sine);

// ---- point positions ----

struct TerrainRenderMedia {
  std::uint32_t option_flags = 0;
  MediaWobble wobble;
};

struct TerrainRenderState {
  float cell_size = 1.0f;
  float half_width = 0.0f;
  float half_height = 0.0f;
  std::int32_t media_grid = 0;  // 1: points are media grid points carrying their own height
  std::int32_t wobble_time = 0;
  std::optional<TerrainRenderMedia> media;
};

// The drawn height of a cell in 1/512 units: the water surface of a water cell unless it has a
// media index and the caller's own cell values are on.
std::int16_t cell_drawn_height(const tag::MeshCell& cell, std::uint32_t option_flags);

// A listed point: kind 1 carries `position`; any other kind a grid vertex.
struct RipplePoint {
  std::int32_t kind = 0;
  std::array<float, 3> position{};
  std::uint32_t vertex = 0;
  std::int32_t column = 0;
  std::int32_t row = 0;
  std::int16_t height = 0;
};

std::array<float, 3> mesh_ripple_point_position(const RipplePoint& point, const TerrainRenderState& state,
                                                const MeshCellCopy& grid, std::span<const std::int16_t, 1024> sine);

struct CachedGridVertex {
  std::uint32_t kind = 0;  // 0: from the cache, 1: placed now
  std::array<float, 3> position{};
  std::uint32_t value = 0;

  friend bool operator==(const CachedGridVertex&, const CachedGridVertex&) = default;
};
struct GridVertexCache {
  std::map<std::uint32_t, CachedGridVertex> entries;  // key row · key_row_length + column
  std::uint32_t key_row_length = 0;
  std::uint32_t vertex_row_length = 0;
};
CachedGridVertex cached_grid_vertex(std::uint32_t column, std::int32_t row, const TerrainRenderState& state,
                                    const GridVertexCache& cache, const MeshCellCopy& mesh);

struct WaterCellVertex {
  std::uint32_t kind = 0;  // 0: a vertex reference, 1: a placed position
  std::uint32_t vertex = 0;
  std::uint32_t column = 0;
  std::uint32_t row = 0;
  std::array<float, 3> position{};
  std::int16_t height = 0;

  friend bool operator==(const WaterCellVertex&, const WaterCellVertex&) = default;
};
// `row_length` is the vertex row length of the list being built.
WaterCellVertex water_cell_vertex(std::uint32_t column, std::uint32_t row, std::uint32_t row_length,
                                  const TerrainRenderState& state, const MeshCellCopy& grid);

// The fine vertices along the shared side of a coarse cell and its left or upper neighbour: where
// the neighbour keeps that side whole, the vertex sits on the middle of its straight side.
struct EdgeMidpointState {
  std::int32_t x0 = 0;  // coarse cell
  std::int32_t y0 = 0;
  std::int32_t a = 0;  // output index s.x + k + b · (s.y + a)
  std::int32_t b = 0;
  std::int32_t k = 0;
  std::int32_t d = 0;  // fine vertex offset
  std::int32_t e = 0;
  std::uint32_t row_length = 0;  // of the fine grid
  // One byte per coarse cell of a window_width × window_height window; bit n for edge n.
  std::vector<std::uint8_t> edge_map;
  std::uint32_t window_width = 0;
  std::uint32_t window_height = 0;
};
struct EdgeMidpointVertex {
  std::int32_t output = 0;
  std::array<float, 3> position{};

  friend bool operator==(const EdgeMidpointVertex&, const EdgeMidpointVertex&) = default;
};
EdgeMidpointVertex edge_midpoint_vertex(std::array<std::int32_t, 2> step, const EdgeMidpointState& edges,
                                        const TerrainRenderState& state, const MeshCellCopy& grid);

}  // namespace tamarack::render
