#include "tamarack/tag/tag_ref.hpp"

#include <gtest/gtest.h>

namespace tamarack::tag {
namespace {

TEST(TagRef, PlainAndPrintableRules) {
  struct Case {
    std::uint32_t value;
    bool plain, printable;
  };
  const Case cases[] = {
      {0x00000000, false, false}, {0xFFFFFFFF, false, false}, {0x756E6974, true, true},
      {0x756E6900, true, false},  {0x7F414141, true, false},  {0x20202020, true, true},
      {0x0000002A, true, false},
  };
  for (const auto& c : cases) {
    const auto id = TagId::from_be(c.value);
    EXPECT_EQ(tag_ref_is_present(id), c.plain) << std::hex << c.value;
    EXPECT_EQ(tag_ref_is_valid(id), c.printable) << std::hex << c.value;
    EXPECT_EQ(plain_tag_ref(id).has_value(), c.plain);
    EXPECT_EQ(printable_tag_ref(id).has_value(), c.printable);
  }
}

}  // namespace
}  // namespace tamarack::tag
