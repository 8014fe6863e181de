#include "tamarack/sim/spatial_table_cache.hpp"

#include <gtest/gtest.h>

namespace tamarack::sim {
namespace {

struct Table {
  std::uint64_t count;
  std::uint64_t object_count() const { return count; }
};

TEST(SpatialTableCache, BuildsOnlyForANewCount) {
  SpatialTableCache<Table> cache;
  int builds = 0;
  const auto build = [&](std::uint64_t count) {
    ++builds;
    return Table{count};
  };
  const auto first = cache.get(10, build);
  const auto again = cache.get(10, build);
  EXPECT_EQ(first, again);
  EXPECT_EQ(builds, 1);
  const auto other = cache.get(11, build);
  EXPECT_EQ(other->object_count(), 11u);
  EXPECT_EQ(builds, 2);
  // The replaced table stays alive for its reader, but a request for it builds it anew.
  EXPECT_EQ(first->object_count(), 10u);
  const auto rebuilt = cache.get(10, build);
  EXPECT_NE(rebuilt, first);
  EXPECT_EQ(builds, 3);
}

TEST(SpatialTableCache, PrimaryTableServesItsOwnCount) {
  SpatialTableHolder<Table> holder;
  holder.primary = std::make_shared<const Table>(Table{4});
  int builds = 0;
  const auto build = [&](std::uint64_t count) {
    ++builds;
    return std::make_shared<const Table>(Table{count});
  };
  EXPECT_EQ(spatial_table_for(holder, 4, build), holder.primary);
  EXPECT_EQ(builds, 0);
  EXPECT_EQ(spatial_table_for(holder, 5, build)->object_count(), 5u);
  EXPECT_EQ(builds, 1);
}

}  // namespace
}  // namespace tamarack::sim
