// The water's floor heights texture (one texel per grid vertex: bed, level, water flag,
// nearness) read bilinearly by hand, for it is fetched, not filtered. Include it after
// GL_EXT_samplerless_texture_functions is enabled.
#ifndef TAMARACK_WATER_FLOOR_GLSL
#define TAMARACK_WATER_FLOOR_GLSL

// The four texels around grid point `cr` mixed, each index and `cr` clamped to the texture.
vec4 floor_bilinear(texture2D heights, vec2 cr) {
  ivec2 size = textureSize(heights, 0);
  vec2 c = clamp(cr, vec2(0.0), vec2(size - 1));
  ivec2 i0 = clamp(ivec2(floor(c)), ivec2(0), size - 1);
  ivec2 i1 = min(i0 + 1, size - 1);
  vec2 f = c - vec2(i0);
  vec4 a = texelFetch(heights, i0, 0);
  vec4 b = texelFetch(heights, ivec2(i1.x, i0.y), 0);
  vec4 d = texelFetch(heights, ivec2(i0.x, i1.y), 0);
  vec4 e = texelFetch(heights, i1, 0);
  return mix(mix(a, b, f.x), mix(d, e, f.x), f.y);
}

#endif
