// The prelude of every scene shader: the per-frame scene block and the point-light shadow block
// at group 0, the shared fog and output functions, and the shadow receiver lookup. Include it
// after `#version 450` with GL_GOOGLE_include_directive.
#ifndef TAMARACK_SCENE_GLSL
#define TAMARACK_SCENE_GLSL

struct PointLight {
  vec4 pos;    // xyz position, w radius (no effect at 0 or below)
  vec4 color;  // rgb colour, w intensity
};

layout(set = 0, binding = 0, std140) uniform SceneUniforms {
  mat4 view_proj;
  vec4 camera_pos;
  vec4 render_params;  // x landscape sampling, y sprite sampling, zw target size
  vec4 fog;            // rgb colour, a depth-fog density
  vec4 fog_height;     // x density, y base, z inverse falloff, w time
  vec4 fog_motion;     // x patch size, y patch amount, zw drift
  vec4 fog_shape;      // x threshold, y contrast
  vec4 ambient_tint;   // rgb multiplier, a > 0: lit mode
  uvec4 light_params;  // x light count, y bounce mode
  PointLight lights[16];
} scene;

struct PointShadowLight {
  vec4 origin_near;
  vec4 far_bias_strength;
};

layout(set = 0, binding = 1, std140) uniform PointLightShadowUniforms {
  uvec4 atlas_info;  // used slots, atlas width, atlas height, face size
  vec4 proj;         // horizontal and vertical scale, atlas texel size
  PointShadowLight lights[6];
  uvec4 light_slots[16];
} point_shadows;

layout(set = 0, binding = 2) uniform texture2D t_point_shadow_atlas;
layout(set = 0, binding = 3) uniform samplerShadow s_point_shadow_cmp;

// Set by pipelines that draw into a target without sRGB encoding.
layout(constant_id = 100) const bool SCENE_ENCODE_SRGB = false;

// ---- fog ----

float fog_factor(vec4 frag) {
  return clamp(exp(-scene.fog.a * (frag.z / frag.w)), 0.0, 1.0);
}

float fog_hash(vec2 p) {
  vec3 q = fract(vec3(p.x, p.y, p.x) * 0.1031);
  q += dot(q, q.yzx + 33.33);
  return fract((q.x + q.y) * q.z);
}

float fog_value_noise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  float a = fog_hash(i);
  float b = fog_hash(i + vec2(1.0, 0.0));
  float c = fog_hash(i + vec2(0.0, 1.0));
  float d = fog_hash(i + vec2(1.0, 1.0));
  return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

float fog_patch(vec3 world) {
  if (scene.fog_motion.y == 0.0) return 1.0;
  vec2 drift = scene.fog_motion.zw * scene.fog_height.w;
  float a = fog_value_noise((world.xz + drift) / scene.fog_motion.x);
  float b = fog_value_noise((world.xz - drift.yx * 1.4) / (scene.fog_motion.x * 0.43) + vec2(17.0, 5.0));
  float t = clamp((0.65 * a + 0.35 * b - scene.fog_shape.x) * scene.fog_shape.y, 0.0, 1.0);
  float n = t * t * (3.0 - 2.0 * t);
  return mix(1.0, 2.0 * n, scene.fog_motion.y);
}

// Where the view ray to `point` crosses the height `surface`, for points below the eye.
vec3 fog_point_on_surface(vec3 point, float surface) {
  vec3 eye = scene.camera_pos.xyz;
  float drop = eye.y - point.y;
  if (drop <= 0.0) return point;
  return eye + (point - eye) * clamp((eye.y - surface) / drop, 0.0, 1.0);
}

float height_fog_factor(vec4 frag, vec3 world) {
  if (scene.fog_height.x == 0.0) return fog_factor(frag);
  vec3 eye = scene.camera_pos.xyz;
  vec3 ray = world - eye;
  float k = ray.y * scene.fog_height.z;
  float at_eye = exp(-(eye.y - scene.fog_height.y) * scene.fog_height.z);
  float at_point = exp(-(world.y - scene.fog_height.y) * scene.fog_height.z);
  float mean = abs(k) < 0.001 ? at_point : (at_eye - at_point) / k;
  return clamp(exp(-scene.fog_height.x * length(ray) * mean * fog_patch(world)), 0.0, 1.0);
}

// The colour seen through the scene's fog; unchanged when the scene has none.
vec3 apply_scene_fog(vec3 colour, vec4 frag, vec3 world) {
  if (scene.fog.a != 0.0 || scene.fog_height.x != 0.0) {
    colour = mix(scene.fog.rgb, colour, height_fog_factor(frag, world));
  }
  return colour;
}

// ---- output ----

float srgb_channel_to_linear(float c) {
  return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4);
}

vec3 srgb_to_linear(vec3 c) {
  return vec3(srgb_channel_to_linear(c.r), srgb_channel_to_linear(c.g), srgb_channel_to_linear(c.b));
}

float encode_srgb_channel(float c) {
  return c <= 0.0031308 ? c * 12.92 : 1.055 * pow(c, 1.0 / 2.4) - 0.055;
}

vec3 scene_encode_srgb(vec3 linear_colour) {
  vec3 c = clamp(linear_colour, 0.0, 1.0);
  return vec3(encode_srgb_channel(c.r), encode_srgb_channel(c.g), encode_srgb_channel(c.b));
}

vec4 scene_out(vec4 c) {
  if (SCENE_ENCODE_SRGB) return vec4(scene_encode_srgb(c.rgb), c.a);
  return c;
}

// ---- point-light shadows ----

// 1 when lit, 0 when fully in the shadow of scene light `light_idx`.
float point_light_shadow_visibility(vec3 world_pos, uint light_idx, vec3 receiver_offset) {
  uint used = point_shadows.atlas_info.x;
  if (used == 0u || light_idx >= 64u) return 1.0;
  uint slot = point_shadows.light_slots[light_idx / 4u][light_idx % 4u];
  if (slot >= used || slot >= 6u) return 1.0;

  PointShadowLight light = point_shadows.lights[slot];
  vec3 origin = light.origin_near.xyz;
  float near = light.origin_near.w;
  float far = light.far_bias_strength.x;
  float bias_base = light.far_bias_strength.y;
  float strength = light.far_bias_strength.z;
  if (strength <= 0.0) return 1.0;

  vec3 d = world_pos + receiver_offset - origin;
  uint face;
  float forward;
  float lateral;
  if (abs(d.x) >= abs(d.z)) {
    if (d.x >= 0.0) {
      face = 0u; forward = d.x; lateral = d.z;
    } else {
      face = 1u; forward = -d.x; lateral = -d.z;
    }
  } else if (d.z >= 0.0) {
    face = 2u; forward = d.z; lateral = -d.x;
  } else {
    face = 3u; forward = -d.z; lateral = d.x;
  }
  if (forward <= near || forward >= far) return 1.0;

  vec4 proj = point_shadows.proj;
  float ndc_x = lateral / (forward * proj.x);
  float ndc_y = d.y / (forward * proj.y);
  if (abs(ndc_x) >= 1.0 || abs(ndc_y) >= 1.0) return 1.0;
  float vertical_fade = 1.0 - smoothstep(0.88, 1.0, abs(ndc_y));

  float reference = far / (far - near) * (1.0 - near / forward);
  float depth_bias = bias_base * near / max(forward, near) + 0.0004;
  float compare_depth = clamp(reference - depth_bias, 0.0, 1.0);

  float face_size = float(point_shadows.atlas_info.w);
  float pad = 1.5 / face_size;
  float face_u = clamp(ndc_x / 2.0 + 0.5, pad, 1.0 - pad);
  float face_v = clamp(0.5 - ndc_y / 2.0, pad, 1.0 - pad);

  vec2 t = proj.zw;
  vec2 tile_min = vec2(float(face), float(slot)) * face_size * t;
  vec2 tile_size = face_size * t;
  vec2 uv_min = tile_min + 1.5 * t;
  vec2 uv_max = tile_min + tile_size - 1.5 * t;
  vec2 centre = tile_min + vec2(face_u, face_v) * tile_size;

  vec2 o0 = vec2(0.9, 0.35) * t;
  vec2 o1 = vec2(-0.35, 0.9) * t;
  float sum = 0.0;
  sum += textureLod(sampler2DShadow(t_point_shadow_atlas, s_point_shadow_cmp),
                    vec3(clamp(centre + o0, uv_min, uv_max), compare_depth), 0.0);
  sum += textureLod(sampler2DShadow(t_point_shadow_atlas, s_point_shadow_cmp),
                    vec3(clamp(centre - o0, uv_min, uv_max), compare_depth), 0.0);
  sum += textureLod(sampler2DShadow(t_point_shadow_atlas, s_point_shadow_cmp),
                    vec3(clamp(centre + o1, uv_min, uv_max), compare_depth), 0.0);
  sum += textureLod(sampler2DShadow(t_point_shadow_atlas, s_point_shadow_cmp),
                    vec3(clamp(centre - o1, uv_min, uv_max), compare_depth), 0.0);
  return mix(1.0, sum * 0.25, strength * vertical_fade);
}

#endif
