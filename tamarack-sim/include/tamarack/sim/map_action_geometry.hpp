#pragma once
// The polygon test the scripted actions share (`atta`, `tuni`, `geom`): a point passes when it
// lies on the inner side of every edge, in 32-bit wrapping arithmetic, with long vectors scaled
// down first so that the products stay meaningful.

#include <cstddef>
#include <cstdint>
#include <span>

#include "tamarack/math/wrapping.hpp"

namespace tamarack::sim {

// A vector with a component outside -32767..32766 has both components shifted right by 9.
constexpr void scale_polygon_vector(std::int32_t& x, std::int32_t& y) noexcept {
  const auto outside = [](std::int32_t v) { return v < -32767 || v > 32766; };
  if (outside(x) || outside(y)) {
    x = math::asr_i32(x, 9);
    y = math::asr_i32(y, 9);
  }
}

// `xy` holds the vertices as (x, y) pairs (an odd last slot is ignored). The edges run from each
// vertex to the next and, when `closed`, from the last back to the first; without an edge every
// point passes.
constexpr bool point_in_map_polygon(std::span<const std::int32_t> xy, bool closed, std::int32_t x,
                                    std::int32_t y) noexcept {
  const std::size_t n = xy.size() / 2;
  const std::size_t edges = n == 0 ? 0 : (closed ? n : n - 1);
  for (std::size_t i = 0; i < edges; ++i) {
    const std::size_t j = (i + 1) % n;
    std::int32_t dx = math::wrap_sub_i32(x, xy[2 * i]);
    std::int32_t dy = math::wrap_sub_i32(y, xy[2 * i + 1]);
    std::int32_t ex = math::wrap_sub_i32(xy[2 * j], xy[2 * i]);
    std::int32_t ey = math::wrap_sub_i32(xy[2 * j + 1], xy[2 * i + 1]);
    scale_polygon_vector(dx, dy);
    scale_polygon_vector(ex, ey);
    if (math::wrap_sub_i32(math::wrap_mul_i32(dx, ey), math::wrap_mul_i32(dy, ex)) < 0) return false;
  }
  return true;
}

}  // namespace tamarack::sim
