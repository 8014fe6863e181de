#include "tamarack/client/app/rebuild_test.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "tamarack/client/app/base_game_app.hpp"
#include "tamarack/client/app/dispatch.hpp"
#include "tamarack/conf/run_kind.hpp"

namespace tamarack::client::app {
namespace {

// The start mode of a test map: a solo mission as --play starts it.
constexpr std::uint8_t kRebuildStartMode = 2;

std::int64_t whole_ms(std::chrono::nanoseconds time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time).count();
}

// The figure of the first line that starts with `key` (a line at least as long as the key).
double status_line_mb(std::string_view status, std::string_view key) {
  while (!status.empty()) {
    const std::size_t end = status.find('\n');
    const std::string_view line = status.substr(0, end);
    status = end == std::string_view::npos ? std::string_view{} : status.substr(end + 1);
    if (line.size() < key.size() || line.substr(0, key.size()) != key) continue;
    std::istringstream words{std::string(line)};
    std::string first;
    std::string second;
    if (!(words >> first >> second)) return 0.0;
    double kb = 0.0;
    const auto [ptr, ec] = std::from_chars(second.data(), second.data() + second.size(), kb);
    if (ec != std::errc{} || ptr != second.data() + second.size() || !std::isfinite(kb)) return 0.0;
    return kb / 1000.0;
  }
  return 0.0;
}

// The test maps are done: the list goes and the run's own start follows.
ClientResult<void> start_own_run(BaseGameApp& app, ShellApp& shell, RebuildTestHooks& hooks) {
  app.rebuild_meshes.reset();
  if (conf::runs_menus(shell.options)) return hooks.enter_main_menu(app, shell);
  if (shell.options.film_report) {
    if (auto opened = hooks.start_film_report(*shell.options.film_report); !opened) return opened;
  }
  auto prepared = hooks.prepare_plain_run(shell.options);
  if (!prepared) return std::unexpected(prepared.error());
  if (auto built = hooks.build_game(app, shell, std::move(*prepared)); !built) return built;
  hooks.attach_game_to_window(app, shell);
  return {};
}

ClientResult<void> start_test_map(BaseGameApp& app, ShellApp& shell, RebuildTestHooks& hooks,
                                  const std::string& mesh) {
  conf::Args args = shell.options;
  args.play = mesh;
  args.mesh.reset();
  args.replay.reset();
  args.input_film.reset();
  args.film_report.reset();
  args.seed.reset();
  args.frame_budget.reset();
  args.force_end.reset();
  const auto noted = hooks.now();
  auto prepared = hooks.prepare_plain_run(args);
  if (!prepared) return std::unexpected(prepared.error());
  app.start_game_time = hooks.now() - noted;
  app.for_map_time = app.sound_time = app.attach_gpu_time = app.drop_time = std::chrono::nanoseconds{0};
  app.prepared_game = std::move(*prepared);
  if (auto started = hooks.start_prepared_game(app, shell, kRebuildStartMode); !started) return started;
  const auto attach_start = hooks.now();
  hooks.attach_game_to_window(app, shell);
  const auto now = hooks.now();
  app.attach_gpu_time = now - attach_start;
  app.rebuild_started = now;
  return {};
}

void end_test_map(BaseGameApp& app, ShellApp& shell, RebuildTestHooks& hooks, const std::string& mesh) {
  const std::uint32_t tick = app.game->world.tick;
  const std::uint32_t channels = hooks.mixer_busy_channels(shell);
  const std::string playing = hooks.gpu_object_report(shell);
  app.drop_time = hooks.unload_game(app, shell);
  const std::uint32_t channels_after = hooks.mixer_busy_channels(shell);
  const std::string dropped = hooks.gpu_object_report(shell);
  ++app.rebuild_done;
  const std::string status = hooks.process_status().value_or("");
  const double rss = status_line_mb(status, "VmRSS:");
  const std::string again = hooks.process_status().value_or("");
  const std::string memory = fmt::format("anon {:.1f} file {:.1f}{}", status_field_mb(again, "RssAnon:"),
                                         status_field_mb(again, "RssFile:"), "");
  const std::string timings =
      fmt::format("drop {} ms, start_game {} ms, for_map {} ms (sound {} ms), attach_gpu {} ms", whole_ms(app.drop_time),
                  whole_ms(app.start_game_time), whole_ms(app.for_map_time), whole_ms(app.sound_time),
                  whole_ms(app.attach_gpu_time));
  hooks.write_line(fmt::format("[rebuild] cycle {}/{} {}: ticks {}; {}; channels {} then {}; rss {:.1f} MB; {}; "
                               "playing {}; dropped {}\n",
                               app.rebuild_done, app.rebuild_count, mesh, tick, timings, channels, channels_after, rss,
                               memory, playing, dropped));
}

}  // namespace

ClientResult<PreparedSession> RebuildTestHooks::prepare_plain_run(const conf::Args& args) {
  return app::prepare_plain_run(args);
}

ClientResult<void> RebuildTestHooks::start_prepared_game(BaseGameApp& app, ShellApp& shell, std::uint8_t /*start_mode*/) {
  // Map loading starts a prepared game in a start mode; until then the map build stands for it.
  if (!app.prepared_game) return {};
  PreparedSession prepared = std::move(*app.prepared_game);
  app.prepared_game.reset();
  return app.subsystems().build_game(app, shell, std::move(prepared));
}

std::chrono::nanoseconds RebuildTestHooks::unload_game(BaseGameApp& app, ShellApp& shell) {
  return app.subsystems().unload_game(app, shell);
}

ClientResult<void> RebuildTestHooks::build_game(BaseGameApp& app, ShellApp& shell, PreparedSession prepared) {
  return app.subsystems().build_game(app, shell, std::move(prepared));
}

ClientResult<void> RebuildTestHooks::enter_main_menu(BaseGameApp& app, ShellApp& shell) {
  return app::enter_main_menu(app, shell);
}

ClientResult<void> RebuildTestHooks::start_film_report(const std::filesystem::path& path) {
  return app::start_film_report(path);
}

std::string RebuildTestHooks::gpu_object_report(const ShellApp& shell) { return app::gpu_object_report(shell); }

std::optional<std::string> RebuildTestHooks::process_status() {
  std::ifstream file("/proc/self/status", std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return std::nullopt;
  return std::move(text).str();
}

void RebuildTestHooks::write_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

ClientResult<void> rebuild_test_step(BaseGameApp& app, ShellApp& shell, RebuildTestHooks& hooks) {
  if (!app.rebuild_meshes) return {};
  const std::vector<std::string>& meshes = *app.rebuild_meshes;
  if (app.rebuild_done >= app.rebuild_count || meshes.empty()) return start_own_run(app, shell, hooks);
  const std::string mesh = meshes[app.rebuild_done % meshes.size()];
  if (!app.game) return start_test_map(app, shell, hooks, mesh);
  if (app.game->world.tick < kRebuildCycleTicks &&
      (!app.rebuild_started || hooks.now() - *app.rebuild_started < kRebuildCycleTime)) {
    return {};
  }
  end_test_map(app, shell, hooks, mesh);
  return {};
}

std::string gpu_object_report(const ShellApp& shell) {
  if (!shell.gpu) return {};
  // The GPU layer keeps no count of its live objects nor allocator totals yet.
  return "no report no allocator report";
}

double status_field_mb(std::string_view status, std::string_view key) {
  if (key.size() != 8) return 0.0;
  return status_line_mb(status, key);
}

}  // namespace tamarack::client::app
