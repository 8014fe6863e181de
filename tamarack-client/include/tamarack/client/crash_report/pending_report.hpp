#pragma once
// Crash reports: every failure that ends or stops the client becomes a redacted JSON file
// crash/pending-<id>.json in the user data folder, which the launcher validates, shows and
// submits (the client never sends one). A panic reaches the writer through the crash hook, an
// error returned by the run through report_fatal_error; after either the report is handed to the
// launcher or the user is told where it lies.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/client/client_error.hpp"
#include "tamarack/common/io_error.hpp"
#include "tamarack/common/report/crash_report.hpp"

namespace tamarack::client::crash_report {

namespace report = common::report;

// Installs the crash hook once per process (later calls do nothing): every panic writes a report
// (kind panic, exit code 101, the location and a backtrace), calls the hook that was installed
// before (which prints the panic on standard error) and hands the report off. An exception that
// escapes to the runtime becomes a panic too, and the process exits with status 101.
void install_crash_hook();

// The run's error as a fatal-error report (its chain of causes as the message, exit code 1),
// handed off as fatal. Nothing without a user data folder; a failed write is dropped.
void report_fatal_error(const ClientError& error);

// Writes one report of any kind and returns its path. Never waits for a lock: with the crash
// context busy the report carries only the build, the tick and the camera; with the log capture
// busy it has no log tail. Also rewrites crash/last-session.json from the same snapshot and keeps
// only the five newest reports.
std::expected<std::filesystem::path, common::IoError> write_pending_report(
    const std::filesystem::path& user_data_dir, report::FailureKind kind, const report::FailureInfo& failure,
    const std::optional<std::filesystem::path>& film, const std::optional<std::filesystem::path>& screenshot);

// The next report id: milliseconds since 1970, or one more than the last id given out in this
// process when that is larger. Every report and bug-bundle screenshot of the process takes one.
std::uint64_t next_report_id();

// Deletes the oldest of the folder's files named <prefix>...<suffix> beyond the five that sort
// last by name. An error only when the folder cannot be listed.
std::expected<void, common::IoError> prune_pending_reports(const std::filesystem::path& crash_folder,
                                                           std::string_view prefix, std::string_view suffix);

// What the hand-off reaches of the system, for tests.
struct HandOffSystem {
  bool launched = false;    // TAMARACK_LAUNCHED_BY_LAUNCHER
  bool quiet = false;       // TAMARACK_NO_CRASH_LAUNCHER
  bool unattended = false;  // a headless-class run
  std::function<std::optional<std::filesystem::path>()> find_launcher;
  std::function<bool(const std::filesystem::path& program, const std::vector<std::string>& args)> start;
  // An error box that returns once closed; false when none could be shown.
  std::function<bool(std::string_view title, std::string_view text)> error_box;
  // One line on standard error (given without its line feed).
  std::function<void(std::string_view line)> err_line;
};
HandOffSystem process_hand_off_system();

// Always "tamarack: crash report saved to <path>" on standard error; then, unless launched,
// quiet or unattended, the launcher with "--report-crash" and the path; when it was not started
// and the run is neither launched nor unattended, an error box (its text on standard error when
// no box can be shown). `fatal` names the box "Tamarack Encountered a Fatal Error", else
// "Tamarack Crashed".
void hand_off_crash_report(const std::filesystem::path& path, bool fatal);
void hand_off_crash_report(const std::filesystem::path& path, bool fatal, const HandOffSystem& system);

}  // namespace tamarack::client::crash_report
