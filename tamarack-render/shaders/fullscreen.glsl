// One triangle covering the viewport, made from the vertex index: (−1, −1), (3, −1), (−1, 3).
// uv (p.x, 1 − p.y) puts a texture's first row at the top. Include after `#version 450`.
#ifndef TAMARACK_FULLSCREEN_GLSL
#define TAMARACK_FULLSCREEN_GLSL

vec2 fullscreen_corner(int i) { return vec2(float((i << 1) & 2), float(i & 2)); }

#endif
