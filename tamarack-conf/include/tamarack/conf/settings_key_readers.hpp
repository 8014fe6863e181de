#pragma once
// Single keys of the settings file read one at a time by the code that needs them: the interface
// zoom, the master volume, the first game's presentation switches and the plugin download limits.
// A bad file or value comes back as a text (or is logged) and never stops the run. A table looked
// up here may be a standard or an inline table.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tamarack/conf/conf_error.hpp"
#include "tamarack/conf/toml_reader.hpp"

namespace tamarack::conf {

// The document, or the reader's error text ("TOML parse error at line …").
ConfResult<TomlDocument> parse_settings_document(std::string_view text);

// The whole settings file parsed: nothing when the file is missing; a read or parse error as text.
ConfResult<std::optional<TomlDocument>> read_settings_document(const std::filesystem::path& path);

// A table of the document by its path, standard or inline; nothing when a key is missing or names
// something else.
std::optional<TomlItem> settings_table(const TomlDocument& document, std::initializer_list<std::string_view> path);

// A switch: true or "on", false or "off"; nothing when absent; otherwise "{key} must be true or
// false".
ConfResult<std::optional<bool>> parse_switch(std::optional<TomlItem> value, std::string_view key);

// [display] ui_zoom: an integer percent from 100 to 400, else "ui_zoom must be a percent from 100
// to 400".
ConfResult<std::optional<std::uint16_t>> parse_ui_zoom(std::string_view text);
ConfResult<std::optional<std::uint16_t>> read_ui_zoom(const std::filesystem::path& path);

// The master volume: the command line's when it set one; else [sound] volume of the settings file
// in force (0 to 16), else 1.0. A bad file or value is logged as a warning and gives 1.0.
float read_sound_volume(bool from_command_line, float value);

struct SoundVolume {
  float volume = 1.0f;
  // "settings: {path}: {error}; volume 1", to be logged.
  std::optional<std::string> warning;
};
// The file part of read_sound_volume for a given settings file (nothing: no file in force).
SoundVolume sound_volume_from(const std::optional<std::filesystem::path>& path);

// [display.kel] switches: smoothing, hover_frames, sprite_interpolation.
ConfResult<std::optional<bool>> read_kel_display_switch(const std::filesystem::path& path, std::string_view key);
ConfResult<std::optional<bool>> read_kel_smoothing(const std::filesystem::path& path);
ConfResult<std::optional<bool>> read_kel_hover_frames(const std::filesystem::path& path);
ConfResult<std::optional<bool>> read_kel_sprite_interpolation(const std::filesystem::path& path);
// [display.kel] sound_rules: exactly "kel" gives true, exactly "gald2" false; otherwise
// sound_rules must be "gald2" or "kel".
ConfResult<std::optional<bool>> read_kel_sound_rules(const std::filesystem::path& path);

struct NetDownloads {
  bool allowed = true;
  std::uint64_t max_bytes = std::uint64_t{512} << 20;
  friend bool operator==(const NetDownloads&, const NetDownloads&) = default;
};

// [display] allow_downloads (a switch) and plugin_download_max_mb (1 to 1048576 MiB, else
// "plugin_download_max_mb must be megabytes from 1").
ConfResult<NetDownloads> parse_net_downloads(std::string_view text);
// The defaults for a missing file.
ConfResult<NetDownloads> settings_net_downloads_from(const std::filesystem::path& path);
// Of the settings file in force; a problem is logged and gives the defaults.
NetDownloads settings_net_downloads();

// The user data folder joined with "downloads".
std::optional<std::filesystem::path> downloads_dir();

}  // namespace tamarack::conf
