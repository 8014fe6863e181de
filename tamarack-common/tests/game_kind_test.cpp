#include "tamarack/common/game_kind.hpp"

#include <gtest/gtest.h>

namespace tamarack::common {
namespace {

TEST(GameNames, EveryFormInAnyLetterCase) {
  const std::pair<const char*, GameKind> cases[] = {
      {"kel", GameKind::Kel},           {"KEL", GameKind::Kel},
      {"Ashen Thrones", GameKind::Kel}, {"gald2", GameKind::Gald2},
      {"Gald II", GameKind::Gald2},     {"DUSKBINDER", GameKind::Gald2},
      {"gald3", GameKind::Gald3},       {"gald iii", GameKind::Gald3},
      {"Gald III", GameKind::Gald3},    {"Stag Era", GameKind::Gald3},
  };
  for (const auto& [text, game] : cases) EXPECT_EQ(parse_game_name(text), game) << text;
}

TEST(GameNames, OtherTextsAreRefusedQuotedAsGiven) {
  for (const char* text : {"gald 3", " kel", "kel ", "", "Gald IV", "stag  era", "G\xC3\xA1ld2"}) {
    EXPECT_EQ(parse_game_name(text), std::unexpected("unknown game '" + std::string(text) +
                                                     "' (expected gald2, kel, or gald3)"))
        << text;
  }
}

TEST(GameNames, ValuesAreStable) {
  EXPECT_EQ(static_cast<int>(GameKind::Gald2), 0);
  EXPECT_EQ(static_cast<int>(GameKind::Kel), 1);
  EXPECT_EQ(static_cast<int>(GameKind::Gald3), 2);
}

}  // namespace
}  // namespace tamarack::common
