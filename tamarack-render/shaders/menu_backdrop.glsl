#version 450
// The menu backdrop: the shown part of the picture stretched over the viewport.

#ifdef ENTRY_VS_MAIN
layout(set = 0, binding = 0, std140) uniform BackdropParams {
  vec4 uv_crop;  // left, top, right, bottom texture coordinates
} params;
layout(location = 0) out vec2 v_uv;

void main() {
  vec2 corner = vec2(float(gl_VertexIndex & 1), float((gl_VertexIndex >> 1) & 1));
  gl_Position = vec4(2.0 * corner.x - 1.0, 1.0 - 2.0 * corner.y, 0.0, 1.0);
  v_uv = mix(params.uv_crop.xy, params.uv_crop.zw, corner);
}
#else
layout(set = 0, binding = 1) uniform texture2D t_backdrop;
layout(set = 0, binding = 2) uniform sampler s_backdrop;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

void main() { o_color = texture(sampler2D(t_backdrop, s_backdrop), v_uv); }
#endif
