#version 450
// One step of the ripples' wave equation over the target texture: (height now, height a step
// before) in, the same one step later out. The speed follows the local depth; dry texels stay
// still. Entry points cut out by ENTRY_VS_RIPPLE and ENTRY_FS_RIPPLE.
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
#include "water_floor.glsl"

layout(set = 0, binding = 0, std140) uniform RippleUniforms {
  vec4 region;  // xy grid point of texel (0, 0)'s corner, z texels per cell
  vec4 wave;    // x Courant number squared per unit depth, y its cap, z share kept per step
  uvec4 count;  // x disturbances used
  vec4 disturbances[32];  // column, row, height added, radius (cells)
} ripple;

layout(set = 0, binding = 1) uniform texture2D t_state;
layout(set = 0, binding = 2) uniform texture2D t_floor;

#ifdef ENTRY_VS_RIPPLE

// One triangle covering the target.
void main() {
  float x = float((gl_VertexIndex << 1) & 2);
  float y = float(gl_VertexIndex & 2);
  gl_Position = vec4(2.0 * x - 1.0, 1.0 - 2.0 * y, 0.0, 1.0);
}

#else

layout(location = 0) out vec4 o_state;

float height_at(ivec2 p, ivec2 size) { return texelFetch(t_state, clamp(p, ivec2(0), size - 1), 0).r; }

vec4 floor_at(vec2 cr) { return floor_bilinear(t_floor, cr); }

void main() {
  ivec2 size = textureSize(t_state, 0);
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec2 state = texelFetch(t_state, clamp(p, ivec2(0), size - 1), 0).rg;
  float h = state.r;
  float laplacian = height_at(p + ivec2(1, 0), size) + height_at(p - ivec2(1, 0), size) +
                    height_at(p + ivec2(0, 1), size) + height_at(p - ivec2(0, 1), size) - 4.0 * h;
  vec2 cr = ripple.region.xy + (vec2(p) + 0.5) / ripple.region.z;
  vec4 info = floor_at(cr);
  float depth = info.b > 0.999 ? info.g - info.r : 0.0;
  float c2 = min(ripple.wave.x * max(depth, 0.0), ripple.wave.y);
  float next = (2.0 * h - state.g + c2 * laplacian) * ripple.wave.z;
  uint count = min(ripple.count.x, 32u);
  for (uint i = 0u; i < count; ++i) {
    vec4 d = ripple.disturbances[i];
    float r = length(cr - d.xy) / max(d.w, 0.001);
    if (r < 1.0) {
      float s = 1.0 - r * r;
      next += d.z * s * s;
    }
  }
  if (depth <= 0.0) next = 0.0;
  o_state = vec4(next, h, 0.0, 0.0);
}

#endif
