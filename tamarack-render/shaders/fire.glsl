#version 450
// Embers and heat haze of the fire renderer, over the scene prelude. Embers are camera-facing
// ellipses stretched along their screen velocity that add light to the HDR target; haze quads
// stand upright on their base and add pixel offsets into the half-resolution distortion target.
// Both fade where they meet the scene depth. Entry points cut out by ENTRY_VS_EMBER,
// ENTRY_FS_EMBER, ENTRY_VS_DISTORT and ENTRY_FS_DISTORT.
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
#include "scene.glsl"

layout(set = 1, binding = 0, std140) uniform FireUniforms {
  vec4 params;  // time, depth linearisation y and z, bloom strength
  vec4 tuning;  // flame feather, explosion feather, flame boost, explosion boost
} fire_u;
layout(set = 1, binding = 1) uniform texture2D t_scene_depth;

#if defined(ENTRY_VS_EMBER) || defined(ENTRY_VS_DISTORT)

const vec2 FIRE_CORNERS[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, -1.0),
                                     vec2(1.0, 1.0), vec2(-1.0, 1.0));

vec3 fire_camera_right() {
  mat4 m = scene.view_proj;
  return normalize(vec3(m[0][0], m[1][0], m[2][0]));
}

#else  // fragment stages

float fire_linear_depth(float z) { return fire_u.params.z / max(fire_u.params.y - z, 0.00001); }

// The scene depth at a pixel, clamped to the texture.
float fire_scene_depth(ivec2 pixel) {
  ivec2 last = textureSize(t_scene_depth, 0) - ivec2(1);
  return texelFetch(t_scene_depth, clamp(pixel, ivec2(0), last), 0).r;
}

// How much of the fire shows through the scene's fog (1 without fog).
float fire_fog(vec3 world) {
  if (scene.fog.a != 0.0 || scene.fog_height.x != 0.0) return height_fog_factor(gl_FragCoord, world);
  return 1.0;
}

#endif

#ifdef ENTRY_VS_EMBER

layout(location = 0) in vec4 pos_size;
layout(location = 1) in vec4 color_alpha;
layout(location = 2) in vec4 velocity;

layout(location = 0) out vec2 v_local;
layout(location = 1) out vec4 v_color;
layout(location = 2) out vec3 v_world;

void main() {
  vec2 corner = FIRE_CORNERS[gl_VertexIndex % 6];
  mat4 m = scene.view_proj;
  vec3 right = fire_camera_right();
  vec3 forward = normalize(vec3(m[0][3], m[1][3], m[2][3]));
  vec3 up = cross(right, forward);
  vec2 screen_velocity = vec2(dot(velocity.xyz, right), dot(velocity.xyz, up));
  float speed = length(screen_velocity);
  vec3 long_axis = up;
  vec3 wide_axis = right;
  float stretch = 1.55;
  if (speed > 0.05) {
    vec2 d = screen_velocity / speed;
    long_axis = right * d.x + up * d.y;
    wide_axis = right * d.y - up * d.x;
    stretch = clamp(1.35 + speed * velocity.w, 1.35, 5.2);
  }
  float radius = pos_size.w;
  vec3 world = pos_size.xyz + wide_axis * corner.x * radius + long_axis * corner.y * radius * stretch;
  v_local = corner;
  v_color = color_alpha;
  v_world = world;
  gl_Position = m * vec4(world, 1.0);
}

#endif

#ifdef ENTRY_FS_EMBER

layout(location = 0) in vec2 v_local;
layout(location = 1) in vec4 v_color;
layout(location = 2) in vec3 v_world;
layout(location = 0) out vec4 o_color;

void main() {
  float d2 = v_local.x * v_local.x * 1.45 + v_local.y * v_local.y;
  if (d2 >= 1.0) discard;
  float soft = 1.0;
  float scene_depth = fire_scene_depth(ivec2(gl_FragCoord.xy));
  if (scene_depth < 0.99999) {
    float difference = fire_linear_depth(scene_depth) - fire_linear_depth(gl_FragCoord.z);
    if (difference <= 0.0) discard;
    soft = smoothstep(0.0, 0.25, difference);
  }
  float falloff = pow(1.0 - d2, 1.65);
  float hot_core = pow(1.0 - d2, 4.5);
  float a = clamp(falloff * v_color.a * soft * fire_fog(v_world), 0.0, 1.0);
  if (a < 0.005) discard;
  vec3 colour = v_color.rgb + vec3(0.9, 0.55, 0.14) * hot_core * 0.85;
  // Under the premultiplied blend an ember adds light and leaves the target's alpha alone.
  o_color = vec4(colour * a, 0.0);
}

#endif

#ifdef ENTRY_VS_DISTORT

layout(location = 0) in vec4 pos_radius;
layout(location = 1) in vec4 params;  // height, strength, seed

layout(location = 0) out vec2 v_local;
layout(location = 1) flat out vec2 v_strength_seed;
layout(location = 2) out vec3 v_world;

void main() {
  vec2 corner = FIRE_CORNERS[gl_VertexIndex % 6];
  float y01 = corner.y * 0.5 + 0.5;
  vec3 world = pos_radius.xyz + fire_camera_right() * corner.x * pos_radius.w + vec3(0.0, y01 * params.x, 0.0);
  v_local = vec2(corner.x, y01);
  v_strength_seed = params.yz;
  v_world = world;
  gl_Position = scene.view_proj * vec4(world, 1.0);
}

#endif

#ifdef ENTRY_FS_DISTORT

layout(location = 0) in vec2 v_local;
layout(location = 1) flat in vec2 v_strength_seed;
layout(location = 2) in vec3 v_world;
layout(location = 0) out vec4 o_offset;

float distort_fbm(vec2 p) {
  return fog_value_noise(p) * 0.62 + fog_value_noise(p * 2.11 + vec2(11.3, 5.7)) * 0.38;
}

void main() {
  float soft = 1.0;
  // The target is half resolution; the scene depth is full.
  float scene_depth = fire_scene_depth(ivec2(gl_FragCoord.xy * 2.0));
  if (scene_depth < 0.99999) {
    float difference = fire_linear_depth(scene_depth) - (fire_linear_depth(gl_FragCoord.z) - 0.12);
    if (difference <= 0.0) discard;
    soft = smoothstep(0.0, 0.55, difference);
  }
  float envelope = (1.0 - smoothstep(0.12, 1.0, abs(v_local.x))) * smoothstep(0.0, 0.20, v_local.y) *
                   (1.0 - smoothstep(0.55, 1.0, v_local.y)) * soft * fire_fog(v_world);
  if (envelope < 0.004) discard;
  float time = fire_u.params.x;
  vec2 p = vec2(v_local.x * 2.8 + v_strength_seed.y, v_local.y * 3.6 - time * 4.0);
  float nx = distort_fbm(p) - 0.5;
  float ny = distort_fbm(p * 1.35 + vec2(17.3, -time * 1.8)) - 0.5;
  o_offset = vec4(vec2(nx * 2.2, ny * 1.35) * v_strength_seed.x * envelope, 0.0, 0.0);
}

#endif
