#include "tamarack/sim/monster_matching.hpp"

#include <algorithm>
#include <array>

#include "tamarack/common/invariant.hpp"

namespace tamarack::sim {

namespace {

constexpr std::uint64_t kAuctionBidsPerEntry = 400;

// The costs of one bidder: its row's first `object_count` entries, or nothing for a dummy.
std::span<const std::uint64_t> bidder_costs(std::span<const std::vector<std::uint64_t>> costs, std::size_t bidder,
                                            std::size_t bidder_count, std::size_t object_count,
                                            std::optional<std::span<const std::uint8_t>> bidder_rows) {
  if (bidder >= bidder_count || object_count == 0) return {};
  std::size_t row = bidder;
  if (bidder_rows) {
    if (bidder >= bidder_rows->size()) common::broken_invariant("match_by_auction: bidder outside the row map");
    row = (*bidder_rows)[bidder];
  }
  if (row >= costs.size() || costs[row].size() < object_count) {
    common::broken_invariant("match_by_auction: cost row outside the table");
  }
  return std::span<const std::uint64_t>(costs[row]).first(object_count);
}

}  // namespace

std::optional<AuctionMatching> match_by_auction(std::span<const std::vector<std::uint64_t>> costs,
                                                std::size_t bidder_count, std::size_t object_count,
                                                std::optional<std::span<const std::uint8_t>> bidder_rows,
                                                std::uint64_t first_step) {
  const std::size_t n = std::max(bidder_count, object_count);
  if (n > kAuctionMaxSize) common::broken_invariant("match_by_auction: more than 255 bidders or objects");
  std::array<std::uint64_t, kAuctionMaxSize> prices{};
  std::array<std::uint8_t, kAuctionMaxSize> stack{};
  AuctionMatching matching;
  matching.object_of_bidder.resize(n);
  matching.owner_of_object.resize(n);
  std::uint8_t* const object_of = matching.object_of_bidder.data();
  std::uint8_t* const owner_of = matching.owner_of_object.data();
  const std::uint64_t bid_limit = kAuctionBidsPerEntry * n + 1;
  std::uint64_t step = std::max<std::uint64_t>(first_step, 1);
  for (;;) {
    std::fill_n(object_of, n, kAuctionNone);
    std::fill_n(owner_of, n, kAuctionNone);
    for (std::size_t i = 0; i < n; ++i) stack[i] = static_cast<std::uint8_t>(i);
    std::size_t top = n;
    std::uint64_t bids = 0;
    while (top > 0) {
      const std::uint8_t bidder = stack[top - 1];
      const std::span<const std::uint64_t> row = bidder_costs(costs, bidder, bidder_count, object_count, bidder_rows);
      // Unsigned wrapping sums, the first smallest on ties; objects past the row cost nothing.
      std::size_t best = 0;
      std::uint64_t best_value = prices[0] + (row.empty() ? 0 : row[0]);
      for (std::size_t k = 1; k < row.size(); ++k) {
        const std::uint64_t value = prices[k] + row[k];
        if (value < best_value) {
          best = k;
          best_value = value;
        }
      }
      for (std::size_t k = std::max<std::size_t>(row.size(), 1); k < n; ++k) {
        if (prices[k] < best_value) {
          best = k;
          best_value = prices[k];
        }
      }
      const std::uint8_t former = owner_of[best];
      if (former == kAuctionNone) {
        --top;
      } else {
        object_of[former] = kAuctionNone;
        stack[top - 1] = former;
      }
      owner_of[best] = bidder;
      object_of[bidder] = static_cast<std::uint8_t>(best);
      prices[best] += step;
      if (++bids == bid_limit) return std::nullopt;
    }
    if (step == 1) return matching;
    step = step < 8 ? 1 : step / 4;
  }
}

}  // namespace tamarack::sim
