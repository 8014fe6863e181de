#pragma once
// The run-mode dispatcher: from the options record, which kind of run this process performs.
// --write-default-conf writes the shipped settings and ends; otherwise the settings file in force
// is recorded, the export and sprite-cache commands run on their own, and every other run is
// recorded for crash reports, marked by crash/running.lock while interactive, given its game data
// and handed to its game and run.

#include <array>
#include <filesystem>
#include <optional>
#include <vector>

#include "tamarack/client/app/runs.hpp"
#include "tamarack/client/client_error.hpp"
#include "tamarack/conf/options.hpp"

namespace tamarack::client::app {

ClientResult<void> run_mode_dispatch(conf::Args args);

// Writes crash/running.lock ("pid=<id>\nstarted_at=<seconds>\n") into the user data folder
// through a temporary; its path, or none when there is no folder or the write failed.
std::optional<std::filesystem::path> create_running_lock();
std::optional<std::filesystem::path> create_running_lock_in(const std::optional<std::filesystem::path>& user_data_dir);

// Keeps the six --view-camera values for the process (the first stored wins); any other count is
// "--view-camera takes TX,TY,TZ,DISTANCE,YAW,PITCH, got {} values".
ClientResult<void> set_view_camera(const std::vector<float>& values);
std::optional<std::array<float, 6>> view_camera();

// The interface settings (with --menu-art over them) and the base-game session of a plain run.
ClientResult<PreparedSession> prepare_plain_run(const conf::Args& args);

}  // namespace tamarack::client::app
