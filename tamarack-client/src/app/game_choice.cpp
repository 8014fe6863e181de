#include "tamarack/client/app/game_choice.hpp"

#include <array>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "tamarack/client/app/runs.hpp"
#include "tamarack/common/ascii_case.hpp"
#include "tamarack/common/data_dirs.hpp"
#include "tamarack/common/file_access.hpp"
#include "tamarack/common/utf8.hpp"
#include "tamarack/conf/run_kind.hpp"
#include "tamarack/conf/settings_file.hpp"
#include "tamarack/conf/settings_write.hpp"
#include "tamarack/tag/data_folder.hpp"

namespace tamarack::client::app {
namespace {

namespace fs = std::filesystem;
using common::GameKind;

std::optional<GameKind> detect(const fs::path& folder) { return tag::detect_game_data(folder.string()); }

bool is_dir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The folder two levels above an archive named small.tag (its folder's parent), when there is one.
std::optional<fs::path> small_tag_grandparent(const fs::path& archive) {
  if (!common::ascii_equal_ignore_case(archive.filename().string(), "small.tag")) return std::nullopt;
  const fs::path folder = archive.parent_path();
  if (folder.empty() || !folder.has_relative_path()) return std::nullopt;
  fs::path grandparent = folder.parent_path();
  if (grandparent.empty()) return std::nullopt;
  return grandparent;
}

// A first-game film: 64 bytes with "reco" at 32 and "gald" at 60.
bool is_kel_film(const fs::path& film) {
  auto stream = common::file_access().open(film.string());
  if (!stream) return false;
  std::array<std::uint8_t, 64> head{};
  if (!(*stream)->read_exact(head)) return false;
  const auto at = [&](std::size_t offset, std::string_view text) {
    return std::equal(text.begin(), text.end(), head.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
  };
  return at(32, "reco") && at(60, "gald");
}

struct FolderPrompt {
  std::string_view prompt;
  std::string_view title;
  std::string_view text;
  std::string_view key;
};

constexpr FolderPrompt kGald2Prompt{
    "Gald II game data not found. Select your Gald II folder (the folder containing tags/):",
    "Tamarack \u2014 Game Data Not Found",
    "That folder does not contain tags/small install.\nPlease select your Gald II: Duskbinder folder.",
    "gald2_data"};
constexpr FolderPrompt kKelPrompt{
    "Gald: The Ashen Thrones game data not found. Select your Gald_KEL folder (containing tags/):",
    "Tamarack \u2014 KEL Data Not Found",
    "That folder does not contain Gald: The Ashen Thrones tag archives (tags/*.gor).\nPlease select your Gald_KEL "
    "folder.",
    "kel_data"};
constexpr FolderPrompt kGald3Prompt{
    "Gald III game data not found. Select your Gald III folder (containing tags/small.tag):",
    "Tamarack \u2014 Gald III Data Not Found",
    "That folder does not contain Gald III tag archives (tags/small.tag).\nPlease select your Gald III - The Stag "
    "Era folder.",
    "gald3_data"};

// Asks until a valid folder is picked (saved and remembered), the user cancels, or no dialog can
// be shown.
ClientResult<std::optional<fs::path>> ask_for_game_folder(GameKind game, const FolderPrompt& prompt,
                                                          const GameDataUi& ui) {
  for (;;) {
    const common::FolderDialogAnswer answer = ui.ask_folder(prompt.prompt);
    if (answer.outcome == common::FolderDialogAnswer::Outcome::Cancelled) return std::optional<fs::path>{};
    if (answer.outcome == common::FolderDialogAnswer::Outcome::Unavailable) {
      // Not a cancel: the run cannot go on, and the user must hear why.
      ui.err_line(prompt.prompt);
      return std::unexpected(ClientError(std::string(prompt.prompt)));
    }
    const fs::path folder = tag::normalize_game_data_folder(game, answer.folder.string());
    const auto verdict = tag::check_game_data(game, folder.string());
    if (verdict && verdict->valid) {
      ui.save_setting(prompt.key, folder);
      ui.remember(game, folder);
      return std::optional<fs::path>(folder);
    }
    ui.warning_box(prompt.title, prompt.text);
    ui.err_line(fmt::format("{}: {}", prompt.title, prompt.text));
  }
}

void remember_folder(GameKind game, const fs::path& folder) {
  switch (game) {
    case GameKind::Gald2:
      common::set_data_dir_overrides(folder, common::data_dir_overrides().kel);
      break;
    case GameKind::Kel:
      common::set_data_dir_overrides(common::data_dir_overrides().gald2, folder);
      break;
    case GameKind::Gald3:
      common::set_gald3_data_dir_override(folder);
      break;
  }
}

}  // namespace

std::string_view game_name(GameKind game) {
  switch (game) {
    case GameKind::Kel:
      return "kel";
    case GameKind::Gald3:
      return "gald3";
    case GameKind::Gald2:
      break;
  }
  return "gald2";
}

GameDataPlaces process_game_data_places() {
  GameDataPlaces places;
  // Only a folder with the game's data layout counts as found.
  places.kel_folder = []() -> std::optional<fs::path> {
    fs::path folder = common::kel_data_dir();
    if (!is_dir(folder / "tags")) return std::nullopt;
    return folder;
  };
  places.g3_folder = []() -> std::optional<fs::path> {
    fs::path folder = common::gald3_data_dir();
    if (!is_file(folder / "tags" / "small.tag")) return std::nullopt;
    return folder;
  };
  places.find_kel_film = [](const std::string& replay, const std::optional<fs::path>& kel_folder) {
    return find_kel_film(replay, kel_folder);
  };
  return places;
}

GameChoice resolve_game_choice(const conf::Args& args) { return resolve_game_choice(args, process_game_data_places()); }

GameChoice resolve_game_choice(const conf::Args& args, const GameDataPlaces& places) {
  const std::optional<fs::path> kel_folder = args.kel_data ? args.kel_data : places.kel_folder();
  const auto small_tag_folder = small_tag_grandparent(args.archive);
  const auto g3_folder = [&]() -> std::optional<fs::path> {
    if (args.g3_data) return args.g3_data;
    if (small_tag_folder) return small_tag_folder;
    return places.g3_folder();
  };
  if (args.game) {
    switch (*args.game) {
      case GameKind::Gald2:
        return {GameKind::Gald2, std::nullopt};
      case GameKind::Kel:
        return {GameKind::Kel, kel_folder};
      case GameKind::Gald3:
        return {GameKind::Gald3, g3_folder()};
    }
  }
  const bool third_sign = (args.g3_data && detect(*args.g3_data) == GameKind::Gald3) ||
                          (small_tag_folder && detect(*small_tag_folder) == GameKind::Gald3);
  const bool film_sign = args.replay && is_kel_film(places.find_kel_film(args.replay->string(), kel_folder));
  if (args.kel_data) {
    if (const auto held = detect(*args.kel_data)) {
      if (third_sign) return {GameKind::Gald3, g3_folder()};
      if (film_sign || held == GameKind::Kel) return {GameKind::Kel, kel_folder};
      return {GameKind::Gald2, std::nullopt};
    }
  }
  if (third_sign) return {GameKind::Gald3, g3_folder()};
  if (film_sign) return {GameKind::Kel, kel_folder};
  return {GameKind::Gald2, std::nullopt};
}

GameDataUi process_game_data_ui() {
  GameDataUi ui;
  ui.ask_folder = [](std::string_view prompt) { return common::ask_for_folder(prompt, std::nullopt); };
  ui.warning_box = [](std::string_view title, std::string_view text) { common::message_box(title, text, false); };
  ui.err_line = [](std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
  };
  ui.save_setting = [](std::string_view key, const fs::path& folder) { save_data_folder_setting(key, folder); };
  ui.remember = &remember_folder;
  return ui;
}

ClientResult<DataOutcome> ensure_game_data(conf::Args& args) {
  return ensure_game_data(args, process_game_data_places(), process_game_data_ui());
}

ClientResult<DataOutcome> ensure_game_data(conf::Args& args, const GameDataPlaces& places, const GameDataUi& ui) {
  if (conf::is_headless_run(args) || !args.session_script.empty() || !args.rebuild_first.empty()) return DataOutcome::GoOn;

  const GameChoice choice = resolve_game_choice(args, places);
  switch (choice.game) {
    case GameKind::Gald2: {
      if (is_file(args.archive)) return DataOutcome::GoOn;
      auto folder = ask_for_game_folder(GameKind::Gald2, kGald2Prompt, ui);
      if (!folder) return std::unexpected(folder.error());
      if (!*folder) return DataOutcome::Stop;
      args.archive = **folder / "tags" / "small install";
      return DataOutcome::GoOn;
    }
    case GameKind::Kel: {
      const std::optional<fs::path> current = choice.folder ? choice.folder : places.kel_folder();
      if (current && detect(*current) == GameKind::Kel) return DataOutcome::GoOn;
      auto folder = ask_for_game_folder(GameKind::Kel, kKelPrompt, ui);
      if (!folder) return std::unexpected(folder.error());
      if (!*folder) return DataOutcome::Stop;
      args.kel_data = **folder;
      return DataOutcome::GoOn;
    }
    case GameKind::Gald3: {
      const std::optional<fs::path> current = choice.folder ? choice.folder : places.g3_folder();
      if (current && detect(*current) == GameKind::Gald3) return DataOutcome::GoOn;
      auto folder = ask_for_game_folder(GameKind::Gald3, kGald3Prompt, ui);
      if (!folder) return std::unexpected(folder.error());
      if (!*folder) return DataOutcome::Stop;
      args.g3_data = **folder;
      return DataOutcome::GoOn;
    }
  }
  return DataOutcome::GoOn;
}

void save_data_folder_setting(std::string_view key, const fs::path& folder) {
  const auto path = conf::settings_file_path();
  if (!path) return;
  const std::vector<conf::PatchEdit> edits{{std::string(key), common::utf8_lossy(folder.string())}};
  if (auto written = conf::settings_write_merged(*path, {"game"}, edits); !written) {
    std::fprintf(stderr, "settings: cannot save [game] %.*s to %s: %s\n", static_cast<int>(key.size()), key.data(),
                 path->string().c_str(), written.error().text().c_str());
    std::fflush(stderr);
  }
}

}  // namespace tamarack::client::app
