#include "tamarack/sim/monster_matching.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tamarack::sim {
namespace {

using Costs = std::vector<std::vector<std::uint64_t>>;
using Entries = std::vector<std::uint8_t>;
constexpr std::uint8_t kNone = kAuctionNone;

struct AuctionCase {
  const char* what;
  Costs costs;
  std::size_t bidders;
  std::size_t objects;
  std::optional<Entries> rows;
  std::uint64_t step;
  Entries object_of_bidder;
  Entries owner_of_object;
};

TEST(MonsterMatching, AuctionCases) {
  const AuctionCase cases[] = {
      {"one bidder, one object", {{7}}, 1, 1, std::nullopt, 5, {0}, {0}},
      // The top of the stack (bidder 1) bids first and takes the first cheapest object.
      {"equal costs", {{3, 3}, {3, 3}}, 2, 2, std::nullopt, 1, {1, 0}, {1, 0}},
      {"each takes its cheap object", {{5, 1}, {1, 5}}, 2, 2, std::nullopt, 16, {1, 0}, {1, 0}},
      // The greedy pairing (bidder 1 on object 0) costs 10 + 1000; the auction finds 11 + 20.
      {"no greedy crossing", {{10, 20}, {11, 1000}}, 2, 2, std::nullopt, 64, {1, 0}, {1, 0}},
      {"more bidders than objects", {{4}, {1}, {9}}, 3, 1, std::nullopt, 8, {2, 0, 1}, {1, 2, 0}},
      {"more objects than bidders", {{5, 1, 9}, {1, 5, 9}}, 2, 3, std::nullopt, 9, {1, 0, 2}, {1, 0, 2}},
      {"rows by the map", {{5, 1, 9}, {1, 5, 9}}, 1, 3, Entries{1}, 9, {0, 2, 1}, {0, 2, 1}},
      // Costs compare as unsigned: 2^63 is dear, not negative.
      {"unsigned costs", {{std::uint64_t{1} << 63, 5}}, 1, 2, std::nullopt, 1, {1, 0}, {1, 0}},
      {"a step of 0 counts as 1", {{3, 3}, {3, 3}}, 2, 2, std::nullopt, 0, {1, 0}, {1, 0}},
      {"nothing to match", {}, 0, 0, std::nullopt, 4, {}, {}},
  };
  for (const AuctionCase& c : cases) {
    std::optional<std::span<const std::uint8_t>> rows;
    if (c.rows) rows = std::span<const std::uint8_t>(*c.rows);
    const auto matched = match_by_auction(c.costs, c.bidders, c.objects, rows, c.step);
    ASSERT_TRUE(matched) << c.what;
    EXPECT_EQ(matched->object_of_bidder, c.object_of_bidder) << c.what;
    EXPECT_EQ(matched->owner_of_object, c.owner_of_object) << c.what;
  }
}

TEST(MonsterMatching, FailsAtFourHundredBidsPerEntryAndOne) {
  // Both bidders want object 0 and find object 1 dearer by c: with a step of 1 they outbid each
  // other until object 0's price passes c, c + 2 bids in all; n = 2 allows 800.
  const Costs at_bound = {{0, 798}, {0, 798}};
  const auto matched = match_by_auction(at_bound, 2, 2, std::nullopt, 1);
  ASSERT_TRUE(matched);
  EXPECT_EQ(matched->owner_of_object, (Entries{1, 0})) << "799 bids on object 0 end with bidder 1";
  const Costs past_bound = {{0, 799}, {0, 799}};
  EXPECT_EQ(match_by_auction(past_bound, 2, 2, std::nullopt, 1), std::nullopt);
  // A large first step settles it in a few bids, the prices carried into the smaller steps.
  const Costs far = {{0, 1'000'000}, {0, 1'000'000}};
  EXPECT_EQ(match_by_auction(far, 2, 2, std::nullopt, 1), std::nullopt);
  EXPECT_TRUE(match_by_auction(far, 2, 2, std::nullopt, 1u << 21));
}

TEST(MonsterMatching, TheLargestProblemFitsTheEntries) {
  Costs costs(kAuctionMaxSize, std::vector<std::uint64_t>(kAuctionMaxSize, 1000));
  for (std::size_t i = 0; i < kAuctionMaxSize; ++i) costs[i][i] = 0;
  const auto matched = match_by_auction(costs, kAuctionMaxSize, kAuctionMaxSize, std::nullopt, 256);
  ASSERT_TRUE(matched);
  for (std::size_t i = 0; i < kAuctionMaxSize; ++i) EXPECT_EQ(matched->object_of_bidder[i], i);
}

}  // namespace
}  // namespace tamarack::sim
