#version 450
// The terrain's depth under the sprites: every dry triangle keeps its place on screen while its
// depth is pushed back to just behind the farthest of its six depth points. Entry points cut out
// by ENTRY_VS_MAIN, ENTRY_VS_KEL_BUCKET (depth in whole-unit buckets) and ENTRY_FS_MAIN.
#extension GL_GOOGLE_include_directive : require
#include "scene.glsl"

#if defined(ENTRY_VS_MAIN) || defined(ENTRY_VS_KEL_BUCKET)

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 depth0;
layout(location = 2) in vec3 depth1;
layout(location = 3) in vec3 depth2;
layout(location = 4) in vec3 depth3;
layout(location = 5) in vec3 depth4;
layout(location = 6) in vec3 depth5;

const float MESH_DEPTH_BIAS = 0.25;
const float KEL_LAST_BUCKET = 45.0;

float view_depth(vec3 p) { return (scene.view_proj * vec4(p, 1.0)).w; }

void main() {
  vec4 c = scene.view_proj * vec4(position, 1.0);
  if (c.w <= 0.0001) {
    gl_Position = c;
    return;
  }
  float far = max(max(max(view_depth(depth0), view_depth(depth1)), max(view_depth(depth2), view_depth(depth3))),
                  max(view_depth(depth4), view_depth(depth5)));
#ifdef ENTRY_VS_KEL_BUCKET
  float d = min(floor(max(far, 0.0)), KEL_LAST_BUCKET) + 1.0;
#else
  float d = far + MESH_DEPTH_BIAS;
#endif
  // The point on the ray from the eye through the vertex at view depth d.
  float eye_z = (scene.view_proj * vec4(scene.camera_pos.xyz, 1.0)).z;
  float s = d / c.w;
  gl_Position = vec4(c.xy * s, c.z * s + eye_z * (1.0 - s), d);
}

#else

layout(location = 0) out vec4 o_color;

void main() { o_color = vec4(0.0); }

#endif
