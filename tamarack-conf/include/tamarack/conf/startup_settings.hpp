#pragma once
// The client's first step after the log and the crash hook: the command line and the settings
// file turned into one options record. The file's [display], [display.g3] and [sound] keys become
// option arguments placed before the user's own (a key whose option the user gave is skipped, so
// the command line wins); [game] hands its data folders to the data-folder lookups, under the
// environment variables and the command line. On the way --conf is resolved, the starter file is
// written on a first interactive start, and old files and keys are converted.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "tamarack/common/environment.hpp"
#include "tamarack/conf/console_lines.hpp"
#include "tamarack/conf/options.hpp"

namespace tamarack::conf {

// Everything start-up looks at outside the command line, so that it can run over a controlled
// environment and folders.
struct StartupPlaces {
  common::EnvLookup env;  // HOME for folders written "~/…"
  std::optional<std::filesystem::path> exe_dir;
  std::optional<std::filesystem::path> user_data_dir;
  // The base game's data folder as the lookups see it once [game] has set its override.
  std::function<std::filesystem::path()> gald2_data_dir;
  ConsoleLines console;
};

// The process's own environment, folders and standard streams.
StartupPlaces process_startup_places();

// Parses the arguments (the program name first) and merges the settings file under them. Only a
// parse error, a --conf path that is not a file and a settings file that cannot be read end the
// start-up (as a command-line error, status 2); every other problem is printed and left out.
std::expected<Args, CliError> load_args_with_settings(std::span<const std::string> arguments);
std::expected<Args, CliError> load_args_with_settings_in(std::span<const std::string> arguments,
                                                         const StartupPlaces& places);

}  // namespace tamarack::conf
