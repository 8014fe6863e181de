#pragma once
// Neighbouring monsters of one team and one unit type gathered into groups, and nearby groups of
// one team into clusters, whose figures the map attacks aim at.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/sim/world_parts.hpp"

namespace tamarack::sim {

struct EngineWorld;

// Stops making groups once the budget (2 per member, 64 per group) passes this.
inline constexpr std::int32_t kGroupBudget = 23712;
// Stops clustering once budget + 40 per cluster + 40 passes this.
inline constexpr std::int32_t kClusterBudget = 0x6000;

// The monsters of the 3 × 3 (or any) block of 512-unit cells from its lowest cell: in the grid's
// order while the spatial grid is active, else in creation stamp order.
std::vector<std::uint64_t> monsters_in_cell_block(const EngineWorld& engine, std::int32_t cell_x, std::int32_t cell_y,
                                                  std::int32_t columns, std::int32_t rows);
// The same monsters in `scratch`'s block list, valid until the scratch is used again; a warm
// scratch allocates nothing.
std::span<const std::uint64_t> monsters_in_cell_block(const EngineWorld& engine, std::int32_t cell_x,
                                                      std::int32_t cell_y, std::int32_t columns, std::int32_t rows,
                                                      SpatialGroupScratch& scratch);

// The groups, clustered; the caller replaces the world's previous list with them.
std::vector<SpatialGroup> build_spatial_groups(const EngineWorld& engine);
// The same build written over `groups`, reusing its member lists and the scratch's room.
void build_spatial_groups(const EngineWorld& engine, std::vector<SpatialGroup>& groups, SpatialGroupScratch& scratch);

// Clusters the groups in place (the budget is what the group build used).
void cluster_spatial_groups(const EngineWorld& engine, std::vector<SpatialGroup>& groups, std::int32_t budget,
                            SpatialGroupScratch& scratch);

// Replaces the world's groups with a fresh build: the unit summaries the map actions read. Once
// warm, a rebuild over a world that changed little allocates nothing.
void rebuild_unit_summaries(EngineWorld& engine);

// One unit summary: a read view of one of the world's spatial groups. Its first part holds the
// figures of the group's cluster, carried by the cluster's lead group; its second part the
// group's own. Valid while the list it views is unchanged.
class UnitSummary {
 public:
  UnitSummary(std::span<const SpatialGroup> groups, std::size_t index);

  bool in_use() const noexcept { return group_->is_lead != 0; }
  std::int32_t x() const noexcept { return group_->lead.x; }
  std::int32_t y() const noexcept { return group_->lead.y; }
  std::int16_t heading_x() const noexcept { return group_->lead.motion_a; }
  std::int16_t heading_y() const noexcept { return group_->lead.motion_b; }
  std::int16_t team() const noexcept { return group_->lead.team; }
  std::int16_t radius() const noexcept { return group_->lead.reach; }
  std::uint16_t facing() const noexcept { return group_->lead.facing; }
  std::int16_t strength() const noexcept { return group_->lead.weight; }
  std::int16_t member_count() const noexcept { return group_->lead.monster_count; }
  std::int16_t reach() const noexcept { return group_->lead.reach_plus_size; }
  std::uint64_t first_member() const noexcept { return group_->lead.first_member; }
  std::span<const std::uint64_t> members() const noexcept { return group_->members; }
  // The summary of the lead group of this group's cluster; none while it is not clustered.
  std::optional<std::size_t> linked_summary() const noexcept;

  std::uint64_t definition_index() const noexcept { return group_->definition_index; }
  std::int32_t second_x() const noexcept { return group_->x; }
  std::int32_t second_y() const noexcept { return group_->y; }
  std::int16_t second_team() const noexcept { return group_->team; }
  std::int16_t second_radius() const noexcept { return group_->spread; }
  std::uint16_t second_heading() const noexcept { return group_->facing; }
  std::int16_t extra_range() const noexcept { return group_->size; }

 private:
  std::span<const SpatialGroup> groups_;
  const SpatialGroup* group_;
};

}  // namespace tamarack::sim
