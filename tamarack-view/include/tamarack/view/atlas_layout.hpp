#pragma once
// The geometry of the GPU sprite atlas before anything is uploaded: the cell a sprite needs for
// itself and its whole mip chain, how far a sprite must shrink to fit a limit, and how cells are
// packed into one texture or into layered textures (shards) within a memory budget. Pure
// functions over plain sizes.

#include <cstdint>
#include <span>
#include <vector>

namespace tamarack::view {

struct AtlasSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const AtlasSize&, const AtlasSize&) = default;
};

struct AtlasOffset {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  friend bool operator==(const AtlasOffset&, const AtlasOffset&) = default;
};

struct AtlasPlacement {
  std::uint32_t shard = 0;
  std::uint32_t layer = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;  // the item's size after any shrinking
  std::uint32_t height = 0;
  friend bool operator==(const AtlasPlacement&, const AtlasPlacement&) = default;
};

struct AtlasShard {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t layers = 1;
  friend bool operator==(const AtlasShard&, const AtlasShard&) = default;
};

struct AtlasLayout {
  std::vector<AtlasShard> shards;
  std::vector<AtlasPlacement> placements;  // one per input item, in input order
};

// One texture: placements in layer 0, the width it was given and the height it used (at least 1).
struct AtlasPacking {
  std::vector<AtlasPlacement> placements;
  std::uint32_t width = 0;
  std::uint32_t height = 1;
  std::uint32_t layers = 1;
};

// Level sizes down to (1, 1), each side halved, never below 1.
std::vector<AtlasSize> mip_chain_sizes(std::uint32_t width, std::uint32_t height);
// Mip 0 at (0, 0), the others in one column to its right, one texel apart.
std::vector<AtlasOffset> mip_cell_offsets(std::uint32_t width, std::uint32_t height);
// The cell of a sprite with its mips and a one-texel border on each side.
AtlasSize atlas_cell_extent(std::uint32_t width, std::uint32_t height);
// The largest size of the sprite's proportions whose cell fits limit × limit ((1, 1) at least).
AtlasSize fit_sprite_to_cell(std::uint32_t width, std::uint32_t height, std::uint32_t limit);

// Next fit in input order.
AtlasPacking pack_shelves_in_order(std::span<const AtlasSize> items, std::uint32_t texture_width);
// First fit by decreasing height.
AtlasPacking pack_shelves_by_height(std::span<const AtlasSize> items, std::uint32_t texture_width);
AtlasLayout pack_layered_shards(std::span<const AtlasSize> items, std::uint32_t layer_width, std::uint32_t layer_height,
                                std::uint32_t max_dimension, std::uint64_t budget_bytes, std::uint32_t max_layers);
// Next fit at growing widths, then first fit, then square layered shards.
AtlasLayout plan_atlas_layout(std::span<const AtlasSize> items, std::uint32_t max_dimension, std::uint64_t budget_bytes,
                              std::uint32_t max_layers);

}  // namespace tamarack::view
