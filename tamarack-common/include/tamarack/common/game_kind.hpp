#pragma once
// The three games the client plays, and the names a user may call them by.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tamarack::common {

enum class GameKind : std::uint8_t {
  Gald2 = 0,  // Gald II: Duskbinder, the base game
  Kel = 1,    // The Ashen Thrones, the first game
  Gald3 = 2,  // Gald III: The Stag Era, the third game
};

// ASCII letters in any case, nothing trimmed: "gald2", "gald ii" and "duskbinder" name the base
// game, "kel" and "ashen thrones" the first, "gald3", "gald iii" and "stag era" the third.
std::optional<GameKind> game_from_name(std::string_view name);

}  // namespace tamarack::common
