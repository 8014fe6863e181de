#pragma once
// The per-map look tables of the settings file: [fog] (height fog), [lighting] (real-time
// lighting) and [water] (enhanced water). Each reader merges the shipped table and the user's
// table for one map, layer over layer, key by key:
//
//   fog       shipped [fog.default], shipped per-map table, the user's [fog.default], the user's
//             per-map table
//   lighting  shipped per-map table, the user's per-map table
//   water     shipped [water] keys, shipped [water.map.<tag>], the user's [water] keys, the
//             user's [water.map.<tag>]
//
// Per-map tables are keyed by the map's mesh tag: [fog.map.<tag>] and [lighting.map.<tag>] for the
// base game, [fog.kel.map.<tag>] and [lighting.kel.map.<tag>] for the first game (the games' tags
// overlap); water has base-game tables only. The command line's flags win over all of this; the
// renderer lays them over the result.
//
// The user's text is the table's text as settings_user_table_text cuts it out of the settings
// file (the table's keys at its root). A bad value or an unknown key is skipped with a warning and
// the rest of the table still applies; the caller prints or logs the warnings.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/conf/settings_values.hpp"

namespace tamarack::conf {

enum class MapGame : std::uint8_t { Gald2, Kel };

template <class T>
struct LookSettings {
  T value;
  // "[fog.map.cr01] `opacity` must be a number", "[water] unknown key `x`", ...
  std::vector<std::string> warnings;
};

struct FogSettings {
  double opacity = 0.0;
  double falloff = 0.0;
  double base = 0.0;
  double patchiness = 0.0;
  double patch_size = 0.0;
  double speed = 0.0;
  double coverage = 0.0;
  double softness = 0.0;
  std::optional<ColorTriple> color;  // unset: the map's own fog colour
};

struct MapFog {
  FogSettings settings;
  // A per-map table (shipped or the user's) names this map, which gives it height fog.
  bool map_table = false;
};

struct LightingSettings {
  std::optional<double> darkness;
  std::optional<ColorTriple> ambient_color;
  std::optional<double> light_intensity;
};

enum class WaterColorMode : std::uint8_t { Map, Color };

using WaterTriple = std::array<double, 3>;

struct WaterSettings {
  WaterColorMode color_mode = WaterColorMode::Map;
  double color_scale = 0.0;
  double color_radius = 0.0;
  WaterTriple water_color{};
  bool physical = false;
  double meters_per_cell = 0.0;
  WaterTriple pure_absorption{};
  double turbidity = 0.0;
  WaterTriple dissolved_absorption{};
  double turbidity_absorption = 0.0;
  double backscatter_ratio = 0.0;
  bool scatter_tint = false;
  double bed_blur = 0.0;
  double shore_swash = 0.0;
  double min_depth = 0.0;
  bool refraction = false;
  double refraction_strength = 0.0;
  bool ripples = false;
  double ripple_strength = 0.0;
  double ripple_damping = 0.0;
  bool wind_ripples = false;
  double ripple_wind_scale = 0.0;
  double ripple_calm = 0.0;
  double ripple_min_wavelength = 0.0;
  double ripple_max_wavelength = 0.0;
  bool gusts = false;
  double gust_scale = 0.0;
  double gust_strength = 0.0;
  double gust_speed = 0.0;
  bool shelter = false;
  bool river_bed = false;
  bool wet_sand = false;
  double wet_height = 0.0;
  double wet_darken = 0.0;
  double wet_specular = 0.0;
  double wet_distance = 0.0;
  WaterTriple absorption{};
  double shallow_tint = 0.0;
  double deep_max = 0.0;
  double surface_opacity = 0.0;
  double shore_fade = 0.0;
  double surface_fade = 0.0;
  double wave_depth = 0.0;
  double swell = 0.0;
  double normal_strength = 0.0;
  double reflection_strength = 0.0;
  double reflection_distortion = 0.0;
  double reflection_blur = 0.0;
  double reflection_min = 0.0;
  double fresnel_power = 0.0;
  double specular = 0.0;
  double glint_sparkle = 0.0;
  double glint_facet = 0.0;
  double glint_lifetime = 0.0;
  double glint_size = 0.0;
  double shininess = 0.0;
  double sheen_tint = 0.0;
  double light_fit_min_r2 = 0.0;
  // Elevation and map azimuth in degrees; nothing for "off".
  std::optional<std::array<double, 2>> light_fallback;
  // An explicit direction toward the light in render space, y up.
  std::optional<WaterTriple> light_direction;
};

// The fields start at zero; every one of them is set by the shipped text's layers.
LookSettings<MapFog> read_map_fog(std::string_view user_fog_text, MapGame game, std::string_view mesh_tag);
// Nothing when neither the shipped nor the user's text has a table for the map: it stays unlit.
LookSettings<std::optional<LightingSettings>> read_map_lighting(std::string_view user_lighting_text, MapGame game,
                                                                std::string_view mesh_tag);
LookSettings<WaterSettings> read_map_water(std::string_view user_water_text, std::string_view mesh_tag);

}  // namespace tamarack::conf
