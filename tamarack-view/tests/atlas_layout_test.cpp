// Atlas cells (mip chains, extents, fitting) and packing (next fit, first fit, layered shards,
// the planner).

#include "tamarack/view/atlas_layout.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tamarack::view {
namespace {

using Sizes = std::vector<AtlasSize>;
using Placements = std::vector<AtlasPlacement>;
using Shards = std::vector<AtlasShard>;

TEST(AtlasCells, MipChainsOffsetsAndExtents) {
  EXPECT_EQ(mip_chain_sizes(1, 1), (Sizes{{1, 1}}));
  EXPECT_EQ(mip_chain_sizes(64, 32), (Sizes{{64, 32}, {32, 16}, {16, 8}, {8, 4}, {4, 2}, {2, 1}, {1, 1}}));
  EXPECT_EQ(mip_chain_sizes(0, 5), (Sizes{{1, 5}, {1, 2}, {1, 1}}));
  EXPECT_EQ(mip_cell_offsets(64, 32),
            (std::vector<AtlasOffset>{{0, 0}, {65, 0}, {65, 17}, {65, 26}, {65, 31}, {65, 34}, {65, 36}}));
  EXPECT_EQ(mip_cell_offsets(1, 1), (std::vector<AtlasOffset>{{0, 0}}));
  const struct {
    std::uint32_t w, h;
    AtlasSize cell;
  } cases[] = {{64, 32, {99, 39}}, {1, 1, {3, 3}}, {0, 0, {3, 3}}, {3, 200, {7, 205}}};
  for (const auto& k : cases) EXPECT_EQ(atlas_cell_extent(k.w, k.h), k.cell) << k.w << "x" << k.h;
}

TEST(AtlasCells, FitsSpritesToACellLimit) {
  const struct {
    std::uint32_t w, h, limit;
    AtlasSize want;
  } cases[] = {
      {64, 32, 99, {64, 32}},  // the cell already fits
      {64, 32, 50, {31, 15}},  // the largest proportional size that fits
      {64, 32, 2, {1, 1}},     // not even a 1 × 1 cell fits
      {1000, 3, 40, {25, 1}},  // a side that comes out 0 is raised to 1
      {0, 0, 0, {1, 1}},
  };
  for (const auto& k : cases) EXPECT_EQ(fit_sprite_to_cell(k.w, k.h, k.limit), k.want) << k.w << "x" << k.h << "/" << k.limit;
}

TEST(AtlasPacking, NextFitInInputOrder) {
  const Sizes items = {{30, 20}, {50, 10}, {10, 40}, {120, 5}, {10, 10}};
  const AtlasPacking p = pack_shelves_in_order(items, 100);
  EXPECT_EQ(p.placements, (Placements{{0, 0, 0, 0, 30, 20},
                                      {0, 0, 30, 0, 50, 10},
                                      {0, 0, 80, 0, 10, 40},
                                      {0, 0, 0, 40, 120, 5},  // wider than the texture: still placed at x 0
                                      {0, 0, 0, 45, 10, 10}}));
  EXPECT_EQ(p.width, 100u);
  EXPECT_EQ(p.height, 55u);
  EXPECT_EQ(p.layers, 1u);
  EXPECT_EQ(pack_shelves_in_order({}, 100).height, 1u);
}

TEST(AtlasPacking, FirstFitByDecreasingHeight) {
  const Sizes items = {{30, 20}, {50, 10}, {10, 40}, {60, 20}, {20, 10}};
  const AtlasPacking p = pack_shelves_by_height(items, 100);
  EXPECT_EQ(p.placements, (Placements{{0, 0, 70, 0, 30, 20},
                                      {0, 0, 0, 40, 50, 10},
                                      {0, 0, 0, 0, 10, 40},
                                      {0, 0, 10, 0, 60, 20},
                                      {0, 0, 50, 40, 20, 10}}));
  EXPECT_EQ(p.height, 50u);
  EXPECT_EQ(pack_shelves_by_height({}, 100).height, 1u);
}

TEST(AtlasPacking, LayeredShards) {
  // Layers of 100 × 100 and a budget of two layers per shard.
  const Sizes items = {{60, 60}, {60, 60}, {60, 60}, {150, 20}, {50, 50}, {0, 0}};
  const AtlasLayout layout = pack_layered_shards(items, 100, 100, 1000, 2 * 100 * 100 * 4, 8);
  EXPECT_EQ(layout.shards, (Shards{{100, 60, 2}, {100, 60, 2}, {150, 20, 1}}));
  EXPECT_EQ(layout.placements, (Placements{{0, 0, 0, 0, 60, 60},
                                           {0, 1, 0, 0, 60, 60},
                                           {1, 0, 0, 0, 60, 60},
                                           {2, 0, 0, 0, 150, 20},  // a shard of its own; the cursors stay
                                           {1, 1, 0, 0, 50, 50},
                                           {1, 1, 50, 0, 1, 1}}));
  // A budget smaller than one layer still allows one layer per shard.
  const AtlasLayout tight = pack_layered_shards(Sizes{{60, 60}, {60, 60}}, 100, 100, 1000, 1, 8);
  EXPECT_EQ(tight.shards, (Shards{{100, 60, 1}, {100, 60, 1}}));
  // Items longer than the cap are scaled down to it.
  const AtlasLayout scaled = pack_layered_shards(Sizes{{400, 100}, {1000, 1}}, 100, 100, 100, 1 << 20, 8);
  EXPECT_EQ(scaled.placements, (Placements{{0, 0, 0, 0, 100, 25}, {0, 0, 0, 25, 100, 1}}));
  EXPECT_EQ(pack_layered_shards({}, 100, 100, 1000, 1, 1).shards, (Shards{{1, 1, 1}}));
  EXPECT_EQ(pack_layered_shards(Sizes{{5, 5}}, 0, 0, 1000, 1, 1).shards, (Shards{{5, 5, 1}}));  // a 1 × 1 layer
}

TEST(AtlasPlan, ChoosesNextFitThenFirstFitThenLayers) {
  const std::uint64_t roomy = std::uint64_t{1} << 40;
  // Nothing to place.
  const AtlasLayout none = plan_atlas_layout({}, 4096, roomy, 16);
  EXPECT_EQ(none.shards, (Shards{{1, 1, 1}}));
  EXPECT_TRUE(none.placements.empty());
  // One row at the first width, 1024.
  const AtlasLayout row = plan_atlas_layout(Sizes(3, {100, 50}), 4096, roomy, 16);
  EXPECT_EQ(row.shards, (Shards{{1024, 50, 1}}));
  EXPECT_EQ(row.placements[2], (AtlasPlacement{0, 0, 200, 0, 100, 50}));
  // Too tall at 1024 wide: the width doubles.
  const AtlasLayout doubled = plan_atlas_layout(Sizes(40, {100, 600}), 2048, roomy, 16);
  EXPECT_EQ(doubled.shards, (Shards{{2048, 1200, 1}}));
  // Next fit is too tall at every width, first fit is not.
  const AtlasLayout first_fit = plan_atlas_layout(Sizes{{50, 60}, {60, 10}, {50, 60}, {60, 10}}, 100, roomy, 16);
  EXPECT_EQ(first_fit.shards, (Shards{{100, 80, 1}}));
  EXPECT_EQ(first_fit.placements, (Placements{{0, 0, 0, 0, 50, 60},
                                              {0, 0, 0, 60, 60, 10},
                                              {0, 0, 50, 0, 50, 60},
                                              {0, 0, 0, 70, 60, 10}}));
  // Neither fits: square layered shards of min(cap, 4096), four layers each.
  const AtlasLayout layered = plan_atlas_layout(Sizes(10, {60, 60}), 100, roomy, 4);
  EXPECT_EQ(layered.shards, (Shards{{100, 60, 4}, {100, 60, 4}, {100, 60, 2}}));
  EXPECT_EQ(layered.placements[9], (AtlasPlacement{2, 1, 0, 0, 60, 60}));
}

TEST(AtlasPlan, NormalisesItemsAndHonoursTheBudget) {
  const AtlasLayout normalised = plan_atlas_layout(Sizes{{0, 5}, {5000, 10}}, 4096, std::uint64_t{1} << 40, 1);
  EXPECT_EQ(normalised.placements, (Placements{{0, 0, 0, 0, 1, 5}, {0, 0, 0, 5, 4096, 8}}));
  EXPECT_EQ(normalised.shards, (Shards{{4096, 13, 1}}));
  // A single texture whose byte size overflows 64 bits fits only the largest budget.
  const std::uint32_t huge = 4000000000u;
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const Sizes items = {{huge, huge}, {1, 1}};
  EXPECT_EQ(plan_atlas_layout(items, std::numeric_limits<std::uint32_t>::max(), max, 1).shards,
            (Shards{{huge, huge + 1, 1}}));
  EXPECT_EQ(plan_atlas_layout(items, std::numeric_limits<std::uint32_t>::max(), max - 1, 1).shards,
            (Shards{{huge, huge, 1}, {4096, 1, 1}}));
}

}  // namespace
}  // namespace tamarack::view
