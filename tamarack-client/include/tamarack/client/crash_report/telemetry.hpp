#pragma once
// What the client is doing, kept in the crash context for reports, and the record of it written
// to crash/last-session.json whenever it changes in a way worth keeping, so that a run that ended
// without a report can still be described (the launcher reads the file; the client never does).

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "tamarack/client/crash_report/context.hpp"
#include "tamarack/common/io_error.hpp"
#include "tamarack/common/report/redact.hpp"

namespace tamarack::client::crash_report {

// The session as reports carry it: the context's record with the lock-free tick and camera
// over it, its texts redacted and cut to 256 bytes, a speed or camera that is not finite left
// out, the command line redacted (64 arguments of 512 bytes at most) and the archive lists cut to
// 64 entries. The caller holds the context's lock.
report::SessionTelemetry snapshot_session(const CrashContext& context, const report::RedactionContext& redactor);

// Writes the snapshot to crash/last-session.json in the user data folder (locking the context
// only to take it). The path written, or an I/O error of kind Other.
std::expected<std::filesystem::path, common::IoError> write_session_record(
    const std::filesystem::path& user_data_dir);
// The same into the process's user data folder; every failure is dropped.
void write_last_session();

// The game's menus are entered: the map-level fields are dropped and the record written.
void telemetry_enter_menu(std::string_view game);
// Pause and speed as the frame loops change them; a speed that is unknown or not finite keeps
// the old one. Nothing is written.
void telemetry_set_pause_speed(bool paused, std::optional<float> speed);
// The film being played or recorded (replacing the previous one).
void set_report_film(std::optional<std::filesystem::path> film);
// The audio output: its backend's name and its sample rate when known.
void set_report_audio(std::string backend, std::optional<std::uint32_t> sample_rate);
// The window's size and its scale factor (kept only when finite and above zero).
void set_report_window(std::array<std::uint32_t, 2> size, std::optional<float> scale_factor);
// The GPU and the window: the driver field is "driver (information)" when both are not blank,
// the one that is not, or none.
void record_report_environment(std::string_view gpu_name, std::string_view backend, std::string_view driver,
                               std::string_view driver_info, std::array<std::uint32_t, 2> window_size,
                               float scale_factor);
// The command line as reports carry it (report_cli_args of the arguments), replacing any earlier.
void set_report_command_line(const std::vector<std::string>& arguments);

}  // namespace tamarack::client::crash_report
