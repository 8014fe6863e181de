#include <gtest/gtest.h>

#include <string>

#include "tamarack/common/report/helpers.hpp"

namespace tamarack::common::report {
namespace {

std::string bytes_text(const LogTail& tail) {
  const auto bytes = log_tail_bytes(tail);
  return std::string(bytes.begin(), bytes.end());
}

TEST(LogTail, WrapsAndKeepsTheNewestBytes) {
  LogTail tail(8);
  log_tail_push(tail, "abc");
  EXPECT_FALSE(tail.wrapped);
  EXPECT_EQ(bytes_text(tail), "abc");
  log_tail_push(tail, "defgh");
  EXPECT_TRUE(tail.wrapped);
  EXPECT_EQ(tail.write_pos, 0u);
  EXPECT_EQ(bytes_text(tail), "abcdefgh");
  log_tail_push(tail, "ij");
  EXPECT_EQ(bytes_text(tail), "cdefghij");
  log_tail_push(tail, "klmnop");  // wraps around the end of the ring
  EXPECT_EQ(bytes_text(tail), "ijklmnop");
  EXPECT_EQ(tail.buf.size(), 8u);
}

TEST(LogTail, OverflowingFirstPushAndOneLongPush) {
  LogTail partial(8);
  log_tail_push(partial, "abcde");
  log_tail_push(partial, "fghij");  // three fit, two go to the front
  EXPECT_TRUE(partial.wrapped);
  EXPECT_EQ(partial.write_pos, 2u);
  EXPECT_EQ(bytes_text(partial), "cdefghij");

  LogTail whole(8);
  log_tail_push(whole, "abcdefghij");
  EXPECT_EQ(bytes_text(whole), "cdefghij");
  EXPECT_EQ(whole.write_pos, 0u);
}

TEST(LogTail, CapacityZeroKeepsNothing) {
  LogTail tail(0);
  log_tail_push(tail, "abc");
  EXPECT_TRUE(log_tail_bytes(tail).empty());
  EXPECT_EQ(log_tail_text(tail), "");
  log_tail_push(tail, "");
  EXPECT_TRUE(tail.buf.empty());
}

TEST(LogTail, TextDropsOnlyAShortCutOffFirstLine) {
  LogTail tail(16);
  log_tail_push(tail, "0123456789abcdef");
  log_tail_push(tail, "xx\nline two\nokay");  // the ring now starts inside the first line
  EXPECT_EQ(bytes_text(tail), "xx\nline two\nokay");
  EXPECT_EQ(log_tail_text(tail), "line two\nokay");

  LogTail unwrapped(16);
  log_tail_push(unwrapped, "xx\nyy");
  EXPECT_EQ(log_tail_text(unwrapped), "xx\nyy");

  LogTail long_line(1024);
  log_tail_push(long_line, std::string(1024, 'a'));
  log_tail_push(long_line, std::string(600, 'b') + "\nrest");
  const std::string text = log_tail_text(long_line);
  EXPECT_EQ(text.size(), 1024u);  // the line feed lies past byte 511: nothing dropped
  EXPECT_EQ(text.substr(text.size() - 5), "\nrest");

  LogTail feed_last(8);
  log_tail_push(feed_last, "abcdefg\n");
  EXPECT_EQ(log_tail_text(feed_last), "abcdefg\n");  // nothing follows the line feed
}

TEST(LogTail, TextReplacesBrokenCharacters) {
  LogTail tail(4);
  log_tail_push(tail, "\xc3\xa9\xc3\xa9\xc3");  // the ring cuts the first character in two
  EXPECT_EQ(log_tail_text(tail), "\xef\xbf\xbd\xc3\xa9\xef\xbf\xbd");
}

TEST(TextCuts, CharacterBoundaries) {
  const std::string text = std::string(511, 'a') + "\xc3\xa9";
  EXPECT_EQ(truncate_to_bytes(text, 512), std::string(511, 'a'));
  EXPECT_EQ(truncate_to_bytes(text, 513), text);
  EXPECT_EQ(keep_last_bytes(text, 1), "");
  EXPECT_EQ(keep_last_bytes(text, 2), "\xc3\xa9");
  EXPECT_EQ(keep_last_bytes(text, 3), "a\xc3\xa9");
  EXPECT_EQ(truncate_to_bytes("", 0), "");
  EXPECT_EQ(truncate_to_bytes("abc", 0), "");
  EXPECT_EQ(keep_last_bytes("abc", 0), "");
  EXPECT_EQ(truncate_to_bytes("\xe2\x82\xac", 2), "");
}

TEST(ReportCliArgs, CapsCountAndLengthAfterRedaction) {
  std::vector<std::string> args(70, "x");
  args[0] = std::string(600, 'q');
  args[1] = "--net-name";
  args[2] = "Ann";
  const auto out = report_cli_args(args, RedactionContext{});
  ASSERT_EQ(out.size(), 64u);
  EXPECT_EQ(out[0], std::string(512, 'q'));
  EXPECT_EQ(out[2], "<PLAYER>");
}

TEST(UnixTime, WholeSecondsAndNothingBefore1970) {
  using namespace std::chrono;
  EXPECT_EQ(unix_time_secs(system_clock::time_point(milliseconds(1900))), 1u);
  EXPECT_EQ(unix_time_secs(system_clock::time_point(milliseconds(-500))), 0u);
  EXPECT_EQ(unix_time_secs(system_clock::time_point(seconds(-90))), 0u);
  EXPECT_GT(unix_time_secs(), 1'600'000'000u);
}

TEST(ReportPaths, InsideTheUserDataFolder) {
  const std::filesystem::path base = "/data/tamarack";
  EXPECT_EQ(logs_dir(base), "/data/tamarack/logs");
  EXPECT_EQ(crash_dir(base), "/data/tamarack/crash");
  EXPECT_EQ(last_session_path(base), "/data/tamarack/crash/last-session.json");
  EXPECT_EQ(running_lock_path(base), "/data/tamarack/crash/running.lock");
}

}  // namespace
}  // namespace tamarack::common::report
