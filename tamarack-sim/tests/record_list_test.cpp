#include "tamarack/sim/record_list.hpp"

#include <gtest/gtest.h>

namespace tamarack::sim {
namespace {

TEST(RecordList, IdsPastTheCountersOnlyOverflow) {
  RecordList list;
  record_list_add(list, 1024);
  EXPECT_TRUE(list.counts.empty());
  EXPECT_EQ(list.overflow, 1u);
  EXPECT_FALSE(list.contains(1024));
  record_list_add(list, 0);
  ASSERT_EQ(list.counts.size(), 1024u);
  EXPECT_EQ(list.counts[0], 1);
  EXPECT_EQ(list.overflow, 1u);
}

TEST(RecordList, CountsPerIdWithOnePresenceBit) {
  RecordList list;
  for (const std::uint32_t id : {63u, 64u, 64u, 1023u}) record_list_add(list, id);
  EXPECT_EQ(list.counts[64], 2);
  EXPECT_EQ(list.counts[63], 1);
  EXPECT_EQ(list.present[0], std::uint64_t{1} << 63);
  EXPECT_EQ(list.present[1], 1u);
  EXPECT_EQ(list.present[15], std::uint64_t{1} << 63);
  EXPECT_TRUE(list.contains(1023));
  EXPECT_FALSE(list.contains(62));
}

}  // namespace
}  // namespace tamarack::sim
