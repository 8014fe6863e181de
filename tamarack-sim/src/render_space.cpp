#include "tamarack/sim/render_space.hpp"

#include "tamarack/common/invariant.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

constexpr std::int32_t kHalfCell = 32768;

std::int32_t unscaled(std::int64_t along, Fixed16 scale) noexcept {
  const std::int64_t quotient = math::trunc_div_i64(along * 65536, scale);
  return math::asr_i32(static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(quotient))), 7);
}

}  // namespace

RenderTransform render_transform(const SimWorld& world) noexcept {
  if (!world.view_grid) return RenderTransform{};
  const HeightGrid& grid = *world.view_grid;
  return RenderTransform{static_cast<std::int16_t>(grid.width), static_cast<std::int16_t>(grid.height), grid.scale};
}

PathPoint view_to_world(const RenderTransform& transform, const RenderPoint& point) noexcept {
  if (transform.scale == 0) common::broken_invariant("attempt to divide Fixed16 by zero");
  const std::int64_t a = std::int64_t{transform.origin_x} * kHalfCell - point.x;
  const std::int64_t b = std::int64_t{transform.origin_y} * kHalfCell + point.z;
  return PathPoint{unscaled(a, transform.scale), unscaled(b, transform.scale)};
}

RenderPoint world_point_to_view(const SimWorld& world, std::int32_t x, std::int32_t y) noexcept {
  return world_to_view(render_transform(world), x, y);
}

PathPoint view_point_to_world(const SimWorld& world, const RenderPoint& point) noexcept {
  return view_to_world(render_transform(world), point);
}

}  // namespace tamarack::sim
