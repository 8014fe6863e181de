#pragma once
// The player's progress text file: read it (or the game's own preferences file before the
// first save) and write it whole, never into the game's data folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tamarack/conf/conf_error.hpp"

namespace tamarack::conf {

// Neither the progress text nor the game's preferences file is there.
struct NoProgress {
  friend bool operator==(const NoProgress&, const NoProgress&) = default;
};
// The bytes of "preferences/game 2" in the game's data folder.
struct GamePreferences {
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const GamePreferences&, const GamePreferences&) = default;
};

using ProgressRead = std::variant<std::string, GamePreferences, NoProgress>;

// The progress file's UTF-8 text; when it does not exist, the game's preferences file read
// through the file-access provider (any error of the provider counts as missing); an error text
// only when the progress file exists and cannot be read.
ConfResult<ProgressRead> read_progress_text(const std::filesystem::path& path,
                                            const std::filesystem::path& data_folder);

// Refuses "won't write {path} into the game directory" when the path's canonical form lies in
// the game folder's (whole components compared); otherwise replaces the file whole through a
// temporary beside it, creating missing folders. A failure leaves an existing file as it was.
ConfResult<void> write_progress_text(const std::filesystem::path& path, const std::filesystem::path& game_folder,
                                     std::string_view text);

}  // namespace tamarack::conf
