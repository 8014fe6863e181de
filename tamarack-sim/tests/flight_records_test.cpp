#include "tamarack/sim/flight_records.hpp"

#include <gtest/gtest.h>

namespace tamarack::sim {
namespace {

FlightSnapshot snapshot_at(std::int32_t x) {
  FlightSnapshot s;
  s.x = x;
  return s;
}

TEST(FlightRecordTable, ALargeIdFoundBySearchIsReplacedOnlyWhenAsked) {
  FlightRecordTable table;
  table.insert(0x10000, snapshot_at(4), false);
  table.insert(0x10000, snapshot_at(5), false);
  EXPECT_EQ(table.find(0x10000)->x, 4);
  table.insert(0x10000, snapshot_at(6), true);
  EXPECT_EQ(table.find(0x10000)->x, 6);
  EXPECT_EQ(table.records().size(), 1u);
  EXPECT_EQ(table.slot_count(), 0u);
  EXPECT_EQ(table.find(0xFFFF), nullptr);
}

}  // namespace
}  // namespace tamarack::sim
