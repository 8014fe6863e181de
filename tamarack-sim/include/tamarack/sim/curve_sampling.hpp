#pragma once
// Points laid along a straight segment or a cubic Bézier curve in world space, in wrapping
// 32-bit integer arithmetic so that every machine gets the same points.

#include <cstdint>
#include <vector>

#include "tamarack/sim/world_parts.hpp"

namespace tamarack::sim {

// Points every 128 world units from `from` towards `to`: the first is `from`, the last one step
// short of `to`. A segment under 128 units gives no points; one whose axes lie more than 32766
// apart counts as 32767 units long (255 points).
std::vector<WorldPoint> sample_segment(WorldPoint from, WorldPoint to);

// The curve's point at t (in 1/256 steps, 256 the end), by Horner's rule with a shift by 8 after
// each product; the low bits those shifts drop are part of the result.
WorldPoint cubic_bezier_point(std::int16_t t, WorldPoint p0, WorldPoint p1, WorldPoint p2, WorldPoint p3);

}  // namespace tamarack::sim
