#pragma once
// The runs the dispatcher hands a process to, and what it prepares for them. The windowed runs,
// the headless runs, the network games and the first and third games' front ends arrive with the
// subsystems that make them; until then each is a stand-in that ends the run with an error naming
// the run that is missing (exit status 1 through the fatal-error report). The base game's windowed
// runs are the base-game application's (base_game_app).

#include <filesystem>
#include <optional>
#include <string>

#include "tamarack/client/client_error.hpp"
#include "tamarack/conf/options.hpp"

namespace tamarack::client::app {

// The interface settings a run starts from.
struct InterfaceSettings {
  std::optional<conf::MenuArt> menu_art;
  bool fullscreen = true;
  conf::ScaleFilter menu_filter = conf::ScaleFilter::Sharp;
  conf::CutsceneFilter cutscene_filter = conf::CutsceneFilter::Fsr1;
};

// A base-game session ready to run (its map and world arrive with map loading).
struct PreparedSession {};
// A network game that has left its lobby (arrives with the network client).
struct NetGameRecord {};

// The shipped interface values (the settings file's [interface] table is merged over them once
// the interface settings are read).
InterfaceSettings load_interface_config(const std::optional<std::filesystem::path>& conf, bool headless);
// Saves the control bar's state into the settings file (there is no control bar yet: nothing).
void save_control_bar();
// Creates the film report file at the path; its writer is installed by the film report.
ClientResult<void> start_film_report(const std::filesystem::path& path);
// The first-game film that --replay names: the text as a path.
std::filesystem::path find_kel_film(const std::string& replay, const std::optional<std::filesystem::path>& kel_folder);

ClientResult<void> export_menu_music(const conf::Args& args, const std::filesystem::path& path);
ClientResult<void> build_sprite_cache(const conf::Args& args);
ClientResult<void> run_g3_front_end(const conf::Args& args, const std::filesystem::path& folder);
ClientResult<void> run_g3_net_front_end(const conf::Args& args, const std::filesystem::path& folder);
ClientResult<void> run_kel_front_end(const conf::Args& args, const std::filesystem::path& folder);
ClientResult<void> kel_net_game_run(const conf::Args& args, const std::filesystem::path& folder);
ClientResult<void> run_rebuild_test(conf::Args args);
ClientResult<void> run_interactive_menus(conf::Args args);
ClientResult<PreparedSession> prepare_base_session(const conf::Args& args, const InterfaceSettings& interface);
ClientResult<PreparedSession> prepare_session(const conf::Args& args, const InterfaceSettings& interface,
                                              const NetGameRecord& net_game);
ClientResult<void> run_prepared_windowed(conf::Args args, PreparedSession session);
ClientResult<void> run_headless(conf::Args args, PreparedSession session);
ClientResult<void> net_game_entry(conf::Args args, bool host);
ClientResult<NetGameRecord> net_host_run(conf::Args args);
ClientResult<NetGameRecord> net_join_run(conf::Args args);
ClientResult<void> run_windowed(conf::Args args, PreparedSession session, NetGameRecord net_game);

}  // namespace tamarack::client::app
