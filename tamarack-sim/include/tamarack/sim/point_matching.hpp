#pragma once
// Matching units to points by squared distance through the auction matcher: the two matchers the
// command code uses, once and in passes.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/sim/monster_header.hpp"

namespace tamarack::sim {

// One target per point among the first |points| targets, nearest overall; none when the solver
// gives up. The target list holds at least as many entries as the point list.
std::optional<std::vector<std::uint64_t>> match_points_once(std::span<const PathPoint> points,
                                                            std::span<const PathPoint> targets);

inline constexpr std::uint64_t kUnmatched = 255;
// Every point gets a target, the targets shared out pass by pass (each pass gives every target one
// point while points remain). Without targets every point stays unmatched (255).
std::optional<std::vector<std::uint64_t>> match_points_in_passes(std::span<const PathPoint> points,
                                                                 std::span<const PathPoint> targets);

}  // namespace tamarack::sim
