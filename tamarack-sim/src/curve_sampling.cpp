#include "tamarack/sim/curve_sampling.hpp"

#include "tamarack/math/wrapping.hpp"
#include "tamarack/sim/world_geometry.hpp"

namespace tamarack::sim {

namespace {

using math::asr_i32;
using math::wrap_add_i32;
using math::wrap_mul_i32;
using math::wrap_sub_i32;

constexpr std::int32_t kSampleSpacing = 128;
constexpr std::int32_t kLongSegment = 32767;

bool outside_measurable_range(std::int32_t d) {
  return d < -32767 || d > 32766;
}

// The segment's length rounded to the nearest unit, 32767 when an axis is out of range.
std::int32_t segment_length(std::int32_t dx, std::int32_t dy, std::int32_t dz) {
  if (outside_measurable_range(dx) || outside_measurable_range(dy) || outside_measurable_range(dz)) {
    return kLongSegment;
  }
  const auto sq = [](std::int32_t v) {
    return static_cast<std::uint32_t>(v) * static_cast<std::uint32_t>(v);
  };
  return static_cast<std::int32_t>(rounded_root(sq(dx) + sq(dy) + sq(dz)));
}

std::int32_t bezier_axis(std::int32_t t, std::int32_t p0, std::int32_t p1, std::int32_t p2, std::int32_t p3) {
  const std::int32_t a =
      asr_i32(wrap_mul_i32(wrap_add_i32(wrap_sub_i32(p3, p0), wrap_mul_i32(3, wrap_sub_i32(p1, p2))), t), 8);
  const std::int32_t second = wrap_add_i32(p0, wrap_sub_i32(p2, wrap_mul_i32(2, p1)));
  const std::int32_t b = asr_i32(wrap_mul_i32(wrap_add_i32(wrap_mul_i32(3, second), a), t), 8);
  const std::int32_t c = asr_i32(wrap_mul_i32(wrap_add_i32(wrap_mul_i32(3, wrap_sub_i32(p1, p0)), b), t), 8);
  return wrap_add_i32(p0, c);
}

}  // namespace

std::vector<WorldPoint> sample_segment(WorldPoint from, WorldPoint to) {
  const std::int32_t length =
      segment_length(wrap_sub_i32(from.x, to.x), wrap_sub_i32(from.y, to.y), wrap_sub_i32(from.z, to.z));
  if (length < kSampleSpacing) {
    return {};
  }
  const std::int32_t n = length / kSampleSpacing;
  const auto step = [n](std::int32_t a, std::int32_t b) { return wrap_mul_i32(wrap_sub_i32(b, a), 65536) / n; };
  const WorldPoint delta{step(from.x, to.x), step(from.y, to.y), step(from.z, to.z)};
  std::vector<WorldPoint> points;
  points.reserve(static_cast<std::size_t>(n));
  WorldPoint acc;
  for (std::int32_t k = 0; k < n; ++k) {
    points.push_back({wrap_add_i32(from.x, asr_i32(acc.x, 16)), wrap_add_i32(from.y, asr_i32(acc.y, 16)),
                      wrap_add_i32(from.z, asr_i32(acc.z, 16))});
    acc = {wrap_add_i32(acc.x, delta.x), wrap_add_i32(acc.y, delta.y), wrap_add_i32(acc.z, delta.z)};
  }
  return points;
}

WorldPoint cubic_bezier_point(std::int16_t t, WorldPoint p0, WorldPoint p1, WorldPoint p2, WorldPoint p3) {
  return {bezier_axis(t, p0.x, p1.x, p2.x, p3.x), bezier_axis(t, p0.y, p1.y, p2.y, p3.y),
          bezier_axis(t, p0.z, p1.z, p2.z, p3.z)};
}

}  // namespace tamarack::sim
