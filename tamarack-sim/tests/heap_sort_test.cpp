#include "tamarack/sim/heap_sort.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

#include "tamarack/math/wrapping.hpp"

namespace tamarack::sim {
namespace {

using Keyed = std::pair<std::int32_t, char>;

std::vector<Keyed> sorted(std::vector<Keyed> items) {
  heap_sort(std::span<Keyed>(items), [](const Keyed& a, const Keyed& b) { return math::wrap_sub_i32(a.first, b.first); });
  return items;
}

TEST(HeapSort, EqualKeysEndWhereTheProcedurePutsThem) {
  EXPECT_EQ(sorted({{3, 'a'}, {1, 'b'}, {3, 'c'}, {2, 'd'}, {1, 'e'}, {3, 'f'}}),
            (std::vector<Keyed>{{1, 'b'}, {1, 'e'}, {2, 'd'}, {3, 'c'}, {3, 'f'}, {3, 'a'}}));
  EXPECT_EQ(sorted({{5, 'a'}, {5, 'b'}, {5, 'c'}, {5, 'd'}}),
            (std::vector<Keyed>{{5, 'b'}, {5, 'c'}, {5, 'd'}, {5, 'a'}}));
  EXPECT_TRUE(sorted({}).empty());
  EXPECT_EQ(sorted({{7, 'x'}}), (std::vector<Keyed>{{7, 'x'}}));
}

TEST(HeapSort, KeysOrderByTheirWrappingDifference) {
  // INT_MAX - (-1) wraps negative: each of the two orders before the other, so a pair of them
  // stays as given either way round, where comparing values would put -1 first.
  EXPECT_EQ(sorted({{-1, 'a'}, {INT32_MAX, 'b'}}), (std::vector<Keyed>{{-1, 'a'}, {INT32_MAX, 'b'}}));
  EXPECT_EQ(sorted({{INT32_MAX, 'b'}, {-1, 'a'}}), (std::vector<Keyed>{{INT32_MAX, 'b'}, {-1, 'a'}}));
}

}  // namespace
}  // namespace tamarack::sim
