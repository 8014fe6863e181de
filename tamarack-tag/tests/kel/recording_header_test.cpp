#include "tamarack/tag/kel/recording_header.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamarack::tag {
namespace {

KelGameParameters network_game() {
  KelGameParameters game;
  game.mode = 7;
  game.game_type = 3;
  game.options = 0x80 | 0x20;
  game.time_limit = 54000;
  game.mesh = FourCC("lv01");
  game.difficulty = 2;
  game.max_players = 4;
  game.field_14 = 9;
  game.team_size = 2;
  game.seed = 0xDEADBEEF;
  game.planning_time = 900;
  game.field_20 = {1, 2, 3, 4, 5, 6, 7, 8};
  return game;
}

TEST(KelRecordingHeader, FixedValuesOverTheGamesOwn) {
  const KelRecordingHeader header = kel_recording_header(network_game(), false);
  KelGameParameters expected;
  expected.mode = 2;
  expected.game_type = 11;
  expected.options = 0xE0BC;
  expected.time_limit = 54000;
  expected.mesh = FourCC("lv01");
  expected.difficulty = 2;
  expected.max_players = 16;
  expected.field_14 = 9;
  expected.team_size = -1;
  expected.seed = 0xDEADBEEF;
  expected.planning_time = 900;
  EXPECT_EQ(header.parameters, expected);  // field_20 is zero
  EXPECT_EQ(static_cast<std::uint16_t>(header.parameters.team_size), 65535);
}

TEST(KelRecordingHeader, ExtraBytesSetTheirFlag) {
  EXPECT_EQ(kel_recording_header(network_game(), false).parameters.options, 0xE0BCu);
  EXPECT_EQ(kel_recording_header(network_game(), true).parameters.options, 0xE0FCu);
  EXPECT_EQ(kel_recording_header(KelGameParameters{}, true).parameters.options, 0xE0FCu);
}

TEST(KelRecordingHeader, AlwaysTheThreeSides) {
  const KelRecordingHeader header = kel_recording_header(network_game(), true);
  ASSERT_EQ(header.players.size(), 3u);
  EXPECT_EQ(header.players[0], (KelRecordingPlayer{"Light", {65535, 65535, 65535}, 0}));
  EXPECT_EQ(header.players[1], (KelRecordingPlayer{"Dark", {16384, 16384, 16384}, 1}));
  EXPECT_EQ(header.players[2], (KelRecordingPlayer{"Neutral", {16384, 0, 0}, 1}));
}

TEST(KelRecordingTag, HandsEverythingToTheWriter) {
  const std::vector<std::uint8_t> extra(40, 0xAB);
  const std::vector<std::string> commands = {"c1", "c2"};
  int calls = 0;
  const auto writer = [&](const KelRecordingHeader& header, std::string_view name, FourCC class_code,
                          std::uint64_t value, std::uint32_t tick, std::span<const std::uint8_t> extra_bytes,
                          const std::vector<std::string>& recorded) {
    ++calls;
    EXPECT_EQ(header, kel_recording_header(network_game(), true));
    EXPECT_EQ(name, "Saved Game 1");
    EXPECT_EQ(class_code, FourCC("save"));
    EXPECT_EQ(value, 0x0123456789ABCDEFu);
    EXPECT_EQ(tick, 4321u);
    EXPECT_EQ(extra_bytes.size(), 40u);
    EXPECT_EQ(recorded, commands);
    return std::vector<std::uint8_t>{1, 2, 3};
  };
  EXPECT_EQ(kel_recording_tag(network_game(), 0x0123456789ABCDEF, "Saved Game 1", FourCC("save"), 4321, extra,
                              commands, writer),
            (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tamarack::tag
