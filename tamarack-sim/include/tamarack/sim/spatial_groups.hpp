#pragma once
// Neighbouring monsters of one team and one unit type gathered into groups, and nearby groups of
// one team into clusters, whose figures the map attacks aim at.

#include <cstdint>
#include <vector>

#include "tamarack/sim/world_parts.hpp"

namespace tamarack::sim {

struct EngineWorld;

// Stops making groups once the budget (2 per member, 64 per group) passes this.
inline constexpr std::int32_t kGroupBudget = 23712;
// Stops clustering once budget + 40 per cluster + 40 passes this.
inline constexpr std::int32_t kClusterBudget = 0x6000;

// The monsters of the 3 × 3 (or any) block of 512-unit cells from its lowest cell, in creation
// stamp order.
std::vector<std::uint64_t> monsters_in_cell_block(const EngineWorld& engine, std::int32_t cell_x, std::int32_t cell_y,
                                                  std::int32_t columns, std::int32_t rows);

// The groups, clustered; the caller replaces the world's previous list with them.
std::vector<SpatialGroup> build_spatial_groups(const EngineWorld& engine);

// Clusters the groups in place (the budget is what the group build used).
void cluster_spatial_groups(const EngineWorld& engine, std::vector<SpatialGroup>& groups, std::int32_t budget);

}  // namespace tamarack::sim
