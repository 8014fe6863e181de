#include "tamarack/common/game_kind.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "tamarack/common/ascii_case.hpp"

namespace tamarack::common {
namespace {

constexpr std::array<std::pair<std::string_view, GameKind>, 8> kNames = {{
    {"kel", GameKind::Kel},
    {"gald2", GameKind::Gald2},
    {"gald3", GameKind::Gald3},
    {"gald ii", GameKind::Gald2},
    {"gald iii", GameKind::Gald3},
    {"stag era", GameKind::Gald3},
    {"duskbinder", GameKind::Gald2},
    {"ashen thrones", GameKind::Kel},
}};

}  // namespace

std::expected<GameKind, std::string> parse_game_name(std::string_view text) {
  const auto it = std::find_if(kNames.begin(), kNames.end(),
                               [&](const auto& entry) { return ascii_equal_ignore_case(text, entry.first); });
  if (it != kNames.end()) return it->second;
  return std::unexpected(fmt::format("unknown game '{}' (expected gald2, kel, or gald3)", text));
}

}  // namespace tamarack::common
