#include "tamarack/sim/description_players.hpp"

#include <gtest/gtest.h>

#include "tamarack/testing/byte_builder.hpp"

namespace tamarack::sim {
namespace {

using testing::ByteBuilder;

// A description with `count` in its header and `records` player records; record i has its
// identifying bytes and words derived from i.
std::vector<std::uint8_t> description(std::int16_t count, std::size_t records) {
  ByteBuilder b;
  b.u32(0).u32(0xC0FFEE01).pad_to(20).u16(0xBEEF).i16(-7).pad_to(556).i16(count).i16(3);
  for (std::size_t i = 0; i < records; ++i) {
    const auto n = static_cast<std::uint8_t>(i);
    b.u8(0xA0).u8(n).u8(0xB0).u8(1).u8(0xC0).u8(0x02).u16(0);
    b.i32(-1 - static_cast<std::int32_t>(i)).i32(1000 + static_cast<std::int32_t>(i)).pad_to(560 + 124 * i + 44);
    b.text("Player").u8(n).zeros(25).pad_to(560 + 124 * i + 108);
    for (std::uint16_t w = 0; w < 8; ++w) b.u16(static_cast<std::uint16_t>(0x100 * i + w));
  }
  return std::move(b).bytes();
}

TEST(ReadDescriptionPlayers, EachRecordBecomesASetupPlayer) {
  const auto copy = read_description_players(description(2, 2));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->player_flags, 0xC0FFEE01U);
  EXPECT_EQ(copy->team_seed, 0xBEEF);
  EXPECT_EQ(copy->team_limit, -7);
  EXPECT_EQ(copy->local_player, 3);
  EXPECT_EQ(copy->complete, 1);
  ASSERT_EQ(copy->players.size(), 2U);
  const SetupPlayer& p = copy->players[1];
  PlayerName name{};
  std::copy_n("Player\x01", 7, name.begin());
  EXPECT_EQ(p.name, name);
  EXPECT_EQ(p.colour, (Colour{0x100, 0x101, 0x102, 0x103}));
  EXPECT_EQ(p.second_colour, (Colour{0x104, 0x105, 0x106, 0x107}));
  EXPECT_EQ(p.joined_player, -2);
  EXPECT_EQ(p.player_id, 1001);
  EXPECT_EQ(p.team_index, 1);
  EXPECT_EQ(p.spare_a, 0xA0);
  EXPECT_EQ(p.colour_mode, 1);
  EXPECT_EQ(p.spare_b, 0xB0);
  EXPECT_EQ(p.entry_flags, 0x02);
  EXPECT_EQ(p.spare_c, (std::array<std::uint8_t, 3>{0xC0, 0, 0}));
  EXPECT_EQ(copy->players[0].team_index, 0);
}

TEST(ReadDescriptionPlayers, HeaderAndRecordLimits) {
  struct Case {
    const char* name;
    std::int16_t count;
    std::size_t records;
    std::size_t cut;  // bytes taken off the end
    std::optional<std::size_t> players;
  };
  const std::vector<Case> cases = {
      {"no count", 0, 0, 3, std::nullopt},
      {"558 bytes", 0, 0, 2, std::nullopt},
      {"559 bytes", 0, 0, 1, std::nullopt},
      {"560 bytes, no players", 0, 0, 0, 0},
      {"a negative count", -5, 0, 0, 0},
      {"a count of 20 reads 16", 20, 16, 0, 16},
      {"a count of 20 with 15 records", 20, 15, 0, std::nullopt},
      {"the last record cut by a byte", 3, 3, 1, std::nullopt},
      {"bytes past the records", 1, 2, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = description(c.count, c.records);
    bytes.resize(bytes.size() - c.cut);
    const auto copy = read_description_players(bytes);
    ASSERT_EQ(copy.has_value(), c.players.has_value());
    if (copy) {
      EXPECT_EQ(copy->players.size(), *c.players);
    }
  }
}

}  // namespace
}  // namespace tamarack::sim
