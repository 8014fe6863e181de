#pragma once
// The records of a pending crash report and of the last run, and their JSON form, which the
// launcher reads back field by field. Written whole through a temporary file, so the launcher
// never sees half a report.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/common/error.hpp"

namespace tamarack::common::report {

enum class FailureKind : unsigned char { Panic, FatalError, AbnormalExit, Hang, SimStop, Manual };
// "panic", "fatal_error", "abnormal_exit", "hang", "sim_stop", "manual".
std::string_view failure_kind_text(FailureKind kind);

enum class BuildSurface : unsigned char { DesktopLauncher, DesktopStandalone, Web };
// "desktop_launcher", "desktop_standalone", "web".
std::string_view build_surface_text(BuildSurface surface);

struct BuildInfo {
  std::string version;
  std::string commit;
  std::string profile;
  std::string os;
  std::string arch;
  BuildSurface surface = BuildSurface::DesktopStandalone;
};

struct EnvironmentInfo {
  std::optional<std::string> os_version;
  std::optional<std::string> gpu_name;
  std::optional<std::string> gpu_backend;
  std::optional<std::string> gpu_driver;
  std::optional<std::array<std::uint32_t, 2>> window_size;  // width, height
  std::optional<float> scale_factor;
  std::optional<std::string> audio_backend;
  std::optional<std::uint32_t> audio_sample_rate;
};

struct RenderFlags {
  std::optional<std::string> water;
  std::optional<std::string> fire;
  std::optional<std::string> fog;
  std::optional<std::uint32_t> resolution_scale;
  std::optional<std::string> hdr;
  std::optional<bool> vsync;
};

// A loaded archive, named by its size and the first 16 hex digits of its SHA-256 digest.
struct ArchiveDigest {
  std::string name;
  std::uint64_t size_bytes = 0;
  std::string sha256_prefix;
};

struct SessionTelemetry {
  std::optional<std::string> game;
  std::optional<std::string> mode;
  std::optional<std::string> map_name;
  std::optional<std::string> mesh_tag;
  std::optional<std::string> difficulty;
  std::optional<std::uint32_t> tick;
  std::optional<bool> is_paused;
  std::optional<float> game_speed;
  std::optional<std::array<float, 6>> camera;
  std::optional<std::string> graphics_preset;
  std::optional<RenderFlags> render_flags;
  std::vector<ArchiveDigest> tag_archives;    // written when not empty
  std::vector<ArchiveDigest> active_plugins;  // written when not empty
  std::vector<std::string> cli_args;          // written when not empty
};

struct FailureInfo {
  std::optional<std::string> message;
  std::optional<std::string> location;
  std::optional<std::int32_t> exit_code;
  std::optional<std::int32_t> signal;
  std::optional<std::string> backtrace;
};

struct PendingCrashReport {
  std::uint32_t schema_version = 1;
  std::uint64_t created_at = 0;  // seconds since 1970-01-01 UTC
  FailureKind kind = FailureKind::Manual;
  BuildInfo build;
  EnvironmentInfo environment;
  SessionTelemetry session;
  std::optional<FailureInfo> failure;
  std::optional<std::string> log_tail;
  std::optional<std::string> config_toml;
  std::optional<std::string> film_path;
  std::optional<std::string> screenshot_path;
};

// The JSON texts: two-space indentation, fields in record order, absent fields left out, floats
// in their shortest round-trip form (always with a fraction or exponent) and null when not finite.
std::string pending_report_json(const PendingCrashReport& report);
std::string session_json(const SessionTelemetry& session);

std::expected<void, ReportError> write_pending_report_json(const std::filesystem::path& path,
                                                           const PendingCrashReport& report);
// The client's last-session.json.
std::expected<void, ReportError> write_session_json(const std::filesystem::path& path,
                                                    const SessionTelemetry& session);

}  // namespace tamarack::common::report
