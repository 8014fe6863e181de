#include "tamarack/client/crash_report/pending_report.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "tamarack/client/crash_report/context.hpp"
#include "tamarack/client/crash_report/log_capture.hpp"
#include "tamarack/client/crash_report/telemetry.hpp"
#include "tamarack/common/backtrace.hpp"
#include "tamarack/common/desktop.hpp"
#include "tamarack/common/panic.hpp"
#include "tamarack/common/report/helpers.hpp"
#include "tamarack/common/report/redact.hpp"
#include "tamarack/common/user_data_dir.hpp"
#include "tamarack/common/utf8.hpp"
#include "tamarack/conf/settings_write.hpp"

namespace tamarack::client::crash_report {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kEnvironmentTextBytes = 256;
constexpr std::size_t kMessageBytes = 4096;
constexpr std::size_t kLocationBytes = 512;
constexpr std::size_t kBacktraceBytes = 65536;
constexpr std::size_t kConfigBytes = 32768;
constexpr std::size_t kPendingReportsKept = 5;
constexpr auto kFilmGrace = std::chrono::seconds(2);

std::atomic<std::uint64_t> g_last_report_id{0};
std::atomic<common::PanicHook> g_previous_hook{nullptr};
thread_local bool t_in_crash_hook = false;

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(2, text.data(), text.size());
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

std::optional<std::string> redacted_cut(const std::optional<std::string>& text, const report::RedactionContext& redactor,
                                        std::size_t bytes, bool redact = true) {
  if (!text) return std::nullopt;
  return report::truncate_to_bytes(redact ? report::redact_text(*text, redactor) : *text, bytes);
}

bool is_plain_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::optional<std::string> existing_file_text(const std::optional<fs::path>& path) {
  if (!path || !is_plain_file(*path)) return std::nullopt;
  return common::utf8_lossy(path->string());
}

// Milliseconds since 1970, 0 for a clock before it.
std::uint64_t now_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// The context's film, attached only when it was written during this run (or just before it).
std::optional<fs::path> context_film(const std::optional<fs::path>& film,
                                     std::chrono::system_clock::time_point created_at) {
  if (!film || !is_plain_file(*film)) return std::nullopt;
  std::error_code ec;
  const auto modified = fs::last_write_time(*film, ec);
  if (ec) return std::nullopt;
  const auto modified_system = fs::file_time_type::clock::to_sys(modified);
  if (modified_system < created_at - kFilmGrace) return std::nullopt;
  return film;
}

void crash_hook(const common::PanicInfo& info) {
  const common::PanicHook previous = g_previous_hook.load(std::memory_order_acquire);
  const auto call_previous = [&] { (previous != nullptr ? previous : &common::default_panic_hook)(info); };
  if (t_in_crash_hook) {
    // A panic inside the hook itself: no second report.
    call_previous();
    return;
  }
  t_in_crash_hook = true;
  struct Clear {
    ~Clear() { t_in_crash_hook = false; }
  } clear;
  report::FailureInfo failure;
  failure.message = info.message();
  failure.location = info.location_text();
  failure.backtrace = common::capture_backtrace(1);
  failure.exit_code = 101;
  std::optional<fs::path> written;
  if (const auto folder = common::user_data_dir()) {
    if (auto path = write_pending_report(*folder, report::FailureKind::Panic, failure, std::nullopt, std::nullopt)) {
      written = std::move(*path);
    }
  }
  call_previous();
  if (written) hand_off_crash_report(*written, false);
}

}  // namespace

std::uint64_t next_report_id() {
  const std::uint64_t now = now_millis();
  std::uint64_t previous = g_last_report_id.load(std::memory_order_relaxed);
  std::uint64_t id = 0;
  do {
    const std::uint64_t after = previous == UINT64_MAX ? previous : previous + 1;
    id = std::max(after, now);
  } while (!g_last_report_id.compare_exchange_weak(previous, id, std::memory_order_relaxed));
  return id;
}

void install_crash_hook() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_previous_hook.store(common::set_panic_hook(&crash_hook), std::memory_order_release);
    common::route_terminate_to_panic_hook();
  });
}

void report_fatal_error(const ClientError& error) {
  report::FailureInfo failure;
  failure.message = error.chain_text();
  failure.backtrace = error.backtrace();
  failure.exit_code = 1;
  const auto folder = common::user_data_dir();
  if (!folder) return;
  if (auto path = write_pending_report(*folder, report::FailureKind::FatalError, failure, std::nullopt, std::nullopt)) {
    hand_off_crash_report(*path, true);
  }
}

std::expected<fs::path, common::IoError> write_pending_report(const fs::path& user_data_dir, report::FailureKind kind,
                                                              const report::FailureInfo& failure,
                                                              const std::optional<fs::path>& film,
                                                              const std::optional<fs::path>& screenshot) {
  const auto redactor = report::RedactionContext::from_env();
  report::PendingCrashReport out;
  out.schema_version = 1;
  out.kind = kind;
  std::optional<fs::path> settings_path;
  std::optional<fs::path> report_film;
  std::chrono::system_clock::time_point created_at{};
  {
    CrashContextCell& cell = crash_context();
    std::unique_lock lock(cell.mutex, std::try_to_lock);
    if (lock.owns_lock()) {
      const CrashContext& context = cell.value;
      out.build = context.build;
      const report::EnvironmentInfo& env = context.environment;
      out.environment.os_version = redacted_cut(env.os_version, redactor, kEnvironmentTextBytes);
      out.environment.gpu_name = redacted_cut(env.gpu_name, redactor, kEnvironmentTextBytes);
      out.environment.gpu_driver = redacted_cut(env.gpu_driver, redactor, kEnvironmentTextBytes);
      out.environment.gpu_backend = redacted_cut(env.gpu_backend, redactor, kEnvironmentTextBytes, false);
      out.environment.audio_backend = redacted_cut(env.audio_backend, redactor, kEnvironmentTextBytes, false);
      if (env.scale_factor && std::isfinite(*env.scale_factor) && *env.scale_factor > 0.0f) {
        out.environment.scale_factor = env.scale_factor;
      }
      out.environment.window_size = env.window_size;
      out.environment.audio_sample_rate = env.audio_sample_rate;
      out.session = snapshot_session(context, redactor);
      settings_path = context.settings_path;
      report_film = context.report_film;
      created_at = context.created_at;
    } else {
      // Held elsewhere, or by this very thread inside a locked section: what needs no lock.
      out.build = current_build_info();
      if (const std::int32_t tick = report_tick(); tick >= 0) out.session.tick = static_cast<std::uint32_t>(tick);
      if (const auto camera = report_camera();
          camera && std::all_of(camera->begin(), camera->end(), [](float v) { return std::isfinite(v); })) {
        out.session.camera = camera;
      }
    }
  }
  (void)report::write_session_json(report::last_session_path(user_data_dir), out.session);

  report::FailureInfo cut = failure;
  cut.message = redacted_cut(failure.message, redactor, kMessageBytes);
  cut.location = redacted_cut(failure.location, redactor, kLocationBytes);
  cut.backtrace = redacted_cut(failure.backtrace, redactor, kBacktraceBytes);
  out.failure = std::move(cut);

  if (auto tail = log_capture().try_ring_text()) {
    out.log_tail = report::keep_last_bytes(report::redact_text(*tail, redactor), report::kLogTailCapacity);
  }
  if (settings_path) {
    if (auto text = conf::read_settings_text(*settings_path)) {
      out.config_toml = report::truncate_to_bytes(report::redact_config_toml(*text, redactor), kConfigBytes);
    }
  }
  out.film_path = existing_file_text(film ? film : context_film(report_film, created_at));
  out.screenshot_path = existing_file_text(screenshot);
  out.created_at = report::unix_time_secs();

  const fs::path folder = report::crash_dir(user_data_dir);
  const fs::path path = folder / fmt::format("pending-{}.json", next_report_id());
  if (auto written = report::write_pending_report_json(path, out); !written) {
    return std::unexpected(common::IoError::custom(common::IoError::Kind::Other, written.error().to_string()));
  }
  (void)prune_pending_reports(folder, "pending-", ".json");
  return path;
}

std::expected<void, common::IoError> prune_pending_reports(const fs::path& crash_folder, std::string_view prefix,
                                                           std::string_view suffix) {
  std::error_code ec;
  fs::directory_iterator it(crash_folder, ec);
  if (ec) return std::unexpected(common::IoError::from_error_code(ec));
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (common::is_valid_utf8(name) && name.starts_with(prefix) && name.ends_with(suffix)) names.push_back(name);
  }
  if (names.size() <= kPendingReportsKept) return {};
  std::sort(names.begin(), names.end());
  for (std::size_t i = 0; i + kPendingReportsKept < names.size(); ++i) fs::remove(crash_folder / names[i], ec);
  return {};
}

HandOffSystem process_hand_off_system() {
  HandOffSystem system;
  system.launched = env_flag("TAMARACK_LAUNCHED_BY_LAUNCHER");
  system.quiet = env_flag("TAMARACK_NO_CRASH_LAUNCHER");
  system.unattended = unattended_run();
  system.find_launcher = [] { return common::find_launcher_binary(); };
  system.start = [](const fs::path& program, const std::vector<std::string>& args) {
    return common::start_detached(program, args).has_value();
  };
  system.error_box = [](std::string_view title, std::string_view text) {
    return common::show_message_box(title, text, true);
  };
  system.err_line = [](std::string_view line) { write_stderr(std::string(line) + "\n"); };
  return system;
}

void hand_off_crash_report(const fs::path& path, bool fatal) {
  hand_off_crash_report(path, fatal, process_hand_off_system());
}

void hand_off_crash_report(const fs::path& path, bool fatal, const HandOffSystem& system) {
  const std::string shown = common::utf8_lossy(path.string());
  system.err_line("tamarack: crash report saved to " + shown);
  if (!system.launched && !system.quiet && !system.unattended) {
    if (const auto launcher = system.find_launcher()) {
      if (system.start(*launcher, {"--report-crash", path.string()})) return;
    }
  }
  if (system.launched || system.unattended) return;
  const std::string_view title = fatal ? "Tamarack Encountered a Fatal Error" : "Tamarack Crashed";
  const std::string text = "A redacted crash report was saved to:\n" + shown +
                           "\n\nOpen Tamarack Launcher to review and submit it.";
  // Never through the leveled log: the panic may have come from inside it.
  if (!system.error_box(title, text)) system.err_line(std::string(title) + ": " + text);
}

}  // namespace tamarack::client::crash_report
