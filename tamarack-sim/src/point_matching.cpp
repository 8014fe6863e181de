#include "tamarack/sim/point_matching.hpp"

#include <algorithm>

#include "tamarack/common/invariant.hpp"

namespace tamarack::sim {

namespace {

constexpr std::uint64_t kBidsPerSide = 400;
constexpr std::uint64_t kUnowned = ~std::uint64_t{0};

std::int64_t wrapping_add(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

std::int64_t squared_distance(const PathPoint& a, const PathPoint& b) noexcept {
  const auto dx = static_cast<std::uint64_t>(std::int64_t{a.x} - b.x);
  const auto dy = static_cast<std::uint64_t>(std::int64_t{a.y} - b.y);
  return static_cast<std::int64_t>(dx * dx + dy * dy);
}

struct CostTable {
  std::vector<std::vector<std::int64_t>> rows;
  std::int64_t largest = 0;  // the largest squared distance, unscaled
};

CostTable cost_table(std::span<const PathPoint> points, std::span<const PathPoint> targets, std::size_t columns,
                     std::int64_t scale) {
  CostTable table;
  table.rows.reserve(points.size());
  for (const PathPoint& point : points) {
    std::vector<std::int64_t>& row = table.rows.emplace_back();
    row.reserve(columns);
    for (std::size_t j = 0; j < columns; ++j) {
      const std::int64_t distance = squared_distance(point, targets[j]);
      table.largest = std::max(table.largest, distance);
      row.push_back(static_cast<std::int64_t>(static_cast<std::uint64_t>(distance) * static_cast<std::uint64_t>(scale)));
    }
  }
  return table;
}

}  // namespace

std::optional<std::vector<std::uint64_t>> auction_assignment(std::span<const std::vector<std::int64_t>> costs,
                                                             std::size_t bidders, std::size_t objects,
                                                             std::optional<std::span<const std::uint64_t>> bidder_rows,
                                                             std::int64_t first_epsilon) {
  const std::size_t n = std::max(bidders, objects);
  const auto cost = [&](std::size_t bidder, std::size_t object) -> std::int64_t {
    if (bidder >= bidders || object >= objects) return 0;
    const std::size_t row = bidder_rows ? static_cast<std::size_t>((*bidder_rows)[bidder]) : bidder;
    return costs[row][object];
  };
  std::vector<std::int64_t> prices(n, 0);
  std::vector<std::uint64_t> owner(n, kUnowned);
  std::vector<std::uint64_t> assigned(n, kUnowned);
  std::vector<std::size_t> waiting;
  // An ε of 0 would never raise a price, so equal costs would be bid for forever.
  std::int64_t epsilon = std::max<std::int64_t>(first_epsilon, 1);
  for (;;) {
    std::ranges::fill(owner, kUnowned);
    std::ranges::fill(assigned, kUnowned);
    waiting.resize(n);
    for (std::size_t i = 0; i < n; ++i) waiting[i] = i;
    std::uint64_t bids = 0;
    while (!waiting.empty()) {
      if (++bids > kBidsPerSide * n) return std::nullopt;
      const std::size_t bidder = waiting.back();
      waiting.pop_back();
      std::size_t best = 0;
      std::int64_t best_value = wrapping_add(prices[0], cost(bidder, 0));
      for (std::size_t j = 1; j < n; ++j) {
        const std::int64_t value = wrapping_add(prices[j], cost(bidder, j));
        if (value < best_value) {
          best = j;
          best_value = value;
        }
      }
      if (owner[best] != kUnowned) {
        assigned[owner[best]] = kUnowned;
        waiting.push_back(static_cast<std::size_t>(owner[best]));
      }
      owner[best] = bidder;
      assigned[bidder] = best;
      prices[best] = wrapping_add(prices[best], epsilon);
    }
    if (epsilon == 1) break;
    epsilon = epsilon < 8 ? 1 : epsilon / 4;
  }
  assigned.resize(bidders);
  return assigned;
}

std::optional<std::vector<std::uint64_t>> match_points_once(std::span<const PathPoint> points,
                                                            std::span<const PathPoint> targets) {
  const std::size_t p = points.size();
  if (targets.size() < p) common::broken_invariant("match_points_once: fewer targets than points");
  const CostTable table = cost_table(points, targets, p, static_cast<std::int64_t>(p));
  return auction_assignment(table.rows, p, p, std::nullopt, table.largest);
}

std::optional<std::vector<std::uint64_t>> match_points_in_passes(std::span<const PathPoint> points,
                                                                 std::span<const PathPoint> targets) {
  const std::size_t p = points.size();
  const std::size_t t = targets.size();
  std::vector<std::uint64_t> result(p, kUnmatched);
  if (t == 0) return result;
  const CostTable table = cost_table(points, targets, t, static_cast<std::int64_t>(std::max(p, t)));
  std::vector<std::uint64_t> pass(p);
  for (std::size_t i = 0; i < p; ++i) pass[i] = i;
  std::vector<std::uint64_t> next;
  while (!pass.empty()) {
    const auto assigned = auction_assignment(table.rows, pass.size(), t, pass, table.largest);
    if (!assigned) return std::nullopt;
    next.clear();
    for (std::size_t i = 0; i < pass.size(); ++i) {
      if ((*assigned)[i] < t) {
        result[pass[i]] = (*assigned)[i];
      } else {
        next.push_back(pass[i]);
      }
    }
    std::swap(pass, next);
  }
  return result;
}

}  // namespace tamarack::sim
