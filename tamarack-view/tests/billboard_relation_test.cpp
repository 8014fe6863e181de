// How objects relate to the local player, object flashes, and the unit status bars.

#include <gtest/gtest.h>

#include "tamarack/view/billboard.hpp"

namespace tamarack::view {
namespace {

TeamTable four_teams() {
  TeamTable t;
  t.team_count = 4;
  t.allied[2][1] = 1;  // team 2 treats team 1 as allied, not the other way
  return t;
}

RelationSubject subject(std::int8_t team, std::int8_t player, std::uint32_t flags = 0, std::uint16_t state = 0) {
  RelationSubject s;
  s.team = team;
  s.player = player;
  s.flags = flags;
  s.state = state;
  return s;
}

TEST(ObjectRelation, TeamsAllied) {
  const TeamTable t = four_teams();
  struct Case {
    std::int16_t a, b;
    bool want;
  };
  const Case cases[] = {{2, 1, true}, {1, 2, false}, {3, 3, true}, {20, 20, true}, {-1, -1, true},
                        {2, 5, false}, {-1, 2, false}, {16, 2, false}, {2, -1, false}};
  for (const Case& c : cases) EXPECT_EQ(teams_allied(t, c.a, c.b), c.want) << c.a << "," << c.b;
}

TEST(ObjectRelation, Codes) {
  const TeamTable t = four_teams();
  const RelationViewer player{2, 0, 2, 3, false};     // class 2 on team 2, player 3
  const RelationViewer observer{0, 0, 2, 3, false};   // class 0
  const RelationViewer teamless{1, 0, -1, 3, false};  // class 1 without a team
  const RelationSubject own = subject(2, 3);
  const RelationSubject controlled = subject(2, 3, 0x10000000);
  const RelationSubject ally = subject(1, 9);
  const RelationSubject hidden = subject(2, 3, 0, 5);
  struct Case {
    const char* what;
    const RelationViewer& viewer;
    const RelationSubject* subject;
    std::int32_t state;
    std::uint8_t mode;
    RelationCode want;
  };
  const Case cases[] = {
      {"bit 30 always shows", player, nullptr, 0x40000000, 7, {0x5555, 1}},
      {"bits 31 and 30", player, nullptr, static_cast<std::int32_t>(0xC0000000u), 7, {0x5555, 1}},
      {"bits 31 and 16", player, nullptr, static_cast<std::int32_t>(0x80010000u), 7, {0xAAAA, 1}},
      {"bit 16 alone", player, nullptr, 0x00010000, 7, {0x5555, 1}},
      {"negative state", player, nullptr, static_cast<std::int32_t>(0x80000000u), 7, {0xAAAA, 1}},
      {"view mode 1", player, &own, 0, 1, {0xAAAA, 2}},
      {"no subject", player, nullptr, 0, 0, {0xAAAA, 2}},
      {"another team is hidden from a class 2 viewer", player, &ally, 0, 0, {0xAAAA, 2}},
      {"state 5 is hidden even on the viewer's team", player, &hidden, 0, 2, {0xAAAA, 2}},
      {"view mode 0 shows", player, &own, 0, 0, {0xAAAA, 1}},
      {"own object", player, &own, 0, 2, {0xAAAA, 0}},
      {"own object under other control", player, &controlled, 0, 2, {0xAAAA, 1}},
      {"class 0 sees the other team", observer, &ally, 0, 2, {0xAAAA, 1}},
      {"class 0 never gets code 0", observer, &own, 0, 2, {0xAAAA, 1}},
      {"a teamless class 1 viewer is not allied", teamless, &ally, 0, 2, {0xAAAA, 1}},
      {"a teamless class 1 viewer sees state 5", teamless, &hidden, 0, 0, {0xAAAA, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(object_relation_code(c.viewer, t, c.subject, c.state, c.mode), c.want) << c.what;
}

TEST(ObjectRelation, Bits) {
  const TeamTable t = four_teams();
  const RelationViewer player{1, 0, 2, 3, false};
  RelationViewer sharing = player;
  sharing.shared = true;
  const RelationViewer observer{0, 0, 2, 3, true};
  struct Case {
    const RelationViewer& viewer;
    RelationSubject subject;
    std::uint8_t want;
  };
  const Case cases[] = {
      {player, subject(0, 3), 0},  // not allied
      {player, subject(2, 3), 7},
      {player, subject(2, 3, 0x10000000), 6},
      {player, subject(1, 9), 2},
      {sharing, subject(1, 9), 3},
      {observer, subject(2, 3), 6},  // class 0 never has bit 0
      {observer, subject(1, 9), 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(object_relation_bits(c.viewer, t, c.subject), c.want) << int{c.subject.team} << " " << int{c.subject.player};
  }
}

TEST(ObjectRelation, MarkedForTheViewer) {
  RelationSubject marked = subject(2, 3);
  marked.unit_flags = 0x0800;
  RelationSubject other = marked;
  other.team = 1;
  const RelationViewer player{1, 10, 2, 3, false};
  RelationViewer observer = player;
  observer.viewer_class = 0;
  RelationViewer wrong_mode = player;
  wrong_mode.mode = 12;
  EXPECT_FALSE(object_is_marked_for_viewer(player, nullptr));
  const RelationSubject unmarked = subject(2, 3);
  EXPECT_FALSE(object_is_marked_for_viewer(player, &unmarked));
  EXPECT_TRUE(object_is_marked_for_viewer(player, &marked));
  RelationViewer mode_11 = player;
  mode_11.mode = 11;
  EXPECT_TRUE(object_is_marked_for_viewer(mode_11, &marked));
  EXPECT_FALSE(object_is_marked_for_viewer(wrong_mode, &marked));
  EXPECT_FALSE(object_is_marked_for_viewer(player, &other));
  EXPECT_TRUE(object_is_marked_for_viewer(observer, &other));
}

TEST(ObjectFlashes, StartKeepsTheIdsNotExcluded) {
  ObjectFlash flash;
  flash.phase = 9;
  flash.ids = {1};
  const std::vector<std::uint32_t> ids = {5, 6, 5, 7}, excluded = {6, 8};
  start_object_flash(flash, ids, excluded);
  EXPECT_EQ(flash.ids, (std::vector<std::uint32_t>{5, 5, 7}));
  EXPECT_EQ(flash.countdown, 7);
  EXPECT_EQ(flash.phase, 0u);
  start_object_flash(flash, ids, ids);
  EXPECT_TRUE(flash.ids.empty());
  EXPECT_EQ(flash.countdown, 7);
}

TEST(StatusBars, Fractions) {
  struct Case {
    std::int16_t value, maximum;
    std::int32_t want;
  };
  const Case cases[] = {{5, 10, 32768}, {1, 3, 21845}, {10, 10, 65536}, {20, 10, 65536}, {0, 10, 1},
                        {-5, 10, 1},   {3, 0, 1},      {-32768, -1, 1}, {-5, -10, 32768}};
  for (const Case& c : cases) EXPECT_EQ(status_fraction(c.value, c.maximum), c.want) << c.value << "/" << c.maximum;
}

TEST(StatusBars, VerticalBars) {
  // Inner height 40 - 6 = 34; the bars stand in columns 142 to 148.
  const ScreenBox unit{100, 50, 140, 90};
  const auto bars = [](std::int32_t lower_top, std::int32_t middle_top, std::int32_t fill_top, std::int32_t cap_top,
                       std::uint64_t segments) {
    return VerticalBars{segments, {{142, lower_top, 148, 90}, 0}, {{142, middle_top, 148, fill_top}, 1},
                        {{142, cap_top, 148, middle_top}, 0}};
  };
  struct Case {
    const char* what;
    SpriteExtent extent;
    std::int16_t a, b, maximum;
    std::optional<VerticalBars> want;
  };
  const Case cases[] = {
      {"full", {0, 0, 10}, 100, 100, 100, bars(54, 54, 54, 52, 21)},
      {"empty still has the smallest fraction", {0, 0, 10}, 0, 50, 100, bars(88, 71, 88, 69, 0)},
      // Doubled height 120 >= 100: h = 32768 * 100 / 120 = 27306, fb = 54613.
      {"a tall sprite scales both fills", {0, 0, 60}, 50, 100, 100, bars(74, 60, 74, 58, 10)},
      {"value b below value a leaves the middle empty", {0, 0, 10}, 100, 10, 100, bars(54, 54, 54, 52, 21)},
      {"maximum 0", {0, 0, 10}, 5, 5, 0, std::nullopt},
      {"a doubled height of 0 at or above the maximum", {0, 4, 4}, 5, 5, -5, std::nullopt},
      {"a scaled fill of 0", {0, 0, 50}, 0, 0, 1, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(vertical_status_bars(unit, c.extent, c.a, c.b, c.maximum), c.want) << c.what;
}

TEST(StatusBars, HorizontalBar) {
  EXPECT_EQ(horizontal_status_bar(10, 50, 50, 100, 100), (ScreenBox{10, 42, 50, 48}));
  EXPECT_EQ(horizontal_status_bar(10, 50, 50, 25, 100), (ScreenBox{10, 42, 20, 48}));
  EXPECT_EQ(horizontal_status_bar(10, 50, 50, 7, 0), (ScreenBox{10, 42, 10, 48}));
  EXPECT_EQ(horizontal_status_bar(-40000, 50, -39960, 100, 100), (ScreenBox{-40000, 42, -39960, 48}));
}

}  // namespace
}  // namespace tamarack::view
