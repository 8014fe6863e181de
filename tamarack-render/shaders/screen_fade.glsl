#version 450
// Screen fades: one triangle over the target toward black (the blend constant carries the
// fraction) or toward a colour (the uniform carries colour and fraction).

#ifdef ENTRY_VS_MAIN
void main() {
  int i = gl_VertexIndex;
  gl_Position = vec4(float(i & 1) * 4.0 - 1.0, float(i & 2) * 2.0 - 1.0, 0.0, 1.0);
}
#endif

#ifdef ENTRY_FS_MAIN
layout(location = 0) out vec4 o_color;
void main() { o_color = vec4(0.0, 0.0, 0.0, 1.0); }
#endif

#ifdef ENTRY_FS_COLOR
layout(set = 0, binding = 0, std140) uniform FadeColor {
  vec4 color;  // rgb colour, a fraction
} fade;
layout(location = 0) out vec4 o_color;
void main() { o_color = fade.color; }
#endif
