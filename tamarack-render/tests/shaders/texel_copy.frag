#version 450
// Copies a colour texture texel for texel into a target of the same size (any float format).
layout(set = 0, binding = 0) uniform texture2D t_image;
layout(set = 0, binding = 1) uniform sampler s_image;
layout(location = 0) in vec2 v_uv;  // not read
layout(location = 0) out vec4 o_color;

void main() { o_color = texelFetch(sampler2D(t_image, s_image), ivec2(gl_FragCoord.xy), 0); }
