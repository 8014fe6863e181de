#pragma once
// The one sink of the client's log records: each goes to standard error, to a ring of the newest
// 128 KiB (the log tail of crash reports) and to logs/latest.log in the user data folder, whose
// size is capped at 512 KiB by rewriting it from its newest part when a record would pass the cap.
// Each start moves the last run's latest.log to previous.log.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tamarack/common/owned_mutex.hpp"
#include "tamarack/common/report/helpers.hpp"

namespace tamarack::client::crash_report {

class LogCapture {
 public:
  static constexpr std::uint64_t kFileCap = 524288;

  // Records go to `stderr_fd` first (none when negative).
  explicit LogCapture(int stderr_fd = 2);
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture();

  // One finished record; never fails (a failed write is dropped, the ring always updated).
  void capture(std::string_view record);
  // Takes an open file (read and write) to append to, closing the one held before.
  void set_file(int fd, std::uint64_t cap);
  // The ring's text for a report, or none while the lock is held (by any thread, this one too).
  std::optional<std::string> try_ring_text();

  // For tests: the lock that capture holds.
  common::OwnedMutex& mutex() { return mutex_; }
  std::uint64_t written_for_test();

 private:
  void append_to_file(std::string_view record);

  common::OwnedMutex mutex_;
  int stderr_fd_;
  int file_fd_ = -1;
  std::uint64_t written_ = 0;
  std::uint64_t file_cap_ = 0;
  common::report::LogTail ring_{common::report::kLogTailCapacity};
};

// The process's capture, created on first use and never destroyed.
LogCapture& log_capture();
// The leveled log's sink: log_capture().capture(record).
void capture_log_output(std::string_view record);

// Opens this run's log file in the process's user data folder (open_log_files_in).
void open_log_files();
// Creates <user data>/logs, moves latest.log over previous.log, creates a fresh latest.log and
// hands it to the capture with the 512 KiB cap. Every failure is silent and leaves the run
// without the affected file.
void open_log_files_in(const std::optional<std::filesystem::path>& user_data_dir, LogCapture& capture);

}  // namespace tamarack::client::crash_report
