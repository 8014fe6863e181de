#include "tamarack/conf/view_settings.hpp"

#include <fmt/format.h>

#include "tamarack/common/log.hpp"
#include "tamarack/conf/options.hpp"
#include "tamarack/conf/settings_file.hpp"
#include "tamarack/conf/settings_key_readers.hpp"

namespace tamarack::conf {
namespace {

constexpr std::string_view kViewLogTarget = "tamarack_client::app::view_settings";

// A switch that defaults to on: a read error is reported with what the default means.
bool switch_or_default(const SettingsSwitch& read, bool default_value, std::string_view meaning,
                       std::vector<std::string>& warnings) {
  if (!read) {
    warnings.push_back(fmt::format("settings: {}; {}", read.error().text(), meaning));
    return default_value;
  }
  return read->value_or(default_value);
}

bool on_unless_off(const std::optional<OnOff>& value) { return value != OnOff::Off; }
bool on_only_when_on(const std::optional<OnOff>& value) { return value == OnOff::On; }

}  // namespace

KelDisplayKeys read_kel_display_keys(const std::optional<std::filesystem::path>& settings_file) {
  if (!settings_file) return {};
  return {read_kel_smoothing(*settings_file), read_kel_sprite_interpolation(*settings_file),
          read_kel_hover_frames(*settings_file), read_kel_sound_rules(*settings_file)};
}

bool sprite_interpolation_override(std::optional<bool> settings_value, bool default_value,
                                   const common::EnvLookup& env) {
  if (const auto value = env(kSpriteInterpolationVariable)) {
    if (*value == "0" || *value == "off" || *value == "false") return false;
    if (*value == "1" || *value == "on" || *value == "true") return true;
  }
  return settings_value.value_or(default_value);
}

GatheredViewSettings gather_view_settings(const ViewOptions& options, const KelDisplayKeys& kel_display,
                                          const common::EnvLookup& env) {
  GatheredViewSettings out;
  ViewSettings& s = out.settings;
  s.smoothing = switch_or_default(kel_display.smoothing, true, "KEL is drawn smoothed", out.warnings);
  const bool interpolation =
      switch_or_default(kel_display.sprite_interpolation, true, "KEL's in-betweens are drawn", out.warnings);
  s.hover_frames = switch_or_default(kel_display.hover_frames, true, "KEL frames the monster under the pointer",
                                     out.warnings);
  s.sprite_interpolation = sprite_interpolation_override(interpolation, true, env);
  s.kel_sound_rules =
      switch_or_default(kel_display.sound_rules, false, "KEL's sound mixes by Gald II's rules", out.warnings);

  s.water_maps = options.water_maps;
  s.resolution_scale = options.resolution_scale;
  s.reflection_soft_edge = options.reflection_soft_edge ? *options.reflection_soft_edge == OnOff::On
                                                        : options.sampling != SamplingMode::Linear;
  s.detail_shadows = on_unless_off(options.detail_shadows);
  s.fog_on = options.fog == FogMode::On;
  s.lighting = on_unless_off(options.lighting);
  s.fire = options.fire == EnhancedMode::Enhanced ? EnhancedMode::Enhanced : EnhancedMode::Off;
  s.detail_textures = on_only_when_on(options.detail_textures);
  s.hd_sprites = on_only_when_on(options.hd_sprites);
  s.translucent_bars = options.translucent_bars;
  s.kel_selection_boxes = options.kel_selection_boxes;
  s.water = options.water;
  s.sampling = options.sampling;
  s.sprite_filter = options.sprite_filter;
  s.ui_filter = options.ui_filter;
  return out;
}

ViewSettings build_view_settings(const ViewOptions& options, const KelDisplayKeys& kel_display,
                                 const common::EnvLookup& env) {
  GatheredViewSettings gathered = gather_view_settings(options, kel_display, env);
  for (const std::string& warning : gathered.warnings) common::log::warn(kViewLogTarget, "{}", warning);
  return std::move(gathered.settings);
}

ViewSettings build_view_settings(const ViewOptions& options, const common::EnvLookup& env) {
  return build_view_settings(options, read_kel_display_keys(settings_file_path()), env);
}

ViewOptions view_options(const Args& args) {
  ViewOptions options;
  options.water_maps = args.water_maps;
  options.resolution_scale = args.resolution_scale;
  options.reflection_soft_edge = args.reflection_soft_edge;
  options.detail_shadows = args.detail_shadows;
  options.fog = args.fog;
  options.lighting = args.lighting;
  options.fire = args.fire;
  options.detail_textures = args.detail_textures;
  options.hd_sprites = args.hd_sprites;
  options.translucent_bars = args.translucent_bars;
  options.kel_selection_boxes = args.kel_selection_boxes;
  options.water = args.water;
  options.sampling = args.sampling;
  options.sprite_filter = args.sprite_filter;
  options.ui_filter = args.ui_filter;
  return options;
}

ViewSettings build_view_settings(const Args& args, const common::EnvLookup& env) {
  return build_view_settings(view_options(args), env);
}

}  // namespace tamarack::conf
