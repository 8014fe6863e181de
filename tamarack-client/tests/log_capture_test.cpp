#include "tamarack/client/crash_report/log_capture.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::client::crash_report {
namespace {

namespace fs = std::filesystem;

int open_file(const fs::path& path) { return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644); }

// A capture with no standard error and a file under `cap`.
struct Captured {
  tamarack::testing::TempDir dir;
  fs::path file = dir / "latest.log";
  LogCapture capture{-1};
  explicit Captured(std::uint64_t cap) { capture.set_file(open_file(file), cap); }
  std::string text() const { return tamarack::testing::read_text_file(file); }
};

TEST(LogCapture, RecordsAppendUnderTheCap) {
  Captured c(100);
  c.capture.capture("one\n");
  c.capture.capture("");
  c.capture.capture("two\n");
  EXPECT_EQ(c.text(), "one\ntwo\n");
  EXPECT_EQ(c.capture.written_for_test(), 8u);
  EXPECT_EQ(c.capture.try_ring_text(), "one\ntwo\n");
}

// Past the cap the file restarts from its newest part, at a line start within the first 256 bytes
// of what is kept.
TEST(LogCapture, PastTheCapTheNewestPartIsKeptFromALineStart) {
  Captured c(LogCapture::kFileCap);
  std::string lines;
  while (lines.size() < 500000) lines += "line " + std::to_string(lines.size()) + "\n";
  c.capture.capture(lines);
  const std::string record(30000, 'r');
  c.capture.capture(record);
  // keep = min(written, 262144, 524288 - 30000) = 262144 bytes from the end, cut after a line feed.
  const std::string kept_from = lines.substr(lines.size() - 262144);
  const std::string expected = kept_from.substr(kept_from.find('\n') + 1) + record;
  EXPECT_EQ(c.text(), expected);
  EXPECT_EQ(c.capture.written_for_test(), expected.size());
}

TEST(LogCapture, AKeptPartWithoutALineFeedNearItsStartIsKeptWhole) {
  Captured c(1000);
  const std::string long_line(900, 'a');
  c.capture.capture(long_line);
  c.capture.capture(std::string(200, 'b'));
  // keep = min(900, 500, 800) = 500 bytes of 'a', no line feed among them.
  EXPECT_EQ(c.text(), std::string(500, 'a') + std::string(200, 'b'));
}

TEST(LogCapture, ARecordPastTheCapLeavesItsLastBytes) {
  Captured c(LogCapture::kFileCap);
  c.capture.capture("before\n");
  std::string huge(600 * 1024, 'x');
  for (std::size_t i = 0; i < huge.size(); i += 1000) huge[i] = static_cast<char>('a' + (i / 1000) % 26);
  c.capture.capture(huge);
  EXPECT_EQ(c.text(), huge.substr(huge.size() - LogCapture::kFileCap));
  EXPECT_EQ(c.capture.written_for_test(), LogCapture::kFileCap);
  const auto ring = c.capture.try_ring_text();
  ASSERT_TRUE(ring);
  EXPECT_EQ(*ring, huge.substr(huge.size() - 131072));
}

TEST(LogCapture, WithoutAFileRecordsStillReachStandardErrorAndTheRing) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  LogCapture capture(fds[1]);
  capture.capture("to stderr\n");
  ::close(fds[1]);
  char buffer[64] = {};
  const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
  ::close(fds[0]);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), "to stderr\n");
  EXPECT_EQ(capture.try_ring_text(), "to stderr\n");
}

// A report never waits for the capture's lock: held by another thread or by this one, the ring
// is not read.
TEST(LogCapture, TheRingIsNotReadWhileTheLockIsHeld) {
  LogCapture capture(-1);
  capture.capture("x\n");
  capture.mutex().lock();
  EXPECT_EQ(capture.try_ring_text(), std::nullopt);
  std::optional<std::string> other = "unset";
  std::thread([&] { other = capture.try_ring_text(); }).join();
  EXPECT_EQ(other, std::nullopt);
  capture.mutex().unlock();
  EXPECT_EQ(capture.try_ring_text(), "x\n");
}

TEST(LogFiles, EachStartMovesTheLastLogToPrevious) {
  tamarack::testing::TempDir dir;
  const fs::path logs = dir / "user/logs";
  {
    LogCapture first(-1);
    open_log_files_in(dir / "user", first);
    EXPECT_TRUE(fs::is_regular_file(logs / "latest.log"));
    EXPECT_FALSE(fs::exists(logs / "previous.log"));
    first.capture("run 1\n");
  }
  for (const char* text : {"run 2\n", "run 3\n"}) {
    LogCapture next(-1);
    open_log_files_in(dir / "user", next);
    next.capture(text);
  }
  EXPECT_EQ(tamarack::testing::read_text_file(logs / "latest.log"), "run 3\n");
  EXPECT_EQ(tamarack::testing::read_text_file(logs / "previous.log"), "run 2\n");

  // No folder, or one that cannot be made: no file, silently.
  LogCapture none(-1);
  open_log_files_in(std::nullopt, none);
  dir.write_text("blocked", "a file");
  open_log_files_in(dir / "blocked", none);
  none.capture("only the ring\n");
  EXPECT_EQ(none.try_ring_text(), "only the ring\n");
}

}  // namespace
}  // namespace tamarack::client::crash_report
