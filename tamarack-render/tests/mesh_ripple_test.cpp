// The mesh ripple bookkeeping: block words under effects, the segment layout of the index array,
// the overflow slot pools and the positions of listed points.

#include "tamarack/render/mesh_ripple.hpp"

#include <gtest/gtest.h>

#include "tamarack/math/trig_table.hpp"
#include "tamarack/tag/media.hpp"

#include <numeric>

namespace tamarack::render::testing {
namespace {

BlockFlagGrid words_grid(std::uint16_t width, std::uint16_t height, std::uint16_t fill = 0) {
  BlockFlagGrid grid;
  grid.width = width;
  grid.height = height;
  grid.values.assign(static_cast<std::size_t>(width) * height, fill);
  return grid;
}

// ---- block words ----

TEST(MarkBlocksFull, SplitsTheRectangleAndSettlesTheRing) {
  struct Case {
    const char* name;
    std::int32_t x0, y0, x1, y1;
    std::vector<std::uint16_t> want;  // 5 × 4 blocks
  };
  const std::vector<Case> cases = {
      // Cells 2..7 → block columns 1..3; row 1; the ring takes the facing sides.
      {"reversed columns", 7, 2, 2, 3,
       {0, 0x4, 0x4, 0x4, 0,  //
        0x2, 0xF, 0xF, 0xF, 0x8,  //
        0, 0x1, 0x1, 0x1, 0,  //
        0, 0, 0, 0, 0}},
      // Top edge: row 0 is its own ring row above, and stays fully split.
      {"top edge", 0, 0, 1, 1,
       {0xF, 0x8, 0, 0, 0,  //
        0x1, 0, 0, 0, 0,  //
        0, 0, 0, 0, 0,  //
        0, 0, 0, 0, 0}},
      // Past the bottom-right corner: clamped to the last block.
      {"clamped corner", 40, 40, 9, 7,
       {0, 0, 0, 0, 0,  //
        0, 0, 0, 0, 0,  //
        0, 0, 0, 0, 0x4,  //
        0, 0, 0, 0x2, 0xF}},
      {"negative cells", -9, -3, -1, -1,
       {0xF, 0x8, 0, 0, 0,  //
        0x1, 0, 0, 0, 0,  //
        0, 0, 0, 0, 0,  //
        0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    BlockFlagGrid grid = words_grid(5, 4);
    mark_blocks_full(grid, c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(grid.values, c.want) << c.name;
  }
}

TEST(MarkBlocksFull, KeepsTheOtherBitsOfTheWords) {
  BlockFlagGrid grid = words_grid(3, 3, 0xAB00);
  mark_blocks_full(grid, 2, 2, 3, 3);
  EXPECT_EQ(grid.values[4], 0xAB0F);
  EXPECT_EQ(grid.values[1], 0xAB04);
  EXPECT_EQ(grid.values[0], 0xAB00);  // corners share no side
}

TEST(MarkBlocksFull, IgnoresAnEmptyOrShortGrid) {
  BlockFlagGrid empty = words_grid(0, 4);
  mark_blocks_full(empty, 0, 0, 3, 3);
  EXPECT_TRUE(empty.values.empty());
  BlockFlagGrid short_grid = words_grid(3, 3);
  short_grid.values.resize(8);
  mark_blocks_full(short_grid, 0, 0, 3, 3);
  EXPECT_EQ(short_grid.values, std::vector<std::uint16_t>(8, 0));
}

TEST(SettleBlockSides, TakesEachFacingSplit) {
  struct Case {
    std::uint32_t x, y;
    std::uint16_t neighbour_bits;  // set on all four neighbours
    std::uint16_t want;
  };
  // Centre block of 3 × 3: each neighbour's facing bit sets the matching side only.
  const std::vector<Case> cases = {
      {1, 1, 0x4, 0x1}, {1, 1, 0x8, 0x2}, {1, 1, 0x1, 0x4}, {1, 1, 0x2, 0x8}, {1, 1, 0xF, 0xF},
      {0, 0, 0xF, 0x6},  // no block above or left
      {2, 2, 0xF, 0x9},  // no block below or right
  };
  for (const Case& c : cases) {
    std::vector<std::uint16_t> words(9, c.neighbour_bits);
    words[c.y * 3 + c.x] = 0x0100;
    settle_block_sides(words, c.x, c.y, 3, 3);
    EXPECT_EQ(words[c.y * 3 + c.x], 0x0100 | c.want) << c.x << "," << c.y << " " << c.neighbour_bits;
  }
  // Bits are never cleared.
  std::vector<std::uint16_t> words(9, 0);
  words[4] = 0xF;
  settle_block_sides(words, 1, 1, 3, 3);
  EXPECT_EQ(words[4], 0xF);
}

TEST(SettleBlockSidesDeath, StopsOnABlockOutsideTheWords) {
  std::vector<std::uint16_t> words(4, 0);
  EXPECT_DEATH(settle_block_sides(words, 2, 1, 3, 2), "block word past the block grid");
}

TEST(BlockTriangleCounts, SplitsMediaFromDry) {
  // A coarse block gives two triangles, a fully split one eight; media bits mark the fine ones.
  EXPECT_EQ(block_triangle_counts(0x0000, 0, 0, false), std::make_pair(0u, 2u));
  EXPECT_EQ(block_triangle_counts(0x00FF, 0, 0, false), std::make_pair(0u, 8u));
  EXPECT_EQ(block_triangle_counts(0xFFFF, 0, 0, false), std::make_pair(8u, 0u));
  const auto detail = block_triangle_counts(0x00FF, 0, 0, true);
  EXPECT_EQ(detail.first, 0u);
  EXPECT_EQ(detail.second, static_cast<std::uint32_t>(block_half_triangles(0x00FF).size()));
  EXPECT_EQ(block_triangle_counts(0xFFFF, 0, 0, true), std::make_pair(detail.second, 0u));
}

// ---- ripple state ----

// Two blocks: block 0 has 1 media and 2 dry triangles, block 1 none and 3.
RippleState two_block_state(std::optional<RippleDetailData> detail = std::nullopt) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> counts = {{1, 2}, {0, 3}};
  std::vector<std::uint32_t> indices(18);
  std::iota(indices.begin(), indices.end(), 0u);
  indices[17] = 3;  // vertex 3 named twice
  return new_ripple_state(2, 1, {0x0100, 0x0000}, counts, std::move(indices), 20, std::move(detail));
}

TEST(NewRippleState, LaysOutSegmentsAndPools) {
  const RippleState state = two_block_state();
  EXPECT_EQ(state.offsets, (std::vector<std::uint32_t>{0, 1, 1, 3, 6}));
  EXPECT_EQ(state.static_offsets, state.offsets);
  EXPECT_EQ(state.total_triangles, 6u);
  EXPECT_EQ(state.dry_triangles, 5u);
  EXPECT_EQ(state.media_triangles(), 1u);
  EXPECT_EQ(state.use_counts.size(), 20u);
  EXPECT_EQ(state.use_counts[3], 2);
  EXPECT_EQ(state.use_counts[17], 0);
  EXPECT_EQ(state.use_counts[19], 0);
  EXPECT_EQ(state.free_a.size(), kRipplePoolSlots);
  EXPECT_EQ(state.free_a.back(), 0u);
  EXPECT_EQ(state.free_a.front(), 1023u);
  EXPECT_EQ(state.slot_b, (std::vector<std::uint32_t>{kRippleNoSlot, kRippleNoSlot}));
  EXPECT_EQ(state.vertex_map, std::vector<std::uint32_t>(20, kRippleNoSlot));
  EXPECT_EQ(state.queued_media_triangles.size(), 5u + 8192u);
}

TEST(NewRippleState, DetailGridsHaveAVertexPerCorner) {
  const RippleState state = two_block_state(RippleDetailData{});
  EXPECT_TRUE(state.use_counts.empty());
  EXPECT_EQ(state.vertex_map.size(), (6u + 8192u) * 3u);
  EXPECT_EQ(state.queued_vertices.size(), (6u + 8192u) * 3u);
}

TEST(NewRippleState, UseCountsSaturate) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> counts = {{0, 30000}};
  const std::vector<std::uint32_t> indices(90000, 1);
  const RippleState state = new_ripple_state(1, 1, {0}, counts, indices, 2, std::nullopt);
  EXPECT_EQ(state.use_counts[1], 65535);
}

TEST(NewRippleStateDeath, StopsOnAnIndexPastTheVertices) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> counts = {{0, 1}};
  EXPECT_DEATH(new_ripple_state(1, 1, {0}, counts, {0, 1, 9}, 9, std::nullopt), "ripple index past the vertices");
}

TEST(ReserveDrySlots, PoolHandsOutLowestFirstAndReusesTheLastFreed) {
  RippleState state = two_block_state();
  // Within the static range: no slot.
  EXPECT_TRUE(reserve_dry_slots(state, 0, 2));
  EXPECT_EQ(state.slot_b[0], kRippleNoSlot);
  EXPECT_EQ(block_dry_slots(state, 0), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(block_dry_slots(state, 1), (std::vector<std::uint32_t>{2, 3, 4}));

  EXPECT_TRUE(reserve_dry_slots(state, 0, 10));  // 2 + 8
  EXPECT_EQ(state.slot_b[0], 0u);
  EXPECT_TRUE(reserve_dry_slots(state, 1, 4));
  EXPECT_EQ(state.slot_b[1], 1u);
  EXPECT_EQ(state.highest_b_slot, 2u);
  EXPECT_EQ(block_dry_slots(state, 1), (std::vector<std::uint32_t>{2, 3, 4, 13, 14, 15, 16, 17, 18, 19, 20}));

  // Shrinking back frees the slot; the next block to outgrow takes that one again.
  EXPECT_TRUE(reserve_dry_slots(state, 0, 1));
  EXPECT_EQ(state.slot_b[0], kRippleNoSlot);
  EXPECT_TRUE(reserve_dry_slots(state, 0, 3));
  EXPECT_EQ(state.slot_b[0], 0u);
  EXPECT_EQ(state.highest_b_slot, 2u);
}

TEST(ReserveDrySlots, FailsPastOneSlotAndWhenThePoolIsEmpty) {
  RippleState state = two_block_state();
  EXPECT_FALSE(reserve_dry_slots(state, 0, 11));
  EXPECT_EQ(state.slot_b[0], 0u);  // the slot stays taken
  EXPECT_TRUE(reserve_dry_slots(state, 0, 10));

  RippleState empty = two_block_state();
  empty.free_b.clear();
  EXPECT_FALSE(reserve_dry_slots(empty, 1, 4));
  EXPECT_EQ(empty.slot_b[1], kRippleNoSlot);
  EXPECT_EQ(empty.highest_b_slot, 0u);
  EXPECT_TRUE(reserve_dry_slots(empty, 1, 3));
}

TEST(ReserveBlockSlots, CountsMediaAndDryTogether) {
  RippleState state = two_block_state(RippleDetailData{});
  EXPECT_TRUE(reserve_block_slots(state, 0, 3));
  EXPECT_EQ(block_slots(state, 0), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_TRUE(reserve_block_slots(state, 0, 11));
  EXPECT_EQ(state.slot_a[0], 0u);
  EXPECT_EQ(block_slots(state, 0), (std::vector<std::uint32_t>{0, 1, 2, 6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_FALSE(reserve_block_slots(state, 1, 12));
  EXPECT_EQ(state.slot_a[1], 1u);
  EXPECT_TRUE(reserve_block_slots(state, 0, 0));
  EXPECT_EQ(state.free_a.back(), 0u);
  EXPECT_EQ(state.highest_b_slot, 0u);  // pool A does not move it
}

TEST(BlockSlotsDeath, StopsOnABlockPastTheList) {
  const RippleState state = two_block_state();
  EXPECT_DEATH(block_dry_slots(state, 2), "ripple block past the block list");
}

// ---- dry slots ----

// A grid whose dry lists cover the static slots of the two-block state and its pool.
TerrainGrid dry_grid() {
  TerrainGrid grid;
  grid.dry_indices.assign(3 * (5 + 8192), 0);
  std::iota(grid.dry_indices.begin(), grid.dry_indices.begin() + 15, 100u);
  grid.depth_point_lists.resize(5 + 8192);
  for (std::uint32_t s = 0; s < 5; ++s) grid.depth_point_lists[s] = {DepthPoint::grid_vertex(100 + 3 * s)};
  return grid;
}

std::vector<DryTriangleRecord> records(std::uint32_t count, std::uint32_t first_vertex) {
  std::vector<std::uint32_t> indices(3 * count);
  std::iota(indices.begin(), indices.end(), first_vertex);
  return plain_dry_records(indices);
}

TEST(PlaceDryTriangles, ReusesClearsAndGrowsSlots) {
  struct Case {
    const char* name;
    std::uint32_t block, old_count, count;
    std::vector<std::uint32_t> listed;   // the work's dry triangles, in order
    std::vector<std::uint32_t> cleared;  // slots left degenerate
    std::uint32_t highest_b_slot;
  };
  const std::vector<Case> cases = {
      {"same count", 1, 3, 3, {2, 3, 4}, {}, 0},
      {"shrinks", 1, 3, 1, {3, 4, 2}, {3, 4}, 0},
      // Only the first old_count old slots were in use; slot 4 is not listed.
      {"fewer in use", 1, 2, 1, {3, 2}, {3}, 0},
      {"grows into the pool", 0, 2, 4, {0, 1, 5, 6}, {}, 1},
  };
  for (const Case& c : cases) {
    TerrainGrid grid = dry_grid();
    RippleState state = two_block_state();
    RippleWork work;
    const auto triangles = records(c.count, 1);
    ASSERT_TRUE(place_dry_triangles(grid, state, c.block, c.old_count, triangles, work)) << c.name;
    EXPECT_EQ(work.dry_triangles, c.listed) << c.name;
    EXPECT_TRUE(work.media_triangles.empty()) << c.name;
    EXPECT_EQ(state.highest_b_slot, c.highest_b_slot) << c.name;
    const std::vector<std::uint32_t> slots = block_dry_slots(state, c.block);
    for (std::uint32_t i = 0; i < c.count; ++i) {
      const std::uint32_t t = slots[i];
      EXPECT_EQ(std::vector<std::uint32_t>(grid.dry_indices.begin() + 3 * t, grid.dry_indices.begin() + 3 * t + 3),
                (std::vector<std::uint32_t>{1 + 3 * i, 2 + 3 * i, 3 + 3 * i}))
          << c.name << " slot " << t;
      EXPECT_EQ(grid.depth_point_lists[t], triangles[i].depth_points) << c.name;
    }
    for (const std::uint32_t s : c.cleared) {
      EXPECT_EQ(grid.dry_indices[3 * s] | grid.dry_indices[3 * s + 1] | grid.dry_indices[3 * s + 2], 0u) << c.name;
      EXPECT_TRUE(grid.depth_point_lists[s].empty()) << c.name;
    }
  }
}

TEST(PlaceDryTriangles, ChangesNothingWhenThePoolIsEmpty) {
  TerrainGrid grid = dry_grid();
  const TerrainGrid before = dry_grid();
  RippleState state = two_block_state();
  state.free_b.clear();
  RippleWork work;
  EXPECT_FALSE(place_dry_triangles(grid, state, 1, 3, records(4, 10), work));
  EXPECT_EQ(grid.dry_indices, before.dry_indices);
  EXPECT_EQ(grid.depth_point_lists, before.depth_point_lists);
  EXPECT_TRUE(work.dry_triangles.empty());
}

TEST(PlaceDryTriangles, QueuesTrianglesTouchingMediaOnce) {
  TerrainGrid grid = dry_grid();
  RippleState state = two_block_state();
  state.vertex_map[7] = 0;
  std::vector<DryTriangleRecord> triangles = {
      {{0, 1, 2}, {DepthPoint::grid_vertex(0), DepthPoint::explicit_point({1, 2, 3})}},  // no media
      {{0, 1, 2}, {DepthPoint::grid_vertex(7)}},                                        // a depth point
      {{7, 1, 2}, {}},                                                                   // a corner
  };
  // An explicit point never counts, whatever vertex field it carries.
  triangles[0].depth_points[1].vertex = 7;
  RippleWork work;
  ASSERT_TRUE(place_dry_triangles(grid, state, 1, 3, triangles, work));
  EXPECT_EQ(work.media_triangles, (std::vector<std::uint32_t>{3, 4}));
  RippleWork again;
  ASSERT_TRUE(place_dry_triangles(grid, state, 1, 3, triangles, again));
  EXPECT_TRUE(again.media_triangles.empty());
  EXPECT_EQ(again.dry_triangles, (std::vector<std::uint32_t>{2, 3, 4}));
}

TEST(PlaceDryTrianglesDeath, StopsOnAVertexPastTheMap) {
  TerrainGrid grid = dry_grid();
  RippleState state = two_block_state();
  RippleWork work;
  EXPECT_DEATH(place_dry_triangles(grid, state, 1, 3, records(1, 19), work), "ripple vertex past the vertex map");
}

TEST(CellBlockFlags, TakesTheCallersWordOrComputesItFromTheCells) {
  MeshCellCopy cells;
  cells.width = 3;
  cells.height = 2;
  cells.cells.resize(6);
  cells.cells[0].values[2] = 0x1800;  // top-left: both triangles media
  cells.cells[4].values[2] = 0x1000;  // bottom-right of block 0
  BlockFlagGrid words = words_grid(1, 1, 0x0123);
  struct Case {
    const char* name;
    const BlockFlagGrid* words;
    std::uint32_t bx, by;
    std::uint16_t want;
  };
  BlockFlagGrid short_words = words_grid(2, 1, 0x0042);
  short_words.values.resize(1);
  const std::vector<Case> cases = {
      {"caller's word", &words, 0, 0, 0x0123},
      {"computed", nullptr, 0, 0, 0x89FF},
      {"outside the caller's grid", &words, 1, 0, 0x00FF},
      {"past the caller's data", &short_words, 1, 0, 0x00FF},
      {"outside the cells", nullptr, 5, 5, 0x00FF},
  };
  for (const Case& c : cases) EXPECT_EQ(cell_block_flags(cells, c.words, c.bx, c.by), c.want) << c.name;
}

// ---- segment rewrite ----

TEST(ApplySegmentChanges, CopiesInPlaceWhenLengthsHold) {
  RippleState state = two_block_state();
  const std::vector<std::uint32_t> before = state.indices;
  EXPECT_EQ(apply_segment_changes(state, {}), SegmentRewrite{});

  // Segment 3 (block 1 dry, triangles 3..5) and segment 0, handed in out of order.
  std::vector<SegmentChange> changes = {{3, std::vector<std::uint32_t>(9, 7)}, {0, {1, 1, 1}}};
  EXPECT_EQ(apply_segment_changes(state, changes), (SegmentRewrite{true, 0, 18}));
  std::vector<std::uint32_t> want = before;
  std::fill(want.begin(), want.begin() + 3, 1u);
  std::fill(want.begin() + 9, want.end(), 7u);
  EXPECT_EQ(state.indices, want);
  EXPECT_EQ(state.offsets, state.static_offsets);

  EXPECT_EQ(apply_segment_changes(state, {{2, std::vector<std::uint32_t>(6, 5)}}), (SegmentRewrite{true, 3, 9}));
}

TEST(ApplySegmentChanges, LaysOutAnewFromTheFirstChangedSegment) {
  RippleState state = two_block_state();
  const std::vector<std::uint32_t> before = state.indices;
  // Block 0's dry segment grows from 2 to 4 triangles; block 1's follows it unchanged.
  std::vector<std::uint32_t> grown(12, 9);
  EXPECT_EQ(apply_segment_changes(state, {{2, grown}}), (SegmentRewrite{true, 3, 24}));
  EXPECT_EQ(state.offsets, (std::vector<std::uint32_t>{0, 1, 1, 5, 8}));
  EXPECT_EQ(state.static_offsets, (std::vector<std::uint32_t>{0, 1, 1, 3, 6}));
  std::vector<std::uint32_t> want(before.begin(), before.begin() + 3);
  want.insert(want.end(), grown.begin(), grown.end());
  want.insert(want.end(), before.begin() + 9, before.end());
  EXPECT_EQ(state.indices, want);

  // Shrinking the media segment of block 0 to nothing moves every later segment.
  EXPECT_EQ(apply_segment_changes(state, {{0, {}}}), (SegmentRewrite{true, 0, 21}));
  EXPECT_EQ(state.offsets, (std::vector<std::uint32_t>{0, 0, 0, 4, 7}));
  EXPECT_EQ(state.indices, std::vector<std::uint32_t>(want.begin() + 3, want.end()));
}

TEST(ApplySegmentChangesDeath, StopsOnASegmentPastTheOffsets) {
  RippleState state = two_block_state();
  EXPECT_DEATH(apply_segment_changes(state, {{4, {}}}), "segment change past the offsets");
}

// ---- point positions ----

tag::MeshCell cell(std::int16_t ground, std::uint16_t flags, std::int16_t water, std::int16_t media) {
  tag::MeshCell c;
  c.values[0] = static_cast<std::uint16_t>(ground);
  c.values[2] = flags;
  c.values[4] = static_cast<std::uint16_t>(water);
  c.values[5] = static_cast<std::uint16_t>(media);
  return c;
}

// 2 × 2 cells; cell (1, 0) is water without a media index, (1, 1) water of media 3, (0, 1) a
// wobbling water cell.
MeshCellCopy small_grid(std::uint32_t option_flags) {
  MeshCellCopy grid;
  grid.width = 2;
  grid.height = 2;
  grid.option_flags = option_flags;
  grid.cells = {cell(512, 0, 0, -1), cell(1024, 0x100, 2048, -1), cell(-512, 0x500, 256, -1),
                cell(1536, 0x500, 3072, 3)};
  return grid;
}

TerrainRenderState render_state() {
  TerrainRenderState state;
  state.cell_size = 2.0f;
  state.half_width = 10.0f;
  state.half_height = 6.0f;
  return state;
}

TEST(CellDrawnHeight, WaterCellsUnlessTheirOwnValuesRule) {
  struct Case {
    tag::MeshCell cell;
    std::uint32_t options;
    std::int16_t want;
  };
  const std::vector<Case> cases = {
      {cell(100, 0, 200, -1), 0, 100},
      {cell(100, 0x100, 200, -1), 0, 200},
      {cell(100, 0x100, 200, -1), kMediaOptionCellValues, 200},
      {cell(100, 0x100, 200, 4), 0, 200},
      {cell(100, 0x100, 200, 4), kMediaOptionCellValues, 100},
  };
  for (const Case& c : cases) EXPECT_EQ(cell_drawn_height(c.cell, c.options), c.want);
}

TEST(MeshRipplePointPosition, PlacesEachKind) {
  const MeshCellCopy grid = small_grid(0);
  TerrainRenderState state = render_state();
  const auto sine = math::trig_tables().sine;

  RipplePoint explicit_point;
  explicit_point.kind = 1;
  explicit_point.position = {1.5f, -2.0f, 3.25f};
  EXPECT_EQ(mesh_ripple_point_position(explicit_point, state, grid, sine), explicit_point.position);

  // Vertex 2 = column 2, row 0: height from cell (1, 0), placed at column 2.
  RipplePoint vertex;
  vertex.vertex = 2;
  EXPECT_EQ(mesh_ripple_point_position(vertex, state, grid, sine), (std::array<float, 3>{6.0f, 4.0f, -6.0f}));
  // Vertex 8 = column 2, row 2: the clamped cell (1, 1).
  vertex.vertex = 8;
  EXPECT_EQ(mesh_ripple_point_position(vertex, state, grid, sine), (std::array<float, 3>{6.0f, 6.0f, -2.0f}));

  // Media grid points carry their own height; without media they do not wobble.
  state.media_grid = 1;
  RipplePoint media;
  media.column = 3;
  media.row = 1;
  media.height = 1024;
  EXPECT_EQ(mesh_ripple_point_position(media, state, grid, sine), (std::array<float, 3>{4.0f, 2.0f, -4.0f}));

  state.media = TerrainRenderMedia{0, MediaWobble{{64, -32, 128}, {3, 5, 7}}};
  state.wobble_time = 17;
  const tag::MediaWobble wobble{{64, -32, 128}, {3, 5, 7}};
  const auto offset = tag::media_wobble_offset(wobble, 3, 1, 17, sine);
  ASSERT_NE(offset, (std::array<std::int32_t, 3>{}));
  const std::array<float, 3> want = {
      static_cast<float>(10.0 - (3 * 512.0 + offset[0]) / 512.0 * 2.0),
      static_cast<float>((1024.0 + offset[2]) / 512.0),
      static_cast<float>((1 * 512.0 + offset[1]) / 512.0 * 2.0 - 6.0)};
  EXPECT_EQ(mesh_ripple_point_position(media, state, grid, sine), want);
}

TEST(MeshRipplePointPositionDeath, StopsOnAGridWithoutCells) {
  MeshCellCopy grid;
  RipplePoint vertex;
  EXPECT_DEATH(mesh_ripple_point_position(vertex, render_state(), grid, math::trig_tables().sine),
               "ripple point on a grid without cells");
}

TEST(WaterCellVertex, ReferencesWobblingWaterCellsAndPlacesTheRest) {
  const TerrainRenderState state = render_state();
  struct Case {
    const char* name;
    std::uint32_t column, row, options;
    WaterCellVertex want;
  };
  const std::vector<Case> cases = {
      {"wobbling water", 0, 1, 0, {0, 7, 0, 1, {}, 256}},
      {"media index, own values off", 1, 1, 0, {0, 8, 1, 1, {}, 3072}},
      // Row length 7 here; as a grid vertex 8 is column 2, row 2 with the clamped cell (1, 1).
      {"media index, own values on", 1, 1, kMediaOptionCellValues, {1, 0, 0, 0, {6.0f, 3.0f, -2.0f}, 1536}},
      // Water without the wobble bit is only placed: vertex 1 stands at column 1, row 0.
      {"still water", 1, 0, 0, {1, 0, 0, 0, {8.0f, 4.0f, -6.0f}, 2048}},
      {"outside the cells", 2, 0, 0, {1, 0, 0, 0, {6.0f, 4.0f, -6.0f}, 2048}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(water_cell_vertex(c.column, c.row, 7, state, small_grid(c.options)), c.want) << c.name;
  }
}

TEST(CachedGridVertex, ReturnsCachedEntriesWithoutReadingTheMesh) {
  TerrainRenderState state = render_state();
  GridVertexCache cache;
  cache.key_row_length = 10;
  cache.vertex_row_length = 3;
  cache.entries[1 * 10 + 2] = CachedGridVertex{1, {1.0f, 2.0f, 3.0f}, 42};
  const MeshCellCopy empty;  // reading it would give height 0, not the stored point
  EXPECT_EQ(cached_grid_vertex(2, 1, state, cache, empty), (CachedGridVertex{0, {1.0f, 2.0f, 3.0f}, 42}));

  // Uncached: vertex 1 · 3 + 1 = 4 → column 1, row 1, cell (1, 1) drawn with the media's options.
  const MeshCellCopy grid = small_grid(0);
  EXPECT_EQ(cached_grid_vertex(1, 1, state, cache, grid), (CachedGridVertex{1, {8.0f, 6.0f, -4.0f}, 1}));
  state.media = TerrainRenderMedia{kMediaOptionCellValues, {}};
  EXPECT_EQ(cached_grid_vertex(1, 1, state, cache, grid), (CachedGridVertex{1, {8.0f, 3.0f, -4.0f}, 1}));
  // No cells: height 0, and a row length of 1 puts vertex 4 at column 0, row 4.
  EXPECT_EQ(cached_grid_vertex(1, 1, state, cache, empty), (CachedGridVertex{1, {10.0f, 0.0f, 2.0f}, 1}));
}


// 4 × 4 fine cells of flat ground whose height in 1/512 units is 512 · (r · 4 + c + 1); the fine
// grid has 5 vertices a row and sits under a 2 × 2 window of coarse cells.
EdgeMidpointVertex midpoint_case(std::int32_t x0, std::int32_t y0, std::uint8_t first_cell_edges,
                                 std::array<std::int32_t, 2> step) {
  MeshCellCopy grid;
  grid.width = 4;
  grid.height = 4;
  for (std::int16_t i = 0; i < 16; ++i) grid.cells.push_back(cell(static_cast<std::int16_t>(512 * (i + 1)), 0, 0, -1));
  EdgeMidpointState edges;
  edges.x0 = x0;
  edges.y0 = y0;
  edges.a = 1;
  edges.b = 3;
  edges.k = 2;
  edges.d = 3;
  edges.e = 0;
  edges.row_length = 5;
  edges.edge_map = {first_cell_edges, 0, 0, 0};
  edges.window_width = 2;
  edges.window_height = 2;
  return edge_midpoint_vertex(step, edges, render_state(), grid);
}

TEST(EdgeMidpointVertex, StraightensSidesTheNeighbourKeepsWhole) {
  struct Case {
    const char* name;
    std::int32_t x0, y0;
    std::uint8_t edges;
    std::array<std::int32_t, 2> step;
    EdgeMidpointVertex want;
  };
  const std::vector<Case> cases = {
      // Left neighbour (0, 0), its right side from fine (2, 2) at height 11 to (2, 0) at height 3.
      {"left neighbour whole", 1, 0, 0x0, {0, 1}, {8, {6.0f, 7.0f, -4.0f}}},
      {"left neighbour's other bits", 1, 0, 0x4, {0, 1}, {8, {6.0f, 7.0f, -4.0f}}},
      // Its right side split: the fine vertex (0 + 3, 1 + 0), cell (3, 1) at height 8.
      {"left neighbour split", 1, 0, 0x2, {0, 1}, {8, {4.0f, 8.0f, -4.0f}}},
      // Upper neighbour (0, 0), its bottom side from fine (0, 2) at height 9 to (2, 2) at 11.
      {"upper neighbour whole", 0, 1, 0x0, {1, 0}, {6, {8.0f, 10.0f, -2.0f}}},
      // Fine vertex (4, 0) takes its height from the clamped cell (3, 0).
      {"upper neighbour split", 0, 1, 0x4, {1, 0}, {6, {2.0f, 4.0f, -6.0f}}},
      {"neighbour outside the window", 0, 0, 0x0, {0, 1}, {8, {4.0f, 8.0f, -4.0f}}},
      {"neighbour above the window", 0, 0, 0x0, {1, 0}, {6, {2.0f, 4.0f, -6.0f}}},
      {"any other step", 1, 1, 0x0, {1, 1}, {9, {2.0f, 8.0f, -4.0f}}},
  };
  for (const Case& c : cases) EXPECT_EQ(midpoint_case(c.x0, c.y0, c.edges, c.step), c.want) << c.name;
}

TEST(EdgeMidpointVertexDeath, StopsOnAnEdgeMapSmallerThanItsWindow) {
  EdgeMidpointState edges;
  edges.x0 = 1;
  edges.window_width = 2;
  edges.window_height = 2;
  edges.row_length = 3;
  EXPECT_DEATH(edge_midpoint_vertex({0, 1}, edges, render_state(), small_grid(0)),
               "edge map smaller than its window");
}


// 5 × 4 cells of plain ground: 2 × 2 blocks, the odd last column in none.
TerrainGrid setup_grid() {
  TerrainGrid grid;
  grid.mesh_copy.width = 5;
  grid.mesh_copy.height = 4;
  grid.mesh_copy.cells.assign(20, tag::MeshCell{});
  grid.media_vertices = {{7, 1, 1, 0}, {13, 1, 2, 0}};
  grid.media_midpoints.resize(2);
  grid.media_midpoints[0].destination = 20;  // the second has none
  grid.media_vertex_ranges = {{7, 8}, {12, 14}};
  grid.media_triangles = {1, 3};
  return grid;
}

TEST(SetupMeshRipples, TakesTheGridAsBuilt) {
  TerrainGrid grid = setup_grid();
  // Covers the first block column only; the others come from the cells.
  const BlockFlagGrid words{{0x0000, 0x000F}, 1, 2};
  setup_mesh_ripples(grid, &words, {0, 1, 6, 6, 1, 7}, std::nullopt);
  ASSERT_NE(grid.ripple, nullptr);
  const RippleState& state = *grid.ripple;
  EXPECT_EQ(state.blocks_x, 2u);
  EXPECT_EQ(state.blocks_y, 2u);
  EXPECT_EQ(state.words, (std::vector<std::uint16_t>{0x0000, 0x00FF, 0x000F, 0x00FF}));
  std::vector<std::uint32_t> offsets = {0};
  std::vector<std::uint32_t> dry;
  for (std::uint32_t b = 0; b < 4; ++b) {
    const auto [media, dry_count] = block_triangle_counts(state.words[b], 2 * (b % 2), 2 * (b / 2), false);
    offsets.push_back(offsets.back() + media);
    dry.push_back(dry_count);
  }
  for (const std::uint32_t d : dry) offsets.push_back(offsets.back() + d);
  EXPECT_EQ(state.offsets, offsets);
  EXPECT_GT(state.total_triangles, 0u);
  EXPECT_FALSE(state.detail.has_value());
  ASSERT_EQ(state.use_counts.size(), 30u);
  EXPECT_EQ(state.use_counts[6], 2);
  EXPECT_EQ(state.use_counts[2], 0);

  std::vector<std::uint32_t> map(30, kRippleNoSlot);
  map[7] = 0;
  map[13] = 1;
  map[20] = 0x80000000u;
  EXPECT_EQ(state.vertex_map, map);
  std::vector<std::uint8_t> queued(30, 0);
  queued[7] = queued[12] = queued[13] = 1;
  EXPECT_EQ(state.queued_vertices, queued);
  std::vector<std::uint8_t> queued_triangles(state.dry_triangles + kRipplePoolTriangles, 0);
  queued_triangles[1] = queued_triangles[3] = 1;
  EXPECT_EQ(state.queued_media_triangles, queued_triangles);
}

TEST(SetupMeshRipples, DetailGridsKeepTheirDataAndCountHalfTriangles) {
  TerrainGrid grid = setup_grid();
  setup_mesh_ripples(grid, nullptr, {}, RippleDetailData{{1, 2}, 1, 1, {}});
  ASSERT_NE(grid.ripple, nullptr);
  const RippleState& state = *grid.ripple;
  ASSERT_TRUE(state.detail.has_value());
  EXPECT_EQ(state.detail->values, (std::vector<std::uint32_t>{1, 2}));
  const auto [media, dry] = block_triangle_counts(0x00FF, 0, 0, true);
  EXPECT_EQ(state.total_triangles, 4 * (media + dry));
  EXPECT_EQ(state.vertex_map.size(), (state.total_triangles + kRipplePoolTriangles) * 3ull);
  EXPECT_TRUE(state.use_counts.empty());
}

TEST(SetupMeshRipples, AGridWithoutCellsKeepsNoState) {
  TerrainGrid grid = setup_grid();
  setup_mesh_ripples(grid, nullptr, {}, std::nullopt);
  ASSERT_NE(grid.ripple, nullptr);
  grid.mesh_copy = {};
  setup_mesh_ripples(grid, nullptr, {}, std::nullopt);
  EXPECT_EQ(grid.ripple, nullptr);
}

TEST(SetupMeshRipplesDeath, StopsOnAMediaVertexPastTheGrid) {
  TerrainGrid grid = setup_grid();
  grid.media_vertices.push_back({30, 0, 6, 0});
  EXPECT_DEATH(setup_mesh_ripples(grid, nullptr, {}, std::nullopt), "media vertex past the ripple vertices");
}

}  // namespace
}  // namespace tamarack::render::testing
