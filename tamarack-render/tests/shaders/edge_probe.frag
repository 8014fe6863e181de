#version 450
// Reads the reflection edge mask back through the consumers' rule: red the mask under the
// pixel, green reflection_edge_fade there.
#extension GL_GOOGLE_include_directive : require

layout(set = 0, binding = 0) uniform texture2D t_reflection_edge;
layout(set = 0, binding = 1) uniform sampler s_reflection_edge;
#include "../../shaders/reflection_edge_fade.glsl"

layout(location = 0) in vec2 v_uv;  // from the full-screen triangle, not read
layout(location = 0) out vec4 o_value;

void main() {
  float mask = texelFetch(sampler2D(t_reflection_edge, s_reflection_edge), ivec2(gl_FragCoord.xy), 0).r;
  o_value = vec4(mask, reflection_edge_fade(gl_FragCoord.xy), 0.0, 1.0);
}
