#include "tamarack/common/fourcc.hpp"

#include <gtest/gtest.h>

namespace tamarack::common {
namespace {

TEST(FourCC, ReadingsOfTheBytes) {
  constexpr FourCC unit("unit");
  static_assert(unit.be() == 0x756E6974);
  EXPECT_EQ(FourCC::from_be(0x756E6974), unit);
  const std::uint8_t raw[] = {'m', 'e', 's', 'h'};
  EXPECT_EQ(FourCC::from_bytes(raw), FourCC("mesh"));
  EXPECT_LT(FourCC("abcd"), FourCC("abce"));
}

TEST(FourCC, TextForms) {
  struct Case {
    std::uint32_t code;
    std::string_view str;
    std::string display;
  };
  const Case cases[] = {
      {0x756E6974, "unit", "unit"},
      {0x00000001, std::string_view("\0\0\0\x01", 4), "\\x00\\x00\\x00\\x01"},
      {0xFF000000, "????", "\\xff\\x00\\x00\\x00"},
      {0x7F202041, std::string_view("\x7f  A", 4), "\\x7f  A"},
      {0xC3A96162, "\xc3\xa9" "ab", "\\xc3\\xa9ab"},  // valid UTF-8 in fewer characters
  };
  for (const auto& c : cases) {
    const FourCC code = FourCC::from_be(c.code);
    EXPECT_EQ(fourcc_str(code), c.str) << std::hex << c.code;
    EXPECT_EQ(fourcc_display(code), c.display) << std::hex << c.code;
  }
  EXPECT_EQ(fourcc_debug(FourCC("unit")), "FourCC('unit')");
  EXPECT_EQ(fourcc_debug(FourCC::from_be(0x756E6900)), "FourCC('uni\\x00')");
}

}  // namespace
}  // namespace tamarack::common
