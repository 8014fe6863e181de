#pragma once
// The three games the engine plays, and the short names users give them (the --game option and
// the settings key `game`).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tamarack::common {

enum class GameKind : std::uint8_t {
  Gald2 = 0,  // the base game
  Kel = 1,    // the first game
  Gald3 = 2,  // the third game
};

// Compared whole, ignoring ASCII case: "gald2", "gald ii", "duskbinder"; "kel", "ashen thrones";
// "gald3", "gald iii", "stag era". Error: "unknown game '{}' (expected gald2, kel, or gald3)"
// quoting the text as given.
std::expected<GameKind, std::string> parse_game_name(std::string_view text);

}  // namespace tamarack::common
