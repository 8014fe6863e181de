#pragma once
// The process-wide facts every crash report carries: the build, the machine, what the client is
// doing (the session telemetry), the settings file and the film in use. One record behind one
// lock, created on first use and never destroyed; reports only try the lock, so that a panic
// inside a locked section still gets its report. Beside it, two lock-free slots (the game tick
// and the camera) that the main thread refreshes without locking.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "tamarack/common/environment.hpp"
#include "tamarack/common/owned_mutex.hpp"
#include "tamarack/common/report/crash_report.hpp"

namespace tamarack::client::crash_report {

namespace report = common::report;

struct CrashContext {
  report::BuildInfo build;
  report::SessionTelemetry session;
  report::EnvironmentInfo environment;  // os_version from the start, the rest as they become known
  std::optional<std::filesystem::path> settings_path;
  std::optional<std::filesystem::path> report_film;
  std::chrono::system_clock::time_point created_at;
};

struct CrashContextCell {
  common::OwnedMutex mutex;
  CrashContext value;
};

// The process's one context (built with current_build_info when first asked for).
CrashContextCell& crash_context();

// The build that runs: version "0.1.0", the source revision it was built from (40 zeros outside
// a checkout), profile "release", os "linux", the compiler's architecture, and the surface
// desktop_launcher when TAMARACK_LAUNCHED_BY_LAUNCHER is on, else desktop_standalone.
report::BuildInfo current_build_info(const common::EnvLookup& env = common::process_env());

// A yes/no switch: unset, or (trimmed, ASCII lower-cased) empty, "0", "no", "off" or "false" is
// false; anything else true.
bool env_flag(std::string_view name, const common::EnvLookup& env = common::process_env());

// Whether this run is not an interactive desktop session (set once at the start of the run); it
// silences the crash hand-off.
void set_unattended_run(bool unattended);
bool unattended_run();

// The lock-free slots. The tick: -1 for none. The camera: six values (orbit target x, y, z,
// distance, yaw, pitch), set or not; a camera with a value that is not finite changes nothing.
void set_report_tick(std::int32_t tick);
std::int32_t report_tick();
void set_report_camera(const std::array<float, 6>& camera);
void clear_report_camera();
std::optional<std::array<float, 6>> report_camera();

}  // namespace tamarack::client::crash_report
