#include "tamarack/common/unicode_space.hpp"

#include <gtest/gtest.h>

namespace tamarack::common {
namespace {

TEST(UnicodeSpace, TrimsWhiteSpaceOfEveryKindAtBothEnds) {
  struct Case {
    std::string_view text, trimmed;
  };
  const Case cases[] = {
      {"  orlesk metaserver \t\n", "orlesk metaserver"},
      {"\u00A0\u3000name\u2028\u0085", "name"},
      {"in  side", "in  side"},
      {" \t ", ""},
      {"", ""},
      {"x\u200B", "x\u200B"},  // zero-width space is not white space
      {"\xFF ", "\xFF"},       // invalid bytes stay
      {" \xE2\x80", "\xE2\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_unicode_white_space(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace tamarack::common
