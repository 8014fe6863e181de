#include "tamarack/sim/point_matching.hpp"

#include <algorithm>

#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/monster_matching.hpp"

namespace tamarack::sim {

namespace {

std::uint64_t squared_distance(const PathPoint& a, const PathPoint& b) noexcept {
  const auto dx = static_cast<std::uint64_t>(std::int64_t{a.x} - b.x);
  const auto dy = static_cast<std::uint64_t>(std::int64_t{a.y} - b.y);
  return dx * dx + dy * dy;
}

struct CostTable {
  std::vector<std::vector<std::uint64_t>> rows;
  std::uint64_t largest = 0;  // the largest squared distance, unscaled
};

CostTable cost_table(std::span<const PathPoint> points, std::span<const PathPoint> targets, std::size_t columns,
                     std::uint64_t scale) {
  CostTable table;
  table.rows.reserve(points.size());
  for (const PathPoint& point : points) {
    std::vector<std::uint64_t>& row = table.rows.emplace_back();
    row.reserve(columns);
    for (std::size_t j = 0; j < columns; ++j) {
      const std::uint64_t distance = squared_distance(point, targets[j]);
      table.largest = std::max(table.largest, distance);
      row.push_back(distance * scale);
    }
  }
  return table;
}

}  // namespace

std::optional<std::vector<std::uint64_t>> match_points_once(std::span<const PathPoint> points,
                                                            std::span<const PathPoint> targets) {
  const std::size_t p = points.size();
  if (targets.size() < p) common::broken_invariant("match_points_once: fewer targets than points");
  const CostTable table = cost_table(points, targets, p, p);
  const auto matched = match_by_auction(table.rows, p, p, std::nullopt, table.largest);
  if (!matched) return std::nullopt;
  return std::vector<std::uint64_t>(matched->object_of_bidder.begin(), matched->object_of_bidder.begin() + p);
}

std::optional<std::vector<std::uint64_t>> match_points_in_passes(std::span<const PathPoint> points,
                                                                 std::span<const PathPoint> targets) {
  const std::size_t p = points.size();
  const std::size_t t = targets.size();
  std::vector<std::uint64_t> result(p, kUnmatched);
  if (t == 0) return result;
  const CostTable table = cost_table(points, targets, t, std::max(p, t));
  std::vector<std::uint8_t> pass(p);
  for (std::size_t i = 0; i < p; ++i) pass[i] = static_cast<std::uint8_t>(i);
  std::vector<std::uint8_t> next;
  while (!pass.empty()) {
    const auto matched = match_by_auction(table.rows, pass.size(), t, pass, table.largest);
    if (!matched) return std::nullopt;
    next.clear();
    for (std::size_t i = 0; i < pass.size(); ++i) {
      const std::uint8_t object = matched->object_of_bidder[i];
      if (object < t) {
        result[pass[i]] = object;
      } else {
        next.push_back(pass[i]);
      }
    }
    std::swap(pass, next);
  }
  return result;
}

}  // namespace tamarack::sim
