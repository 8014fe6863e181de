#include "tamarack/sim/player_record_encoding.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tamarack::sim {
namespace {

std::vector<std::uint8_t> bytes(const PlayerRecordBytes& record, std::size_t from, std::size_t count) {
  return {record.begin() + static_cast<std::ptrdiff_t>(from), record.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

TEST(EncodePlayerRecord, IdsBigEndianAndZerosAroundThem) {
  SetupPlayer player;
  player.player_id = 3;
  player.joined_player = 19;
  player.team_index = 0;
  const auto record = encode_player_record(player);
  EXPECT_EQ(bytes(record, 0, 8), (std::vector<std::uint8_t>{0, 0, 0, 0x13, 0, 0, 0, 3}));
  EXPECT_EQ(bytes(record, 8, 12), std::vector<std::uint8_t>(12, 0));
  player.joined_player = -1;
  EXPECT_EQ(bytes(encode_player_record(player), 0, 4), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(EncodePlayerRecord, SpareBytesSitBeforeTheFieldTheyFollow) {
  SetupPlayer player;
  player.entry_flags = 0x40;
  player.spare_c = {0xA1, 0xEE, 0xEE};  // only the first spare byte after the flags is recorded
  player.team_index = 2;
  player.spare_a = 0xB2;
  player.colour_mode = 1;
  player.spare_b = 0xC3;
  const auto record = encode_player_record(player);
  EXPECT_EQ(bytes(record, 8, 12), (std::vector<std::uint8_t>{0xA1, 0x40, 0, 0, 0xC3, 1, 0xB2, 2, 0, 0, 0, 0}));
}

TEST(EncodePlayerRecord, NameAndColourWords) {
  SetupPlayer player;
  player.player_id = 0;
  player.joined_player = 0;
  player.team_index = 0;
  for (std::size_t i = 0; i < player.name.size(); ++i) player.name[i] = static_cast<std::uint8_t>(0x80 + i);
  player.colour = {0x1234, 0x5678, 0x9ABC, 0x0004};
  player.second_colour = {0x0102, 0x0304, 0x0506, 0x0708};
  const auto record = encode_player_record(player);
  EXPECT_EQ(bytes(record, 20, 32), std::vector<std::uint8_t>(player.name.begin(), player.name.end()));
  EXPECT_EQ(bytes(record, 52, 32), std::vector<std::uint8_t>(32, 0));
  EXPECT_EQ(bytes(record, 84, 16), (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x00, 0x04, 0x01,
                                                               0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}));
  EXPECT_EQ(bytes(record, 16, 4), std::vector<std::uint8_t>(4, 0));
}

}  // namespace
}  // namespace tamarack::sim
