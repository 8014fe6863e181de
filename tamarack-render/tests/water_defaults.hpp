#pragma once
// The built-in [water] settings, as the water tests start from them.

#include "tamarack/conf/map_look_settings.hpp"

namespace tamarack::render::testing {

inline conf::WaterSettings default_water() {
  conf::WaterSettings s;
  s.color_mode = conf::WaterColorMode::Map;
  s.color_scale = 1.0;
  s.color_radius = 4.0;
  s.water_color = {0.06, 0.12, 0.14};
  s.physical = true;
  s.meters_per_cell = 1.589;
  s.pure_absorption = {0.45, 0.07, 0.02};
  s.turbidity = 1.0;
  s.dissolved_absorption = {0.0, 0.0, 0.0};
  s.turbidity_absorption = 0.05;
  s.backscatter_ratio = 0.019;
  s.scatter_tint = true;
  s.bed_blur = 0.25;
  s.shore_swash = 1.0;
  s.min_depth = 0.03;
  s.refraction = true;
  s.refraction_strength = 1.0;
  s.ripples = true;
  s.ripple_strength = 1.0;
  s.ripple_damping = 0.8;
  s.wind_ripples = true;
  s.ripple_wind_scale = 1.5;
  s.ripple_calm = 1.5;
  s.ripple_min_wavelength = 0.03;
  s.ripple_max_wavelength = 6.0;
  s.gusts = true;
  s.gust_scale = 12.0;
  s.gust_strength = 0.7;
  s.gust_speed = 0.5;
  s.shelter = true;
  s.river_bed = true;
  s.wet_sand = true;
  s.wet_height = 0.1;
  s.wet_darken = 0.35;
  s.wet_specular = 0.5;
  s.wet_distance = 1.5;
  s.absorption = {1.2, 0.9, 0.7};
  s.shallow_tint = 0.3;
  s.deep_max = 0.85;
  s.surface_opacity = 0.15;
  s.shore_fade = 0.15;
  s.surface_fade = 0.3;
  s.wave_depth = 0.5;
  s.swell = 0.1;
  s.normal_strength = 1.0;
  s.reflection_strength = 1.0;
  s.reflection_distortion = 1.0;
  s.reflection_blur = 0.05;
  s.reflection_min = 0.55;
  s.fresnel_power = 2.0;
  s.specular = 0.25;
  s.glint_sparkle = 0.25;
  s.glint_facet = 0.03;
  s.glint_lifetime = 1.2;
  s.glint_size = 1.5;
  s.shininess = 64.0;
  s.sheen_tint = 0.0;
  s.light_fit_min_r2 = 0.5;
  s.light_fallback = std::array<double, 2>{26.1, -134.3};
  return s;
}

}  // namespace tamarack::render::testing
