#include "tamarack/sim/index_heap.hpp"

#include <utility>

#include "tamarack/common/invariant.hpp"

namespace tamarack::sim {
namespace {

std::uint32_t& element(std::span<std::uint32_t> indices, std::size_t position) {
  if (position == 0 || position > indices.size()) common::broken_invariant("index heap position outside its list");
  return indices[position - 1];
}

std::uint32_t key_of(std::span<const std::uint32_t> order, std::uint32_t index) {
  if (index >= order.size()) common::broken_invariant("index heap element outside the key list");
  return order[index];
}

// Negative when a's key comes before b's.
std::int32_t key_difference(std::span<const std::uint32_t> order, std::uint32_t a, std::uint32_t b) {
  return static_cast<std::int32_t>(key_of(order, a) - key_of(order, b));
}

}  // namespace

void index_heap_sift_down(std::span<const std::uint32_t> order, std::span<std::uint32_t> indices, std::size_t node,
                          std::size_t heap_size) {
  std::size_t child = 2 * node;
  while (child <= heap_size) {
    if (child < heap_size && key_difference(order, element(indices, child + 1), element(indices, child)) < 0) {
      child += 1;
    }
    if (key_difference(order, element(indices, child), element(indices, node)) >= 0) return;
    std::swap(element(indices, child), element(indices, node));
    node = child;
    child = 2 * node;
  }
}

std::vector<std::uint32_t> index_heap_order_descending(std::span<const std::uint32_t> keys) {
  std::vector<std::uint32_t> positions;
  index_heap_order_descending_into(keys, positions);
  return positions;
}

void index_heap_order_descending_into(std::span<const std::uint32_t> keys, std::vector<std::uint32_t>& positions) {
  const std::size_t n = keys.size();
  positions.resize(n);
  for (std::size_t i = 0; i < n; ++i) positions[i] = static_cast<std::uint32_t>(i);
  if (n < 2) return;
  for (std::size_t i = n / 2; i >= 1; --i) index_heap_sift_down(keys, positions, i, n);
  for (std::size_t heap = n; heap >= 2; --heap) {
    std::swap(positions[0], positions[heap - 1]);
    index_heap_sift_down(keys, positions, 1, heap - 1);
  }
}

}  // namespace tamarack::sim
