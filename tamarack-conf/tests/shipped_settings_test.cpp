#include "tamarack/conf/shipped_settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tamarack/conf/toml_patch.hpp"
#include "tamarack/conf/toml_reader.hpp"

namespace tamarack::conf {
namespace {

using Path = std::vector<std::string>;

// Lines without their line ends; fails the test on any line end other than CR LF.
std::vector<std::string> crlf_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    EXPECT_NE(lf, std::string_view::npos) << "the last line has no line end";
    if (lf == std::string_view::npos) break;
    EXPECT_TRUE(lf > start && text[lf - 1] == '\r') << "line " << lines.size() + 1 << " ends without CR LF";
    std::string line(text.substr(start, lf - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_EQ(line.find('\r'), std::string::npos) << "a lone CR on line " << lines.size() + 1;
    lines.push_back(std::move(line));
    start = lf + 1;
  }
  return lines;
}

TomlItem at(const TomlDocument& doc, const Path& path) {
  TomlItem item = doc.root();
  for (const std::string& key : path) {
    auto next = item.find(key);
    if (!next) {
      ADD_FAILURE() << "missing " << key;
      return item;
    }
    item = *next;
  }
  return item;
}

// The value as the text writes it.
std::string written(std::string_view text, TomlItem item) {
  const auto range = item.value_range();
  if (!range) return "<no value>";
  return std::string(text.substr(range->begin, range->end - range->begin));
}

struct Shipped : ::testing::Test {
  std::string_view text = shipped_settings_text();
  TomlDocument doc = std::move(*parse_toml(text));

  // Every key of a table as `key = value` in document order, tables left out.
  std::vector<std::string> key_lines(const Path& path) {
    std::vector<std::string> out;
    for (const TomlEntry entry : entries(at(doc, path))) {
      if (entry.item.is_value()) out.push_back(std::string(entry.key) + " = " + written(text, entry.item));
    }
    return out;
  }
};

TEST_F(Shipped, Has880LinesEndingWithCrLf) {
  EXPECT_EQ(crlf_lines(text).size(), 880u);
  EXPECT_TRUE(parse_toml(text));
}

TEST_F(Shipped, TablesStandInTheirFixedOrder) {
  std::vector<std::string> headers;
  for (const TableHeader& h : table_headers(doc)) headers.push_back(header_text(h.path, h.array));
  const std::vector<std::string> expected = {
      "[game]", "[display]", "[display.kel]", "[display.g3]", "[net]", "[sound]", "[interface]", "[controls]",
      "[controls.bindings]", "[controls.options]", "[fog]", "[fog.default]", "[fog.map.cr01]", "[fog.map.84fd]",
      "[fog.map.12mp]", "[fog.map.13td]", "[fog.map.89sn]", "[fog.kel.map.balo]", "[lighting]",
      "[lighting.map.cr01]", "[lighting.map.19it]", "[lighting.map.20sc]", "[lighting.map.11an]",
      "[lighting.map.85tl]", "[lighting.map.85tn]", "[lighting.map.sg10]", "[lighting.kel.map.03di]",
      "[lighting.kel.map.2mll]", "[lighting.kel.map.3mll]", "[water]", "[water.map.85tl]", "[water.map.85tn]",
      "[kel.controls]", "[kel.controls.bindings]", "[kel.controls.options]"};
  EXPECT_EQ(headers, expected);
}

TEST_F(Shipped, TenSectionsOpenWithABannerFramedBlock) {
  const std::string banner = "# " + std::string(93, '-');
  const std::vector<std::string> lines = crlf_lines(text);
  std::size_t banners = 0;
  for (const std::string& line : lines) banners += line == banner ? 1 : 0;
  EXPECT_EQ(banners, 20u);
  for (const char* header : {"[game]", "[display]", "[net]", "[sound]", "[interface]", "[controls]", "[fog]",
                             "[lighting]", "[water]", "[kel.controls]"}) {
    const auto it = std::find(lines.begin(), lines.end(), header);
    ASSERT_NE(it, lines.end()) << header;
    EXPECT_EQ(*(it - 1), banner) << header;
  }
  for (const char* header : {"[display.kel]", "[display.g3]"}) {
    const auto it = std::find(lines.begin(), lines.end(), header);
    ASSERT_NE(it, lines.end()) << header;
    EXPECT_TRUE((it - 1)->starts_with("# ") && *(it - 1) != banner) << header;
  }
}

TEST_F(Shipped, TheStartUpTablesSetNothingAndShowTheirBuiltInValues) {
  for (const Path& table : {Path{"game"}, Path{"display"}, Path{"display", "kel"}, Path{"display", "g3"},
                            Path{"net"}, Path{"sound"}}) {
    EXPECT_TRUE(key_lines(table).empty()) << table.back();
  }
  const std::vector<std::string> lines = crlf_lines(text);
  for (const char* shown : {
           "# game = \"duskbinder\"", "# ui_zoom = 100", "# ui_scale = \"native\"", "# resolution_scale = 100",
           "# ui_filter = \"lanczos2\"", "# sprite_filter = \"sharp\"", "# sampling = \"software\"",
           "# water = \"off\"", "# fire = \"off\"", "# fog = \"on\"", "# lighting = \"on\"", "# detail_shadows = true",
           "# detail_textures = false", "# hd_sprites = false", "# enhancement_packs = []", "# vsync = false",
           "# ten_bit = true", "# hdr = \"auto\"", "# fps_cap = \"auto\"", "# allow_downloads = true",
           "# plugin_download_max_mb = 512", "# smoothing = true", "# sprite_interpolation = true",
           "# hover_frames = true", "# sound_rules = \"gald2\"", "# ragdolls = false", "# name = \"\"",
           "# team = \"\xC3\x95s Team\"", "# icon = 0", "# colors = [22936, 2291, 12107, 0, 50212, 36018, 6695, 0]",
           "# port = 3453", "# address = \"\"", "# plugin = \"orlesk metaserver\"", "# save_password = false",
           "# update_appearance = false", "# last_room = -1", "# host_override = \"\"", "# volume = 1.0",
           "# sound_3d = true", "# reverb = \"auto\""}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), shown), lines.end()) << shown;
  }
}

TEST_F(Shipped, InterfaceAndControlsValues) {
  EXPECT_EQ(key_lines({"interface"}),
            (std::vector<std::string>{"fullscreen = true", "control_bar = true", "menu_filter = \"sharp\"",
                                      "lanczos_sharpen = 0.4", "cutscene_filter = \"fsr1\"", "cutscene_hd = true",
                                      "fsr_sharpness = 0.5", "menu_art = \"800x600\"", "status_bar = \"original\"",
                                      "selection = \"gald2\""}));
  EXPECT_TRUE(key_lines({"controls"}).empty());
  const std::vector<std::string> bindings = key_lines({"controls", "bindings"});
  EXPECT_EQ(bindings.size(), 56u);
  for (const char* binding :
       {"move_forward = \"W\"", "zoom_out = \"V\"", "recall_set_preset = \"Alt/Command\"", "attack_ground = \"Control\"",
        "display_chat = \"Up Arrow\"", "preset_selection_0 = \"0\"", "form_break_alliance = \"Plus\"",
        "orbit_zoom_modifier = \"Keypad 0\"", "quit = \"Ctrl+Q\"", "screenshot = [\"F13\", \"Alt+F12\"]",
        "toggle_fps_display = [\"Forward Delete\", \"Shift+Delete\"]", "quicksave = [\"F5\", \"F12\"]",
        "toggle_scores = \"Shift+F7\"", "toggle_replay_hud = \"F10\""}) {
    EXPECT_NE(std::find(bindings.begin(), bindings.end(), binding), bindings.end()) << binding;
  }
  const std::vector<std::string> options = key_lines({"controls", "options"});
  EXPECT_EQ(options.size(), 16u);
  EXPECT_EQ(options.front(), "enable_mouse_movement = true");
  EXPECT_EQ(std::vector<std::string>(options.end() - 4, options.end()),
            (std::vector<std::string>{"right_click = \"gesture_move\"", "horiz_mouse_movement = \"move\"",
                                      "mouse_wheel = \"zoom\"", "caps_lock = \"selection_boxes\""}));
}

TEST_F(Shipped, FirstGameControlsDifferOnlyWhereItsRightHandedSetDoes) {
  const std::vector<std::string> base = key_lines({"controls", "bindings"});
  const std::vector<std::string> kel = key_lines({"kel", "controls", "bindings"});
  ASSERT_EQ(base.size(), kel.size());
  std::vector<std::string> differences;
  for (std::size_t i = 0; i < kel.size(); ++i) {
    if (base[i] != kel[i]) differences.push_back(kel[i]);
  }
  EXPECT_EQ(differences, (std::vector<std::string>{"taunt = []", "rotate_units_right = []", "rotate_units_left = []",
                                                   "inventory = []", "form_break_alliance = []",
                                                   "toggle_fps_display = \"Forward Delete\""}));
  const std::vector<std::string> base_options = key_lines({"controls", "options"});
  std::vector<std::string> kel_options = key_lines({"kel", "controls", "options"});
  ASSERT_EQ(kel_options.size(), 16u);
  EXPECT_EQ(kel_options[12], "right_click = \"attack_ground\"");
  kel_options[12] = base_options[12];
  EXPECT_EQ(kel_options, base_options);
}

TEST_F(Shipped, FogAndLightingTables) {
  EXPECT_EQ(key_lines({"fog", "default"}),
            (std::vector<std::string>{"opacity = 0.5", "falloff = 0.25", "base = 0.0", "patchiness = 0.7",
                                      "patch_size = 6.0", "speed = 0.35", "coverage = 0.5", "softness = 0.5"}));
  EXPECT_EQ(key_lines({"fog", "map", "cr01"}),
            (std::vector<std::string>{"opacity = 0.3", "falloff = 0.3", "color = [0.08, 0.12, 0.18]",
                                      "patchiness = 0.75", "speed = 0.35"}));
  EXPECT_EQ(key_lines({"fog", "map", "84fd"}), (std::vector<std::string>{"opacity = 0.2", "falloff = 0.3"}));
  const std::vector<std::string> snow = {"opacity = 0.5",     "falloff = 0.5",       "base = 0.0",
                                         "color = [0.84, 0.88, 0.94]", "patchiness = 0.5", "patch_size = 12.0",
                                         "speed = 1.0"};
  EXPECT_EQ(key_lines({"fog", "map", "12mp"}), snow);
  EXPECT_EQ(key_lines({"fog", "map", "13td"}), snow);
  EXPECT_EQ(key_lines({"fog", "map", "89sn"}),
            (std::vector<std::string>{"opacity = 0.3", "falloff = 0.3", "base = 0.0", "color = [0.86, 0.89, 0.94]",
                                      "patchiness = 0.7", "patch_size = 10.0", "speed = 0.8"}));
  EXPECT_EQ(key_lines({"fog", "kel", "map", "balo"}),
            (std::vector<std::string>{"opacity = 0.16", "falloff = 0.3", "base = 0.0", "color = [0.80, 0.85, 0.92]",
                                      "patchiness = 1.0", "patch_size = 10.0", "speed = 0.3", "coverage = 0.35",
                                      "softness = 0.5"}));

  const struct {
    Path path;
    std::vector<std::string> keys;
  } lighting[] = {
      {{"lighting", "map", "cr01"}, {"darkness = 0.65", "ambient_color = [0.50, 0.58, 0.74]", "light_intensity = 0.65"}},
      {{"lighting", "map", "19it"}, {"darkness = 0.95", "ambient_color = [0.28, 0.35, 0.5]", "light_intensity = 0.7"}},
      {{"lighting", "map", "20sc"}, {"darkness = 0.95", "ambient_color = [0.36, 0.42, 0.55]", "light_intensity = 0.65"}},
      {{"lighting", "map", "11an"}, {"darkness = 0.95", "ambient_color = [0.36, 0.42, 0.55]", "light_intensity = 0.65"}},
      {{"lighting", "map", "85tl"}, {"darkness = 0.85", "ambient_color = [1.0, 0.78, 0.62]", "light_intensity = 0.4"}},
      {{"lighting", "map", "85tn"}, {"darkness = 0.85", "ambient_color = [1.0, 0.78, 0.62]", "light_intensity = 0.4"}},
      {{"lighting", "map", "sg10"}, {"darkness = 0.95", "ambient_color = [0.36, 0.42, 0.55]", "light_intensity = 0.65"}},
      {{"lighting", "kel", "map", "03di"}, {"darkness = 0.85", "ambient_color = [0.55, 0.65, 0.85]"}},
      {{"lighting", "kel", "map", "2mll"}, {"darkness = 0.8", "ambient_color = [0.76, 0.75, 0.77]", "light_intensity = 0.55"}},
      {{"lighting", "kel", "map", "3mll"}, {"darkness = 0.8", "ambient_color = [0.76, 0.75, 0.77]", "light_intensity = 0.55"}},
  };
  for (const auto& table : lighting) EXPECT_EQ(key_lines(table.path), table.keys) << table.path.back();
}

TEST_F(Shipped, WaterKeysInTheirOrder) {
  const std::vector<std::string> expected = {
      "color_mode = \"map\"", "color_scale = 1.0", "color_radius = 4.0", "water_color = [0.06, 0.12, 0.14]",
      "physical = true", "meters_per_cell = 1.589", "pure_absorption = [0.45, 0.07, 0.02]", "turbidity = 1.0",
      "dissolved_absorption = [0.0, 0.0, 0.0]", "turbidity_absorption = 0.05", "backscatter_ratio = 0.019",
      "scatter_tint = true", "bed_blur = 0.25", "shore_swash = 1.0", "min_depth = 0.03", "refraction = true",
      "refraction_strength = 1.0", "ripples = true", "ripple_strength = 1.0", "ripple_damping = 0.8",
      "wind_ripples = true", "ripple_wind_scale = 1.5", "ripple_calm = 1.5", "ripple_min_wavelength = 0.03",
      "ripple_max_wavelength = 6.0", "gusts = true", "gust_scale = 12.0", "gust_strength = 0.7", "gust_speed = 0.5",
      "shelter = true", "river_bed = true", "wet_sand = true", "wet_height = 0.1", "wet_darken = 0.35",
      "wet_specular = 0.5", "wet_distance = 1.5", "absorption = [1.2, 0.9, 0.7]", "shallow_tint = 0.3",
      "deep_max = 0.85", "surface_opacity = 0.15", "shore_fade = 0.15", "surface_fade = 0.3", "wave_depth = 0.5",
      "swell = 0.1", "normal_strength = 1.0", "reflection_strength = 1.0", "reflection_distortion = 1.0",
      "reflection_blur = 0.05", "reflection_min = 0.55", "fresnel_power = 2.0", "specular = 0.25",
      "glint_sparkle = 0.25", "glint_facet = 0.03", "glint_lifetime = 1.2", "glint_size = 1.5", "shininess = 64.0",
      "sheen_tint = 0.0", "light_fit_min_r2 = 0.5", "light_fallback = [26.1, -134.3]"};
  EXPECT_EQ(expected.size(), 59u);
  EXPECT_EQ(key_lines({"water"}), expected);
  const std::vector<std::string> brown = {"color_mode = \"color\"", "water_color = [0.40, 0.30, 0.12]",
                                          "dissolved_absorption = [0.05, 0.65, 2.2]", "backscatter_ratio = 0.025"};
  EXPECT_EQ(key_lines({"water", "map", "85tl"}), brown);
  EXPECT_EQ(key_lines({"water", "map", "85tn"}), brown);
}

TEST_F(Shipped, TablesCutOutOfTheShippedText) {
  const std::string controls = shipped_table_text({"controls"});
  EXPECT_EQ(crlf_lines(controls).size(), 880u);
  auto cut = parse_toml(controls);
  ASSERT_TRUE(cut);
  EXPECT_EQ(*cut->root().find("bindings")->find("quit")->as_string(), "Ctrl+Q");
  EXPECT_EQ(*cut->root().find("options")->find("right_click")->as_string(), "gesture_move");
  EXPECT_FALSE(cut->root().find("fog"));
  std::string blank;
  for (int i = 0; i < 880; ++i) blank += "\r\n";
  EXPECT_EQ(shipped_table_text({"no_such_table"}), blank);
}

TEST(Starter, Has63LinesAndItsSetup) {
  const std::string_view text = starter_settings_text();
  EXPECT_EQ(crlf_lines(text).size(), 63u);
  auto doc = parse_toml(text);
  ASSERT_TRUE(doc);
  auto values = [&](const Path& path) {
    std::vector<std::string> out;
    for (const TomlEntry entry : entries(at(*doc, path))) {
      if (entry.item.is_value()) out.push_back(std::string(entry.key) + " = " + written(text, entry.item));
    }
    return out;
  };
  EXPECT_TRUE(values({"game"}).empty());
  EXPECT_EQ(values({"display"}),
            (std::vector<std::string>{"ui_filter = \"lanczos2\"", "sprite_filter = \"sharp\"", "sampling = \"software\"",
                                      "ui_scale = 200", "lighting = \"on\"", "fog = \"on\"", "detail_shadows = true",
                                      "fire = \"enhanced\"", "water = \"enhanced\"",
                                      "water_maps = [\"85tl\", \"85tk\", \"85tc\"]"}));
  EXPECT_EQ(values({"display", "kel"}), (std::vector<std::string>{"smoothing = true", "hover_frames = true"}));
  EXPECT_EQ(values({"display", "g3"}), (std::vector<std::string>{"ragdolls = true"}));
  EXPECT_EQ(values({"interface"}), (std::vector<std::string>{"control_bar = false", "status_bar = \"fit_width\"",
                                                             "selection = \"gald2\""}));
  EXPECT_EQ(values({"sound"}), (std::vector<std::string>{"sound_3d = true", "reverb = \"auto\""}));
  const std::string s(text);
  EXPECT_NE(s.find("\r\n# kel_data = "), std::string::npos);
  EXPECT_NE(s.find("\r\n# resolution_scale = 100\r\n"), std::string::npos);
  EXPECT_NE(s.find("tamarack --conf tamarack.modernretro.toml --game kel"), std::string::npos);
}

}  // namespace
}  // namespace tamarack::conf
