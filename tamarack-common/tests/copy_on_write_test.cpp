#include "tamarack/common/copy_on_write.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tamarack::common {
namespace {

TEST(CowPtr, CopiesOnTheFirstWriteWhileShared) {
  auto a = CowPtr<std::vector<int>>::make(std::vector<int>{1, 2});
  CowPtr<std::vector<int>> b = a;
  EXPECT_TRUE(a.shares_with(b));
  b.mut().push_back(3);
  EXPECT_FALSE(a.shares_with(b));
  EXPECT_EQ(*a, (std::vector<int>{1, 2}));
  EXPECT_EQ(*b, (std::vector<int>{1, 2, 3}));
  const auto* before = b.get();
  b.mut().push_back(4);
  EXPECT_EQ(b.get(), before);
}

TEST(CowPtr, AnOutsideReaderKeepsItsValue) {
  CowPtr<int> value(5);
  const std::shared_ptr<const int> reader = value.share();
  value.mut() = 6;
  EXPECT_EQ(*reader, 5);
  EXPECT_EQ(*value, 6);
}

TEST(CowPtrDeathTest, WritingThroughAnEmptyHolderIsABrokenInvariant) {
  CowPtr<int> empty;
  EXPECT_FALSE(empty);
  EXPECT_DEATH(empty.mut(), "broken invariant: write through an empty shared value");
}

}  // namespace
}  // namespace tamarack::common
