#include "tamarack/sim/player_drop.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tamarack/sim/world.hpp"

namespace tamarack::sim {
namespace {

const std::uint32_t kDropUnit = common::TagId("warr").be();

StatisticsEntry drop_row(std::int16_t owner, std::uint8_t owner_row, std::int32_t units = 3) {
  StatisticsEntry e;
  e.owner = owner;
  e.owner_row = owner_row;
  e.unit_id = kDropUnit;
  e.units = units;
  e.kills = units;
  return e;
}

// Players 0 and 1 on team 0 (0 its captain), player 2 alone on team 1; a unit each for players 0
// and 1, and the neutral row of their unit type first.
struct Drop : ::testing::Test {
  void SetUp() override {
    PlayersRecord& players = engine.players_record;
    players.slots.resize(3);
    players.slots[0].team = 0;
    players.slots[1].team = 0;
    players.slots[2].team = 1;
    for (std::size_t i = 0; i < 3; ++i) players.slots[i].player_id = static_cast<std::int32_t>(10 + i);
    players.teams = {TeamEntry{0, 0, 2, 0}, TeamEntry{0, 2, 1, 0}};
    for (const std::int16_t owner : {0, 1, 2}) {
      Monster m;
      m.id = static_cast<std::uint16_t>(0x8000 + owner);
      m.owner = owner;
      engine.monsters.push_back(m);
    }
    engine.statistics.entries = {drop_row(-1, 0), drop_row(0, 1), drop_row(1, 1), drop_row(2, 1)};
    engine.statistics.monster_entries = {1, 2, 3};
    engine.attack_ai_records.resize(3);
    for (std::uint16_t i = 0; i < 3; ++i) engine.attack_ai_records[i].statistics_row = static_cast<std::uint16_t>(i + 1);
    engine.colour_owner_cache[{common::TagId("warr"), 0}] = ColourOwner{0, 0};
    engine.colour_owner_cache[{common::TagId("warr"), 1}] = ColourOwner{1, 0};
    engine.player_entries = {PlayerEntry{1}, PlayerEntry{0}, PlayerEntry{2}};
  }
  EngineRng rng() { return EngineRng(state, counts, total); }

  EngineWorld engine;
  std::uint32_t state = 0;
  DrawCounts counts;
  std::uint64_t total = 0;
};

TEST_F(Drop, NoSuchPlayerChangesNothing) {
  const PlayersRecord before = engine.players_record;
  for (const std::uint16_t player : {std::uint16_t{0x8000}, std::uint16_t{3}}) {
    const auto dropped = drop_player(engine, player, rng());
    ASSERT_TRUE(dropped);
    EXPECT_EQ(*dropped, DroppedPlayer{});
  }
  EXPECT_EQ(engine.players_record, before);
}

TEST_F(Drop, TheCaptainsUnitsGoToTheOtherMember) {
  engine.gameplay_version = 1852;
  const auto dropped = drop_player(engine, 0, rng());
  ASSERT_TRUE(dropped);
  EXPECT_EQ(*dropped, DroppedPlayer{});
  EXPECT_EQ(engine.monsters[0].owner, 1);
  EXPECT_EQ(engine.attack_ai_records[0].statistics_row, 2);
  EXPECT_EQ(engine.players_record.teams[0].captain, 1);
  EXPECT_EQ(engine.players_record.teams[0].members, 1);
  // The player's row is retired in the middle of the list: zeroed and freed.
  EXPECT_EQ(engine.statistics.entries.size(), 4u);
  EXPECT_EQ(engine.statistics.entries[1].free, 1);
  EXPECT_EQ(engine.statistics.entries[1].units, 0);
  EXPECT_EQ(engine.statistics.entries[1].kills, 0);
  EXPECT_EQ(engine.statistics.free_entries, 1);
  EXPECT_FALSE(engine.colour_owner_cache.contains({common::TagId("warr"), 0}));
  EXPECT_TRUE(engine.colour_owner_cache.contains({common::TagId("warr"), 1}));
  EXPECT_EQ(engine.player_entries, (std::vector<PlayerEntry>{PlayerEntry{1}, PlayerEntry{2}}));
  const PlayerSlot& slot = engine.players_record.slots[0];
  EXPECT_EQ(slot.flags & kSlotLeft, kSlotLeft);
  EXPECT_EQ(slot.team, -1);
  EXPECT_EQ(slot.player_id, -1);
}

TEST_F(Drop, TheLastPlayerOfATeamHasItEliminated) {
  const auto dropped = drop_player(engine, 2, rng());
  ASSERT_TRUE(dropped);
  EXPECT_EQ(*dropped, (DroppedPlayer{{}, 1, 1}));
  EXPECT_EQ(engine.monsters[2].owner, 2) << "no units move";
  EXPECT_EQ(engine.attack_ai_records[2].statistics_row, 0xFFFF);
  // Its row is the last one: removed.
  EXPECT_EQ(engine.statistics.entries.size(), 3u);
  EXPECT_EQ(engine.statistics.free_entries, 0);
}

TEST_F(Drop, RowsAndEntriesByVersion) {
  struct Case {
    std::int32_t version;
    bool rows_retired;
    bool entries_removed;
    bool player_id_cleared;
  };
  for (const Case c : {Case{1811, false, false, false}, Case{1819, false, true, false}, Case{1821, true, true, false},
                       Case{1842, true, true, true}}) {
    engine = EngineWorld{};
    SetUp();
    engine.statistics.entries[0].owner = 0;  // the neutral row owned by the player: retired before 1822
    engine.statistics.entries.push_back(drop_row(-1, 0));
    engine.gameplay_version = c.version;
    ASSERT_TRUE(drop_player(engine, 0, rng()));
    EXPECT_EQ(engine.statistics.entries[1].free == 1, c.rows_retired) << c.version;
    EXPECT_EQ(engine.statistics.entries[0].free == 1, c.rows_retired && c.version < 1822) << c.version;
    EXPECT_EQ(engine.player_entries.size() == 2, c.entries_removed) << c.version;
    EXPECT_EQ(engine.players_record.slots[0].player_id == -1, c.player_id_cleared) << c.version;
    EXPECT_EQ(engine.players_record.slots[0].team, -1) << c.version;
  }
}

TEST_F(Drop, APlayerWithoutATeamOnlyLeavesItsSlot) {
  engine.gameplay_version = 1842;
  engine.players_record.slots[1].team = -1;
  ASSERT_TRUE(drop_player(engine, 1, rng()));
  EXPECT_EQ(engine.monsters[1].owner, 1);
  EXPECT_EQ(engine.players_record.slots[1].player_id, -1);
  EXPECT_EQ(engine.players_record.slots[1].flags & kSlotLeft, kSlotLeft);
  EXPECT_EQ(engine.players_record.teams[0].members, 2);
  EXPECT_EQ(engine.statistics.free_entries, 0);
}

}  // namespace
}  // namespace tamarack::sim
