#include "tamarack/conf/option_arguments.hpp"

#include <gtest/gtest.h>

namespace tamarack::conf {
namespace {

using ArgumentList = std::vector<OptionArgument>;
using Messages = std::vector<std::string>;

TEST(OptionArguments, DisplayKeysBecomeOptionsInRowOrder) {
  const auto read = display_option_arguments(
      "fps_cap = 144\nfog = false\nvsync = true\nwater_maps = [\"85tl\", \"85tk\"]\nresolution_scale = 0.5\n"
      "ui_scale = 200\nui_zoom = 150\nallow_downloads = true\nenhancement_packs = []\nhdr = \"auto\"\n");
  EXPECT_EQ(read.arguments, (ArgumentList{{"ui_scale", "--ui-scale", "200"},
                                  {"resolution_scale", "--resolution-scale", "0.5"},
                                  {"fog", "--fog", "off"},
                                  {"water_maps", "--water-maps", "85tl,85tk"},
                                  {"vsync", "--vsync", "on"},
                                  {"hdr", "--hdr", "auto"},
                                  {"fps_cap", "--fps-cap", "144"}}));
  EXPECT_TRUE(read.messages.empty());
}

TEST(OptionArguments, ValuesWithoutOptionTextAreReported) {
  const auto read = display_option_arguments(
      "water_maps = [\"85tl\", 3]\nenhancement_packs = { a = 1 }\nfog = \"engine\"\nsampling = 1979-05-27\n");
  EXPECT_EQ(read.arguments, (ArgumentList{{"fog", "--fog", "engine"}}));
  EXPECT_EQ(read.messages, (Messages{"`sampling` must be what --sampling takes",
                                     "`water_maps` must be what --water-maps takes",
                                     "`enhancement_packs` must be what --enhancement-packs takes"}));
  EXPECT_TRUE(display_option_arguments("fog = \n").arguments.empty());
  EXPECT_TRUE(display_option_arguments("fog = \n").messages.empty());
}

TEST(OptionArguments, SoundAndG3Rows) {
  EXPECT_EQ(g3_option_arguments("ragdolls = true\n").arguments, (ArgumentList{{"g3_ragdolls", "--g3-ragdolls", "on"}}));
  EXPECT_EQ(g3_option_arguments("ragdolls = 1.5e0\n").arguments, (ArgumentList{{"g3_ragdolls", "--g3-ragdolls", "1.5"}}));
  EXPECT_EQ(g3_option_arguments("ragdolls = {}\n").messages,
            (Messages{"`ragdolls` must be what --g3-ragdolls takes"}));
  EXPECT_EQ(sound_option_arguments("reverb = \"off\"\nsound_3d = false\nvolume = 2\n").arguments,
            (ArgumentList{{"sound_3d", "--3d-sound", "off"}, {"reverb", "--reverb", "off"}}));
}

TEST(OptionArguments, FloatsInPlainShortestDecimal) {
  const struct {
    std::string_view toml;
    std::string_view text;
  } cases[] = {{"1.5", "1.5"}, {"100.0", "100"}, {"0.25", "0.25"}, {"1e3", "1000"}, {"1e-7", "0.0000001"},
               {"-2.5", "-2.5"}, {"0.1", "0.1"}, {"inf", "inf"}, {"-0.0", "-0"}, {"0.0", "0"},
               // Past 2^53 the shortest digits are padded with zeros, not written out exactly.
               {"1e23", "100000000000000000000000"}, {"1.2345678901234567e19", "12345678901234567000"}};
  for (const auto& c : cases) {
    const auto read = display_option_arguments("resolution_scale = " + std::string(c.toml) + "\n");
    ASSERT_EQ(read.arguments.size(), 1u) << c.toml;
    EXPECT_EQ(read.arguments[0].value, c.text) << c.toml;
  }
  const auto tiny = display_option_arguments("resolution_scale = -5e-324\n");
  ASSERT_EQ(tiny.arguments.size(), 1u);
  EXPECT_EQ(tiny.arguments[0].value, "-0." + std::string(323, '0') + "5");
}

TEST(AddonSelector, Words) {
  using Kind = AddonChoice::Kind;
  EXPECT_EQ(addon_selector("  Stock "), (AddonChoice{Kind::Stock, {}}));
  EXPECT_EQ(addon_selector("AUTO"), (AddonChoice{Kind::Auto, {}}));
  EXPECT_EQ(addon_selector(""), (AddonChoice{Kind::Auto, {}}));
  EXPECT_EQ(addon_selector(" My Pack "), (AddonChoice{Kind::Plugin, "My Pack"}));
  EXPECT_EQ(addon_selector("stocks"), (AddonChoice{Kind::Plugin, "stocks"}));
}

}  // namespace
}  // namespace tamarack::conf
