#include "tamarack/sim/index_heap.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tamarack::sim {
namespace {

TEST(IndexHeap, SiftsTheRootDownToTheSmallerChild) {
  const std::vector<std::uint32_t> order = {50, 10, 20, 5, 30};
  std::vector<std::uint32_t> heap = {0, 1, 2, 3, 4};  // keys 50, 10, 20, 5, 30
  index_heap_sift_down(order, heap, 1, heap.size());
  EXPECT_EQ(heap, (std::vector<std::uint32_t>{1, 3, 2, 0, 4}));
}

TEST(IndexHeap, EqualKeysStayAndTheHeapSizeBoundsTheWalk) {
  const std::vector<std::uint32_t> order = {7, 7, 7};
  std::vector<std::uint32_t> heap = {2, 0, 1};
  index_heap_sift_down(order, heap, 1, 3);
  EXPECT_EQ(heap, (std::vector<std::uint32_t>{2, 0, 1}));

  const std::vector<std::uint32_t> keys = {9, 1, 0};
  std::vector<std::uint32_t> partial = {0, 1, 2};
  index_heap_sift_down(keys, partial, 1, 1);  // a heap of one: nothing below the root
  EXPECT_EQ(partial, (std::vector<std::uint32_t>{0, 1, 2}));
  index_heap_sift_down(keys, partial, 1, 2);  // the third element lies outside the heap
  EXPECT_EQ(partial, (std::vector<std::uint32_t>{1, 0, 2}));
}

TEST(IndexHeap, KeysFarApartOrderByTheirWrappingDifference) {
  // 0x90000000 - 0x10000000 is negative in 32 bits, so 0x90000000 counts as the smaller key.
  const std::vector<std::uint32_t> order = {0x10000000, 0x90000000};
  std::vector<std::uint32_t> heap = {0, 1};
  index_heap_sift_down(order, heap, 1, 2);
  EXPECT_EQ(heap, (std::vector<std::uint32_t>{1, 0}));
}

TEST(IndexHeap, OrdersPositionsFromTheLargestKeyToTheSmallest) {
  EXPECT_TRUE(index_heap_order_descending({}).empty());
  EXPECT_EQ(index_heap_order_descending(std::vector<std::uint32_t>{4}), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(index_heap_order_descending(std::vector<std::uint32_t>{3, 9, 1, 7}),
            (std::vector<std::uint32_t>{1, 3, 0, 2}));
  // Keys compare by wrapping difference: 0xA0000000 sorts below 0x10000000.
  EXPECT_EQ(index_heap_order_descending(std::vector<std::uint32_t>{0xA0000000, 0x10000000}),
            (std::vector<std::uint32_t>{1, 0}));
  // Equal keys come out in the order the heap sort leaves them, not by position.
  EXPECT_EQ(index_heap_order_descending(std::vector<std::uint32_t>{5, 5, 5}), (std::vector<std::uint32_t>{1, 2, 0}));
}

TEST(IndexHeapDeathTest, AnElementOutsideTheKeysIsABrokenInvariant) {
  const std::vector<std::uint32_t> order = {1, 2};
  std::vector<std::uint32_t> heap = {0, 5};
  EXPECT_DEATH(index_heap_sift_down(order, heap, 1, 2), "broken invariant: index heap element outside the key list");
}

}  // namespace
}  // namespace tamarack::sim
