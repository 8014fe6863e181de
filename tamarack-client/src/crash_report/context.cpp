#include "tamarack/client/crash_report/context.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

#include "tamarack/client/build_commit.hpp"
#include "tamarack/common/ascii_case.hpp"
#include "tamarack/common/report/helpers.hpp"
#include "tamarack/common/unicode_space.hpp"
#include "tamarack/common/utf8.hpp"

namespace tamarack::client::crash_report {
namespace {

std::atomic<bool> g_unattended{false};
std::atomic<std::int32_t> g_tick{-1};
std::atomic<bool> g_camera_set{false};
std::array<std::atomic<std::uint32_t>, 6> g_camera{};

constexpr std::string_view kArch =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#elif defined(__i386__)
    "x86";
#else
    "unknown";
#endif

}  // namespace

CrashContextCell& crash_context() {
  // Never destroyed: any thread may report while the process exits.
  static CrashContextCell* const cell = [] {
    auto* made = new CrashContextCell();
    made->value.build = current_build_info();
    made->value.environment.os_version = std::string(report::os_name());
    made->value.created_at = std::chrono::system_clock::now();
    return made;
  }();
  return *cell;
}

report::BuildInfo current_build_info(const common::EnvLookup& env) {
  report::BuildInfo info;
  info.version = "0.1.0";
  info.commit = report::truncate_to_bytes(kBuildCommit, 256);
  info.profile = "release";
  info.os = "linux";
  info.arch = std::string(kArch);
  info.surface = env_flag("TAMARACK_LAUNCHED_BY_LAUNCHER", env) ? report::BuildSurface::DesktopLauncher
                                                                  : report::BuildSurface::DesktopStandalone;
  return info;
}

bool env_flag(std::string_view name, const common::EnvLookup& env) {
  const auto value = env(name);
  if (!value || !common::is_valid_utf8(*value)) return false;
  const std::string word = common::ascii_lowercase(common::trim_unicode_white_space(*value));
  return !(word.empty() || word == "0" || word == "no" || word == "off" || word == "false");
}

void set_unattended_run(bool unattended) { g_unattended.store(unattended, std::memory_order_relaxed); }
bool unattended_run() { return g_unattended.load(std::memory_order_relaxed); }

void set_report_tick(std::int32_t tick) { g_tick.store(tick, std::memory_order_relaxed); }
std::int32_t report_tick() { return g_tick.load(std::memory_order_relaxed); }

void set_report_camera(const std::array<float, 6>& camera) {
  if (!std::all_of(camera.begin(), camera.end(), [](float v) { return std::isfinite(v); })) return;
  g_camera_set.store(false, std::memory_order_release);
  for (std::size_t i = 0; i < camera.size(); ++i) {
    g_camera[i].store(std::bit_cast<std::uint32_t>(camera[i]), std::memory_order_relaxed);
  }
  g_camera_set.store(true, std::memory_order_release);
}

void clear_report_camera() { g_camera_set.store(false, std::memory_order_release); }

std::optional<std::array<float, 6>> report_camera() {
  if (!g_camera_set.load(std::memory_order_acquire)) return std::nullopt;
  std::array<float, 6> camera{};
  for (std::size_t i = 0; i < camera.size(); ++i) {
    camera[i] = std::bit_cast<float>(g_camera[i].load(std::memory_order_relaxed));
  }
  return camera;
}

}  // namespace tamarack::client::crash_report
