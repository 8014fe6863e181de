#include "tamarack/common/game_speed_label.hpp"

#include <gtest/gtest.h>

namespace tamarack::common {
namespace {

TEST(ParseGameSpeed, LabelsAndTrailingX) {
  struct Case {
    const char* text;
    std::int16_t level;
  };
  const Case cases[] = {{"0", 0},  {"1/16", 1}, {"1/8", 2},  {"1/4", 3},   {"1/2", 4},   {"1", 5},   {"2", 6},
                        {"4", 7},  {"8", 8},    {"16", 9},   {"32", 10},   {"64", 11},   {"2x", 6},  {"1/8x", 2},
                        {"64x", 11}, {"0x", 0}};
  for (const auto& c : cases) {
    const auto level = parse_game_speed(c.text);
    ASSERT_TRUE(level) << c.text;
    EXPECT_EQ(*level, c.level) << c.text;
  }
}

TEST(ParseGameSpeed, AnythingElseNamesTheWholeText) {
  for (const char* text : {"x", "3", "01", "", "2xx", "2X", " 2", "1/3", "128"}) {
    const auto level = parse_game_speed(text);
    ASSERT_FALSE(level) << text;
    EXPECT_EQ(level.error(), std::string("`") + text +
                                 "` is not a game speed: use 0, 1/16, 1/8, 1/4, 1/2, 1, 2, 4, 8, 16, 32 or 64");
  }
}

}  // namespace
}  // namespace tamarack::common
