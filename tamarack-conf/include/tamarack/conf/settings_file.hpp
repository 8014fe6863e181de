#pragma once
// Where the settings file lies, which one is in force, how one of its tables is read whole, and
// how the games' byte strings stand in it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/conf/toml_patch.hpp"

namespace tamarack::conf {

inline constexpr std::string_view kSettingsFileName = "tamarack.toml";

// The client's per-user data folder (common::user_data_dir, which adopts the legacy folder once).
std::optional<std::filesystem::path> settings_user_data_dir();

// The default settings path: tamarack.toml beside the executable when it is a file there or the
// folder is writable (tried with a probe file that is removed again), else in the user data
// folder whether it exists or not, else nothing. It touches the disk at every call; a caller
// that needs it several times in one step should ask once.
std::optional<std::filesystem::path> default_settings_path();
// The same search over given folders.
std::optional<std::filesystem::path> default_settings_path_in(const std::optional<std::filesystem::path>& exe_dir,
                                                             const std::optional<std::filesystem::path>& user_data_dir);

// Records the settings file in force (the resolved --conf path, or nothing); start-up calls it
// once. Readers on any thread see the old or the new value.
void set_settings_file_path(std::optional<std::filesystem::path> path);
// The recorded path, or else the default settings path computed now.
std::optional<std::filesystem::path> settings_file_path();

// The file a start-up reads: the explicit path as given; else, in an interactive run, the
// default settings path when it is a regular file; else nothing.
std::optional<std::filesystem::path> settings_path_for(const std::optional<std::filesystem::path>& explicit_path,
                                                       bool non_interactive);

// "settings: `{t}` is written inline or with dotted keys; write it as a [{t}] table. Its shipped
// values are used", with the table's keys joined by ".".
std::string inline_table_message(const TablePath& table);

// The user's table as table_text cuts it (its keys at the root, every line on its own line
// number). When a table of the path is inline, dotted or a plain value, prints
// inline_table_message and a line end to standard error and gives the empty text.
std::string settings_user_table_text(std::string_view text, const TablePath& table);

// The games' byte strings stand in the file one character per byte (U+0000 to U+00FF); a
// character above U+00FF reads back as "?" (0x3F).
std::string settings_text_from_bytes(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> bytes_from_settings_text(std::string_view text);

}  // namespace tamarack::conf
