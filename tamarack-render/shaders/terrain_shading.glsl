// The terrain's fragment shading shared with the water shader: the landscape picture (bound at
// group 1) sampled with given gradients in the chosen look, the scene's lights and the fog.
// Include it in fragment stages after scene.glsl and texture_filters.glsl.
#ifndef TAMARACK_TERRAIN_SHADING_GLSL
#define TAMARACK_TERRAIN_SHADING_GLSL

layout(set = 1, binding = 0) uniform texture2D t_landscape;
layout(set = 1, binding = 1) uniform sampler s_landscape;

// Sixteen 2-bit neighbour offsets (+1) per 4 × 4 sub-texel cell of the software look.
const uint SOFTWARE_NEIGHBOUR_DX = 0x91949464u;
const uint SOFTWARE_NEIGHBOUR_DY = 0x6a955401u;

vec3 landscape_texel(ivec2 at, ivec2 size) {
  return texelFetch(sampler2D(t_landscape, s_landscape), clamp(at, ivec2(0), size - 1), 0).rgb;
}

vec3 software_color(vec2 affine_uv, vec2 affine_dx, vec2 affine_dy, ivec2 size) {
  float px = gl_FragCoord.x;
  // Both pixels of a horizontal pair sample at the pair's left edge, every pixel at its top edge.
  vec2 at = affine_uv + affine_dx * (floor(px / 2.0) * 2.0 - px) - affine_dy * 0.5;
  vec2 t = at * vec2(size);
  ivec2 texel = ivec2(floor(t));
  uvec2 f = uvec2(floor(fract(t) * 4.0));
  uint shift = (f.y * 4u + f.x) * 2u;
  ivec2 n = ivec2(int((SOFTWARE_NEIGHBOUR_DX >> shift) & 3u) - 1, int((SOFTWARE_NEIGHBOUR_DY >> shift) & 3u) - 1);
  return (landscape_texel(texel, size) + landscape_texel(texel + n, size)) * 0.5;
}

vec3 bicubic_color(vec2 t, ivec2 size) {
  vec2 p = t - 0.5;
  vec2 base = floor(p);
  vec2 f = p - base;
  vec4 wx = catmull_rom_weights(f.x);
  vec4 wy = catmull_rom_weights(f.y);
  ivec2 b = ivec2(base) - 1;
  vec3 sum = vec3(0.0);
  for (int j = 0; j < 4; ++j) {
    vec3 row = vec3(0.0);
    for (int i = 0; i < 4; ++i) row += landscape_texel(b + ivec2(i, j), size) * wx[i];
    sum += row * wy[j];
  }
  return clamp(sum, 0.0, 1.0);
}

// The landscape colour with the screen-space gradients given: of the perspective-correct uv and
// of the screen-linear (affine) uv.
vec3 landscape_color_grad(vec2 uv, vec2 uv_dx, vec2 uv_dy, vec2 affine_uv, vec2 affine_dx, vec2 affine_dy) {
  ivec2 size = textureSize(sampler2D(t_landscape, s_landscape), 0);
  uint mode = uint(scene.render_params.x);
  if (mode == 1u) return software_color(affine_uv, affine_dx, affine_dy, size);

  vec3 colour = textureGrad(sampler2D(t_landscape, s_landscape), uv, uv_dx, uv_dy).rgb;
  if (mode == 0u) return colour;
  vec2 fsize = vec2(size);
  vec2 t = uv * fsize;
  vec2 t_dx = uv_dx * fsize;
  vec2 t_dy = uv_dy * fsize;
  float rho = max(length(t_dx), length(t_dy));
  if (rho >= 1.41421356) return colour;
  vec3 filtered;
  if (mode == 2u) {
    filtered = bicubic_color(t, size);
  } else {
    vec2 rate = vec2(length(vec2(t_dx.x, t_dy.x)), length(vec2(t_dx.y, t_dy.y)));
    filtered = textureLod(sampler2D(t_landscape, s_landscape), sharp_coord(t, rate) / fsize, 0.0).rgb;
  }
  // The filter fades out between 1 and √2 texels per pixel.
  return mix(filtered, colour, clamp((rho - 1.0) / (1.41421356 - 1.0), 0.0, 1.0));
}

// The light that the scene's lights shed on `world`, each colour weighted by intensity,
// attenuation (nd² / (1 + falloff · d²)) and shadow.
vec3 light_sum(vec3 world, float falloff) {
  vec3 sum = vec3(0.0);
  uint count = min(scene.light_params.x, 16u);
  for (uint i = 0u; i < count; ++i) {
    float r = scene.lights[i].pos.w;
    vec3 delta = world - scene.lights[i].pos.xyz;
    float d2 = dot(delta, delta);
    if (r <= 0.0 || d2 >= r * r) continue;
    float nd = 1.0 - sqrt(d2) / r;
    float weight = scene.lights[i].color.w * (nd * nd / (1.0 + falloff * d2));
    float shadow = 1.0;
    if (weight > 0.004) shadow = point_light_shadow_visibility(world, i, vec3(0.0, 0.05, 0.0));
    sum += scene.lights[i].color.rgb * (weight * shadow);
  }
  return sum;
}

// Lights (lit or bounce mode) and fog at `fog_point`, then to linear for the target.
vec4 lit_and_fogged_at(vec3 colour, vec3 world, vec3 fog_point) {
  if (scene.ambient_tint.a > 0.0) {
    colour = colour * scene.ambient_tint.rgb + light_sum(world, 0.1) * colour;
  } else if (scene.light_params.y != 0u) {
    float luma = dot(colour, vec3(0.299, 0.587, 0.114));
    vec3 response = colour * 0.85 + luma * 0.15;
    vec3 added = light_sum(world, 0.09) * response;
    colour = clamp(colour + added / (1.0 + 0.65 * added), 0.0, 1.0);
  }
  colour = apply_scene_fog(colour, gl_FragCoord, fog_point);
  return vec4(srgb_to_linear(colour), 1.0);
}

#endif
