#include "tamarack/conf/startup_settings.hpp"

#include <fmt/format.h>

#include <array>
#include <system_error>

#include "tamarack/common/data_dirs.hpp"
#include "tamarack/common/unicode_space.hpp"
#include "tamarack/common/user_dirs.hpp"
#include "tamarack/conf/old_settings_migration.hpp"
#include "tamarack/conf/option_arguments.hpp"
#include "tamarack/conf/run_kind.hpp"
#include "tamarack/conf/settings_file.hpp"
#include "tamarack/conf/settings_migrations.hpp"
#include "tamarack/conf/settings_write.hpp"
#include "tamarack/conf/shipped_settings.hpp"

namespace tamarack::conf {
namespace fs = std::filesystem;

namespace {

bool startup_file_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool exists_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// A bare name is looked for beside the executable, then taken in the user data folder; a path
// with a folder is kept as given.
fs::path resolve_conf(const fs::path& conf, const StartupPlaces& places) {
  if (!conf.parent_path().empty()) return conf;
  if (places.exe_dir && startup_file_at(*places.exe_dir / conf)) return *places.exe_dir / conf;
  if (places.user_data_dir) return *places.user_data_dir / conf;
  return conf;
}

// The user's table as start-up reads it: a table written inline or with dotted keys is reported
// and read as empty.
std::string user_table_text(std::string_view text, const TablePath& table, const ConsoleLines& console) {
  auto cut = table_text(text, table);
  if (cut) return std::move(*cut);
  console.err(inline_table_message(table));
  return {};
}

std::string trimmed_copy(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

void convert_old_keys(std::string& text, const fs::path& path, bool interactive, const StartupPlaces& places) {
  auto migrated = migrate_display_keys(text);
  if (!migrated) {
    places.console.err(
        fmt::format("settings: the old keys can't be converted ({}); they are not read", migrated.error().text()));
    return;
  }
  if (!*migrated) return;
  bool rewritten = false;
  if (interactive) {
    auto written = write_file_replacing(path, "toml.new", (*migrated)->text);
    if (written) {
      rewritten = true;
    } else {
      places.console.err(fmt::format("settings: cannot rewrite {}: {}", path.string(), written.error().text()));
    }
  }
  std::vector<std::string> entries;
  for (const KeyMigration& entry : (*migrated)->entries) {
    entries.push_back(entry.moved_to ? fmt::format("{} is now {}", entry.old_key, *entry.moved_to)
                                     : fmt::format("{} is dropped (the new key is set)", entry.old_key));
  }
  places.console.out(fmt::format(
      "settings: {}: old keys: {} ([display] fog, lighting and detail_shadows are both games'; [display.kel] "
      "smoothing and hover_frames KEL's); {}",
      path.string(), fmt::join(entries, ", "),
      rewritten ? "rewritten in place"
                : "read so; the file is rewritten the next time the client starts in a window with it"));
  text = std::move((*migrated)->text);
}

struct GameTable {
  std::optional<common::GameKind> game;
  std::optional<fs::path> gald2;
  std::optional<fs::path> kel;
  std::optional<fs::path> gald3;
};

GameTable read_game_table(std::string_view text, const fs::path& path, const StartupPlaces& places) {
  GameTable table;
  std::vector<std::string> problems;
  const std::string game_text = user_table_text(text, {"game"}, places.console);
  auto document = parse_toml(game_text);
  if (!document) {
    problems.push_back(fmt::format("not TOML: {}", trimmed_copy(document.error().text())));
  } else {
    const std::optional<fs::path> base =
        path.parent_path().empty() ? std::nullopt : std::optional<fs::path>(path.parent_path());
    const auto home = common::home_dir(places.env);
    for (const TomlEntry entry : entries(document->root())) {
      const std::string* value = entry.item.as_string();
      const bool usable = value && !value->empty();
      if (entry.key == "game") {
        if (!usable) {
          problems.push_back("`game` must be a non-empty string");
        } else if (const auto game = common::parse_game_name(*value)) {
          table.game = *game;
        } else {
          problems.push_back(
              fmt::format("`game`: unknown game '{}' (expected duskbinder, kel, or gald3)", *value));
        }
      } else if (entry.key == "gald2_data" || entry.key == "kel_data" || entry.key == "gald3_data") {
        if (!usable) {
          problems.push_back(fmt::format("`{}` must be a non-empty string", entry.key));
          continue;
        }
        fs::path folder = common::expand_config_path(*value, base, home);
        (entry.key == "gald2_data" ? table.gald2 : entry.key == "kel_data" ? table.kel : table.gald3) = folder;
      } else {
        problems.push_back(
            fmt::format("unknown key `{}` (expected game, gald2_data, kel_data or gald3_data)", entry.key));
      }
    }
  }
  for (const std::string& problem : problems) {
    places.console.err(fmt::format("game: {}: {}; left out", path.string(), problem));
  }
  return table;
}

struct SettingsTable {
  std::string_view name;
  std::array<std::string_view, 2> path;
  OptionArguments (*arguments)(std::string_view);
};

constexpr std::array<SettingsTable, 3> kSettingsTables{{
    {"display", {"display", ""}, display_option_arguments},
    {"display.g3", {"display", "g3"}, g3_option_arguments},
    {"sound", {"sound", ""}, sound_option_arguments},
}};

}  // namespace

StartupPlaces process_startup_places() {
  return StartupPlaces{common::process_env(), common::exe_dir(), settings_user_data_dir(),
                       [] { return common::gald2_data_dir(); }, process_console_lines()};
}

std::expected<Args, CliError> load_args_with_settings(std::span<const std::string> arguments) {
  return load_args_with_settings_in(arguments, process_startup_places());
}

std::expected<Args, CliError> load_args_with_settings_in(std::span<const std::string> arguments,
                                                         const StartupPlaces& places) {
  auto command_line = match_args(args_command(), arguments);
  if (!command_line) return std::unexpected(command_line.error());
  // The conversion takes the values out; the command line's own matches stay for the questions
  // of where a value came from.
  const ArgMatches& matches = *command_line;
  ArgMatches taken = matches;
  auto parsed = args_from_matches(taken);
  if (!parsed) return std::unexpected(format_args_error(parsed.error()));
  Args args = std::move(*parsed);

  if (args.conf) {
    args.conf = resolve_conf(*args.conf, places);
    if (!startup_file_at(*args.conf)) {
      return std::unexpected(CliError::ready_message(fmt::format("--conf: {}: no such file\n", args.conf->string())));
    }
  }
  const bool non_interactive = is_headless_run(args);
  const auto default_path = default_settings_path_in(places.exe_dir, places.user_data_dir);

  if (!non_interactive && !args.conf && default_path && !startup_file_at(*default_path)) {
    migrate_old_settings_in(std::nullopt, default_path, places.user_data_dir, places.console);
    if (!exists_at(*default_path)) {
      // Through a temporary, like every settings write: a cut-off starter file would stay for good.
      if (auto written = write_file_replacing(*default_path, "toml.new", starter_settings_text()); !written) {
        places.console.err(
            fmt::format("settings: cannot create {}: {}", default_path->string(), written.error().text()));
      }
    }
  }

  std::optional<fs::path> path = args.conf;
  if (!path && !non_interactive && default_path && startup_file_at(*default_path)) path = default_path;
  if (!path) {
    common::set_data_dir_overrides(std::nullopt, std::nullopt);
    return args;
  }

  auto read = read_settings_text(*path);
  if (!read) {
    return std::unexpected(
        CliError::ready_message(fmt::format("--conf: {}: {}\n", path->string(), read.error().text())));
  }
  std::string text = std::move(*read);
  convert_old_keys(text, *path, !non_interactive, places);

  const GameTable game = read_game_table(text, *path, places);
  common::set_data_dir_overrides(game.gald2, game.kel);
  if (game.gald3) common::set_gald3_data_dir_override(game.gald3);

  const std::string program = arguments.empty() ? std::string("tamarack") : arguments.front();
  std::vector<std::string> settings_arguments;
  std::vector<std::string> keys;
  for (const SettingsTable& table : kSettingsTables) {
    TablePath table_path;
    for (std::string_view key : table.path) {
      if (!key.empty()) table_path.emplace_back(key);
    }
    const OptionArguments read_table = table.arguments(user_table_text(text, table_path, places.console));
    for (const std::string& problem : read_table.messages) {
      places.console.err(fmt::format("{}: {}: {}; left out", table.name, path->string(), problem));
    }
    for (const OptionArgument& argument : read_table.arguments) {
      if (matches.given_on_command_line(argument.reported_name)) continue;
      if (argument.reported_name == "enhancement_packs" && matches.given_on_command_line("enhancement_pack")) continue;
      // One joined argument: a value starting with "-" would otherwise read as an option name.
      std::string joined = argument.option + "=" + argument.value;
      const std::vector<std::string> alone{program, joined};
      if (auto tried = args_parse_at_start_alt(alone); !tried) {
        places.console.err(fmt::format("{}: {}: `{}` = {}: {}; left out", table.name, path->string(),
                                       argument.reported_name, argument.value,
                                       cli_error_kind_description(tried.error().kind)));
        continue;
      }
      settings_arguments.push_back(std::move(joined));
      keys.push_back(argument.reported_name);
    }
  }

  if (!settings_arguments.empty()) {
    std::vector<std::string> merged{program};
    merged.insert(merged.end(), settings_arguments.begin(), settings_arguments.end());
    if (!arguments.empty()) merged.insert(merged.end(), arguments.begin() + 1, arguments.end());
    auto final_args = args_parse_at_start_alt(merged);
    if (!final_args) return std::unexpected(final_args.error());
    final_args->conf = args.conf;
    final_args->settings_option_keys = std::move(keys);
    args = std::move(*final_args);
  }
  if (!matches.given_on_command_line("game") && game.game) args.game = game.game;
  if (!matches.given_on_command_line("archive")) args.archive = places.gald2_data_dir() / "tags" / "small install";
  return args;
}

}  // namespace tamarack::conf
