// Exemplar windows and the quilting of the water bed.

#include "tamarack/view/water/bed_exemplar.hpp"
#include "tamarack/view/water/bed_quilt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tamarack::view {
namespace {

std::size_t draws_between(BedRng before, const BedRng& after) {
  for (std::size_t n = 0; n < 100000; ++n) {
    if (before.s == after.s) return n;
    next_u64(before);
  }
  return ~std::size_t{0};
}

TEST(BedExemplar, TooSmallBitmapsGiveNothing) {
  for (const auto& [w, h] : {std::pair{111u, 500u}, std::pair{112u, 112u}}) {
    const std::vector<BedColour> colours(std::size_t{w} * h, BedColour{140, 145, 120});
    const std::vector<std::uint8_t> exclusion(colours.size(), 0);
    BedRng rng = seed_bed_rng(1);
    const ExemplarLibrary library = select_exemplars(colours, w, h, exclusion, rng);
    EXPECT_TRUE(library.patches.empty());
    EXPECT_EQ(library.tier, 0);
    EXPECT_EQ(rng.s, seed_bed_rng(1).s);
  }
}

TEST(BedExemplar, BlockDeviationIsTheSpreadOfBlockMeans) {
  std::vector<BedColour> colours(40 * 40, BedColour{100, 100, 100});
  EXPECT_NEAR(block_deviation(colours, 40, 4, 4), 0.0f, 1e-4);
  for (std::size_t y = 12; y < 20; ++y) {
    for (std::size_t x = 4; x < 12; ++x) colours[y * 40 + x] = {116, 116, 116};
  }
  // Block means 100 fifteen times and 116 once: deviation sqrt(15).
  EXPECT_NEAR(block_deviation(colours, 40, 4, 4), std::sqrt(15.0f), 1e-3);
}

TEST(BedExemplar, PaleGroundGivesTierTwoPatchesTruncated) {
  const std::uint32_t side = 200;
  std::vector<BedColour> colours(side * side, BedColour{140.9f, 145.2f, 120.99f});
  std::vector<std::uint8_t> exclusion(colours.size(), 0);
  for (std::size_t y = 0; y < side; ++y) {
    for (std::size_t x = 90; x < 120; ++x) exclusion[y * side + x] = 1;
  }
  BedRng rng = seed_bed_rng(1);
  const ExemplarLibrary library = select_exemplars(colours, side, side, exclusion, rng);
  EXPECT_EQ(library.tier, 2);
  ASSERT_GE(library.positions.size(), 64u);
  EXPECT_EQ(library.patches.size(), library.positions.size() * kExemplarPixels);
  EXPECT_EQ(library.patches.front(), (BedRgb8{140, 145, 120}));
  EXPECT_TRUE(std::is_sorted(library.positions.begin(), library.positions.end()));
  for (const auto& [row, column] : library.positions) {
    // At least 820 of 1024 pixels inside the 40-pixel margin and outside the excluded columns.
    EXPECT_GE(row, 36u);
    EXPECT_GE(column, 36u);
    const std::size_t excluded = std::min<std::size_t>(column + 32, 120) - std::clamp<std::size_t>(column, 90, 120);
    EXPECT_TRUE(column + 32 <= 90 || excluded <= 6) << column;
  }
  EXPECT_EQ(rng.s, seed_bed_rng(1).s);  // 3000 or fewer: no draw
}

TEST(BedExemplar, MoreThanThreeThousandWindowsAreSampledInScanOrder) {
  const std::uint32_t side = 400;
  std::vector<BedColour> colours(side * side, BedColour{140, 145, 120});
  const std::vector<std::uint8_t> exclusion(colours.size(), 0);
  BedRng rng = seed_bed_rng(9);
  const ExemplarLibrary library = select_exemplars(colours, side, side, exclusion, rng);
  EXPECT_EQ(library.positions.size(), 3000u);
  EXPECT_TRUE(std::is_sorted(library.positions.begin(), library.positions.end()));
  EXPECT_EQ(std::adjacent_find(library.positions.begin(), library.positions.end()), library.positions.end());
  EXPECT_EQ(draws_between(seed_bed_rng(9), rng), 3000u);
}

TEST(BedQuilt, TilePositions) {
  struct Case {
    std::size_t n;
    std::vector<std::size_t> origins;
  };
  for (const Case& c : std::vector<Case>{{32, {0}}, {56, {0, 24}}, {60, {0, 24, 28}}, {80, {0, 24, 48}},
                                         {81, {0, 24, 48, 49}}, {31, {}}}) {
    EXPECT_EQ(tile_positions(c.n), c.origins) << c.n;
  }
}

std::vector<std::size_t> cut_columns(const std::array<std::uint8_t, 256>& mask) {
  std::vector<std::size_t> columns;
  for (std::size_t r = 0; r < 32; ++r) {
    std::size_t c = 0;
    while (c < 8 && mask[r * 8 + c] == 0) ++c;
    for (std::size_t k = c; k < 8; ++k) EXPECT_EQ(mask[r * 8 + k], 1);
    columns.push_back(c);
  }
  return columns;
}

TEST(BedQuilt, MinimumErrorCut) {
  std::array<float, 256> grid{};
  EXPECT_EQ(cut_columns(min_error_cut(grid)), std::vector<std::size_t>(32, 0));  // ties to the smaller column
  grid.fill(10.0f);
  for (std::size_t r = 0; r < 32; ++r) grid[r * 8 + 5] = 0.0f;
  EXPECT_EQ(cut_columns(min_error_cut(grid)), std::vector<std::size_t>(32, 5));
  // A valley drifting right by one column every 8 rows.
  grid.fill(10.0f);
  std::vector<std::size_t> drift;
  for (std::size_t r = 0; r < 32; ++r) {
    grid[r * 8 + 2 + r / 8] = 0.0f;
    drift.push_back(2 + r / 8);
  }
  EXPECT_EQ(cut_columns(min_error_cut(grid)), drift);
}

// A patch whose four quadrants are flat colours.
std::vector<BedRgb8> quadrant_patch(std::array<BedRgb8, 4> colours) {
  std::vector<BedRgb8> patch(kExemplarPixels);
  for (std::size_t r = 0; r < 32; ++r) {
    for (std::size_t c = 0; c < 32; ++c) patch[r * 32 + c] = colours[(r / 16) * 2 + c / 16];
  }
  return patch;
}

TEST(BedQuilt, QuadrantMeansAndCosts) {
  const auto patch = quadrant_patch({BedRgb8{10, 20, 30}, BedRgb8{40, 50, 60}, BedRgb8{70, 80, 90}, BedRgb8{1, 2, 3}});
  const auto means = patch_quadrant_means(patch);
  ASSERT_EQ(means.size(), 4u);
  EXPECT_EQ(means[1], (BedColour{40, 50, 60}));
  EXPECT_EQ(means[3], (BedColour{1, 2, 3}));
  QuiltTile tile;
  tile.guide_means = {BedColour{10, 20, 30}, BedColour{40, 50, 60}, BedColour{70, 80, 90}, BedColour{1, 2, 5}};
  EXPECT_FLOAT_EQ(candidate_cost(patch, std::span<const BedColour, 4>(means.data(), 4), tile), 1.0f);
  tile.filled_offsets = {0, 1};
  tile.canvas[0] = {10, 20, 32};
  tile.canvas[1] = {10, 20, 30};
  // Overlap mean 2, guide term 1: 0.75 × 2 + 0.25 × 1.
  EXPECT_FLOAT_EQ(candidate_cost(patch, std::span<const BedColour, 4>(means.data(), 4), tile), 1.75f);
}

TEST(BedQuilt, NothingNeededDrawsNothing) {
  const auto patch = quadrant_patch({BedRgb8{1, 1, 1}, BedRgb8{1, 1, 1}, BedRgb8{1, 1, 1}, BedRgb8{1, 1, 1}});
  const std::vector<std::uint8_t> need(60 * 60, 0);
  const std::vector<BedColour> guide(60 * 60, BedColour{});
  BedRng rng = seed_bed_rng(4);
  const auto canvas = quilt_bed_texture(patch, need, 60, 60, rng, guide);
  EXPECT_EQ(canvas, std::vector<BedColour>(60 * 60, BedColour{}));
  EXPECT_EQ(rng.s, seed_bed_rng(4).s);
}

TEST(BedQuilt, SinglePatchFillsEveryTileWithTwoDrawsEach) {
  std::vector<BedRgb8> patch(kExemplarPixels);
  for (std::size_t i = 0; i < patch.size(); ++i) patch[i] = {static_cast<std::uint8_t>(i % 251), 7, 9};
  std::vector<std::uint8_t> need(60 * 56, 0);
  need[55 * 60 + 59] = 1;  // only the last tile of the last tile row needs texture...
  need[0] = 1;             // ...and the first
  const std::vector<BedColour> guide(60 * 56, BedColour{});
  BedRng rng = seed_bed_rng(4);
  const auto canvas = quilt_bed_texture(patch, need, 60, 56, rng, guide);
  EXPECT_EQ(draws_between(seed_bed_rng(4), rng), 2u * 2u);
  EXPECT_EQ(canvas[0], (BedColour{0, 7, 9}));
  EXPECT_EQ(canvas[55 * 60 + 59], (BedColour{static_cast<float>(1023 % 251), 7, 9}));
  EXPECT_EQ(canvas[40 * 60 + 0], BedColour{});  // the tile at (24, 0) was not needed
}

TEST(BedQuilt, OneTileTakesThePatchNearestTheGuide) {
  std::vector<BedRgb8> patches = quadrant_patch({BedRgb8{200, 0, 0}, BedRgb8{200, 0, 0}, BedRgb8{200, 0, 0}, BedRgb8{200, 0, 0}});
  const auto green = quadrant_patch({BedRgb8{0, 200, 0}, BedRgb8{0, 200, 0}, BedRgb8{0, 200, 0}, BedRgb8{0, 200, 0}});
  patches.insert(patches.end(), green.begin(), green.end());
  const std::vector<std::uint8_t> need(32 * 32, 1);
  const std::vector<BedColour> guide(32 * 32, BedColour{10, 190, 5});
  for (std::uint64_t seed = 0; seed < 8; ++seed) {
    BedRng rng = seed_bed_rng(seed);
    const auto canvas = quilt_bed_texture(patches, need, 32, 32, rng, guide);
    EXPECT_EQ(canvas[517], (BedColour{0, 200, 0}));
    EXPECT_EQ(draws_between(seed_bed_rng(seed), rng), 3u);
  }
}

}  // namespace
}  // namespace tamarack::view
