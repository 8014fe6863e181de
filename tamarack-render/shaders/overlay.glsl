#version 450
// Interface overlays: one textured, tinted rectangle per instance, drawn as a four-vertex strip
// in target pixels (origin top-left, y down).

layout(set = 0, binding = 0, std140) uniform Screen {
  vec2 size;  // target width and height in pixels
  vec2 pad;
} screen;

#ifdef ENTRY_VS_MAIN
layout(location = 0) in vec4 i_dst;   // x, y, w, h in target pixels
layout(location = 1) in vec4 i_uv;    // left, top, right, bottom
layout(location = 2) in vec4 i_tint;
layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_tint;

void main() {
  vec2 corner = vec2(float(gl_VertexIndex & 1), float((gl_VertexIndex >> 1) & 1));
  vec2 px = i_dst.xy + corner * i_dst.zw;
  gl_Position = vec4(px.x / screen.size.x * 2.0 - 1.0, 1.0 - px.y / screen.size.y * 2.0, 0.0, 1.0);
  v_uv = mix(i_uv.xy, i_uv.zw, corner);
  v_tint = i_tint;
}
#else
layout(set = 1, binding = 0) uniform texture2D t_image;
layout(set = 1, binding = 1) uniform sampler s_image;
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_tint;
layout(location = 0) out vec4 o_color;

vec3 srgb_to_linear(vec3 c) {
  return mix(pow((c + 0.055) / 1.055, vec3(2.4)), c / 12.92, lessThanEqual(c, vec3(0.04045)));
}

void main() {
  vec4 t = texture(sampler2D(t_image, s_image), v_uv) * v_tint;
#ifdef ENTRY_FS_SRGB
  // Picture bytes are display values: decoded here, the target's encode restores them.
  o_color = vec4(srgb_to_linear(t.rgb), t.a);
#else
  o_color = t;
#endif
}
#endif
