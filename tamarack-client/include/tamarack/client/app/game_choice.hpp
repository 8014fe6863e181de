#pragma once
// Which of the three games a run plays, and making sure that game's data folder is known: asked
// for with a folder dialog when it cannot be found, remembered for the process and saved in the
// settings file's [game] table.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tamarack/client/client_error.hpp"
#include "tamarack/common/desktop.hpp"
#include "tamarack/common/game_kind.hpp"
#include "tamarack/conf/options.hpp"

namespace tamarack::client::app {

struct GameChoice {
  common::GameKind game = common::GameKind::Gald2;
  // The first or third game's data folder (none for the base game, or when none was found).
  std::optional<std::filesystem::path> folder;
  friend bool operator==(const GameChoice&, const GameChoice&) = default;
};

// "gald2", "kel" or "gald3".
std::string_view game_name(common::GameKind game);

// Where the choice looks besides the options, for tests.
struct GameDataPlaces {
  // The discovered first- and third-game folders (one with tags/, one with tags/small.tag).
  std::function<std::optional<std::filesystem::path>()> kel_folder;
  std::function<std::optional<std::filesystem::path>()> g3_folder;
  // The first-game film that --replay names.
  std::function<std::filesystem::path(const std::string& replay, const std::optional<std::filesystem::path>& kel_folder)>
      find_kel_film;
};
GameDataPlaces process_game_data_places();

// --game (or [game] game), else a third-game sign (--g3-data holding its data, or an --archive
// named small.tag two levels inside such a folder), else a first-game film given to --replay,
// else the data in --kel-data, else the base game. Never fails, shows nothing.
GameChoice resolve_game_choice(const conf::Args& args);
GameChoice resolve_game_choice(const conf::Args& args, const GameDataPlaces& places);

enum class DataOutcome : unsigned char { GoOn, Stop };

// What ensure_game_data shows and changes, for tests.
struct GameDataUi {
  std::function<common::FolderDialogAnswer(std::string_view prompt)> ask_folder;
  std::function<void(std::string_view title, std::string_view text)> warning_box;
  std::function<void(std::string_view line)> err_line;
  // Writes the [game] key with the folder into the settings file in force.
  std::function<void(std::string_view key, const std::filesystem::path& folder)> save_setting;
  // Remembers a game's folder for the rest of the process.
  std::function<void(common::GameKind game, const std::filesystem::path& folder)> remember;
};
GameDataUi process_game_data_ui();

// Headless-class runs and scripted runs go on unchecked. Otherwise the chosen game's data must be
// there; when it is not, a folder is asked for until a valid one is picked (it is then saved,
// remembered and set in `args`) or the user cancels (Stop). A dialog that cannot be shown is an
// error naming what is missing, also printed on standard error.
ClientResult<DataOutcome> ensure_game_data(conf::Args& args);
ClientResult<DataOutcome> ensure_game_data(conf::Args& args, const GameDataPlaces& places, const GameDataUi& ui);

// Writes `key` = the folder into [game] of the settings file in force; a failure is printed on
// standard error as "settings: cannot save [game] {key} to {path}: {error}".
void save_data_folder_setting(std::string_view key, const std::filesystem::path& folder);

}  // namespace tamarack::client::app
