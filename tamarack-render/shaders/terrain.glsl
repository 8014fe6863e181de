#version 450
// The terrain: the landscape picture over the grid, lit by the scene's lights and fogged, with
// an optional blend of up to three detail layers. One source for four entry points, cut out by
// ENTRY_VS_MAIN, ENTRY_VS_DETAIL, ENTRY_FS_MAIN and ENTRY_FS_DETAIL.
#extension GL_GOOGLE_include_directive : require
#include "scene.glsl"
#include "texture_filters.glsl"

#if defined(ENTRY_VS_MAIN) || defined(ENTRY_VS_DETAIL)

layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in uint cell_flags;
#ifdef ENTRY_VS_DETAIL
layout(location = 3) in vec2 coord0;
layout(location = 4) in vec2 coord1;
layout(location = 5) in vec2 coord2;
layout(location = 6) in uint layers;
layout(location = 7) in vec4 weights;
#endif

layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec3 v_affine;
layout(location = 2) out vec3 v_world;
#ifdef ENTRY_VS_DETAIL
layout(location = 3) out vec2 v_coord0;
layout(location = 4) out vec2 v_coord1;
layout(location = 5) out vec2 v_coord2;
layout(location = 6) out vec3 v_weights;
layout(location = 7) flat out uint v_layers;
#endif

void main() {
  vec4 clip = scene.view_proj * vec4(position, 1.0);
  gl_Position = clip;
  v_uv = uv;
  // Divided by its own interpolated w in the fragment stage, this is the uv interpolated linearly
  // in screen space, as the software renderer drew it.
  v_affine = vec3(uv * clip.w, clip.w);
  v_world = position;
#ifdef ENTRY_VS_DETAIL
  v_coord0 = coord0;
  v_coord1 = coord1;
  v_coord2 = coord2;
  v_weights = weights.xyz;
  v_layers = layers;
#endif
}

#else  // fragment stages

#include "terrain_shading.glsl"
#ifdef ENTRY_FS_DETAIL
layout(set = 2, binding = 0) uniform texture2DArray t_detail;
layout(set = 2, binding = 1) uniform sampler s_detail;
#endif

layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec3 v_affine;
layout(location = 2) in vec3 v_world;
#ifdef ENTRY_FS_DETAIL
layout(location = 3) in vec2 v_coord0;
layout(location = 4) in vec2 v_coord1;
layout(location = 5) in vec2 v_coord2;
layout(location = 6) in vec3 v_weights;
layout(location = 7) flat in uint v_layers;
#endif

layout(location = 0) out vec4 o_color;

vec3 landscape_color() {
  vec2 affine_uv = v_affine.xy / v_affine.z;
  // Derivatives before any branch: they need every pixel of the quad.
  vec2 uv_dx = dFdx(v_uv);
  vec2 uv_dy = dFdy(v_uv);
  vec2 affine_dx = dFdx(affine_uv);
  vec2 affine_dy = dFdy(affine_uv);
  return landscape_color_grad(v_uv, uv_dx, uv_dy, affine_uv, affine_dx, affine_dy);
}

vec4 lit_and_fogged(vec3 colour) { return lit_and_fogged_at(colour, v_world, v_world); }

void main() {
#ifdef ENTRY_FS_DETAIL
  vec2 g0x = dFdx(v_coord0), g0y = dFdy(v_coord0);
  vec2 g1x = dFdx(v_coord1), g1y = dFdy(v_coord1);
  vec2 g2x = dFdx(v_coord2), g2y = dFdy(v_coord2);
  vec3 colour = landscape_color();
  vec3 factor = vec3(1.0);
  // A mid-grey detail texel leaves the colour alone; brighter brightens, darker darkens.
  if (v_weights.x > 0.0) {
    vec3 s = textureGrad(sampler2DArray(t_detail, s_detail), vec3(v_coord0, float(v_layers & 0xFFu)), g0x, g0y).rgb;
    factor += (2.0 * s - 1.0) * v_weights.x;
  }
  if (v_weights.y > 0.0) {
    vec3 s = textureGrad(sampler2DArray(t_detail, s_detail), vec3(v_coord1, float((v_layers >> 8) & 0xFFu)), g1x, g1y).rgb;
    factor += (2.0 * s - 1.0) * v_weights.y;
  }
  if (v_weights.z > 0.0) {
    vec3 s = textureGrad(sampler2DArray(t_detail, s_detail), vec3(v_coord2, float((v_layers >> 16) & 0xFFu)), g2x, g2y).rgb;
    factor += (2.0 * s - 1.0) * v_weights.z;
  }
  o_color = scene_out(lit_and_fogged(colour * factor));
#else
  o_color = scene_out(lit_and_fogged(landscape_color()));
#endif
}

#endif
