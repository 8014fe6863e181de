#version 450
// Screen-space rectangles in pixels, origin top-left, one instance each (triangle strip).
layout(location = 0) in vec4 a_rect;
layout(location = 1) in vec4 a_color;
layout(set = 0, binding = 0, std140) uniform Screen { vec2 size; } screen;
layout(location = 0) flat out vec4 v_color;

void main() {
  vec2 corner = vec2(float(gl_VertexIndex & 1), float((gl_VertexIndex >> 1) & 1));
  vec2 px = a_rect.xy + corner * a_rect.zw;
  gl_Position = vec4(px.x / screen.size.x * 2.0 - 1.0, 1.0 - px.y / screen.size.y * 2.0, 0.0, 1.0);
  v_color = a_color;
}
