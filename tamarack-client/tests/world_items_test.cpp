#include "tamarack/client/world_items.hpp"

#include <gtest/gtest.h>

namespace tamarack::client {
namespace {

TEST(WorldItems, ConcatenationTable) {
  const std::vector<int> base{1, 2}, effects{30}, first{400}, second{500, 501};
  std::vector<std::uint32_t> filtered_with;
  const WorldItemSources<int> world{base,
                                    [&](std::uint32_t selector) {
                                      filtered_with.push_back(selector);
                                      return std::vector<int>{static_cast<int>(selector)};
                                    },
                                    effects, first, second};
  const struct {
    std::uint32_t selector;
    std::vector<int> items;
  } cases[] = {
      {0, {1, 2, 30, 500, 501}},
      {7, {1, 2, 7, 30, 500, 501}},
      {0x7FFF, {1, 2, 0x7FFF, 30, 500, 501}},
      {0x8000, {1, 2, 0x8000, 30, 400}},
  };
  for (const auto& c : cases) EXPECT_EQ(world_item_list(world, c.selector), c.items) << c.selector;
  EXPECT_EQ(filtered_with, (std::vector<std::uint32_t>{7, 0x7FFF, 0x8000}));  // never for selector 0
}

TEST(WorldItems, EmptyWorld) { EXPECT_TRUE(world_item_list(WorldItemSources<int>{}, 0x9000).empty()); }

}  // namespace
}  // namespace tamarack::client
