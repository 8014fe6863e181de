#pragma once
// Small plane geometry the unit-AI actions share: table cosine and sine of a binary angle, the
// saturating length between two points, and a point's projection on a segment.

#include <cstdint>
#include <utility>

#include "tamarack/math/engine.hpp"
#include "tamarack/math/trig_table.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/monster_header.hpp"

namespace tamarack::sim {

// Entries ((angle + 32) >> 6) mod 1024 of the 1024-step cosine and sine tables (16384 = 1.0).
inline std::pair<std::int32_t, std::int32_t> angle_cos_sin(std::uint16_t angle) noexcept {
  const math::TrigTables& trig = math::trig_tables();
  const std::size_t step = ((std::uint32_t{angle} + 32) >> 6) % 1024;
  return {trig.cosine[step], trig.sine[step]};
}

// The length of a - b as hypot_saturating takes it (0x7FFF for a component out of range).
inline std::int32_t point_distance(PathPoint a, PathPoint b) noexcept {
  return math::hypot_saturating(math::wrap_sub_i32(a.x, b.x), math::wrap_sub_i32(a.y, b.y));
}

struct SegmentProjection {
  PathPoint on_line;
  PathPoint on_segment;

  friend bool operator==(const SegmentProjection&, const SegmentProjection&) = default;
};

// p projected on the line through a and b (in 1/512 steps of a..b), and that point kept on the
// segment. A segment shorter than about 23 units projects everything onto b.
inline SegmentProjection project_on_segment(PathPoint p, PathPoint a, PathPoint b) noexcept {
  using math::wrap_add_i32;
  using math::wrap_mul_i32;
  using math::wrap_sub_i32;
  const std::int32_t dx = wrap_sub_i32(b.x, a.x);
  const std::int32_t dy = wrap_sub_i32(b.y, a.y);
  const std::int32_t length = wrap_add_i32(wrap_mul_i32(dx, dx), wrap_mul_i32(dy, dy));
  if (length < 512) return {b, b};
  const std::int32_t along = wrap_add_i32(wrap_mul_i32(wrap_sub_i32(p.x, a.x), dx), wrap_mul_i32(wrap_sub_i32(p.y, a.y), dy));
  // The one overflowing quotient (INT_MIN / -1) gives INT_MIN instead of trapping.
  const std::int32_t t = math::trunc_div_i32(along, math::asr_i32(length, 9));
  const PathPoint on_line{wrap_add_i32(a.x, math::asr_i32(wrap_mul_i32(dx, t), 9)),
                          wrap_add_i32(a.y, math::asr_i32(wrap_mul_i32(dy, t), 9))};
  return {on_line, t < 0 ? a : (t <= 512 ? on_line : b)};
}

}  // namespace tamarack::sim
