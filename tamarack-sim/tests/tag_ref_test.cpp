#include "tamarack/sim/tag_ref.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tamarack::sim {
namespace {

using common::TagId;

TEST(ReadTagRef, AbsentValuesAndFileOrder) {
  const std::vector<std::uint8_t> bytes = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 'm', 'o', 'n', 's'};
  EXPECT_EQ(read_tag_ref(bytes, 0), std::nullopt);
  EXPECT_EQ(read_tag_ref(bytes, 4), std::nullopt);
  // Bytes 01 00 00 00 are the id whose first stored byte is 1.
  ASSERT_TRUE(read_tag_ref(bytes, 8));
  EXPECT_EQ(read_tag_ref(bytes, 8)->bytes()[0], 1);
  EXPECT_EQ(read_tag_ref(bytes, 12), TagId("mons"));
  EXPECT_EQ(read_tag_ref(bytes, 12)->be(), 0x6D6F6E73u);
}

TEST(ReadTagRef, PastTheEndIsNone) {
  const std::vector<std::uint8_t> bytes = {'m', 'o', 'n', 's', 'x'};
  EXPECT_EQ(read_tag_ref(bytes, 1), TagId("onsx"));
  EXPECT_EQ(read_tag_ref(bytes, 2), std::nullopt);
  EXPECT_EQ(read_tag_ref(bytes, 5), std::nullopt);
  EXPECT_EQ(read_tag_ref(bytes, ~std::uint64_t{0}), std::nullopt);
  EXPECT_EQ(read_tag_id(bytes, 2), TagId::from_be(0));
}

}  // namespace
}  // namespace tamarack::sim
