#pragma once
// The client's own changes to its settings file: one table's keys set in the text of the file in
// force (every other line, comment and the key order kept), written only when the text changed and
// always by replacing the whole file through a temporary, so that a reader, or a crash, sees either
// the old or the new text. Also the writing of the shipped text on --write-default-conf.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/common/io_error.hpp"
#include "tamarack/conf/conf_error.hpp"
#include "tamarack/conf/toml_patch.hpp"

namespace tamarack::conf {

// The whole text of a settings file the client creates by writing one of its keys.
inline constexpr std::string_view kMergedSettingsHeader =
    "# Gald II source port settings, merged over the shipped ones (tamarack --write-default-conf FILE writes "
    "them all,\n"
    "# with their comments). The client writes the control bar, Ctrl +/- zoom and the multiplayer name here.\n";

// Settings texts larger than this are refused rather than read into memory.
inline constexpr std::uint64_t kMaxSettingsFileBytes = 16u << 20;

// The whole file as UTF-8 text. Errors: the system's (a missing file is_not_found()), "stream did
// not contain valid UTF-8", and "the file is larger than 16 MiB".
std::expected<std::string, common::IoError> read_settings_text(const std::filesystem::path& path);

// The path with the file name's last extension (if any) replaced: settings.cfg with "toml.new"
// is settings.toml.new.
std::filesystem::path replacing_temporary_path(const std::filesystem::path& path, std::string_view extension);

// Creates the folder, then replaces the file through replacing_temporary_path: a stale temporary
// is removed, the new one created exclusively, flushed to storage and renamed over the path. On
// failure the old file is whole and no temporary is left. The file keeps its permissions, and a
// path that is a link has the file it points to replaced.
std::expected<void, common::IoError> write_file_replacing(const std::filesystem::path& path,
                                                          std::string_view extension, std::string_view text);

// Reads the file (a missing one starts from kMergedSettingsHeader), patches its text and writes
// the result when the file was missing or the text changed. A file that exists but cannot be read
// and a text the patch refuses are left untouched; every error is a text.
using SettingsTextPatch = std::function<ConfResult<std::string>(std::string_view text)>;
ConfResult<void> settings_write_patched(const std::filesystem::path& path, const SettingsTextPatch& patch);

// patch_table of one table's entries.
ConfResult<void> settings_write_merged(const std::filesystem::path& path, const TablePath& table,
                                       const std::vector<PatchEdit>& entries);

// [display] ui_zoom, and ui_scale as well when the table holds it as a plain value (it wins over
// ui_zoom at the next start).
ConfResult<void> settings_write_ui_zoom(const std::filesystem::path& path, std::uint16_t zoom);

// --write-default-conf: the shipped settings text, byte for byte, with its folder created. Gives
// the line for standard output, "Wrote the shipped settings to {path}", or the error
// "Failed to write settings file {path}: {error}".
ConfResult<std::string> write_default_conf(const std::filesystem::path& path);

}  // namespace tamarack::conf
