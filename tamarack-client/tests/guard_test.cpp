#include "tamarack/client/app/guard.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::client::app {
namespace {

namespace fs = std::filesystem;
using VerdictKind = WatchdogVerdict::Kind;

TEST(Watchdog, OneHangAndOneRecoveryPerStall) {
  WatchdogCheck check;
  // Last stamp at 1000 ms (heartbeat 1001).
  EXPECT_EQ(check.step(1001, 20999), (WatchdogVerdict{VerdictKind::Quiet, 19999}));
  EXPECT_EQ(check.step(1001, 21000), (WatchdogVerdict{VerdictKind::Hang, 20000}));
  EXPECT_EQ(check.step(1001, 40000).kind, VerdictKind::Quiet);  // the same stall: once
  EXPECT_EQ(check.step(41001, 41500), (WatchdogVerdict{VerdictKind::Recovered, 500}));
  EXPECT_EQ(check.step(41001, 45000).kind, VerdictKind::Quiet);
  EXPECT_EQ(check.step(41001, 61001).kind, VerdictKind::Hang);  // the next stall is reported again
  // A heartbeat ahead of the clock is no gap.
  WatchdogCheck fresh;
  EXPECT_EQ(fresh.step(500, 10), (WatchdogVerdict{VerdictKind::Quiet, 0}));
  EXPECT_EQ(fresh.step(1, 150, 100).kind, VerdictKind::Hang);
}

TEST(Watchdog, Texts) {
  EXPECT_EQ(hang_log_line(20500, std::nullopt),
            "tamarack: the window has run no frame for 20 s, with no map: the client is hung (the last recording "
            "holds the game to its last 30 s checkpoint)");
  EXPECT_EQ(hang_log_line(25400, 1234),
            "tamarack: the window has run no frame for 25 s, at game tick 1234: the client is hung (the last "
            "recording holds the game to its last 30 s checkpoint)");
  EXPECT_EQ(hang_report_message(20500, std::nullopt), "Window unresponsive for 20 s with no active map");
  EXPECT_EQ(hang_report_message(25400, 1234), "Window unresponsive for 25 s at game tick 1234");
}

void report_a_hang(const fs::path& config) {
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  stamp_heartbeat(7);  // without start_watchdog this thread has no heartbeat source: nothing
  report_hang(1234, 25400);
  std::exit(0);
}

TEST(WatchdogDeathTest, AHangReportCarriesTheTickAndIsNotHandedOff) {
  tamarack::testing::TempDir dir;
  EXPECT_EXIT(report_a_hang(dir.path()), ::testing::ExitedWithCode(0), "^$");
  std::vector<fs::path> reports;
  for (const auto& entry : fs::directory_iterator(dir / "tamarack/crash")) {
    if (entry.path().filename().string().starts_with("pending-")) reports.push_back(entry.path());
  }
  ASSERT_EQ(reports.size(), 1u);
  const auto out = nlohmann::json::parse(tamarack::testing::read_text_file(reports.front()));
  EXPECT_EQ(out["kind"], "hang");
  EXPECT_EQ(out["failure"], (nlohmann::json{{"message", "Window unresponsive for 25 s at game tick 1234"}}));
  EXPECT_EQ(out["session"]["tick"], 1234);
}

// Counts the process's threads named g2-watchdog.
int watchdog_threads() {
  int count = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    if (tamarack::testing::read_text_file(task.path() / "comm") == "g2-watchdog\n") ++count;
  }
  return count;
}

void start_twice() {
  start_watchdog();
  start_watchdog();
  stamp_heartbeat(std::nullopt);
  // The thread names itself once it runs.
  for (int i = 0; i < 200 && watchdog_threads() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::exit(watchdog_threads());
}

TEST(WatchdogDeathTest, StartedTwiceOneThread) {
  EXPECT_EXIT(start_twice(), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace tamarack::client::app
