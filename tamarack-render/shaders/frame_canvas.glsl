#version 450
// The present pass of HDR and 10-bit surfaces: copies the canvas (display values in 0..1) texel
// for texel into the surface, turned into linear light scaled to the SDR white level on scRGB.
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
#include "fullscreen.glsl"

#ifdef ENTRY_VS_MAIN
void main() { gl_Position = vec4(fullscreen_corner(gl_VertexIndex) * 2.0 - 1.0, 0.0, 1.0); }
#else
layout(set = 0, binding = 0) uniform texture2D t_canvas;
layout(set = 0, binding = 1, std140) uniform PresentParams {
  float sdr_white_scale;
  uint hdr_scrgb;
  uint pad0;
  uint pad1;
} params;
layout(location = 0) out vec4 o_color;

void main() {
  vec3 c = clamp(texelFetch(t_canvas, ivec2(gl_FragCoord.xy), 0).rgb, 0.0, 1.0);
  if (params.hdr_scrgb != 0u) {
    o_color = vec4(pow(c, vec3(2.2)) * params.sdr_white_scale, 1.0);
  } else {
    o_color = vec4(c, 1.0);
  }
}
#endif
