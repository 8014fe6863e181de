#version 450
// Copies a depth texture texel for texel into a float target of the same size.
layout(set = 0, binding = 0) uniform texture2D t_depth;
layout(set = 0, binding = 1) uniform sampler s_point;
layout(location = 0) in vec2 v_uv;  // not read
layout(location = 0) out vec4 o_depth;

void main() { o_depth = vec4(texelFetch(sampler2D(t_depth, s_point), ivec2(gl_FragCoord.xy), 0).r, 0.0, 0.0, 1.0); }
