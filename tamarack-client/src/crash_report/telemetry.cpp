#include "tamarack/client/crash_report/telemetry.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "tamarack/common/report/helpers.hpp"
#include "tamarack/common/user_data_dir.hpp"

namespace tamarack::client::crash_report {
namespace {

constexpr std::size_t kTextBytes = 256;
constexpr std::size_t kListEntries = 64;

void redact_and_cut(std::optional<std::string>& text, const report::RedactionContext& redactor) {
  if (text) text = report::truncate_to_bytes(report::redact_text(*text, redactor), kTextBytes);
}

bool all_finite(const std::array<float, 6>& values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace

report::SessionTelemetry snapshot_session(const CrashContext& context, const report::RedactionContext& redactor) {
  report::SessionTelemetry session = context.session;
  if (const std::int32_t tick = report_tick(); tick >= 0) session.tick = static_cast<std::uint32_t>(tick);
  if (const auto camera = report_camera(); camera && all_finite(*camera)) session.camera = camera;
  for (auto* text : {&session.game, &session.mode, &session.map_name, &session.mesh_tag, &session.difficulty,
                     &session.graphics_preset}) {
    redact_and_cut(*text, redactor);
  }
  if (session.game_speed && !std::isfinite(*session.game_speed)) session.game_speed.reset();
  if (session.camera && !all_finite(*session.camera)) session.camera.reset();
  session.cli_args = report::report_cli_args(session.cli_args, redactor);
  if (session.tag_archives.size() > kListEntries) session.tag_archives.resize(kListEntries);
  if (session.active_plugins.size() > kListEntries) session.active_plugins.resize(kListEntries);
  return session;
}

std::expected<std::filesystem::path, common::IoError> write_session_record(const std::filesystem::path& user_data_dir) {
  const auto redactor = report::RedactionContext::from_env();
  report::SessionTelemetry session;
  {
    CrashContextCell& cell = crash_context();
    const std::lock_guard lock(cell.mutex);
    session = snapshot_session(cell.value, redactor);
  }
  const std::filesystem::path path = report::last_session_path(user_data_dir);
  if (auto written = report::write_session_json(path, session); !written) {
    return std::unexpected(common::IoError::custom(common::IoError::Kind::Other, written.error().to_string()));
  }
  return path;
}

void write_last_session() {
  if (const auto folder = common::user_data_dir()) (void)write_session_record(*folder);
}

void telemetry_enter_menu(std::string_view game) {
  set_report_tick(-1);
  clear_report_camera();
  {
    CrashContextCell& cell = crash_context();
    const std::lock_guard lock(cell.mutex);
    report::SessionTelemetry& session = cell.value.session;
    session.game = std::string(game);
    session.mode = "menu";
    session.map_name.reset();
    session.mesh_tag.reset();
    session.difficulty.reset();
    session.tick.reset();
    session.is_paused.reset();
    session.game_speed.reset();
    session.camera.reset();
  }
  write_last_session();
}

void telemetry_set_pause_speed(bool paused, std::optional<float> speed) {
  CrashContextCell& cell = crash_context();
  const std::lock_guard lock(cell.mutex);
  cell.value.session.is_paused = paused;
  if (speed && std::isfinite(*speed)) cell.value.session.game_speed = speed;
}

void set_report_film(std::optional<std::filesystem::path> film) {
  CrashContextCell& cell = crash_context();
  const std::lock_guard lock(cell.mutex);
  cell.value.report_film = std::move(film);
}

void set_report_audio(std::string backend, std::optional<std::uint32_t> sample_rate) {
  CrashContextCell& cell = crash_context();
  const std::lock_guard lock(cell.mutex);
  cell.value.environment.audio_backend = std::move(backend);
  if (sample_rate) cell.value.environment.audio_sample_rate = sample_rate;
}

void set_report_window(std::array<std::uint32_t, 2> size, std::optional<float> scale_factor) {
  CrashContextCell& cell = crash_context();
  const std::lock_guard lock(cell.mutex);
  cell.value.environment.window_size = size;
  if (scale_factor && std::isfinite(*scale_factor) && *scale_factor > 0.0f) {
    cell.value.environment.scale_factor = scale_factor;
  }
}

void record_report_environment(std::string_view gpu_name, std::string_view backend, std::string_view driver,
                               std::string_view driver_info, std::array<std::uint32_t, 2> window_size,
                               float scale_factor) {
  const auto trimmed = [](std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::string_view{};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  };
  const std::string_view main = trimmed(driver);
  const std::string_view info = trimmed(driver_info);
  std::optional<std::string> driver_text;
  if (!main.empty() && !info.empty()) {
    driver_text = std::string(main) + " (" + std::string(info) + ")";
  } else if (!main.empty() || !info.empty()) {
    driver_text = std::string(main.empty() ? info : main);
  }
  CrashContextCell& cell = crash_context();
  const std::lock_guard lock(cell.mutex);
  cell.value.environment.gpu_name = std::string(gpu_name);
  cell.value.environment.gpu_backend = std::string(backend);
  cell.value.environment.gpu_driver = std::move(driver_text);
  cell.value.environment.window_size = window_size;
  if (std::isfinite(scale_factor) && scale_factor > 0.0f) cell.value.environment.scale_factor = scale_factor;
}

void set_report_command_line(const std::vector<std::string>& arguments) {
  std::vector<std::string> redacted = report::report_cli_args(arguments, report::RedactionContext::from_env());
  CrashContextCell& cell = crash_context();
  const std::lock_guard lock(cell.mutex);
  cell.value.session.cli_args = std::move(redacted);
}

}  // namespace tamarack::client::crash_report
