#include "tamarack/sim/record_list.hpp"

#include <gtest/gtest.h>

#include "tamarack/sim/map_load.hpp"
#include "tamarack/sim/world.hpp"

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

TEST(RecordList, RemovingUncountsAndLargeIdsOnlyLowerTheOverflow) {
  RecordList list;
  for (const std::uint32_t id : {7u, 7u, 1024u, 5000u}) record_list_add(list, id);
  record_list_remove(list, 7);
  EXPECT_TRUE(list.contains(7));
  record_list_remove(list, 7);
  EXPECT_FALSE(list.contains(7));
  EXPECT_EQ(list.counts[7], 0);
  record_list_remove(list, 5000);
  EXPECT_EQ(list.overflow, 1u);
}

TEST(RecordList, InsertPutsAProjectileBackWhereItWas) {
  ProjectileList list;
  for (const std::uint16_t id : {1, 2, 3}) {
    ProjectileRecord p;
    p.id = id;
    record_list_insert(list, list.records.size(), p);
  }
  ProjectileRecord taken = record_list_remove(list, 1);
  EXPECT_EQ(taken.id, 2);
  EXPECT_FALSE(list.ids.contains(2));
  record_list_insert(list, 1, taken);
  ASSERT_EQ(list.records.size(), 3u);
  EXPECT_EQ(list.records[1].id, 2);
  EXPECT_EQ(list.ids.counts[2], 1);
  ProjectileRecord large;
  large.id = 2000;
  record_list_insert(list, 0, large);
  EXPECT_EQ(list.records[0].id, 2000);
  EXPECT_EQ(list.ids.overflow, 1u);
}

TEST(RecordList, FadeRecordsAreTakenOutInline) {
  GroupRecords list;
  for (const std::uint16_t id : {4, 9, 4}) {
    GroupRecord g;
    g.id = id;
    g.x = id * 10;
    record_list_add(list.ids, id);
    list.records.push_back(g);
  }
  const GroupRecord taken = record_list_remove_inline(list, 0);
  EXPECT_EQ(taken.x, 40);
  ASSERT_EQ(list.records.size(), 2u);
  EXPECT_EQ(list.records[0].id, 9);
  EXPECT_EQ(list.ids.counts[4], 1);
  EXPECT_TRUE(list.ids.contains(4));
  record_list_remove_inline(list, 1);
  EXPECT_FALSE(list.ids.contains(4));
}

}  // namespace
}  // namespace tamarack::sim
