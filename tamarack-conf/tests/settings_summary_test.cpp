#include "tamarack/conf/settings_summary.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tamarack::conf {
namespace {

SettingsSummary summary_of(const std::string& text) {
  auto summary = settings_display_table(text);
  EXPECT_TRUE(summary) << text;
  return summary ? *summary : SettingsSummary{};
}

TEST(SettingsSummary, AnEmptyTextGivesEveryDefault) {
  const SettingsSummary s = summary_of("");
  EXPECT_EQ(s, SettingsSummary{});
  EXPECT_EQ(s.sampling, 0);
  EXPECT_EQ(s.fog, 0);
  EXPECT_EQ(s.sprite_filter, 0);
  EXPECT_EQ(s.ui_scale, 0);
  EXPECT_EQ(s.resolution_scale, 100);
  EXPECT_EQ(s.volume, 100);
}

TEST(SettingsSummary, LinearSamplingMovesTheFogAndSpriteFilterDefaults) {
  const SettingsSummary s = summary_of("[display]\nsampling = \"LINEAR\"\n");
  EXPECT_EQ(s.sampling, 1);
  EXPECT_EQ(s.fog, 1);
  EXPECT_EQ(s.sprite_filter, 1);
  const SettingsSummary given = summary_of("[display]\nsampling = \"linear\"\nfog = true\nsprite_filter = \"Nearest\"\n");
  EXPECT_EQ(given.fog, 0);
  EXPECT_EQ(given.sprite_filter, 3);
}

// One key of one table at a time: the value as written, and the class it gives.
TEST(SettingsSummary, KeyTable) {
  using Field = std::function<int(const SettingsSummary&)>;
  const Field ui_scale = [](const SettingsSummary& s) { return s.ui_scale; };
  const Field fps_cap = [](const SettingsSummary& s) { return s.fps_cap; };
  const Field water = [](const SettingsSummary& s) { return s.water; };
  const Field volume = [](const SettingsSummary& s) { return s.volume; };
  const Field hdr = [](const SettingsSummary& s) { return s.hdr; };
  const Field reverb = [](const SettingsSummary& s) { return s.reverb; };
  const Field fire = [](const SettingsSummary& s) { return s.fire; };
  const Field resolution = [](const SettingsSummary& s) { return s.resolution_scale; };
  const Field lighting = [](const SettingsSummary& s) { return s.lighting ? 1 : 0; };
  const Field fullscreen = [](const SettingsSummary& s) { return s.fullscreen ? 1 : 0; };
  const Field cutscene = [](const SettingsSummary& s) { return s.cutscene_filter; };
  const Field status_bar = [](const SettingsSummary& s) { return s.status_bar; };
  const Field selection = [](const SettingsSummary& s) { return s.kel_selection ? 1 : 0; };
  const Field sound_rules = [](const SettingsSummary& s) { return s.sound_rules; };
  const Field ragdolls = [](const SettingsSummary& s) { return s.ragdolls ? 1 : 0; };
  const struct {
    const char* text;
    Field field;
    int expected;
  } cases[] = {
      {"[display]\nui_scale = \"200%\"", ui_scale, 5},
      {"[display]\nui_scale = \"2\"", ui_scale, 5},
      {"[display]\nui_scale = \" 768P \"", ui_scale, 8},
      {"[display]\nui_scale = \"big\"", ui_scale, 0},
      {"[display]\nui_scale = \"native\"", ui_scale, 0},
      {"[display]\nui_scale = \"1.25\"", ui_scale, 2},
      {"[display]\nui_scale = 2.5", ui_scale, 6},
      {"[display]\nui_scale = 400", ui_scale, 7},
      {"[display]\nui_scale = 175", ui_scale, 4},
      {"[display]\nui_scale = 2", ui_scale, 1},  // an integer is a percentage as written
      {"[display]\nui_scale = 150.0", ui_scale, 3},
      {"[display]\nfps_cap = \"144\"", fps_cap, 3},
      {"[display]\nfps_cap = 60", fps_cap, 1},
      {"[display]\nfps_cap = \"Off\"", fps_cap, 5},
      {"[display]\nfps_cap = \"fast\"", fps_cap, 0},
      {"[display]\nfps_cap = \"-\"", fps_cap, 0},
      {"[display]\nfps_cap = \" +120 \"", fps_cap, 2},
      {"[display]\nfps_cap = \"-5\"", fps_cap, 1},
      {"[display]\nfps_cap = 240", fps_cap, 4},
      {"[display]\nfps_cap = 60.0", fps_cap, 0},
      {"[display]\nwater = \"enhanced\"\nwater_maps = []", water, 2},
      {"[display]\nwater = \"Enhanced\"\nwater_maps = [\"cr01\"]", water, 1},
      {"[display]\nwater = true", water, 2},
      {"[display]\nwater = \"off\"\nwater_maps = [\"cr01\"]", water, 0},
      {"[sound]\nvolume = 2.0", volume, 150},
      {"[sound]\nvolume = -1", volume, 0},
      {"[sound]\nvolume = 0.555", volume, 56},
      {"[sound]\nvolume = \"loud\"", volume, 100},
      {"[display]\nhdr = \"true\"", hdr, 0},
      {"[display]\nhdr = true", hdr, 1},
      {"[display]\nhdr = \"OFF\"", hdr, 2},
      {"[sound]\nreverb = \"true\"", reverb, 1},
      {"[sound]\nreverb = false", reverb, 2},
      {"[sound]\nreverb = \"maybe\"", reverb, 0},
      {"[display]\nfire = \"enhanced\"", fire, 1},
      {"[display]\nfire = true", fire, 1},
      {"[display]\nfire = \"bright\"", fire, 0},
      {"[display]\nresolution_scale = 0.5", resolution, 50},
      {"[display]\nresolution_scale = 150.0", resolution, 150},
      {"[display]\nresolution_scale = 3.0", resolution, 100},
      {"[display]\nresolution_scale = 75", resolution, 75},
      {"[display]\nresolution_scale = 2", resolution, 100},
      {"[display]\nresolution_scale = \"150%\"", resolution, 150},
      {"[display]\nresolution_scale = \"huge\"", resolution, 100},
      {"[display]\nlighting = \"OFF\"", lighting, 0},
      {"[display]\nlighting = 0", lighting, 1},
      {"[interface]\nfullscreen = \"false\"", fullscreen, 1},
      {"[interface]\nfullscreen = false", fullscreen, 0},
      {"[interface]\ncutscene_filter = \"Lanczos2\"", cutscene, 2},
      {"[interface]\nstatus_bar = \"fit_width\"", status_bar, 1},
      {"[interface]\nselection = \"KEL\"", selection, 1},
      {"[display.kel]\nsound_rules = \"kel\"", sound_rules, 1},
      {"[display.g3]\nragdolls = \"on\"", ragdolls, 1},
      // A table that is not a standard table counts as missing.
      {"display = { ui_scale = 200 }", ui_scale, 0},
      {"[display]\ng3 = { ragdolls = true }", ragdolls, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.field(summary_of(c.text)), c.expected) << c.text;
}

TEST(SettingsSummary, MenuArtKeepsThePluginNameAsWritten) {
  EXPECT_EQ(summary_of("[interface]\nmenu_art = \" STOCK \"").menu_art, SummaryMenuArt::Stock);
  EXPECT_EQ(summary_of("[interface]\nmenu_art = \"800X600\"").menu_art, SummaryMenuArt::Interface800x600);
  EXPECT_EQ(summary_of("[interface]\nmenu_art = \"  \"").menu_art, SummaryMenuArt::Interface800x600);
  const SettingsSummary plugin = summary_of("[interface]\nmenu_art = \"Retro Menus.tag\"");
  EXPECT_EQ(plugin.menu_art, SummaryMenuArt::Plugin);
  EXPECT_EQ(plugin.menu_art_plugin, "Retro Menus.tag");
}

TEST(SettingsSummary, ATextThatIsNotTomlGivesTheReadersMessage) {
  const auto summary = settings_display_table("[display\n");
  ASSERT_FALSE(summary);
  EXPECT_TRUE(summary.error().starts_with("TOML parse error at line 1, column")) << summary.error();
}

}  // namespace
}  // namespace tamarack::conf
