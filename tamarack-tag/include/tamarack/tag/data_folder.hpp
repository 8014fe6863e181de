#pragma once
// Whether a folder holds a game's data: which game a folder holds, a verdict on a folder chosen
// for one game (shown to the user), and the correction of a folder picked one level too deep.

#include <optional>
#include <string>
#include <string_view>

#include "tamarack/common/game_kind.hpp"

namespace tamarack::tag {

using common::GameKind;

struct DataFolderVerdict {
  bool valid = false;
  std::string_view text;  // shown to the user

  friend bool operator==(const DataFolderVerdict&, const DataFolderVerdict&) = default;
};

// The third game first (its folders also hold "gld2" archives), then a base-game archive in
// tags/, then a readable .gor archive there.
std::optional<GameKind> detect_game_data(std::string_view folder);

// Nothing when no folder was given (or an empty text).
std::optional<DataFolderVerdict> check_game_data(GameKind game, const std::optional<std::string>& folder);

// The folder, or its parent when the user picked tags/ or a folder inside the game's folder.
std::string normalize_game_data_folder(GameKind game, std::string_view folder);

// tags/small.tag is a third-game archive.
bool g3_small_tag_present(std::string_view folder);

}  // namespace tamarack::tag
