#version 450
// Left half compares against 0.3, right half against 0.7.
layout(set = 0, binding = 0) uniform texture2D t_depth;
layout(set = 0, binding = 1) uniform samplerShadow s_compare;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

void main() {
  float reference = v_uv.x < 0.5 ? 0.3 : 0.7;
  float lit = textureLod(sampler2DShadow(t_depth, s_compare), vec3(v_uv, reference), 0.0);
  o_color = vec4(lit, 0.0, 0.0, 1.0);
}
