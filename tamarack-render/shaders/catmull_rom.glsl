// The four weights of the Catmull-Rom cubic at fraction t, for the bicubic texture filters.
#ifndef TAMARACK_CATMULL_ROM_GLSL
#define TAMARACK_CATMULL_ROM_GLSL

vec4 catmull_rom_weights(float t) {
  float t2 = t * t;
  float t3 = t2 * t;
  return vec4(-0.5 * t + t2 - 0.5 * t3, 1.0 - 2.5 * t2 + 1.5 * t3, 0.5 * t + 2.0 * t2 - 1.5 * t3, -0.5 * t2 + 0.5 * t3);
}

#endif
