#pragma once
// The one heap sort the statistics, standings, results and veterans are ordered with. Its exact
// procedure decides where equal elements end, so it is part of the game's results.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace tamarack::sim {

// Orders `items` so that each orders before the next, where `a` orders before `b` when
// order(a, b) is negative (the callers take key differences with 32-bit wrapping). The heap is
// built by sifting down every parent from the last to the first; then the first element is
// swapped with the heap's last and sifted down in the shortened heap, until one is left. Sifting
// moves to the right child when the left one orders before it, and stops when the parent does
// not order before the chosen child.
template <typename T, typename Order>
void heap_sort(std::span<T> items, Order order) {
  const auto sift_down = [&](std::size_t node, std::size_t size) {
    for (;;) {
      const std::size_t left = 2 * node + 1;
      if (left >= size) return;
      std::size_t child = left;
      if (left + 1 < size && order(items[left], items[left + 1]) < 0) child = left + 1;
      if (!(order(items[node], items[child]) < 0)) return;
      std::swap(items[node], items[child]);
      node = child;
    }
  };
  const std::size_t n = items.size();
  for (std::size_t parent = n / 2; parent-- > 0;) sift_down(parent, n);
  for (std::size_t end = n; end > 1; --end) {
    std::swap(items[0], items[end - 1]);
    sift_down(0, end - 1);
  }
}

}  // namespace tamarack::sim
