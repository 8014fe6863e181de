#version 450
layout(set = 0, binding = 0) uniform texture2DArray t_layers;
layout(set = 0, binding = 1) uniform sampler s_layers;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

void main() { o_color = texture(sampler2DArray(t_layers, s_layers), vec3(v_uv, 0.0)); }
