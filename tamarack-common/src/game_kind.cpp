#include "tamarack/common/game_kind.hpp"

#include <array>
#include <string>
#include <utility>

namespace tamarack::common {

std::optional<GameKind> game_from_name(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, GameKind>, 8> kNames{{
      {"gald2", GameKind::Gald2},
      {"gald ii", GameKind::Gald2},
      {"duskbinder", GameKind::Gald2},
      {"kel", GameKind::Kel},
      {"ashen thrones", GameKind::Kel},
      {"gald3", GameKind::Gald3},
      {"gald iii", GameKind::Gald3},
      {"stag era", GameKind::Gald3},
  }};
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [word, game] : kNames) {
    if (lower == word) return game;
  }
  return std::nullopt;
}

}  // namespace tamarack::common
