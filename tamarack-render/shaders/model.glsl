#version 450
// Textured 3D models: one vertex stage with three entries (vs_main; vs_keyed, which moves the
// depth to a per-vertex key; vs_reflection, for mirrored triangles fogged at the water surface)
// and one shading with four fragment entries (fs_main into sRGB or encoding targets,
// fs_media_display for blending on display values, and both faded by the reflection edge mask).
// Entry points cut out by ENTRY_VS_MAIN, ENTRY_VS_KEYED, ENTRY_VS_REFLECTION, ENTRY_FS_MAIN,
// ENTRY_FS_MEDIA_DISPLAY, ENTRY_FS_MAIN_SOFT and ENTRY_FS_MEDIA_DISPLAY_SOFT.
#extension GL_GOOGLE_include_directive : require
#include "scene.glsl"
#include "texture_filters.glsl"

layout(set = 2, binding = 0, std140) uniform ModelUniforms {
  mat4 model_matrix;
  vec4 tint;        // rgb multiplies the albedo, a caps the vertex alpha
  vec4 shade_kpqr;  // k, p, q, r
  vec4 shade_xyz;   // x, y, z
} model;

#if defined(ENTRY_VS_MAIN) || defined(ENTRY_VS_KEYED) || defined(ENTRY_VS_REFLECTION)

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;  // for reflections: y is the water surface height
layout(location = 2) in vec2 uv;
layout(location = 3) in float alpha;
#ifdef ENTRY_VS_KEYED
layout(location = 4) in float key;
#endif

layout(location = 0) out vec3 v_world;
layout(location = 1) out vec3 v_normal;
layout(location = 2) out vec2 v_uv;
layout(location = 3) out float v_alpha;
layout(location = 4) out vec3 v_affine;

// The view depth of the first game's last depth bucket, its middle.
const float KEL_LAST_BUCKET_MIDDLE = 45.5;

void main() {
  vec4 world = model.model_matrix * vec4(position, 1.0);
  vec4 clip = scene.view_proj * world;
  vec3 n = (model.model_matrix * vec4(normal, 0.0)).xyz;
  v_normal = length(n) <= 1e-5 ? vec3(0.0, 1.0, 0.0) : normalize(n);
  v_world = world.xyz;
  v_uv = uv;
  v_alpha = alpha;
  // Divided by its own interpolated w, this is the uv interpolated linearly on screen.
  v_affine = vec3(uv * clip.w, clip.w);
#ifdef ENTRY_VS_KEYED
  if (clip.w > 1e-4 && key > 0.0) {
    // Depth-tested as if it lay at view depth min(key, 45.5) on its own view ray.
    vec3 eye = scene.camera_pos.xyz;
    vec3 p = eye + (world.xyz - eye) * (min(key, KEL_LAST_BUCKET_MIDDLE) / clip.w);
    vec4 cp = scene.view_proj * vec4(p, 1.0);
    clip.z = cp.z / cp.w * clip.w;
  }
#endif
#ifdef ENTRY_VS_REFLECTION
  v_normal = vec3(0.0, 1.0, 0.0);
  v_world = fog_point_on_surface(world.xyz, normal.y);
#endif
  gl_Position = clip;
}

#else  // fragment stages

layout(set = 1, binding = 0) uniform texture2D t_diffuse;
layout(set = 1, binding = 1) uniform sampler s_diffuse;
#if defined(ENTRY_FS_MAIN_SOFT) || defined(ENTRY_FS_MEDIA_DISPLAY_SOFT)
layout(set = 3, binding = 0) uniform texture2D t_reflection_edge;
layout(set = 3, binding = 1) uniform sampler s_reflection_edge;
#include "reflection_edge_fade.glsl"
#endif

layout(location = 0) in vec3 v_world;
layout(location = 1) in vec3 v_normal;
layout(location = 2) in vec2 v_uv;
layout(location = 3) in float v_alpha;
layout(location = 4) in vec3 v_affine;

layout(location = 0) out vec4 o_color;

const float FILTER_FADE_END = 1.41421356;

vec4 diffuse_texel(ivec2 at, ivec2 size) {
  return texelFetch(sampler2D(t_diffuse, s_diffuse), clamp(at, ivec2(0), size - 1), 0);
}

vec4 bicubic_texel(vec2 t, ivec2 size) {
  vec2 p = t - 0.5;
  vec2 base = floor(p);
  vec2 f = p - base;
  vec4 wx = catmull_rom_weights(f.x);
  vec4 wy = catmull_rom_weights(f.y);
  ivec2 b = ivec2(base) - 1;
  vec4 sum = vec4(0.0);
  for (int j = 0; j < 4; ++j) {
    vec4 row = vec4(0.0);
    for (int i = 0; i < 4; ++i) row += diffuse_texel(b + ivec2(i, j), size) * wx[i];
    sum += row * wy[j];
  }
  float a = clamp(sum.a, 0.0, 1.0);
  return vec4(clamp(sum.rgb / max(sum.a, 1.0), vec3(0.0), vec3(a)), a);
}

// The surface texel under the fragment by the scene's sampling mode.
vec4 surface_texel() {
  ivec2 size = textureSize(sampler2D(t_diffuse, s_diffuse), 0);
  vec2 fsize = vec2(size);
  // Derivatives first: every pixel of the quad must reach them.
  vec2 affine_uv = v_affine.xy / v_affine.z;
  vec2 affine_dx = dFdx(affine_uv);
  vec2 affine_dy = dFdy(affine_uv);
  vec2 uv_dx = dFdx(v_uv);
  vec2 uv_dy = dFdy(v_uv);
  uint mode = uint(scene.render_params.x);
  if (mode == 1u) {
    vec2 at = affine_uv - (affine_dx + affine_dy) * 0.5;
    return diffuse_texel(ivec2(clamp(floor(fract(at) * fsize), vec2(0.0), fsize - 1.0)), size);
  }
  vec4 plain = textureGrad(sampler2D(t_diffuse, s_diffuse), v_uv, uv_dx, uv_dy);
  if (mode == 0u) return plain;
  vec2 t = v_uv * fsize;
  vec2 t_dx = uv_dx * fsize;
  vec2 t_dy = uv_dy * fsize;
  float rho = max(length(t_dx), length(t_dy));
  if (rho >= FILTER_FADE_END) return plain;
  vec4 filtered;
  if (mode == 2u) {
    filtered = bicubic_texel(t, size);
  } else {
    vec2 rate = vec2(length(vec2(t_dx.x, t_dy.x)), length(vec2(t_dx.y, t_dy.y)));
    filtered = textureLod(sampler2D(t_diffuse, s_diffuse), sharp_coord(t, rate) / fsize, 0.0);
  }
  return mix(filtered, plain, clamp((rho - 1.0) / (FILTER_FADE_END - 1.0), 0.0, 1.0));
}

// The lit, fogged, display-encoded colour and the alpha of the fragment; discards texels
// below half coverage.
vec4 shade_model() {
  vec4 texel = surface_texel();
  if (texel.a < 0.5) discard;
  vec3 albedo = texel.rgb / texel.a;
  float alpha = min(v_alpha, model.tint.a);
  vec3 c = albedo * model.tint.rgb;
  float l = dot(vec3(0.4, 0.6, 0.2), c);
  vec3 s = c * model.shade_kpqr.x + alpha * model.shade_kpqr.yzw + l * model.shade_xyz.xyz;

  vec3 n = length(v_normal) < 1e-5 ? vec3(0.0, 1.0, 0.0) : normalize(v_normal);
  uint count = min(scene.light_params.x, 16u);
  if (scene.ambient_tint.a > 0.0) {
    vec3 lit = s * scene.ambient_tint.rgb;
    for (uint i = 0u; i < count; ++i) {
      float r = scene.lights[i].pos.w;
      vec3 to_light = scene.lights[i].pos.xyz - v_world;
      float d2 = dot(to_light, to_light);
      if (!(d2 < r * r && r > 0.0)) continue;
      float d = max(sqrt(d2), 0.0001);
      float diff = max(dot(n, to_light / d), 0.0);
      if (diff == 0.0) continue;
      float nd = 1.0 - d / r;
      float weight = scene.lights[i].color.w * (nd * nd / (1.0 + 0.1 * d * d));
      float shadow = 1.0;
      if (weight * diff > 0.004) shadow = point_light_shadow_visibility(v_world, i, n * 0.08);
      lit += scene.lights[i].color.rgb * weight * diff * shadow * s;
    }
    s = lit;
  } else if (scene.light_params.y != 0u) {
    vec3 bounce = vec3(0.0);
    for (uint i = 0u; i < count; ++i) {
      float r = scene.lights[i].pos.w;
      vec3 to_light = scene.lights[i].pos.xyz - v_world;
      float d2 = dot(to_light, to_light);
      if (!(d2 < r * r && r > 0.0)) continue;
      float d = max(sqrt(d2), 0.0001);
      float wrap = 0.42 + 0.58 * max(dot(n, to_light / d), 0.0);
      float nd = 1.0 - d / r;
      float weight = scene.lights[i].color.w * (nd * nd / (1.0 + 0.09 * d * d));
      float shadow = 1.0;
      if (weight > 0.004) shadow = point_light_shadow_visibility(v_world, i, n * 0.08);
      bounce += scene.lights[i].color.rgb * weight * wrap * shadow;
    }
    float luma = dot(s, vec3(0.299, 0.587, 0.114));
    vec3 response = s * 0.85 + luma * 0.15;
    vec3 added = bounce * response;
    s = s + added / (1.0 + added * 0.65);
  }
  s = apply_scene_fog(s, gl_FragCoord, v_world);
  return vec4(clamp(s, 0.0, 1.0), alpha);
}

void main() {
  vec4 shaded = shade_model();
#if defined(ENTRY_FS_MAIN) || defined(ENTRY_FS_MAIN_SOFT)
#ifdef ENTRY_FS_MAIN_SOFT
  shaded.a *= reflection_edge_fade(gl_FragCoord.xy);
#endif
  o_color = scene_out(vec4(srgb_to_linear(shaded.rgb), shaded.a));
#else
#ifdef ENTRY_FS_MEDIA_DISPLAY_SOFT
  shaded.a *= reflection_edge_fade(gl_FragCoord.xy);
#endif
  // Blending happens on display values: written as they are.
  o_color = shaded;
#endif
}

#endif
