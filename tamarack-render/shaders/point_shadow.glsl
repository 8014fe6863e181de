#version 450
// Shadow casters drawn into one face tile of the point-light shadow atlas: depth only. The
// terrain is drawn as it is; a model vanishes (its vertices leave the depth range) when it is
// faint or when it stands at the light, being the light's own emitter. Entry points cut out by
// ENTRY_VS_TERRAIN and ENTRY_VS_MODEL.

layout(set = 0, binding = 0, std140) uniform PointShadowFaceUniforms {
  mat4 light_view_proj;
  vec4 light_origin_radius;  // origin, far plane
  vec4 params;               // near plane, alpha cut-off, smallest caster distance, 0
} face;

layout(location = 0) in vec3 position;

#ifdef ENTRY_VS_TERRAIN

void main() { gl_Position = face.light_view_proj * vec4(position, 1.0); }

#endif

#ifdef ENTRY_VS_MODEL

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
const vec4 CULLED = vec4(0.0, 0.0, -1.0, 1.0);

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
