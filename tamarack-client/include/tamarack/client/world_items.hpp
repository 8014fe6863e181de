#pragma once
// The base game's drawable world items in drawing order, gathered from the world's item lists.
// The world view hands in its lists; the selector picks the filtered items and the extra set.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tamarack::client {

template <typename Item>
struct WorldItemSources {
  std::span<const Item> base;
  // The items the selector's filter lets through (called only for a non-zero selector).
  std::function<std::vector<Item>(std::uint32_t selector)> filtered;
  std::span<const Item> effects;
  std::span<const Item> first_extra;   // for selectors above 0x7FFF
  std::span<const Item> second_extra;  // for the others
};

// Base items, then the filtered ones (selector not 0), then the effects, then one extra set.
template <typename Item>
std::vector<Item> world_item_list(const WorldItemSources<Item>& world, std::uint32_t selector) {
  std::vector<Item> items(world.base.begin(), world.base.end());
  if (selector != 0 && world.filtered) {
    std::vector<Item> passed = world.filtered(selector);
    items.insert(items.end(), passed.begin(), passed.end());
  }
  items.insert(items.end(), world.effects.begin(), world.effects.end());
  const std::span<const Item> extra = selector > 0x7FFF ? world.first_extra : world.second_extra;
  items.insert(items.end(), extra.begin(), extra.end());
  return items;
}

}  // namespace tamarack::client
