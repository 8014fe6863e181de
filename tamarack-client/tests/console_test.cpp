#include "tamarack/client/console.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "fixed_font.hpp"

namespace tamarack::client {
namespace {

ConsoleText mac(std::string_view text) { return ConsoleText(text.begin(), text.end()); }
std::string line_text(const ConsoleText& text) { return std::string(text.begin(), text.end()); }

// Every printable character and the space: 10 pixels; the wrapped rows' margin is 2 a side.
struct ConsoleTestFont : test_support::TenPixelFont {
  ConsoleTestFont() : TenPixelFont(32, 2, 2) {}
  ConsoleFont view() const { return {font, rules}; }
};

std::vector<std::string> feed_texts(const Console& console) {
  std::vector<std::string> texts;
  for (const auto& line : console.feed) texts.push_back(line_text(line.text));
  return texts;
}

std::vector<std::string> row_texts(const std::vector<ConsoleRow>& rows) {
  std::vector<std::string> texts;
  for (const auto& row : rows) texts.push_back(line_text(row.text));
  return texts;
}

void post(Console& console, std::string_view text, std::uint32_t stamp = 0, std::int16_t kind = kSystemLine,
          std::uint8_t style = 0) {
  console_push_line(console, kind, mac(text), style, stamp);
}

TEST(Console, APostCutsAtNulAndTheBacklogKeeps255Bytes) {
  Console console;
  console_push_line(console, kSystemLine, mac(std::string("before\0after", 12)), 3, 7);
  ASSERT_EQ(console.feed.size(), 1u);
  EXPECT_EQ(console.feed[0], (ConsoleLine{mac("before"), 7, kSystemLine}));
  EXPECT_EQ(console.backlog[0], (ConsoleLine{mac("before"), 0, kSystemLine}));
  EXPECT_EQ(console.feed_style, (std::vector<std::uint8_t>{3}));
  EXPECT_EQ(console.feed_status, (std::vector<std::uint8_t>{0}));
  EXPECT_EQ(console.backlog_style, (std::vector<std::uint8_t>{3}));

  post(console, std::string(300, 'x'));
  EXPECT_EQ(console.feed[0].text.size(), 300u);
  EXPECT_EQ(console.backlog.back().text.size(), 255u);
  EXPECT_EQ(console.changes, 2u);
}

TEST(Console, TheFeedKeepsSixEntriesAndTheBacklogTenLines) {
  Console console;
  for (int i = 1; i <= 11; ++i) {
    post(console, "line " + std::to_string(i), 0, kSystemLine, static_cast<std::uint8_t>(i));
  }
  EXPECT_EQ(feed_texts(console),
            (std::vector<std::string>{"line 11", "line 10", "line 9", "line 8", "line 7", "line 6"}));
  EXPECT_EQ(console.feed_style, (std::vector<std::uint8_t>{11, 10, 9, 8, 7, 6}));
  ASSERT_EQ(console.backlog.size(), 10u);
  EXPECT_EQ(line_text(console.backlog.front().text), "line 2");
  EXPECT_EQ(console.backlog_style.front(), 2);
  EXPECT_EQ(console.backlog_style.back(), 11);
}

TEST(Console, TheFeedStaysWithinItsByteBudget) {
  struct Case {
    std::vector<std::size_t> before;
    std::size_t added;
    std::vector<std::size_t> after;  // feed lengths, newest first; empty: the console is unchanged
  };
  const Case cases[] = {
      {{2000, 2000}, 100, {100, 2000}},  // 2001 + 2001 + 100 exceeds 4096
      {{2000, 1000}, 1000, {1000, 2000, 1000}},
      {{10, 20, 30}, 4095, {4095}},
      {{10, 20}, 4096, {}},
      {{}, 5000, {}},
  };
  for (const Case& c : cases) {
    Console console;
    for (auto it = c.before.rbegin(); it != c.before.rend(); ++it) post(console, std::string(*it, 'a'));
    const std::uint64_t changes = console.changes;
    const std::size_t backlog = console.backlog.size();
    post(console, std::string(c.added, 'b'));
    std::vector<std::size_t> lengths;
    for (const auto& line : console.feed) lengths.push_back(line.text.size());
    if (c.after.empty()) {
      EXPECT_EQ(console.changes, changes) << c.added;
      EXPECT_EQ(console.backlog.size(), backlog) << c.added;
      EXPECT_EQ(lengths.size(), c.before.size()) << c.added;
    } else {
      EXPECT_EQ(lengths, c.after) << c.added;
      EXPECT_EQ(console.feed_style.size(), lengths.size());
      EXPECT_EQ(console.feed_status.size(), lengths.size());
    }
  }
}

TEST(Console, WrappedPostsTakeAsManyLinesAsTheWidthNeeds) {
  const ConsoleTestFont font;
  struct Case {
    std::string text;
    std::int16_t kind;
    std::int32_t width;
    std::vector<std::string> backlog;
  };
  const Case cases[] = {
      {"", kSystemLine, 100, {""}},
      {"     ", kSystemLine, 100, {""}},
      {"aaa bbb ccc", kSystemLine, 40, {"aaa", "bbb", "ccc"}},
      {"aaa   bbb", kSystemLine, 40, {"aaa", "bbb"}},
      // A player's line loses the name column.
      {"aaa bbb", 2, 180, {"aaa", "bbb"}},
      {"aaa bbb", kSystemLine, 180, {"aaa bbb"}},
      // A word longer than the line is cut where its ink stops fitting.
      {"abcdefgh", kSystemLine, 40, {"abcde", "fgh"}},
  };
  for (const Case& c : cases) {
    Console console;
    const std::uint64_t count = console_push_wrapped(console, font.view(), c.kind, mac(c.text), 4, c.width, 9);
    std::vector<std::string> backlog;
    for (const auto& line : console.backlog) backlog.push_back(line_text(line.text));
    EXPECT_EQ(backlog, c.backlog) << c.text;
    EXPECT_EQ(count, c.backlog.size()) << c.text;
    for (const auto& line : console.feed) EXPECT_EQ(line.kind, c.kind);
  }
  Console console;
  EXPECT_EQ(console_push_wrapped(console, font.view(), kSystemLine, mac(std::string(2000, 'z')), 0, 100000, 0), 1u);
  EXPECT_EQ(console.feed[0].text.size(), 1023u);
}

TEST(Console, AStatusReplacesItsEarlierSelfAndStaysOutOfTheBacklog) {
  Console console;
  post(console, "hello", 5);
  console_push_status(console, mac("Volume: "), mac("Volume: 2"), 5);
  const std::uint64_t changes = console.changes;
  console_push_status(console, mac("Volume: "), mac("Volume: 2"), 5);
  EXPECT_EQ(console.changes, changes);
  console_push_status(console, mac("Volume: "), mac("Volume: 3"), 5);
  EXPECT_EQ(console.changes, changes + 1);
  EXPECT_EQ(feed_texts(console), (std::vector<std::string>{"Volume: 3", "hello"}));
  EXPECT_EQ(console.feed_status, (std::vector<std::uint8_t>{1, 0}));
  ASSERT_EQ(console.backlog.size(), 1u);
  // A system line with the same text is not a status: it stays.
  post(console, "Speed: 1", 6);
  console_push_status(console, mac("Speed: "), mac("Speed: 2"), 6);
  EXPECT_EQ(feed_texts(console), (std::vector<std::string>{"Speed: 2", "Speed: 1", "Volume: 3", "hello"}));
  console_push_status(console, mac("Speed: "), mac(std::string(4096, 's')), 6);
  EXPECT_EQ(console.feed.size(), 4u);
}

TEST(Console, FeedRowsMergeSystemLinesOfOneStamp) {
  const ConsoleTestFont font;
  struct Post {
    std::string text;
    std::uint32_t stamp;
    std::int16_t kind = kSystemLine;
  };
  struct Case {
    std::vector<Post> posts;
    std::int32_t width;
    std::vector<std::string> rows;  // reverse reading order
  };
  const Case cases[] = {
      {{{"Player one has left", 3}, {"the game", 3}}, 1000, {"Player one has left the game"}},
      {{{"Player one has left", 3}, {"the game", 3}}, 220, {"the game", "Player one has left"}},
      {{{"Done.", 3}, {"Next", 3}}, 1000, {"Next", "Done."}},
      {{{"Done.)", 3}, {"Next", 3}}, 1000, {"Next", "Done.)"}},
      {{{"Wait \xC9 ", 3}, {"Next", 3}}, 1000, {"Next", "Wait \xC9"}},
      {{{"Quoted\"", 3}, {"Next", 3}}, 1000, {"Quoted\" Next"}},
      {{{"one", 3}, {"two", 4}}, 1000, {"two", "one"}},
      {{{"one", 3}, {"hi", 3, 1}, {"two", 3}}, 1000, {"hi", "one two"}},
  };
  for (const Case& c : cases) {
    Console console;
    for (const Post& p : c.posts) post(console, p.text, p.stamp, p.kind, 2);
    const auto rows = console_feed_rows(console, font.view(), c.width);
    EXPECT_EQ(row_texts(rows), c.rows) << c.posts.front().text;
    for (const auto& row : rows) EXPECT_EQ(row.style, row.kind == kSystemLine ? 0 : 2);
  }
}

TEST(Console, StatusRowsAndBacklogRowsComeNewestAndLastPieceFirst) {
  const ConsoleTestFont font;
  Console console;
  post(console, "alpha beta", 1);
  console_push_status(console, mac("Gamma: "), mac("Gamma: 1"), 1);
  post(console, "chat", 1, 3, 6);
  // The status line is never merged with the system line before it.
  EXPECT_EQ(row_texts(console_feed_rows(console, font.view(), 1000)),
            (std::vector<std::string>{"chat", "Gamma: 1", "alpha beta"}));
  const auto backlog = console_backlog_rows(console, font.view(), 80);
  EXPECT_EQ(row_texts(backlog), (std::vector<std::string>{"chat", "beta", "alpha"}));
  EXPECT_EQ(backlog[0], (ConsoleRow{mac("chat"), 0, 3, 6}));
}

TEST(Console, WrapTextRowsDropsWhitespaceOnlyPieces) {
  const ConsoleTestFont font;
  EXPECT_EQ(wrap_text_rows(font.view(), mac("ab cd\t"), 64), (std::vector<ConsoleText>{mac("ab cd")}));
  EXPECT_EQ(wrap_text_rows(font.view(), mac("ab cd"), 44), (std::vector<ConsoleText>{mac("ab"), mac("cd")}));
  EXPECT_TRUE(wrap_text_rows(font.view(), mac("   "), 44).empty());
  // No room at all: one byte a row.
  EXPECT_EQ(wrap_text_rows(font.view(), mac("ab"), 0), (std::vector<ConsoleText>{mac("a"), mac("b")}));
}

TEST(Console, FeedEntriesExpireAfterTheirDisplayTimeAndFade) {
  Console console;
  post(console, "old", 10);
  post(console, "new", 20);
  const std::uint64_t changes = console.changes;
  console_expire_feed(console, 10 + 90 + 14, 90);
  EXPECT_EQ(console.feed.size(), 2u);
  EXPECT_EQ(console.changes, changes);
  console_expire_feed(console, 10 + 90 + 15, 90);
  EXPECT_EQ(feed_texts(console), (std::vector<std::string>{"new"}));
  EXPECT_EQ(console.feed_style.size(), 1u);
  EXPECT_EQ(console.changes, changes + 1);
  console_expire_feed(console, 1000, 90);
  EXPECT_TRUE(console.feed.empty());
  EXPECT_EQ(console.backlog.size(), 2u);
}

TEST(Console, RestoringTwelveBacklogLinesKeepsTheFirstTen) {
  Console console;
  post(console, "x", 0, kSystemLine, 5);
  std::vector<ConsoleLine> lines;
  for (int i = 0; i < 12; ++i) lines.push_back({mac(std::to_string(i)), 0, static_cast<std::int16_t>(i % 3 - 1)});
  console_restore_backlog(console, lines);
  ASSERT_EQ(console.backlog.size(), 10u);
  EXPECT_EQ(line_text(console.backlog.back().text), "9");
  EXPECT_EQ(console.backlog_style, std::vector<std::uint8_t>(10, 0));
  EXPECT_EQ(console.changes, 2u);
}

TEST(Console, AllianceMessagesFillTheirTemplateAsText) {
  const tag::ByteStringList strings = {mac("%s allied with %s%s."), mac("%s broke with %s"), mac("you")};
  const std::vector<AllianceTeam> teams = {{0, 0}, {1, 2}, {-1, 0}, {7, 0}};
  const std::vector<AlliancePlayer> players = {{mac("Ann %d%n"), mac("A")}, {mac("Bo"), mac("Bold Bo")}};
  struct Case {
    AllianceEvent event;
    bool has_local;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {{0, 1, 1}, false, "Ann %d%n allied with Bold Bo."},
      {{1, 0, 0}, false, "Bold Bo broke with Ann %d%n"},
      {{1, 0, 0}, true, "Bold Bo broke with you"},  // the local team is team 0
      {{0, 1, 1}, true, std::nullopt},
      {{2, 3, 1}, false, " allied with ."},
      {{0x8000, 9, 1}, false, " allied with ."},
  };
  for (const Case& c : cases) {
    const auto message = alliance_message(strings, c.event, 0, c.has_local, teams, players);
    ASSERT_EQ(message.has_value(), c.message.has_value());
    if (message) {
      EXPECT_EQ(line_text(*message), *c.message);
    }
  }
  EXPECT_EQ(alliance_message({}, {0, 1, 1}, 0, false, teams, players), ConsoleText{});
}

}  // namespace
}  // namespace tamarack::client
