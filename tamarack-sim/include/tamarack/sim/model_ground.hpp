#pragma once
// What a placed model does to the ground under it: the terrain types of its footprint cells,
// its claim on the model-owner grid, the heights its marked points set, and the cells a removed
// model gives back.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tamarack/sim/model_tag.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

using ModelBasis = std::array<std::int16_t, 9>;  // 2.9, row order

// The 2.9 orientation of a model placed with these two words.
ModelBasis model_orientation(std::uint16_t pitch, std::uint16_t yaw);

// A model-space point in world units: position + Mᵀ(point − offset), the point taken as 16-bit
// lanes and each rotated component kept to 16 bits.
WorldPoint model_point_to_world(const WorldPoint& position, const ModelBasis& orientation, const ShapePoint& offset,
                                std::array<std::int32_t, 3> point);

struct ModelFootprint {
  std::vector<GridCell> cells;  // the changed footprint cells, unclamped
  bool overlap = false;         // some box cell was owned already

  friend bool operator==(const ModelFootprint&, const ModelFootprint&) = default;
};

// Sets the footprint's terrain types (solid cells clear bit 0x0400 of themselves and three
// neighbours above version 1830) and claims the free cells of the model's box for `model_id`.
ModelFootprint model_footprint(Terrain& terrain, std::int16_t model_id, const WorldPoint& position,
                               std::uint16_t pitch, std::uint16_t yaw, const ModelShape& shape,
                               std::int32_t gameplay_version);

// Gives each marked point that lands exactly on a grid vertex its height; whether one changed.
bool stamp_model_heights(Terrain& terrain, const WorldPoint& position, std::uint16_t pitch, std::uint16_t yaw,
                         const ModelShape& shape);

// Puts terrain type 6 back on the cell under a footprint entry (solid entries also clear bit
// 0x4000); none for an entry that covers nothing.
std::optional<GridCell> restore_model_cell(Terrain& terrain, const WorldPoint& position, const ModelBasis& orientation,
                                           const ModelShape& shape, const ModelAnchor& entry);

}  // namespace tamarack::sim
