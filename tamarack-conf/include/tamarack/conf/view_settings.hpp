#pragma once
// The look switches of one run, gathered once and copied into the scenes that draw: the look
// options of the command line (already merged with the settings file) and the first game's own
// presentation keys of [display.kel].

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tamarack/common/environment.hpp"
#include "tamarack/conf/conf_error.hpp"
#include "tamarack/conf/option_values.hpp"

namespace tamarack::conf {

struct Args;

// The look options of the command line, each as parsed (nothing when not given).
struct ViewOptions {
  std::vector<std::string> water_maps;
  float resolution_scale = 1.0f;  // 1.0 for 100 %
  std::optional<OnOff> reflection_soft_edge;
  std::optional<OnOff> detail_shadows;
  std::optional<FogMode> fog;
  std::optional<OnOff> lighting;
  std::optional<EnhancedMode> fire;
  std::optional<OnOff> detail_textures;
  std::optional<OnOff> hd_sprites;
  bool translucent_bars = false;
  bool kel_selection_boxes = false;
  std::optional<EnhancedMode> water;
  SamplingMode sampling = SamplingMode::Software;
  std::optional<ScaleFilter> sprite_filter;
  std::optional<ScaleFilter> ui_filter;
};

// What the [display.kel] key readers gave for the settings file in force: nothing when there is
// no settings file or the key is absent, an error text when the file or the value is bad.
// sound_rules is true for the first game's own rules ("kel").
using SettingsSwitch = ConfResult<std::optional<bool>>;
struct KelDisplayKeys {
  SettingsSwitch smoothing;
  SettingsSwitch sprite_interpolation;
  SettingsSwitch hover_frames;
  SettingsSwitch sound_rules;
};

// The [display.kel] keys of a settings file; without a file (nothing given, or none there) every
// key is left to its default.
KelDisplayKeys read_kel_display_keys(const std::optional<std::filesystem::path>& settings_file);

struct ViewSettings {
  std::vector<std::string> water_maps;
  float resolution_scale = 1.0f;
  bool reflection_soft_edge = true;
  bool detail_shadows = true;
  bool fog_on = false;
  bool lighting = true;
  EnhancedMode fire = EnhancedMode::Off;
  bool detail_textures = false;
  bool hd_sprites = false;
  bool translucent_bars = false;
  bool smoothing = true;
  bool sprite_interpolation = true;
  bool hover_frames = true;
  bool kel_sound_rules = false;  // false: the base game's sound rules
  bool kel_selection_boxes = false;
  std::optional<EnhancedMode> water;
  SamplingMode sampling = SamplingMode::Software;
  std::optional<ScaleFilter> sprite_filter;
  std::optional<ScaleFilter> ui_filter;
  friend bool operator==(const ViewSettings&, const ViewSettings&) = default;
};

inline constexpr const char* kSpriteInterpolationVariable = "G2_SPRITE_INTERP";

// G2_SPRITE_INTERP, read at each call: "0", "off" or "false" turn in-between frames off, "1",
// "on" or "true" on (exact words); any other value or none leaves the settings value, or the
// default without one.
bool sprite_interpolation_override(std::optional<bool> settings_value, bool default_value,
                                   const common::EnvLookup& env = common::process_env());

struct GatheredViewSettings {
  ViewSettings settings;
  // "settings: {error}; KEL is drawn smoothed", ...: one for each key that could not be read.
  std::vector<std::string> warnings;
};

GatheredViewSettings gather_view_settings(const ViewOptions& options, const KelDisplayKeys& kel_display,
                                          const common::EnvLookup& env = common::process_env());

// gather_view_settings with the warnings logged. Never fails: a bad key keeps its default.
ViewSettings build_view_settings(const ViewOptions& options, const KelDisplayKeys& kel_display,
                                 const common::EnvLookup& env = common::process_env());
// The same over the [display.kel] keys of the settings file in force at this moment.
ViewSettings build_view_settings(const ViewOptions& options, const common::EnvLookup& env = common::process_env());

// The look options of an options record.
ViewOptions view_options(const Args& args);
// build_view_settings of the record's look options.
ViewSettings build_view_settings(const Args& args, const common::EnvLookup& env = common::process_env());

}  // namespace tamarack::conf
