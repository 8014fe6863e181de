#include "tamarack/client/app/dispatch.hpp"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "tamarack/client/app/game_choice.hpp"
#include "tamarack/client/app/run_telemetry.hpp"
#include "tamarack/common/atomic_write.hpp"
#include "tamarack/common/log.hpp"
#include "tamarack/common/report/helpers.hpp"
#include "tamarack/common/user_data_dir.hpp"
#include "tamarack/conf/net_settings.hpp"
#include "tamarack/conf/old_settings_migration.hpp"
#include "tamarack/conf/run_kind.hpp"
#include "tamarack/conf/settings_file.hpp"
#include "tamarack/conf/settings_write.hpp"

namespace tamarack::client::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "tamarack_client::app";

struct ViewCameraSlot {
  std::mutex mutex;
  std::optional<std::array<float, 6>> value;
};

ViewCameraSlot& view_camera_slot() {
  static ViewCameraSlot slot;
  return slot;
}

bool sprite_cache_switch(const conf::Args& args) {
  return args.kel_sprite_cache_status || args.build_kel_sprite_cache || args.rebuild_kel_sprite_cache ||
         args.clear_kel_sprite_cache;
}

// The base game's run, first match wins (the game data is there and the game decided).
ClientResult<void> run_base_game(const conf::Args& args) {
  if (!args.rebuild_first.empty()) return run_rebuild_test(args);
  if (conf::runs_menus(args)) {
    auto result = run_interactive_menus(args);
    save_control_bar();
    return result;
  }
  if (!args.net_host && !args.net_join) {
    auto session = prepare_plain_run(args);
    if (!session) return std::unexpected(session.error());
    if (conf::is_headless_run(args)) return run_headless(args, std::move(*session));
    auto result = run_prepared_windowed(args, std::move(*session));
    save_control_bar();
    return result;
  }
  if (args.headless) return net_game_entry(args, args.net_host.has_value());
  auto net_game = args.net_host ? net_host_run(args) : net_join_run(args);
  if (!net_game) return std::unexpected(net_game.error());
  InterfaceSettings interface = load_interface_config(args.conf, false);
  if (args.menu_art) interface.menu_art = args.menu_art;
  auto session = prepare_session(args, interface, *net_game);
  if (!session) return std::unexpected(session.error());
  auto result = run_windowed(args, std::move(*session), std::move(*net_game));
  save_control_bar();
  return result;
}

// From the game data to the run's result. The outcome Stop (a cancelled folder dialog) ends the
// run quietly.
ClientResult<void> run_after_lock(conf::Args& args) {
  auto data = ensure_game_data(args);
  if (!data) return std::unexpected(data.error());
  if (*data == DataOutcome::Stop) return {};
  if (args.view_camera) {
    if (auto stored = set_view_camera(*args.view_camera); !stored) return stored;
  }
  const GameChoice choice = resolve_game_choice(args);
  const bool network = args.net_host || args.net_join;
  if (choice.game == common::GameKind::Gald3 && choice.folder) {
    return network ? run_g3_net_front_end(args, *choice.folder) : run_g3_front_end(args, *choice.folder);
  }
  if (choice.game == common::GameKind::Kel && choice.folder) {
    return network ? kel_net_game_run(args, *choice.folder) : run_kel_front_end(args, *choice.folder);
  }
  if (args.film_report && args.rebuild_first.empty()) {
    if (auto started = start_film_report(*args.film_report); !started) return started;
  }
  common::log::info(kLogTarget, "Initializing Gald II 3D Client...");
  common::log::info(kLogTarget, "Tag archive path: {:?}", args.archive.string());
  return run_base_game(args);
}

}  // namespace

ClientResult<void> run_mode_dispatch(conf::Args args) {
  if (args.write_default_conf) {
    auto line = conf::write_default_conf(*args.write_default_conf);
    if (!line) return std::unexpected(ClientError(line.error().text()));
    std::fputs((*line + "\n").c_str(), stdout);
    std::fflush(stdout);
    return {};
  }
  conf::migrate_old_settings(args.conf);
  conf::set_settings_file_path(args.conf);
  if (const auto settings = conf::settings_file_path()) conf::migrate_metaserver_password(*settings);

  if (args.export_menu_music) return export_menu_music(args, *args.export_menu_music);
  if (sprite_cache_switch(args)) return build_sprite_cache(args);

  init_run_telemetry(args);
  std::optional<fs::path> lock;
  if (!conf::is_headless_run(args)) lock = create_running_lock();
  auto result = run_after_lock(args);
  // Only returns remove the lock: one left behind tells the next start that this run crashed.
  if (lock) {
    std::error_code ec;
    fs::remove(*lock, ec);
  }
  return result;
}

std::optional<fs::path> create_running_lock() { return create_running_lock_in(common::user_data_dir()); }

std::optional<fs::path> create_running_lock_in(const std::optional<fs::path>& user_data_dir) {
  if (!user_data_dir) return std::nullopt;
  const fs::path path = common::report::running_lock_path(*user_data_dir);
  const std::string text = fmt::format("pid={}\nstarted_at={}\n", ::getpid(), common::report::unix_time_secs());
  if (!common::write_file_atomically(path, std::vector<std::uint8_t>(text.begin(), text.end()))) return std::nullopt;
  return path;
}

ClientResult<void> set_view_camera(const std::vector<float>& values) {
  if (values.size() != 6) {
    return std::unexpected(
        ClientError(fmt::format("--view-camera takes TX,TY,TZ,DISTANCE,YAW,PITCH, got {} values", values.size())));
  }
  ViewCameraSlot& slot = view_camera_slot();
  const std::lock_guard lock(slot.mutex);
  if (!slot.value) slot.value = std::array<float, 6>{values[0], values[1], values[2], values[3], values[4], values[5]};
  return {};
}

std::optional<std::array<float, 6>> view_camera() {
  ViewCameraSlot& slot = view_camera_slot();
  const std::lock_guard lock(slot.mutex);
  return slot.value;
}

ClientResult<PreparedSession> prepare_plain_run(const conf::Args& args) {
  InterfaceSettings interface = load_interface_config(args.conf, conf::is_headless_run(args));
  if (args.menu_art) interface.menu_art = args.menu_art;
  return prepare_base_session(args, interface);
}

}  // namespace tamarack::client::app
