#pragma once
// Bidders (monsters) matched to objects (places) at small total cost by an auction whose price
// step shrinks by a factor of 4 per phase, with a fixed bound on the bids. Pure and draw-free, so
// every machine of a network game computes the same assignment.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tamarack::sim {

// 255 marks "none" in both lists, which bounds the problem at 255 bidders or objects.
inline constexpr std::uint8_t kAuctionNone = 255;
inline constexpr std::size_t kAuctionMaxSize = 255;

// n = max(bidders, objects) entries each; positions from the real counts up are free dummies.
struct AuctionMatching {
  std::vector<std::uint8_t> object_of_bidder;
  std::vector<std::uint8_t> owner_of_object;

  friend bool operator==(const AuctionMatching&, const AuctionMatching&) = default;
};

// `costs[row][object]` for the real bidders and objects; `bidder_rows[l]` names bidder l's row
// (none: row l), so that a later call can match the bidders left over. `first_step` is the first
// price step; 0 counts as 1 (a step of 0 never raises a price, so tied bidders would outbid each
// other until the bound). None when a phase needs 400 × n + 1 bids.
std::optional<AuctionMatching> match_by_auction(std::span<const std::vector<std::uint64_t>> costs,
                                                std::size_t bidder_count, std::size_t object_count,
                                                std::optional<std::span<const std::uint8_t>> bidder_rows,
                                                std::uint64_t first_step);

}  // namespace tamarack::sim
