#pragma once
// The look, sound and interface keys of a whole settings document, each reduced to a few classes,
// for the crash reports' description of the user's setup. A reader of its own, apart from the
// option parser: it never refuses a value (one it does not know counts as the key's default) and
// fails only on a text that is not TOML.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tamarack::conf {

enum class SummaryMenuArt : std::uint8_t { Interface800x600, Stock, Plugin };

// Each class is a small number; the comments give them in order, the default first where the
// default is not the first value.
struct SettingsSummary {
  SummaryMenuArt menu_art = SummaryMenuArt::Interface800x600;
  std::string menu_art_plugin;       // the plugin's file name, as written
  std::uint16_t resolution_scale = 100;  // percent, 25..200
  std::uint16_t volume = 100;            // percent, 0..150
  bool fullscreen = true;
  bool lighting = true;
  std::uint8_t fire = 0;  // 0 off, 1 enhanced
  bool detail_textures = false;
  bool hd_sprites = false;
  bool detail_shadows = true;
  bool vsync = false;
  bool ten_bit = true;
  bool sound_3d = true;
  std::uint8_t sound_rules = 0;  // 0 the base game's, 1 the first game's
  bool control_bar = true;
  bool cutscene_hd = true;
  std::uint8_t status_bar = 0;  // 0 original, 1 fit_width
  bool kel_selection = false;
  bool smoothing = true;
  bool sprite_interpolation = true;
  bool hover_frames = true;
  bool ragdolls = false;
  std::uint8_t fog = 0;              // 0 on, 1 engine, 2 off (default: engine with linear sampling, else on)
  std::uint8_t water = 0;            // 0 off, 1 enhanced on listed maps, 2 enhanced on all maps
  std::uint8_t hdr = 0;              // 0 auto, 1 on, 2 off
  std::uint8_t reverb = 0;           // 0 auto, 1 on, 2 off
  std::uint8_t ui_filter = 0;        // 0 lanczos2, 1 sharp, 2 linear, 3 nearest
  std::uint8_t sprite_filter = 0;    // 0 sharp, 1 linear, 2 lanczos2, 3 nearest (default: linear with linear sampling, else sharp)
  std::uint8_t sampling = 0;         // 0 software, 1 linear, 2 bicubic, 3 sharp
  std::uint8_t cutscene_filter = 0;  // 0 fsr1, 1 sharp, 2 lanczos2, 3 linear, 4 nearest
  std::uint8_t fps_cap = 0;          // 0 auto, 1 at most 90, 2 91..132, 3 133..192, 4 above 192, 5 off
  std::uint8_t ui_scale = 0;         // 0 native, 1..7 zoom classes by percent, 8 "768p"

  friend bool operator==(const SettingsSummary&, const SettingsSummary&) = default;
};

// The ui_scale class of a percentage: at most 112 gives 1, then 113..137, 138..162, 163..187,
// 188..225, 226..275 and above 275 give 2 to 7.
std::uint8_t ui_scale_class(double percent);

// The summary of a whole settings text, or the reader's message when it is not TOML.
std::expected<SettingsSummary, std::string> settings_display_table(std::string_view text);

}  // namespace tamarack::conf
