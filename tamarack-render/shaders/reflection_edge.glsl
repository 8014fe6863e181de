#version 450
// The reflection edge mask: 1 wherever the dry terrain shows, drawn from the terrain's own
// buffers against the scene depth. Entry points cut out by ENTRY_VS_MAIN and ENTRY_FS_MAIN.
#extension GL_GOOGLE_include_directive : require
#include "scene.glsl"

#ifdef ENTRY_VS_MAIN

layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in uint cell_flags;

// The whole terrain vertex is read and passed on; the mask needs only the position.
layout(location = 0) out vec2 v_uv;
layout(location = 1) flat out uint v_cell_flags;

void main() {
  gl_Position = scene.view_proj * vec4(position, 1.0);
  v_uv = uv;
  v_cell_flags = cell_flags;
}

#else

layout(location = 0) out vec4 o_mask;

void main() { o_mask = vec4(1.0); }

#endif
