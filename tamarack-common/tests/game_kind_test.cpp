#include "tamarack/common/game_kind.hpp"

#include <gtest/gtest.h>

namespace tamarack::common {
namespace {

TEST(GameKind, NamesInAnyAsciiCase) {
  const struct {
    std::string_view name;
    std::optional<GameKind> game;
  } cases[] = {
      {"Duskbinder", GameKind::Gald2}, {"GALD II", GameKind::Gald2}, {"gald2", GameKind::Gald2},
      {"KEL", GameKind::Kel},          {"Ashen Thrones", GameKind::Kel}, {"Stag Era", GameKind::Gald3},
      {"gald iii", GameKind::Gald3},   {" kel", std::nullopt},           {"gald4", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(game_from_name(c.name), c.game) << c.name;
}

}  // namespace
}  // namespace tamarack::common
