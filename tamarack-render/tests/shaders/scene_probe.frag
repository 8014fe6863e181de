#version 450
// Evaluates the scene prelude's functions over a grid of inputs, one input per pixel: input =
// origin + column × step_x + row × step_y.
#extension GL_GOOGLE_include_directive : require
#include "../../shaders/scene.glsl"

layout(set = 1, binding = 0, std140) uniform Probe {
  uvec4 mode;    // x: what to evaluate
  uvec4 lights;  // scene lights for the shadow lookup
  vec4 origin;
  vec4 step_x;
  vec4 step_y;
  vec4 extra;    // fog: z and w of the fragment position; surface height; receiver offset
} probe;

layout(location = 0) in vec2 v_uv;  // from the full-screen triangle, not read
layout(location = 0) out vec4 o_value;

vec4 scene_field(uint n) {
  if (n < 4u) return scene.view_proj[n];
  if (n == 4u) return scene.camera_pos;
  if (n == 5u) return scene.render_params;
  if (n == 6u) return scene.fog;
  if (n == 7u) return scene.fog_height;
  if (n == 8u) return scene.fog_motion;
  if (n == 9u) return scene.fog_shape;
  if (n == 10u) return scene.ambient_tint;
  if (n == 11u) return vec4(scene.light_params);
  if (n < 44u) {
    uint i = (n - 12u) / 2u;
    return (n - 12u) % 2u == 0u ? scene.lights[i].pos : scene.lights[i].color;
  }
  n -= 44u;
  if (n == 0u) return vec4(point_shadows.atlas_info);
  if (n == 1u) return point_shadows.proj;
  if (n < 14u) {
    uint i = (n - 2u) / 2u;
    return (n - 2u) % 2u == 0u ? point_shadows.lights[i].origin_near : point_shadows.lights[i].far_bias_strength;
  }
  if (n < 30u) return vec4(point_shadows.light_slots[n - 14u]);
  return vec4(-1.0);
}

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec4 q = probe.origin + probe.step_x * float(p.x) + probe.step_y * float(p.y);
  uint mode = probe.mode.x;
  if (mode == 0u) {
    vec4 frag = vec4(gl_FragCoord.xy, probe.extra.x + q.w, probe.extra.y);
    o_value = vec4(height_fog_factor(frag, q.xyz), fog_patch(q.xyz), fog_value_noise(q.xz),
                   apply_scene_fog(vec3(0.25, 0.5, 0.75), frag, q.xyz).g);
  } else if (mode == 1u) {
    vec3 offset = vec3(0.0, probe.extra.w, 0.0);
    o_value = vec4(point_light_shadow_visibility(q.xyz, probe.lights.x, offset),
                   point_light_shadow_visibility(q.xyz, probe.lights.y, offset),
                   point_light_shadow_visibility(q.xyz, probe.lights.z, offset),
                   point_light_shadow_visibility(q.xyz, probe.lights.w, offset));
  } else if (mode == 2u) {
    o_value = scene_out(q);
  } else if (mode == 3u) {
    o_value = vec4(srgb_to_linear(q.rgb), fog_hash(q.xy));
  } else if (mode == 4u) {
    o_value = vec4(fog_point_on_surface(q.xyz, probe.extra.z), 0.0);
  } else {
    o_value = scene_field(uint(p.y) * 16u + uint(p.x));
  }
}
