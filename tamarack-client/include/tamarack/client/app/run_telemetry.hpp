#pragma once
// The start-of-run record for crash reports: the game, the kind of run, how the user's look
// settings classify, the render flags and the command line, then the archive-digest thread and
// the first last-session.json.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tamarack/client/app/game_choice.hpp"
#include "tamarack/common/report/crash_report.hpp"
#include "tamarack/conf/options.hpp"
#include "tamarack/conf/settings_summary.hpp"

namespace tamarack::client::app {

// "headless", "multiplayer_host", "multiplayer_join", "film_replay", "menu" or "solo".
std::string_view run_mode_name(const conf::Args& args);

// "modern_retro", "emberhold_hd", "original" or "custom".
std::string_view graphics_preset(const conf::SettingsSummary& summary);
// The preset of a settings file; none without a path, or when the file cannot be read or is not
// TOML.
std::optional<std::string> graphics_preset_of_file(const std::optional<std::filesystem::path>& path);

common::report::RenderFlags render_flags(const conf::Args& args);

// The folders holding the game's tag archives and plugins: tags/ and plugins/ of a first- or
// third-game data folder; for the base game the --archive file's folder and plugins/ beside it.
struct ArchiveFolders {
  std::optional<std::filesystem::path> tags;
  std::optional<std::filesystem::path> plugins;
};
ArchiveFolders archive_folders(const GameChoice& choice, const conf::Args& args);

// Records the run in the crash context (also setting the unattended-run flag), starts the
// archive-digest thread and writes last-session.json.
void init_run_telemetry(const conf::Args& args);

}  // namespace tamarack::client::app
