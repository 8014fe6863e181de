#version 450
// Draws the scene rendered at the render scale over the output, bilinear both ways.
#extension GL_GOOGLE_include_directive : require
#include "fullscreen.glsl"

#ifdef ENTRY_VS_MAIN
layout(location = 0) out vec2 v_uv;

void main() {
  vec2 p = fullscreen_corner(gl_VertexIndex);
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
  v_uv = vec2(p.x, 1.0 - p.y);
}
#else
layout(set = 0, binding = 0) uniform texture2D t_scene;
layout(set = 0, binding = 1) uniform sampler s_scene;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

void main() { o_color = texture(sampler2D(t_scene, s_scene), v_uv); }
#endif
