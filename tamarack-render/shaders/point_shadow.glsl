#version 450
// Shadow casters drawn into one face tile of the point-light shadow atlas: depth only. The
// terrain is drawn as it is; a model vanishes (its vertices leave the depth range) when it is
// faint or when it stands at the light, being the light's own emitter; a sprite stands upright
// facing the light and its transparent texels are cut out. Entry points cut out by
// ENTRY_VS_TERRAIN, ENTRY_VS_MODEL, ENTRY_VS_BILLBOARD and ENTRY_FS_BILLBOARD; the sprite
// entries read one atlas texture, or eight shards chosen by atlas key with the _MULTI forms.

#ifdef ENTRY_VS_BILLBOARD_MULTI
#define ENTRY_VS_BILLBOARD
#define MULTI_SHARD
#endif
#ifdef ENTRY_FS_BILLBOARD_MULTI
#define ENTRY_FS_BILLBOARD
#define MULTI_SHARD
#endif

layout(set = 0, binding = 0, std140) uniform PointShadowFaceUniforms {
  mat4 light_view_proj;
  vec4 light_origin_radius;  // origin, far plane
  vec4 params;               // near plane, alpha cut-off, smallest caster distance, 0
} face;

const vec4 CULLED = vec4(0.0, 0.0, -1.0, 1.0);

#ifdef ENTRY_VS_TERRAIN

layout(location = 0) in vec3 position;

void main() { gl_Position = face.light_view_proj * vec4(position, 1.0); }

#endif

#ifdef ENTRY_VS_MODEL

layout(location = 0) in vec3 position;

layout(set = 2, binding = 0, std140) uniform ShadowModelUniforms {
  mat4 model_matrix;
  vec4 tint;
  vec4 shade_kpqr;
  vec4 shade_xyz;
} model;

const float MODEL_SELF_EMITTER_CULL_RADIUS = 0.45;
// Its square as the processor rounds 0.45 × 0.45 in single precision (a folded constant would be
// rounded once from the exact 0.2025, and a model exactly 0.45 beside the light would vanish).
const float MODEL_SELF_EMITTER_CULL_RADIUS_SQ = 0.20249998569488525;
const float MODEL_SELF_EMITTER_CULL_MAX_DY = 2.5;

void main() {
  if (model.tint.a < 0.5) {
    gl_Position = CULLED;
    return;
  }
  vec3 delta = model.model_matrix[3].xyz - face.light_origin_radius.xyz;
  if (delta.x * delta.x + delta.z * delta.z < MODEL_SELF_EMITTER_CULL_RADIUS_SQ &&
      abs(delta.y) < MODEL_SELF_EMITTER_CULL_MAX_DY) {
    gl_Position = CULLED;
    return;
  }
  gl_Position = face.light_view_proj * (model.model_matrix * vec4(position, 1.0));
}

#endif

#if defined(ENTRY_VS_BILLBOARD) || defined(ENTRY_FS_BILLBOARD)

#ifdef MULTI_SHARD

layout(set = 1, binding = 0) uniform texture2DArray t_diffuse_0;
layout(set = 1, binding = 1) uniform texture2DArray t_diffuse_1;
layout(set = 1, binding = 2) uniform texture2DArray t_diffuse_2;
layout(set = 1, binding = 3) uniform texture2DArray t_diffuse_3;
layout(set = 1, binding = 4) uniform texture2DArray t_diffuse_4;
layout(set = 1, binding = 5) uniform texture2DArray t_diffuse_5;
layout(set = 1, binding = 6) uniform texture2DArray t_diffuse_6;
layout(set = 1, binding = 7) uniform texture2DArray t_diffuse_7;
layout(set = 1, binding = 8) uniform sampler s_diffuse;
layout(set = 1, binding = 9, std140) uniform AtlasShardSlots {
  uvec4 keys[2];
} u_shard_slots;

// Texture 7 serves the eighth key and every key not bound, so keys[1].w is never compared.
uint atlas_slot_of(uint flags) {
  uint key = flags >> 22;
  if (key == u_shard_slots.keys[0].x) return 0u;
  if (key == u_shard_slots.keys[0].y) return 1u;
  if (key == u_shard_slots.keys[0].z) return 2u;
  if (key == u_shard_slots.keys[0].w) return 3u;
  if (key == u_shard_slots.keys[1].x) return 4u;
  if (key == u_shard_slots.keys[1].y) return 5u;
  if (key == u_shard_slots.keys[1].z) return 6u;
  return 7u;
}

vec4 atlas_sample_level(uint slot, vec2 uv, int layer) {
  vec3 at = vec3(uv, float(layer));
  switch (slot) {
    case 0u: return textureLod(sampler2DArray(t_diffuse_0, s_diffuse), at, 0.0);
    case 1u: return textureLod(sampler2DArray(t_diffuse_1, s_diffuse), at, 0.0);
    case 2u: return textureLod(sampler2DArray(t_diffuse_2, s_diffuse), at, 0.0);
    case 3u: return textureLod(sampler2DArray(t_diffuse_3, s_diffuse), at, 0.0);
    case 4u: return textureLod(sampler2DArray(t_diffuse_4, s_diffuse), at, 0.0);
    case 5u: return textureLod(sampler2DArray(t_diffuse_5, s_diffuse), at, 0.0);
    case 6u: return textureLod(sampler2DArray(t_diffuse_6, s_diffuse), at, 0.0);
    default: return textureLod(sampler2DArray(t_diffuse_7, s_diffuse), at, 0.0);
  }
}

#else

layout(set = 1, binding = 0) uniform texture2DArray t_diffuse;
layout(set = 1, binding = 1) uniform sampler s_diffuse;

uint atlas_slot_of(uint flags) { return 0u; }

vec4 atlas_sample_level(uint slot, vec2 uv, int layer) {
  return textureLod(sampler2DArray(t_diffuse, s_diffuse), vec3(uv, float(layer)), 0.0);
}

#endif

#endif

#ifdef ENTRY_VS_BILLBOARD

layout(location = 0) in vec3 position;
layout(location = 1) in uint flags;
layout(location = 2) in vec2 size;
layout(location = 3) in vec2 uv_min;
layout(location = 4) in vec2 uv_max;
layout(location = 5) in vec4 tint;
layout(location = 6) in vec2 anchor;
layout(location = 7) in vec4 media;
layout(location = 8) in vec4 shade_kpqr;
layout(location = 9) in vec4 shade_xyz;  // w: the texture array layer

layout(location = 0) out vec2 out_uv;
layout(location = 1) flat out int out_layer;
layout(location = 2) flat out uint out_slot;

const uint BILLBOARD_SHADOW_SKIP_MASK = 0x002CD4E6u;
const uint BILLBOARD_SHADOW_FLAG_FLIP_X = 1u;
const uint BILLBOARD_SHADOW_FLAG_CENTERED = 16u;
const uint BILLBOARD_SHADOW_FLAG_CONNECTOR = 256u;
const uint BILLBOARD_SHADOW_FLAG_MIRROR_Y = 65536u;

void culled_depth_vertex() {
  gl_Position = CULLED;
  out_uv = vec2(0.0);
  out_layer = 0;
  out_slot = 0u;
}

vec2 quad_corner(int index) {
  switch (index) {
    case 1: return vec2(1.0, 0.0);
    case 2: return vec2(1.0, 1.0);
    case 4: return vec2(1.0, 1.0);
    case 5: return vec2(0.0, 1.0);
    default: return vec2(0.0, 0.0);
  }
}

void main() {
  if ((flags & BILLBOARD_SHADOW_SKIP_MASK) != 0u || tint.a < 0.7) {
    culled_depth_vertex();
    return;
  }
  vec2 corner = quad_corner(gl_VertexIndex);
  vec3 light = face.light_origin_radius.xyz;
  float radius = face.light_origin_radius.w;
  vec3 world;
  vec2 uv;
  if ((flags & BILLBOARD_SHADOW_FLAG_CONNECTOR) != 0u) {
    // A strip from the position along the span, size.y high.
    vec3 span = vec3(anchor.x, size.x, anchor.y);
    vec3 mid = position + span * 0.5 + vec3(0.0, size.y * 0.5, 0.0);
    if (length(mid - light) > radius + length(span) * 0.5 + abs(size.y) * 0.5) {
      culled_depth_vertex();
      return;
    }
    world = position + span * corner.x + vec3(0.0, size.y * corner.y, 0.0);
    uv = vec2(mix(uv_min.x, uv_max.x, corner.x), mix(uv_max.y, uv_min.y, corner.y));
  } else {
    if (abs(size.x) < 0.0001 || abs(size.y) < 0.0001) {
      culled_depth_vertex();
      return;
    }
    vec3 to_light = light - position;
    float h = length(to_light.xz);
    if (h < face.params.z || length(to_light) > radius + max(abs(size.x), abs(size.y))) {
      culled_depth_vertex();
      return;
    }
    // Upright, turned to face the light.
    vec2 dir = to_light.xz / h;
    vec3 right = vec3(-dir.y, 0.0, dir.x);
    bool flip = (flags & BILLBOARD_SHADOW_FLAG_FLIP_X) != 0u;
    float anchor_x = flip ? 1.0 - anchor.x : anchor.x;
    float offset_x = (corner.x - anchor_x) * size.x;
    float offset_y = (flags & BILLBOARD_SHADOW_FLAG_CENTERED) != 0u ? (corner.y - 0.5) * size.y
                                                                     : (corner.y - (1.0 - anchor.y)) * size.y;
    if ((flags & BILLBOARD_SHADOW_FLAG_MIRROR_Y) != 0u) offset_y = -offset_y;
    world = position + right * offset_x + vec3(0.0, offset_y, 0.0);
    float u = flip ? mix(uv_max.x, uv_min.x, corner.x) : mix(uv_min.x, uv_max.x, corner.x);
    uv = vec2(u, mix(uv_max.y, uv_min.y, corner.y));
  }
  gl_Position = face.light_view_proj * vec4(world, 1.0);
  out_uv = uv;
  out_layer = int(roundEven(shade_xyz.w));
  out_slot = atlas_slot_of(flags);
}

#endif

#ifdef ENTRY_FS_BILLBOARD

layout(location = 0) in vec2 in_uv;
layout(location = 1) flat in int in_layer;
layout(location = 2) flat in uint in_slot;

void main() {
  if (atlas_sample_level(in_slot, in_uv, in_layer).a < face.params.y) discard;
}

#endif
