#include "tamarack/sim/flight_pass.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

namespace tamarack::sim {
namespace {

ProjectileList listed(std::initializer_list<std::uint16_t> ids) {
  ProjectileList list;
  for (const std::uint16_t id : ids) {
    ProjectileRecord p;
    p.id = id;
    list.records.push_back(p);
    record_list_add(list.ids, id);
  }
  return list;
}

// The order the pass must visit: repeatedly the first record with the smallest id above the last.
std::vector<std::size_t> reference_order(const ProjectileList& list) {
  std::vector<std::size_t> order;
  std::int32_t key = -1;
  for (;;) {
    std::optional<std::size_t> next;
    for (std::size_t i = 0; i < list.records.size(); ++i) {
      if (list.records[i].id > key && (!next || list.records[i].id < list.records[*next].id)) next = i;
    }
    if (!next) return order;
    order.push_back(*next);
    key = list.records[*next].id;
  }
}

std::vector<std::size_t> cached_order(const ProjectileList& list, FlightKeyCache& cache) {
  std::vector<std::size_t> order;
  std::int32_t key = -1;
  while (const auto next = next_projectile_above(list, key, cache)) {
    order.push_back(*next);
    key = list.records[*next].id;
  }
  return order;
}

TEST(FlightPassOrder, SmallestIdAboveTheKeyFirstInListOrder) {
  for (const ProjectileList& list : {listed({4, 2, 7, 2, 3, 1500, 9, 0}), listed({0, 1, 2, 3, 4, 5}),
                                     listed({5, 4, 3, 2, 1, 0}), listed({}), listed({1030, 1025, 7})}) {
    FlightKeyCache cache;
    EXPECT_EQ(cached_order(list, cache), reference_order(list));
    // A second pass runs on the cache built by the first.
    EXPECT_EQ(cached_order(list, cache), reference_order(list));
  }
}

TEST(FlightPassOrder, CacheFollowsRecordsTakenOutAndAdded) {
  ProjectileList list = listed({0, 1, 2, 3, 4, 5, 6, 7});
  FlightKeyCache cache;
  ASSERT_EQ(next_projectile_above(list, -1, cache), 0u);
  // Ids 1 and 2 leave play: everything above moves down two places.
  for (int n = 0; n < 2; ++n) {
    record_list_remove(list.ids, list.records[1].id);
    list.records.erase(list.records.begin() + 1);
  }
  cache.removed += 2;
  EXPECT_EQ(next_projectile_above(list, 2, cache), 1u);
  EXPECT_EQ(next_projectile_above(list, 5, cache), 4u);
  // A larger id made during the pass is found in the same pass.
  ProjectileRecord made;
  made.id = 8;
  list.records.push_back(made);
  record_list_add(list.ids, 8);
  EXPECT_EQ(next_projectile_above(list, 7, cache), 6u);
  EXPECT_EQ(next_projectile_above(list, 8, cache), std::nullopt);
}

TEST(FlightPassOrder, ProjectileFirstOnEqualIds) {
  EXPECT_EQ(choose_flight_turn(3, 3), FlightTurn::Projectile);
  EXPECT_EQ(choose_flight_turn(4, 3), FlightTurn::FadeRecord);
  EXPECT_EQ(choose_flight_turn(std::nullopt, 3), FlightTurn::FadeRecord);
  EXPECT_EQ(choose_flight_turn(2, std::nullopt), FlightTurn::Projectile);
  EXPECT_EQ(choose_flight_turn(std::nullopt, std::nullopt), FlightTurn::Done);

  GroupRecords records;
  for (const std::uint16_t id : {9, 3, 5, 3}) {
    GroupRecord r;
    r.id = id;
    records.records.push_back(r);
  }
  EXPECT_EQ(next_fade_record_above(records, -1), 1u);
  EXPECT_EQ(next_fade_record_above(records, 3), 2u);
  EXPECT_EQ(next_fade_record_above(records, 9), std::nullopt);
}

TEST(FlightPassErrors, CriticalErrorsStopTheWorldOthersAreListed) {
  SimWorld world = new_sim_world(1);
  world.engine_error.reset();
  record_projectile_error(world, false, 12, EngineError{"trail projectile not resolved", 456});
  EXPECT_FALSE(world.engine_error);
  ASSERT_EQ(world.front.projectile_errors.size(), 1u);
  EXPECT_EQ(world.front.projectile_errors[0], (ProjectileError{12, EngineError{"trail projectile not resolved", 456}}));
  record_projectile_error(world, true, 13, EngineError{"first", 1});
  record_projectile_error(world, true, 14, EngineError{"second", 2});
  EXPECT_EQ(world.engine_error, (EngineError{"first", 1}));
  EXPECT_EQ(world.front.projectile_errors.size(), 1u);
}

}  // namespace
}  // namespace tamarack::sim
