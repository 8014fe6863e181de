#version 450
layout(set = 0, binding = 0) uniform texture2D t_image;
layout(set = 0, binding = 1) uniform sampler s_image;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

void main() { o_color = texture(sampler2D(t_image, s_image), v_uv); }
