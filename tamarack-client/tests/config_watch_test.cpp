#include "tamarack/client/config_watch.hpp"

#include "tamarack/testing/temp_dir.hpp"

#include <gtest/gtest.h>

namespace tamarack::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A settings file whose last-write time the test sets itself, so that file-system time
// granularity never decides a result.
struct WatchedFile {
  testing::TempDir dir;
  fs::path path = dir / "tamarack.toml";
  fs::file_time_type base = fs::file_time_type::clock::now() - 1h;
  std::chrono::steady_clock::time_point now{};

  void write(std::string_view text, int second) {
    dir.write_text("tamarack.toml", text);
    fs::last_write_time(path, base + std::chrono::seconds(second));
  }
  WatchPoll poll(ConfigWatch& watch, std::chrono::milliseconds later = config_watch_interval) {
    now += later;
    return config_watch_poll(watch, now);
  }
};

const WatchPoll unchanged = WatchUnchanged{};

TEST(ConfigWatch, PollsCloserThanTheIntervalDoNothing) {
  WatchedFile f;
  f.write("a", 0);
  ConfigWatch watch = config_watch_new(f.path, f.now);
  f.write("bb", 1);
  EXPECT_EQ(f.poll(watch, 100ms), unchanged);
  EXPECT_EQ(f.poll(watch, 100ms), unchanged);
  EXPECT_FALSE(watch.pending);  // nothing looked at the file yet
  EXPECT_EQ(f.poll(watch, 50ms), unchanged);  // 250 ms: the first look sees the candidate
  EXPECT_TRUE(watch.pending);
  EXPECT_EQ(f.poll(watch, 249ms), unchanged);
  EXPECT_EQ(f.poll(watch, 1ms), WatchPoll(WatchChanged{"bb"}));
  EXPECT_EQ(f.poll(watch), unchanged);
}

TEST(ConfigWatch, TwoSavesInARowReportTheFinalTextOnce) {
  WatchedFile f;
  f.write("one", 0);
  ConfigWatch watch = config_watch_new(f.path, f.now);
  f.write("two", 1);
  EXPECT_EQ(f.poll(watch), unchanged);
  f.write("three", 2);
  EXPECT_EQ(f.poll(watch), unchanged);  // the second save replaces the candidate
  EXPECT_EQ(f.poll(watch), WatchPoll(WatchChanged{"three"}));
  EXPECT_EQ(f.poll(watch), unchanged);
  EXPECT_EQ(f.poll(watch), unchanged);
}

TEST(ConfigWatch, SizeAloneIsAChangeButTheSameTimeAndSizeIsNot) {
  WatchedFile f;
  f.write("abc", 0);
  ConfigWatch watch = config_watch_new(f.path, f.now);
  f.write("xyz", 0);  // rewritten with the same time and size
  EXPECT_EQ(f.poll(watch), unchanged);
  EXPECT_EQ(f.poll(watch), unchanged);
  f.write("abcd", 0);  // only the size moves
  EXPECT_EQ(f.poll(watch), unchanged);
  EXPECT_EQ(f.poll(watch), WatchPoll(WatchChanged{"abcd"}));
}

TEST(ConfigWatch, ACandidateThatGoesBackIsDropped) {
  WatchedFile f;
  f.write("abc", 0);
  ConfigWatch watch = config_watch_new(f.path, f.now);
  f.write("abcd", 1);
  EXPECT_EQ(f.poll(watch), unchanged);
  f.write("abc", 0);
  EXPECT_EQ(f.poll(watch), unchanged);
  EXPECT_FALSE(watch.pending);
  EXPECT_EQ(f.poll(watch), unchanged);
}

TEST(ConfigWatch, DeletedOnceThenRecreated) {
  WatchedFile f;
  f.write("abc", 0);
  ConfigWatch watch = config_watch_new(f.path, f.now);
  fs::remove(f.path);
  EXPECT_EQ(f.poll(watch), unchanged);
  EXPECT_EQ(f.poll(watch), WatchPoll(WatchFailed{"the file is gone"}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f.poll(watch), unchanged);
  f.write("back", 5);
  EXPECT_EQ(f.poll(watch), unchanged);
  EXPECT_EQ(f.poll(watch), WatchPoll(WatchChanged{"back"}));
}

TEST(ConfigWatch, AWatchOnAMissingFileSeesItAppear) {
  WatchedFile f;
  ConfigWatch watch = config_watch_new(f.path, f.now);
  EXPECT_FALSE(watch.present);
  EXPECT_EQ(f.poll(watch), unchanged);
  f.write("", 3);
  EXPECT_EQ(f.poll(watch), unchanged);
  EXPECT_EQ(f.poll(watch), WatchPoll(WatchChanged{""}));
}

TEST(ConfigWatch, AnUnreadableFileFailsOnceWithTheReadError) {
  WatchedFile f;
  f.write("abc", 0);
  ConfigWatch watch = config_watch_new(f.path, f.now);
  // A folder in the file's place has metadata but cannot be read as a file, even by root.
  fs::remove(f.path);
  fs::create_directory(f.path);
  fs::last_write_time(f.path, f.base + 7s);
  EXPECT_EQ(f.poll(watch), unchanged);
  EXPECT_EQ(f.poll(watch), WatchPoll(WatchFailed{"Is a directory"}));
  EXPECT_EQ(f.poll(watch), unchanged);  // the failed state is accepted and not reported again
  EXPECT_EQ(f.poll(watch), unchanged);
}

}  // namespace
}  // namespace tamarack::client
