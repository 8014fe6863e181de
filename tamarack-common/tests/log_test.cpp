#include "tamarack/common/log.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace tamarack::common::log {
namespace {

TEST(LogFilter, MostSpecificTargetWins) {
  set_filter("warn,tamarack_client=debug,tamarack_client::net_game=trace,tamarack_render=off");
  EXPECT_TRUE(enabled(Level::Warn, "tamarack_sim::engine"));
  EXPECT_FALSE(enabled(Level::Info, "tamarack_sim::engine"));
  EXPECT_TRUE(enabled(Level::Debug, "tamarack_client::shell"));
  EXPECT_FALSE(enabled(Level::Trace, "tamarack_client::shell"));
  EXPECT_TRUE(enabled(Level::Trace, "tamarack_client::net_game"));
  EXPECT_FALSE(enabled(Level::Error, "tamarack_render::gpu_buf"));
  // A prefix matches whole path segments only.
  EXPECT_FALSE(enabled(Level::Debug, "tamarack_clientele"));
}

TEST(LogFilter, LevelsAndOddDirectives) {
  set_filter("off");
  EXPECT_FALSE(enabled(Level::Error, "x"));
  set_filter("INFO, frame_budget_follow=info ,,bogus=loud");
  EXPECT_TRUE(enabled(Level::Info, "frame_budget_follow"));
  EXPECT_FALSE(enabled(Level::Debug, "bogus"));
  set_filter("quiet_module");  // a bare target turns it on fully
  EXPECT_TRUE(enabled(Level::Trace, "quiet_module::x"));
  EXPECT_TRUE(enabled(Level::Info, "other"));
  set_filter("error");
  error("t", "shown {}", 1);
  set_filter("info");
}

// The client's filter: the fallback only when nothing in the variable is valid; valid directives
// without a bare level leave the other targets off.
TEST(LogFilter, FallbackOnlyWithoutAValidDirective) {
  const struct {
    const char* directives;
    Level level;
    const char* target;
    bool on;
  } cases[] = {
      {"", Level::Error, "tamarack_client::app", true},
      {"", Level::Warn, "tamarack_client::app", false},
      {"bogus=loud,,", Level::Error, "x", true},
      {"bogus=loud,,", Level::Warn, "x", false},
      {"tamarack_client=debug", Level::Debug, "tamarack_client::app", true},
      {"tamarack_client=debug", Level::Error, "tamarack_sim", false},
      {"info", Level::Info, "tamarack_sim", true},
      {"info", Level::Debug, "tamarack_sim", false},
  };
  for (const auto& c : cases) {
    set_filter_or(c.directives, Level::Error);
    EXPECT_EQ(enabled(c.level, c.target), c.on) << c.directives << " " << c.target;
  }
  set_filter("info");
}

TEST(LogRecord, PlainAndColouredLines) {
  // 2024-05-01T12:00:00.000042Z
  const std::int64_t at = 1714564800LL * 1000000 + 42;
  EXPECT_EQ(format_record(Level::Error, "tamarack_client::app", "Tag archive path: \"x\"", false, at),
            "2024-05-01T12:00:00.000042Z ERROR tamarack_client::app: Tag archive path: \"x\"\n");
  EXPECT_EQ(format_record(Level::Info, "t", "m", false, at), "2024-05-01T12:00:00.000042Z  INFO t: m\n");
  EXPECT_EQ(format_record(Level::Warn, "t", "m", true, at), "2024-05-01T12:00:00.000042Z \x1b[33m WARN\x1b[0m t: m\n");
  EXPECT_EQ(format_record(Level::Trace, "t", "", false, -1), "1969-12-31T23:59:59.999999Z TRACE t: \n");
}

void print_record(std::string_view record) { std::fprintf(stderr, "sink<%.*s>", static_cast<int>(record.size()), record.data()); }

TEST(LogSubscriberDeathTest, RecordsGoToTheSinkWithTheClientsFilter) {
  EXPECT_EXIT(
      {
        ::unsetenv(kFilterVariable);
        const bool first = install_subscriber(&print_record, false);
        const bool second = install_subscriber(&print_record, true);
        warn("t", "hidden");
        error("t", "shown {} {}", first, second);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^sink<[-0-9T:.]+Z ERROR t: shown true false\n>$");
}

}  // namespace
}  // namespace tamarack::common::log
