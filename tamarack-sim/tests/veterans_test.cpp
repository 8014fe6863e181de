#include "tamarack/sim/veterans.hpp"

#include <gtest/gtest.h>

#include "tamarack/sim/sim_tag_source.hpp"

namespace tamarack::sim {
namespace {

using common::TagId;

VeteranEntry veteran(std::string name, std::int32_t player_id, TagId unit, TagId mons, std::uint8_t experience,
                     std::uint8_t used = 0) {
  MonsterInitializer m;
  m.name = std::move(name);
  m.player_id = player_id;
  m.unit_tag = unit;
  m.monster_tag = mons;
  m.experience = experience;
  return VeteranEntry{m, used};
}

struct VeteranFixture : ::testing::Test {
  VeteranFixture() {
    source.add(kClassUnit, TagId("war1"), {1});
    source.add(kClassUnit, TagId("arc1"), {1});
    source.add(kClassMonster, TagId("mwar"), {1});
    // Players 10 and 11 on team 0, player 12 on team 1.
    slots = {PlayerSlot{10, 0, 0, 0, 0}, PlayerSlot{11, 0, 0, 0, 0}, PlayerSlot{12, 0, 0, 1, 1}};
  }
  MemoryTagSource source;
  std::vector<PlayerSlot> slots;
};

TEST_F(VeteranFixture, TheMostExperiencedCandidateIsTakenTheEarliestAmongEquals) {
  std::vector<VeteranEntry> list = {veteran("a", 10, "war1", "mwar", 5), veteran("b", 10, "war1", "mwar", 9),
                                    veteran("c", 10, "war1", "mwar", 9)};
  const auto taken = take_veteran(list, 1, "war1", "mwar", 0, slots, source);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->index, 1u);
  EXPECT_EQ(taken->initializer.name, "b");
  EXPECT_EQ(list[1].used, 1);
  // The next marker takes the other one with 9, then the one with 5.
  EXPECT_EQ(take_veteran(list, 1, "war1", "mwar", 0, slots, source)->index, 2u);
  EXPECT_EQ(take_veteran(list, 1, "war1", "mwar", 0, slots, source)->index, 0u);
  EXPECT_FALSE(take_veteran(list, 1, "war1", "mwar", 0, slots, source));
}

TEST_F(VeteranFixture, EitherTagMatchesAndBothTagsMustBeReadable) {
  std::vector<VeteranEntry> list = {veteran("unit", 10, "war1", "zzzz", 1), veteran("mons", 10, "nope", "mwar", 2),
                                    veteran("ok", 10, "arc1", "mwar", 3)};
  // Entry 0 names a 'mons' tag the data lacks, entry 1 a missing 'unit' tag.
  const auto taken = take_veteran(list, 1, "war1", "mwar", 0, slots, source);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->index, 2u);
  EXPECT_FALSE(take_veteran(list, 1, "war1", "mwar", 0, slots, source));
}

TEST_F(VeteranFixture, ATeamMatesVeteranServesAnotherTeamsDoesNot) {
  std::vector<VeteranEntry> list = {veteran("foe", 12, "war1", "mwar", 9), veteran("mate", 11, "war1", "mwar", 1)};
  EXPECT_EQ(take_veteran(list, 1, "war1", "mwar", 0, slots, source)->initializer.name, "mate");
  EXPECT_EQ(take_veteran(list, 1, "war1", "mwar", 2, slots, source)->initializer.name, "foe");
}

TEST_F(VeteranFixture, NoneWhenDisabledOrWithoutAPlayer) {
  std::vector<VeteranEntry> list = {veteran("a", 10, "war1", "mwar", 5)};
  EXPECT_FALSE(take_veteran(list, 0, "war1", "mwar", 0, slots, source));
  EXPECT_FALSE(take_veteran(list, 1, "war1", "mwar", -1, slots, source));
  EXPECT_FALSE(take_veteran(list, 1, "war1", "mwar", 3, slots, source));
  std::vector<VeteranEntry> empty;
  EXPECT_FALSE(take_veteran(empty, 1, "war1", "mwar", 0, slots, source));
  EXPECT_EQ(list[0].used, 0);
}

TEST(Veterans, MergeKeepsTheUnusedExperiencedAndOrdersByExperience) {
  std::vector<VeteranEntry> list = {veteran("used", 1, "war1", "mwar", 9, 1), veteran("green", 1, "war1", "mwar", 0),
                                    veteran("x", 1, "war1", "mwar", 9), veteran("y", 1, "war1", "mwar", 2)};
  MonsterInitializer z;
  z.name = "z";
  z.experience = 9;
  MonsterInitializer w;
  w.name = "w";
  w.experience = 4;
  MonsterInitializer after;
  after.name = "after";
  const std::vector<std::optional<MonsterInitializer>> fresh = {z, w, std::nullopt, after};
  merge_veterans(list, fresh);
  std::vector<std::string> names;
  for (const VeteranEntry& e : list) {
    names.push_back(e.initializer.name);
    EXPECT_EQ(e.used, 0);
  }
  // Kept x, y; then z, w up to the absent element; the heap sort leaves z before x.
  EXPECT_EQ(names, (std::vector<std::string>{"y", "w", "z", "x"}));
}

TEST(Veterans, MergeStopsAtFourHundredAfterAnAppend) {
  std::vector<VeteranEntry> full(400, veteran("old", 1, "war1", "mwar", 3));
  MonsterInitializer m;
  m.experience = 1;
  const std::vector<std::optional<MonsterInitializer>> fresh(5, m);
  merge_veterans(full, fresh);
  EXPECT_EQ(full.size(), 401u);
  EXPECT_EQ(full[0].initializer.experience, 1);

  std::vector<VeteranEntry> near(398, veteran("old", 1, "war1", "mwar", 3));
  merge_veterans(near, fresh);
  EXPECT_EQ(near.size(), 400u);
}

}  // namespace
}  // namespace tamarack::sim
