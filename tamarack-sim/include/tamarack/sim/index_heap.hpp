#pragma once
// The sift-down step of a 1-based min-heap of indices ordered by 32-bit keys, used to pick
// candidates in key order (formation placement, the attack AI).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tamarack::sim {

// indices[p - 1] is the element at heap position p; its key is order[element]. Keys compare by
// their 32-bit wrapping difference, so keys more than 2^31 apart order by that difference, not
// by value; equal keys do not move. An element outside `order` or a position outside `indices`
// is a broken invariant.
void index_heap_sift_down(std::span<const std::uint32_t> order, std::span<std::uint32_t> indices, std::size_t node,
                          std::size_t heap_size);

// The positions 0..keys.size()-1 ordered by key from the largest to the smallest: the heap sort
// of that min-heap, the smallest key going to the end of the list first (equal keys in the order
// the sort leaves them, which orders rely on).
std::vector<std::uint32_t> index_heap_order_descending(std::span<const std::uint32_t> keys);
// The same order written over `positions`, keeping its room.
void index_heap_order_descending_into(std::span<const std::uint32_t> keys, std::vector<std::uint32_t>& positions);

}  // namespace tamarack::sim
