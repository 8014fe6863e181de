#include "tamarack/sim/explosion_targets.hpp"

#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

bool TargetFilter::takes_point(std::int32_t x, std::int32_t y) const noexcept {
  if (kind != Kind::Rectangle && kind != Kind::Cell) return true;
  const std::int32_t cx = x >> 9;
  const std::int32_t cy = y >> 9;
  if (kind == Kind::Cell) return cx == x_lo && cy == y_lo;
  return cx >= x_lo && cx < x_hi && cy >= y_lo && cy <= y_hi;
}

void gather_targets(const SimWorld&, const DamageSource&, const TargetFilter&, std::vector<TargetRef>&) {}
void scenery_in_rectangle_targets(const SimWorld&, const SpatialTable&, const AreaRect&, std::vector<TargetRef>&) {}
void scenery_in_cell_targets(const SimWorld&, std::span<const std::uint32_t>, std::vector<TargetRef>&) {}
void match_units_by_id(std::span<const CollectedUnit>, std::span<const Monster>, std::vector<TargetRef>&) {}

}  // namespace tamarack::sim
