#include "tamarack/conf/settings_values.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace tamarack::conf {
namespace {

TEST(LineOfOffset, CountsLineFeedsBeforeTheOffset) {
  const struct {
    const char* text;
    std::size_t offset;
    std::size_t line;
  } cases[] = {
      {"a = 1\nb = 2\n", 0, 1},  {"a = 1\nb = 2\n", 5, 1},  {"a = 1\nb = 2\n", 6, 2},
      {"a = 1\nb = 2\n", 12, 3}, {"a = 1\nb = 2\n", 99, 3}, {"a\r\nb\r\nc", 6, 3},
      {"a\r\nb\r\nc", 2, 1},     {"", 0, 1},                {"", 5, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(line_of_offset(c.text, c.offset), c.line) << c.text << " @" << c.offset;
}

TEST(ResolutionScale, TextForms) {
  const struct {
    const char* text;
    std::optional<std::uint16_t> percent;
  } cases[] = {
      {"native", 100},      {"NATIVE", 100},     {" Native\t", 100},  {"100", 100},      {"1", std::nullopt},
      {"2", std::nullopt},  {"1.0", 100},        {"100%", 100},       {" 100 % ", 100},  {"0.5", 50},
      {"50.0", 50},         {"300", std::nullopt}, {"20%", std::nullopt}, {"1.25", 125}, {"0.25", 25},
      {"0.2", std::nullopt}, {"199.6", 200},     {"200.4", std::nullopt}, {"+150", 150}, {"-50", std::nullopt},
      {"inf", std::nullopt}, {"-inf", std::nullopt}, {"NaN", std::nullopt}, {"", std::nullopt},
      {"%", std::nullopt},  {"0.5%", std::nullopt}, {"62.5%", 63},     {"24.5%", std::nullopt},
      {"25", 25},           {"200", 200},        {"24", std::nullopt}, {"201", std::nullopt},
      {"2.0", 200},         {"0.255", 26},       {"1.005", 100},      {"1.5e2", 150},    {"1e0", 100},
      {".75", 75},          {"75.", 75},         {"++100", std::nullopt}, {"+-100", std::nullopt},
      {"1 00", std::nullopt}, {"100x", std::nullopt}, {"0x64", std::nullopt}, {"nan(1)", std::nullopt},
      {"99999999999999999999", std::nullopt}, {"1.5 %%", std::nullopt}, {"\u3000150%\u00A0", 150},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_resolution_scale(c.text), c.percent) << '"' << c.text << '"';
}

TEST(ResolutionScale, TomlNumbers) {
  EXPECT_EQ(resolution_scale_from_number(1.5), 150);
  EXPECT_EQ(resolution_scale_from_number(150.0), 150);
  EXPECT_EQ(resolution_scale_from_number(2.5), std::nullopt);
  EXPECT_EQ(resolution_scale_from_number(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(resolution_scale_from_integer(2), std::nullopt);
  EXPECT_EQ(resolution_scale_from_integer(25), 25);
  EXPECT_EQ(resolution_scale_from_integer(std::numeric_limits<std::int64_t>::min()), std::nullopt);
}

}  // namespace
}  // namespace tamarack::conf
