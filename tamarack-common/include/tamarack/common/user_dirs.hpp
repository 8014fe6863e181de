#pragma once
// The user's home, configuration and cache folders and the executable's own folder, found in one
// place so that the programs agree on where settings, logs, caches and game data lie. Every
// function reads the environment or the operating system at each call and caches nothing.
//
// An environment variable counts here only when it is set and not empty; its value is used as it
// is, without checking that the folder exists.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tamarack/common/environment.hpp"

namespace tamarack::common {

// HOME, else USERPROFILE.
std::optional<std::filesystem::path> home_dir(const EnvLookup& env = process_env());
// home_dir as text; nothing when its value is not valid UTF-8.
std::optional<std::string> home_dir_text(const EnvLookup& env = process_env());
// XDG_CONFIG_HOME, else HOME/.config, else APPDATA (USERPROFILE is not consulted).
std::optional<std::filesystem::path> user_config_dir(const EnvLookup& env = process_env());
// XDG_CACHE_HOME, else HOME/.cache, else LOCALAPPDATA, else USERPROFILE/AppData/Local.
std::optional<std::filesystem::path> user_cache_dir(const EnvLookup& env = process_env());

// The path the system reports for the running executable; nothing when it cannot tell.
std::optional<std::filesystem::path> current_exe();
// The folder of the running executable: exe_dir_of(current_exe()).
std::optional<std::filesystem::path> exe_dir();

// The parent folder of an executable path; for an executable inside an application bundle
// (…/X.app/Contents/MacOS/x) the folder that holds the bundle, so that files placed beside the
// bundle are found. Nothing when the path has no parent (a root or an empty path); a bare file
// name gives the empty path.
std::optional<std::filesystem::path> exe_dir_of(const std::filesystem::path& executable);

// A folder written in a settings file as a path: "~/rest" is `rest` inside `home` when the home
// folder is known (nothing else applied); otherwise the text as a path, joined to `base` when
// `base` is known and the path is relative. Only a tilde followed by a forward slash expands.
std::filesystem::path expand_config_path(std::string_view text,
                                         const std::optional<std::filesystem::path>& base,
                                         const std::optional<std::filesystem::path>& home);

}  // namespace tamarack::common
