#pragma once
// Settings of an older layout, several small TOML files in the user data folder (one per
// subject), built once into the one settings file when none exists at the default place. The old
// files are never changed or removed; once the new file exists they are no longer read.

#include <filesystem>
#include <optional>
#include <string_view>

#include "tamarack/conf/console_lines.hpp"

namespace tamarack::conf {

// The first of the migration header's three lines, each ending with a line feed.
inline constexpr std::string_view kMigratedSettingsHeader =
    "# Gald II source port settings, built once from the old files of this folder,\n"
    "# which are no longer read. tamarack --write-default-conf FILE writes every setting with\n"
    "# its shipped value and comments.\n";

// Does nothing with an explicit --conf path, or when the default settings path or the user data
// folder is unknown, or when the default path is already a file. Otherwise joins the old files
// that read as TOML, each under its table, and writes them to the default path through a
// temporary; everything it has to say is printed.
void migrate_old_settings(const std::optional<std::filesystem::path>& explicit_path);

// The same over given places and output.
void migrate_old_settings_in(const std::optional<std::filesystem::path>& explicit_path,
                             const std::optional<std::filesystem::path>& default_path,
                             const std::optional<std::filesystem::path>& user_data_dir, const ConsoleLines& console);

}  // namespace tamarack::conf
