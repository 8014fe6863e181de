// Pieces of the texture filters the landscape and the models share.
#ifndef TAMARACK_TEXTURE_FILTERS_GLSL
#define TAMARACK_TEXTURE_FILTERS_GLSL

// The four weights of the Catmull-Rom cubic at fraction t, for the bicubic filters.
vec4 catmull_rom_weights(float t) {
  float t2 = t * t;
  float t3 = t2 * t;
  return vec4(-0.5 * t + t2 - 0.5 * t3, 1.0 - 2.5 * t2 + 1.5 * t3, 0.5 * t + 2.0 * t2 - 1.5 * t3, -0.5 * t2 + 0.5 * t3);
}

// Keeps texel blocks flat and blends only a seam of about one pixel between them.
vec2 sharp_coord(vec2 t, vec2 rate) {
  vec2 scale = 1.0 / clamp(rate, 0.0001, 1.0);
  vec2 d = fract(t) - 0.5;
  vec2 inner = 0.5 - 0.5 / scale;
  return floor(t) + (d - clamp(d, -inner, inner)) * scale + 0.5;
}

#endif
