#pragma once
// The world's conversions between simulation world units and the client's render space: the
// origin sits at the map's centre (half the view grid's width and height in cells), x runs the
// other way, one world unit is 128 render units (16.16) times the grid's scale.

#include <cstdint>

#include "tamarack/sim/monster_extras.hpp"
#include "tamarack/sim/monster_header.hpp"

namespace tamarack::sim {

struct SimWorld;

struct RenderTransform {
  std::int32_t origin_x = 0;  // in units of 32768 render units
  std::int32_t origin_y = 0;
  Fixed16 scale = kFixed16One;

  friend bool operator==(const RenderTransform&, const RenderTransform&) = default;
};

// The world's transform: from its view grid (width and height taken as signed 16-bit), or the
// identity without one.
RenderTransform render_transform(const SimWorld& world) noexcept;

namespace detail {
// (coordinate × 128, taken as 32 bits) × scale >> 16, its low 32 bits.
constexpr std::int32_t render_scaled(std::int32_t coordinate, Fixed16 scale) noexcept {
  const auto wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(coordinate) * 128u);
  const std::int64_t product = std::int64_t{wrapped} * scale;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(product >> 16)));
}
}  // namespace detail

// (x', 0, z'): x' = origin_x × 32768 − ((x × 128 × scale) >> 16), z' likewise from y without the
// turn; x × 128 is taken as 32 bits, the product with the scale in 64, the low 32 bits kept.
constexpr RenderPoint world_to_view(const RenderTransform& transform, std::int32_t x, std::int32_t y) noexcept {
  const auto wrap_sub = [](std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
  };
  return RenderPoint{wrap_sub(transform.origin_x * 32768, detail::render_scaled(x, transform.scale)), 0,
                     wrap_sub(detail::render_scaled(y, transform.scale), transform.origin_y * 32768)};
}
// The inverse, truncating its divisions; the height is ignored. A zero scale stops the program
// with "attempt to divide Fixed16 by zero".
PathPoint view_to_world(const RenderTransform& transform, const RenderPoint& point) noexcept;

RenderPoint world_point_to_view(const SimWorld& world, std::int32_t x, std::int32_t y) noexcept;
PathPoint view_point_to_world(const SimWorld& world, const RenderPoint& point) noexcept;

}  // namespace tamarack::sim
