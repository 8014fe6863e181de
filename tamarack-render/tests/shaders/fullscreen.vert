#version 450
// One triangle covering the target, counter-clockwise in clip space; uv (p.x, 1 - p.y) puts
// the texture's first row at the top of the target.
layout(location = 0) out vec2 v_uv;

void main() {
  vec2 p = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
  v_uv = vec2(p.x, 1.0 - p.y);
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
