#pragma once
// What a crash report is filled from: the newest bytes of the log, byte-bounded cuts of texts,
// the command line as a report may carry it, the clock and the report folders.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/common/report/redact.hpp"

namespace tamarack::common::report {

// A ring buffer of the newest bytes written to the log. No lock of its own: its owner (the log
// writer) serialises pushes and reads.
struct LogTail {
  std::vector<std::uint8_t> buf;
  std::size_t capacity = 0;  // 0 turns the buffer off
  std::size_t write_pos = 0;  // once wrapped: where the next byte goes, and the oldest byte lies
  bool wrapped = false;

  explicit LogTail(std::size_t capacity_bytes = 0) : capacity(capacity_bytes) {}
};

// The client's log writer keeps this much of the log for reports.
inline constexpr std::size_t kLogTailCapacity = 131072;

void log_tail_push(LogTail& tail, std::string_view bytes);
// The kept bytes, oldest first.
std::vector<std::uint8_t> log_tail_bytes(const LogTail& tail);
// The kept bytes as text (invalid UTF-8 replaced); once wrapped, a cut-off first line of at most
// 512 bytes is dropped.
std::string log_tail_text(const LogTail& tail);

// At most n bytes: the longest prefix that ends on a character boundary.
std::string truncate_to_bytes(std::string_view text, std::size_t n);
// At most n bytes: the suffix from n bytes before the end, moved forward to a character boundary.
std::string keep_last_bytes(std::string_view text, std::size_t n);

inline constexpr std::size_t kReportArgsMax = 64;
inline constexpr std::size_t kReportArgBytesMax = 512;

// The arguments redacted, the first 64 of them, each cut to 512 bytes.
std::vector<std::string> report_cli_args(const std::vector<std::string>& args, const RedactionContext& context);

// Whole seconds since 1970-01-01 UTC, 0 for a clock before it.
std::uint64_t unix_time_secs();
std::uint64_t unix_time_secs(std::chrono::system_clock::time_point now);

// The operating system's name as reports give it: "Windows", "macOS" or "Linux".
std::string_view os_name();

// The report folders and files inside the user data folder; none touches the disk.
std::filesystem::path logs_dir(const std::filesystem::path& user_data_dir);
std::filesystem::path crash_dir(const std::filesystem::path& user_data_dir);
std::filesystem::path last_session_path(const std::filesystem::path& user_data_dir);
std::filesystem::path running_lock_path(const std::filesystem::path& user_data_dir);

}  // namespace tamarack::common::report
