#version 450
// The enhanced water, drawn over the terrain's own shading: the bed under the water (dark and
// depth-written in the scene pass, then composed under the surface), the surface in the
// hand-tuned and the physical model, the wet sand of the shore and the surface's depth. Group 3
// holds the water block and textures; group 2 is empty. Entry points cut out by ENTRY_VS_BED,
// ENTRY_VS_SURFACE and ENTRY_FS_* below.
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
#include "scene.glsl"
#include "texture_filters.glsl"

layout(set = 3, binding = 0, std140) uniform WaterUniforms {
  vec4 grid;         // xy grid mapping offsets, z cells per render unit, w wave depth
  vec4 wobble;       // x height, y normal scale, z reflection shore fade, w surface fade
  vec4 phase;        // x phase, y step per column, z step per row (1/65536 turn)
  vec4 absorb;       // rgb hand-tuned absorption, w ≥ 0.5: map colours
  vec4 water_color;  // rgb colour, a map colour scale
  vec4 surface;      // x opacity, y reflection kept straight down, z Fresnel exponent, w encoded target
  vec4 light;        // xyz toward the light, w glint strength
  vec4 light_color;  // rgb glint colour, w shininess
  vec4 falloff;      // x shallow tint share, y deepest tint share, z swell kept
  vec4 extinction;   // rgb absorption, w ≥ 0.5: physical model
  vec4 backscatter;  // rgb pure water, w ≥ 0.5: tint particles by the water colour
  vec4 particle;     // x particle backscatter
  vec4 refraction;   // x on, y strength, z index ratio
  vec4 ripple;       // x on, yz ripple texture corner, w texels per cell
  vec4 wet;          // x height, y darkening, z sheen, w sideways fade
  vec4 fft;          // x on, y sub-band variance without fetch
  vec4 cascades[3];  // x repeats per render unit, y wavenumber per render unit, z per metre
  vec4 gust;         // x strength, y frequency, zw drift
  vec4 spectrum;     // x developed-sea peak wavenumber
  vec4 fetch;        // x on, y wind speed, z metres per render unit
  vec4 glint;        // x sparkle, y facet size, z point lifetime, w time
  vec4 reflection;   // y strength, z distortion, w blur
  vec4 reflection_extra;  // x glint radius (pixels), y bed blur, z swash, w minimum depth
} water;

layout(set = 3, binding = 1) uniform texture2D t_floor;

#include "water_floor.glsl"

const float WATER_G = 9.81;
const float FETCH_LOG2_MAX = 8.0056245;
const float WATER_TAU = 6.28318530718;
const float WATER_EPSILON = 0.0078125;
const float SHORE_BAND = 0.15;
const float GLINT_CELL = 0.4;
layout(constant_id = 101) const float WATER_DITHER_LEVELS = 255.0;

// ---- the grid ----

vec2 water_grid(vec3 world) {
  return vec2((water.grid.x - world.x) * water.grid.z, (world.z + water.grid.y) * water.grid.z);
}

vec2 floor_dims() { return vec2(textureSize(t_floor, 0) - 1); }

// Snapped to half cells.
vec2 vertex_grid(vec2 uv) { return round(uv * floor_dims() * 2.0) * 0.5; }

// (bed, level, has water, nearness) bilinear at grid point `cr`.
vec4 grid_info(vec2 cr) { return floor_bilinear(t_floor, cr); }

// x^e for x in 0..1 with 0^0 = 1 (the shading language leaves pow(0, e ≤ 0) undefined).
float power_of_unit(float x, float e) { return x > 0.0 ? pow(x, e) : (e > 0.0 ? 0.0 : 1.0); }

float wave_scale(float depth) {
  return water.grid.w <= 0.0 ? 1.0 : clamp(depth / water.grid.w, 0.0, 1.0);
}

#if defined(ENTRY_VS_BED) || defined(ENTRY_VS_SURFACE)

layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in uint cell_flags;

layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec3 v_affine;
layout(location = 2) out vec3 v_world;
layout(location = 3) out vec2 v_level;

void main() {
  vec2 cr = vertex_grid(uv);
  vec4 info = grid_info(cr);
#ifdef ENTRY_VS_BED
  vec3 p = position;
#else
  float cell = 1.0 / water.grid.z;
  vec3 p = vec3(water.grid.x - cr.x * cell, info.y, cr.y * cell - water.grid.y);
  // The game's wobble moves only whole grid vertices of the water; a trough never reaches the bed.
  if (fract(cr.x) == 0.0 && fract(cr.y) == 0.0 && info.w > 0.999) {
    float depth = max(info.y - info.x, 0.0);
    vec3 d = (position - p) * wave_scale(depth) * water.falloff.z;
    d.y = max(d.y, -0.9 * depth);
    p += d;
  }
#endif
  vec4 clip = scene.view_proj * vec4(p, 1.0);
  gl_Position = clip;
  v_uv = uv;
  v_affine = vec3(uv * clip.w, clip.w);
  v_world = p;
  v_level = info.yz;
}

#else  // fragment stages

#include "terrain_shading.glsl"

layout(set = 3, binding = 2) uniform texture2D t_water_color;
layout(set = 3, binding = 3) uniform texture2D t_cell_light;
layout(set = 3, binding = 4) uniform texture2D t_ripple;
layout(set = 3, binding = 5) uniform texture2DArray t_waves;
layout(set = 3, binding = 6) uniform sampler s_waves;
layout(set = 3, binding = 7) uniform texture2D t_fetch;
layout(set = 3, binding = 8) uniform texture2D t_reflections;
layout(set = 3, binding = 9) uniform texture2D t_submerged;
layout(set = 3, binding = 10) uniform texture2D t_submerged_height;
layout(set = 3, binding = 11) uniform texture2D t_smooth_floor;
layout(set = 3, binding = 12) uniform sampler s_clamp_linear;
layout(set = 3, binding = 13) uniform texture2D t_sub_band;

layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec3 v_affine;
layout(location = 2) in vec3 v_world;
layout(location = 3) in vec2 v_level;

layout(location = 0) out vec4 o_color;

float min_depth() { return water.reflection_extra.w; }

bool under_water() { return v_level.y > 0.999 && v_level.x > v_world.y + WATER_EPSILON; }

bool surface_missing() { return v_level.y < 0.999; }

float smooth_floor(vec2 cr) {
  vec2 dims = vec2(textureSize(t_smooth_floor, 0));
  return textureLod(sampler2D(t_smooth_floor, s_clamp_linear), (clamp(4.0 * cr, vec2(0.0), dims - 1.0) + 0.5) / dims, 0.0).r;
}

float surface_depth(vec2 cr) { return max(v_level.x - min_depth() - smooth_floor(cr), 0.0); }

bool scene_has_fog() { return scene.fog.a != 0.0 || scene.fog_height.x != 0.0; }

float fog_share(vec3 world) { return scene_has_fog() ? height_fog_factor(gl_FragCoord, world) : 1.0; }

vec3 view_dir(vec3 world) { return normalize(scene.camera_pos.xyz - world); }

// ---- fetch, spectrum peak, gusts ----

vec2 fetch_sample(vec2 cr) {
  vec2 size = vec2(textureSize(t_fetch, 0));
  return textureLod(sampler2D(t_fetch, s_landscape), (cr + 0.5) / size, 0.0).rg;
}

float coverage_from_g(float g) { return smoothstep(1.0, 2.5, 16.0 * g - 8.0); }

float fetch_peak_from_r(float r) {
  if (water.fetch.x < 0.5 || water.fft.x < 0.5) return water.spectrum.x;
  float f = max(exp2(r * FETCH_LOG2_MAX) - 1.0, 0.05);
  float omega = 22.0 * pow(WATER_G * WATER_G / (max(water.fetch.y, 0.1) * f), 1.0 / 3.0);
  return max(omega * omega / WATER_G, water.spectrum.x);
}

float peak_weight(float k, float k_p) {
  float k0 = water.spectrum.x;
  if (k_p <= k0) return 1.0;
  return exp(-0.5 * (k_p * k_p - k0 * k0) / max(k * k, 1e-6));
}

float gust_at(vec3 world) {
  if (water.gust.x <= 0.0) return 1.0;
  vec2 p = world.xz * water.gust.y + water.gust.zw;
  float n = 0.65 * fog_value_noise(p) + 0.35 * fog_value_noise(2.13 * p + vec2(17.0, 5.0));
  return max(1.0 + water.gust.x * (2.0 * n - 1.0), 0.0);
}

float sub_band_variance_at(float fetch_r) {
  if (water.fetch.x < 0.5) return water.fft.y;
  float u = (clamp(fetch_r, 0.0, 1.0) * 255.0 + 0.5) / 256.0;
  return textureLod(sampler2D(t_sub_band, s_clamp_linear), vec2(u, 0.5), 0.0).r;
}

// xy slope, z lost variance, w wave height (metres) of the three cascades.
vec4 fft_slope(vec3 world, float depth, float footprint, float k_p, float fetch_r) {
  vec2 slope = vec2(0.0);
  float lost = 0.0;
  float height = 0.0;
  for (int c = 0; c < 3; ++c) {
    vec4 cascade = water.cascades[c];
    float pw = peak_weight(cascade.z, k_p);
    float g = footprint * cascade.x;
    vec4 t = textureGrad(sampler2DArray(t_waves, s_waves), vec3(world.xz * cascade.x, float(c)), vec2(g, 0.0), vec2(0.0, g));
    float keep = sqrt(tanh(cascade.y * max(depth, 0.0001))) * pw;
    slope += t.xy * keep;
    lost += max(t.z - dot(t.xy, t.xy), 0.0) * keep * keep;
    if (pw > 0.02) height += t.w * pw;
  }
  lost += sub_band_variance_at(fetch_r);
  return vec4(slope, lost, height);
}

// ---- the surface slope ----

struct WaterSample {
  vec4 normal;     // xyz unit normal, w the sub-pixel slope variance
  float coverage;  // share of open water
  float height;    // the wind waves' height (metres)
  float turns;     // the wobble's phase
  float ripple;    // the ripple height (render units)
};

float ripple_height(vec2 cr) {
  if (water.ripple.x < 0.5) return 0.0;
  vec2 size = vec2(textureSize(t_ripple, 0));
  return textureLod(sampler2D(t_ripple, s_landscape), (cr - water.ripple.yz) * water.ripple.w / size, 0.0).r;
}

vec2 ripple_slope(vec2 cr) {
  if (water.ripple.x < 0.5) return vec2(0.0);
  vec2 size = vec2(textureSize(t_ripple, 0));
  vec2 uv = (cr - water.ripple.yz) * water.ripple.w / size;
  vec2 tx = vec2(1.0 / size.x, 0.0);
  vec2 ty = vec2(0.0, 1.0 / size.y);
  float dx = textureLod(sampler2D(t_ripple, s_landscape), uv + tx, 0.0).r -
             textureLod(sampler2D(t_ripple, s_landscape), uv - tx, 0.0).r;
  float dy = textureLod(sampler2D(t_ripple, s_landscape), uv + ty, 0.0).r -
             textureLod(sampler2D(t_ripple, s_landscape), uv - ty, 0.0).r;
  return vec2(dx, dy) * 0.5 * water.ripple.w;
}

float depth_at(vec2 cr) {
  vec4 info = grid_info(cr);
  return max(info.y - info.x, 0.0);
}

WaterSample water_waves_at(vec3 world, vec2 cr, float footprint, vec2 fetch) {
  WaterSample s;
  float depth = depth_at(cr);
  s.turns = (water.phase.x + cr.x * water.phase.y + cr.y * water.phase.z) / 65536.0;
  float k = water.wobble.x * cos(WATER_TAU * fract(s.turns)) * WATER_TAU / 65536.0 * water.wobble.y * wave_scale(depth) *
            water.falloff.z;
  vec2 wobble_slope = k * water.phase.yz;
  vec2 rs = ripple_slope(cr);
  s.ripple = ripple_height(cr);
  vec2 wind = vec2(0.0);
  float lost = 0.0;
  s.height = 0.0;
  if (water.fft.x > 0.5) {
    float k_p = fetch_peak_from_r(fetch.x);
    vec4 f = fft_slope(world, depth, footprint, k_p, fetch.x);
    float g = gust_at(world);
    wind = f.xy * g;
    lost = f.z * g * g;
    s.height = f.w;
  }
  float dhdx = -(wobble_slope.x + rs.x) * water.grid.z + wind.x;
  float dhdz = (wobble_slope.y + rs.y) * water.grid.z + wind.y;
  s.normal = vec4(normalize(vec3(-dhdx, 1.0, -dhdz)), lost);
  s.coverage = coverage_from_g(fetch.y);
  return s;
}

WaterSample water_sample(vec3 world, float footprint) {
  vec2 cr = water_grid(world);
  return water_waves_at(world, cr, footprint, fetch_sample(cr));
}

// The normal where refraction leaves the surface: the fetch read again only when it limits waves.
vec3 water_normal(vec3 sp, float footprint) {
  vec2 cr = water_grid(sp);
  vec2 fetch = vec2(1.0);
  if (water.fft.x > 0.5 && water.fetch.x >= 0.5) fetch = fetch_sample(cr);
  return water_waves_at(sp, cr, footprint, fetch).normal.xyz;
}

float water_footprint(vec3 world) { return max(length(dFdx(world)), length(dFdy(world))); }

// ---- swash ----

float swash(WaterSample s) {
  if (water.reflection_extra.z <= 0.0) return 0.0;
  float h = water.wobble.x * sin(WATER_TAU * fract(s.turns)) * water.falloff.z;
  h += s.ripple;
  if (water.fft.x > 0.5) h += s.height / water.fetch.z;
  return h * water.reflection_extra.z;
}

// The still depth under the smoothed bed, with the swash near the waterline.
float shore_depth(vec2 cr, float level, WaterSample s) {
  float still = level - min_depth() - smooth_floor(cr);
  return abs(still) <= SHORE_BAND ? still + swash(s) : still;
}

// ---- colours of the water ----

vec3 water_color_at(vec3 p) {
  if (water.absorb.w < 0.5) return water.water_color.rgb;
  return textureLod(sampler2D(t_water_color, s_landscape), water_grid(p) / floor_dims(), 0.0).rgb * water.water_color.a;
}

vec3 water_out(vec3 linear_colour) { return water.surface.w < 0.5 ? linear_colour : scene_encode_srgb(linear_colour); }

float water_dither(vec2 frag) {
  float n = fract(52.9829189 * fract(dot(floor(frag), vec2(0.06711056, 0.00583715))));
  return (n - 0.5) / WATER_DITHER_LEVELS;
}

// The dither lands in sRGB code space whichever way the target encodes.
vec3 water_dithered(vec3 linear_colour) {
  float d = water_dither(gl_FragCoord.xy);
  if (water.surface.w < 0.5) return srgb_to_linear(clamp(scene_encode_srgb(linear_colour) + d, 0.0, 1.0));
  return water_out(linear_colour) + d;
}

// The water column of the physical model: transmittance and in-scattered light over `path`.
void water_column(vec3 sp, float path, float mu, out vec3 transmittance, out vec3 inscatter) {
  vec2 cells = vec2(textureSize(t_cell_light, 0));
  vec3 light = textureLod(sampler2D(t_cell_light, s_landscape), water_grid(sp) / cells, 0.0).rgb * 2.0;
  vec3 tint = vec3(1.0);
  if (water.backscatter.w > 0.5) {
    vec3 c = srgb_to_linear(clamp(water_color_at(sp), 0.0, 1.0));
    tint = c / max(max(c.r, max(c.g, c.b)), 1e-4);
  }
  vec3 b = water.backscatter.rgb + water.particle.x * tint;
  vec3 k = max((water.extinction.rgb + b) * (1.0 + mu), vec3(1e-6));
  transmittance = exp(-k * path);
  inscatter = light * b * 0.5 / k * (1.0 - transmittance);
}

vec3 physical_bed_linear(vec3 bed, vec3 sp, float path, float mu) {
  vec3 t, s;
  water_column(sp, path, mu, t, s);
  return scene_encode_srgb(bed * t + s);
}

vec3 tuned_bed(vec3 bed, vec3 sp, float path, float depth) {
  vec3 t = 1.0 - exp(-water.absorb.rgb * path);
  float floor_share = water.falloff.x * smoothstep(0.0, water.wobble.w, depth);
  vec3 absorbed = mix(vec3(floor_share), vec3(water.falloff.y), t);
  return mix(bed, water_color_at(sp), absorbed);
}

// ---- the shore ----

float shore_wetness(float depth, vec2 cr) {
  if (water.wet.y <= 0.0 && water.wet.z <= 0.0) return 0.0;
  float near = min(grid_info(cr).w / 0.9, 1.0);
  float side = 1.0 - smoothstep(0.0, water.wet.w, 2.0 * (1.0 - near));
  return (1.0 - smoothstep(0.0, water.wet.x, -depth)) * v_level.y * side;
}

// x the sheen added (linear), y the share of the sand's colour kept.
void wet_sand_terms(vec3 n, float wetness, vec3 world, out vec3 add, out float keep) {
  float fog = fog_share(world);
  vec3 h = normalize(water.light.xyz + view_dir(world));
  vec3 up = n.y < 0.0 ? -n : n;
  float lobe = clamp(dot(up, h), 0.0, 1.0);
  vec3 specular = water.light_color.rgb * water.light.w * water.wet.z * power_of_unit(lobe, water.light_color.w) * wetness * fog;
  add = srgb_to_linear(clamp(specular, 0.0, 1.0));
  keep = 1.0 - water.wet.y * wetness * fog;
}

vec3 terrain_normal(vec3 dx, vec3 dy) {
  vec3 n = cross(dx, dy);
  float len = length(n);
  return len > 1e-12 ? n / len : vec3(0.0, 1.0, 0.0);
}

// ---- sheen and glints ----

float glint_points(vec3 world, float footprint, float lobe) {
  if (water.glint.x <= 0.0 || water.light.w <= 0.0 || lobe <= 1e-4) return 0.0;
  float per_facet = max(footprint / max(water.glint.y, 1e-5), 1.0);
  float glinting = per_facet * per_facet * lobe;
  float fringe = 1.0 - smoothstep(0.3, 1.5, glinting);
  if (fringe <= 0.0) return 0.0;
  float cell = GLINT_CELL / water.fetch.z;
  float wanted = water.reflection_extra.x * footprint;
  float radius = min(wanted, 0.3 * cell);
  vec2 base = floor(world.xz / cell);
  float life = water.glint.w / max(water.glint.z, 0.05) + fog_hash(base);
  float cycle = mod(floor(life), 997.0);
  float age = fract(life);
  float h1 = fog_hash(base + vec2(7.13 * cycle, 3.71 * cycle));
  float h2 = fog_hash(base.yx + vec2(1.97 * cycle + 5.3, 4.41 * cycle + 1.1));
  float h3 = fog_hash(base + vec2(2.71 * cycle + 9.2, 0.37 * cycle + 3.3));
  float inner = max(1.0 - 2.0 * radius / cell, 0.0);
  vec2 point = (base + 0.5 + (vec2(h1, h2) - 0.5) * inner) * cell;
  float d = length(world.xz - point) / max(radius, 1e-6);
  float disc = clamp(1.0 - d * d, 0.0, 1.0);
  disc *= disc;
  float chance = 1.0 - exp(-0.003 * glinting * (cell / max(footprint, 1e-6)) * (cell / max(footprint, 1e-6)));
  float on = 1.0 - smoothstep(chance - 0.05, chance + 0.05, h3);
  float fade = sin(3.14159265 * age);
  float share = min(radius / max(wanted, 1e-6), 1.0);
  return disc * on * fade * fade * fringe * share * share;
}

vec3 surface_sheen(vec4 n, vec3 v, float shore, float footprint, vec3 world) {
  vec3 h = normalize(water.light.xyz + v);
  float shininess = water.light_color.w / (1.0 + water.light_color.w * n.w);
  float lobe = power_of_unit(clamp(dot(n.xyz, h), 0.0, 1.0), shininess);
  float smooth_part = lobe * (shininess + 8.0) / (water.light_color.w + 8.0);
  vec3 specular = water.light_color.rgb * water.light.w * shore *
              (smooth_part + 4.0 * water.glint.x * glint_points(world, footprint, lobe));
  if (scene_has_fog()) specular *= height_fog_factor(gl_FragCoord, world);
  return srgb_to_linear(clamp(specular, 0.0, 1.0));
}

// ---- reflections and submerged sprites ----

vec2 screen_uv(vec3 p) {
  vec4 clip = scene.view_proj * vec4(p, 1.0);
  vec2 ndc = clip.xy / clip.w;
  return vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
}

vec4 reflected(vec4 n, vec3 world) {
  vec2 size = vec2(textureSize(t_reflections, 0));
  vec2 here = gl_FragCoord.xy / size;
  vec3 moved = world + vec3(n.x, 0.0, n.z) / max(n.y, 0.2) * water.reflection.z;
  vec4 info = grid_info(water_grid(moved));
  vec2 uv = here;
  if (info.z > 0.999 && info.y > info.x) uv = here + screen_uv(moved) - screen_uv(world);
  float radius = water.reflection.w * sqrt(max(n.w, 0.0));
  vec4 sum = textureLod(sampler2D(t_reflections, s_landscape), uv, 0.0);
  if (radius * size.y <= 0.75) return sum;
  vec2 r = vec2(radius * size.y / size.x, radius);
  sum += textureLod(sampler2D(t_reflections, s_landscape), uv + vec2(r.x, 0.3 * r.y), 0.0);
  sum += textureLod(sampler2D(t_reflections, s_landscape), uv - vec2(0.3 * r.x, r.y), 0.0);
  sum += textureLod(sampler2D(t_reflections, s_landscape), uv - vec2(r.x, 0.3 * r.y), 0.0);
  sum += textureLod(sampler2D(t_reflections, s_landscape), uv + vec2(0.3 * r.x, r.y), 0.0);
  return sum * 0.2;
}

vec3 over_submerged(vec3 bed, vec3 ray, float mu, float coverage) {
  ivec2 size = textureSize(t_submerged, 0);
  ivec2 at = clamp(ivec2(gl_FragCoord.xy), ivec2(0), size - 1);
  vec4 sprite = texelFetch(t_submerged, at, 0);
  if (sprite.a <= 0.004) return bed;
  vec4 hs = texelFetch(t_submerged_height, clamp(at, ivec2(0), textureSize(t_submerged_height, 0) - 1), 0);
  float height = hs.r / max(hs.g, 1e-4);
  float depth = max(v_level.x - min_depth() - height, 0.0) * coverage;
  float path = depth / mu;
  vec3 eye = scene.camera_pos.xyz;
  vec3 on_sprite = eye + ray * ((height - eye.y) / min(ray.y, -1e-4));
  vec3 sp = on_sprite - ray * path;
  vec3 colour = clamp(sprite.rgb / sprite.a, 0.0, 1.0);
  if (water.surface.w >= 0.5) colour = srgb_to_linear(colour);
  vec3 seen = physical_bed_linear(colour, sp, path, mu);
  if (scene.fog_height.x != 0.0) seen = mix(scene.fog.rgb, seen, height_fog_factor(gl_FragCoord, sp));
  return mix(bed, srgb_to_linear(seen), clamp(sprite.a, 0.0, 1.0));
}

// ---- the bed under the water ----

struct Gradients {
  vec2 uv_dx, uv_dy, affine_uv, affine_dx, affine_dy;
  vec3 world_dx, world_dy;
  float footprint;
};

// Every derivative of the fragment, taken before any discard or branch.
Gradients fragment_gradients() {
  Gradients g;
  g.affine_uv = v_affine.xy / v_affine.z;
  g.uv_dx = dFdx(v_uv);
  g.uv_dy = dFdy(v_uv);
  g.affine_dx = dFdx(g.affine_uv);
  g.affine_dy = dFdy(g.affine_uv);
  g.world_dx = dFdx(v_world);
  g.world_dy = dFdy(v_world);
  g.footprint = max(length(g.world_dx), length(g.world_dy));
  return g;
}

vec3 landscape_at(vec2 uv, Gradients g) {
  return landscape_color_grad(uv, g.uv_dx, g.uv_dy, g.affine_uv, g.affine_dx, g.affine_dy);
}

vec2 refraction_shift(vec3 ray, vec3 sp, float depth, float footprint) {
  if (water.refraction.x < 0.5 || depth <= 0.0) return vec2(0.0);
  vec3 n = water_normal(sp, footprint);
  vec3 r = refract(ray, n, water.refraction.z);
  if (dot(r, r) < 1e-6) r = ray;
  float down = max(-r.y, 0.05);
  float t = depth / down;
  for (int i = 0; i < 2; ++i) t = max(sp.y - grid_info(water_grid(sp + r * t)).x, 0.0) / down;
  vec3 hit = sp + r * t;
  vec2 shift = clamp(water_grid(hit) - water_grid(v_world), vec2(-2.0), vec2(2.0));
  return shift / floor_dims() * water.refraction.y * smoothstep(0.0, water.wobble.w, depth);
}

vec3 blurred_bed(vec3 texel, vec2 uv, float radius) {
  vec2 cells = floor_dims();
  float size = radius * float(textureSize(sampler2D(t_landscape, s_landscape), 0).x) / cells.x;
  if (size <= 0.5) return texel;
  vec2 r = radius / cells;
  vec3 sum = textureLod(sampler2D(t_landscape, s_landscape), uv, 0.0).rgb;
  sum += textureLod(sampler2D(t_landscape, s_landscape), uv + vec2(r.x, 0.4 * r.y), 0.0).rgb;
  sum += textureLod(sampler2D(t_landscape, s_landscape), uv - vec2(0.4 * r.x, r.y), 0.0).rgb;
  sum += textureLod(sampler2D(t_landscape, s_landscape), uv - vec2(r.x, 0.4 * r.y), 0.0).rgb;
  sum += textureLod(sampler2D(t_landscape, s_landscape), uv + vec2(0.4 * r.x, r.y), 0.0).rgb;
  return mix(texel, sum * 0.2, smoothstep(0.5, 2.0, size));
}

// The bed seen through the water, linear; `mu` and `coverage` are handed back for the sprites.
vec3 bed_color(Gradients g, out vec3 ray, out float mu, out float coverage) {
  vec2 cr = water_grid(v_world);
  vec2 fetch = fetch_sample(cr);
  WaterSample here = water_waves_at(v_world, cr, g.footprint, fetch);
  coverage = here.coverage;
  float drawn_depth = v_level.x - min_depth() - v_world.y;
  float shore = drawn_depth;
  if (drawn_depth < SHORE_BAND) {
    shore = mix(shore_depth(cr, v_level.x, here), drawn_depth, smoothstep(0.075, 0.15, drawn_depth));
  }
  float depth = (v_level.y > 0.999 ? max(shore, 0.0) : 0.0) * coverage;
  ray = normalize(v_world - scene.camera_pos.xyz);
  mu = max(-ray.y, 0.05);
  float path = depth / mu;
  vec3 sp = v_world - ray * path;

  vec2 uv = v_uv + refraction_shift(ray, sp, depth, g.footprint);
  vec3 texel = landscape_at(uv, g);
  vec3 bed = blurred_bed(texel, uv, path * water.reflection_extra.y * water.grid.z);

  float wetness = 1.0;
  if (shore < 0.01 || v_level.y <= 0.999) wetness = shore_wetness(v_level.y > 0.999 ? shore : -1.0, cr);
  vec3 wet_bed = srgb_to_linear(bed) * (1.0 - water.wet.y * wetness);

  vec3 colour = water.extinction.w > 0.5 ? physical_bed_linear(wet_bed, sp, path, mu)
                                         : tuned_bed(scene_encode_srgb(wet_bed), sp, path, depth);
  vec3 under = lit_and_fogged_at(colour, v_world, sp).rgb;
  float water_share = smoothstep(0.0, 0.01, depth);
  if (water_share < 1.0) {
    vec3 add;
    float keep;
    wet_sand_terms(terrain_normal(g.world_dx, g.world_dy), wetness, v_world, add, keep);
    vec3 flats = lit_and_fogged_at(bed, v_world, v_world).rgb * keep + add;
    under = mix(flats, under, water_share);
  }
  return under;
}

// ---- entry points ----

void main() {
  Gradients g = fragment_gradients();
#if defined(ENTRY_FS_BED_MEDIA)
  vec3 colour = landscape_at(v_uv, g);
  if (under_water()) {
    o_color = vec4(0.0);
  } else {
    o_color = scene_out(lit_and_fogged_at(colour, v_world, v_world));
  }
#elif defined(ENTRY_FS_BED_DRY)
  if (!under_water()) discard;
  o_color = vec4(0.0);
#elif defined(ENTRY_FS_BED_UNDER)
  vec3 ray;
  float mu;
  float coverage;
  if (!under_water()) discard;
  vec3 bed = bed_color(g, ray, mu, coverage);
  if (water.extinction.w > 0.5) bed = over_submerged(bed, ray, mu, coverage);
  o_color = vec4(water_dithered(bed), 1.0);
#elif defined(ENTRY_FS_REFLECTION_KEEP)
  if (surface_missing()) discard;
  WaterSample s = water_sample(v_world, g.footprint);
  vec3 v = view_dir(v_world);
  float facing = 1.0 - clamp(dot(s.normal.xyz, v), 0.0, 1.0);
  float keep = mix(water.surface.y, 1.0, power_of_unit(facing, water.surface.z)) *
               smoothstep(0.0, water.wobble.z, surface_depth(water_grid(v_world)));
  o_color = vec4(keep * s.coverage);
#elif defined(ENTRY_FS_SURFACE_UNDER)
  vec3 body = lit_and_fogged_at(water_color_at(v_world), v_world, v_world).rgb;
  if (surface_missing()) discard;
  WaterSample s = water_sample(v_world, g.footprint);
  vec3 v = view_dir(v_world);
  float shore = smoothstep(0.0, water.wobble.w, surface_depth(water_grid(v_world)));
  float alpha = (water.extinction.w > 0.5 ? 0.0 : water.surface.x) * shore * s.coverage;
  vec3 sheen = surface_sheen(s.normal, v, shore, g.footprint, v_world) * s.coverage;
  o_color = vec4(water_out(body) * alpha + water_out(sheen), alpha);
#elif defined(ENTRY_FS_SURFACE)
  if (surface_missing()) discard;
  vec2 cr = water_grid(v_world);
  WaterSample s = water_waves_at(v_world, cr, g.footprint, fetch_sample(cr));
  vec3 v = view_dir(v_world);
  float cos_v = clamp(dot(s.normal.xyz, v), 0.0, 1.0);
  float fresnel = 0.02 + 0.98 * pow(1.0 - cos_v, 5.0);
  float keep = clamp(fresnel * water.reflection.y, 0.0, 1.0);
  vec4 layer = reflected(s.normal, v_world);
  float still = v_level.x - min_depth() - smooth_floor(cr);
  float shore = smoothstep(0.0, water.wobble.w, max(still, 0.0));
  vec3 sheen = water_out(surface_sheen(s.normal, v, shore, g.footprint, v_world));
  float depth = abs(still) <= SHORE_BAND ? still + swash(s) : still;
  float cover = s.coverage * smoothstep(0.0, 0.01, depth);
  o_color = vec4(layer.rgb * keep + sheen, layer.a * keep) * cover;
#elif defined(ENTRY_FS_WET)
  vec3 n = terrain_normal(g.world_dx, g.world_dy);
  if (under_water() || v_level.y <= 0.0) discard;
  vec2 cr = water_grid(v_world);
  float still = v_level.x - min_depth() - smooth_floor(cr);
  float depth = still;
  WaterSample s;
  s.coverage = 1.0;
  if (abs(still) <= SHORE_BAND) {
    vec2 fetch = vec2(1.0);
    if (water.reflection_extra.z > 0.0 && water.fft.x > 0.5 && water.fetch.x >= 0.5) fetch = fetch_sample(cr);
    s = water_waves_at(v_world, cr, g.footprint, fetch);
    depth = still + swash(s);
  }
  vec3 add;
  float keep;
  wet_sand_terms(n, shore_wetness(depth, cr), v_world, add, keep);
  if (water.extinction.w > 0.5 && depth > 0.0) {
    vec3 ray = normalize(v_world - scene.camera_pos.xyz);
    float mu = max(-ray.y, 0.05);
    float path = depth * s.coverage / mu;
    vec3 t, scattered;
    water_column(v_world - ray * path, path, mu, t, scattered);
    float fog = fog_share(v_world);
    float water_share = smoothstep(0.0, 0.01, depth);
    add = mix(add, scattered * fog, water_share);
    keep *= mix(1.0, (t.r + t.g + t.b) / 3.0, fog * water_share);
  }
  if (SCENE_ENCODE_SRGB) {
    o_color = vec4(scene_encode_srgb(add), pow(clamp(keep, 0.0, 1.0), 1.0 / 2.2));
  } else {
    o_color = vec4(add, keep);
  }
#elif defined(ENTRY_FS_DEPTH_ONLY)
  if (surface_missing()) discard;
  o_color = vec4(0.0);
#endif
}

#endif
