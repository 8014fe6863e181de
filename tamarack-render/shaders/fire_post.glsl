#version 450
// The fire's post passes, each one triangle over its target: the bright-pass prefilter, the
// Kawase down- and upsamples of the bloom chain, and the composite of fire, bloom and heat haze
// over the scene. Entry points cut out by ENTRY_VS_FULLSCREEN, ENTRY_FS_PREFILTER,
// ENTRY_FS_KAWASE_DOWN, ENTRY_FS_KAWASE_UP and ENTRY_FS_COMPOSITE.
#extension GL_GOOGLE_include_directive : require
#include "fullscreen.glsl"

#ifdef ENTRY_VS_FULLSCREEN

layout(location = 0) out vec2 v_uv;

void main() {
  vec2 p = fullscreen_corner(gl_VertexIndex);
  v_uv = vec2(p.x, 1.0 - p.y);
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}

#else  // fragment stages

layout(set = 0, binding = 0, std140) uniform BloomPassParams {
  vec4 texel;  // 1 / source size, tap spread in source texels, threshold or level weight
  vec4 extra;  // prefilter: knee; composite: scene copy flag, bloom strength, distortion flag
} bloom_u;
layout(set = 0, binding = 1) uniform texture2D t_src;
layout(set = 0, binding = 2) uniform sampler s_linear;
layout(set = 0, binding = 3) uniform texture2D t_bloom;

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

vec4 tap(vec2 uv) { return textureLod(sampler2D(t_src, s_linear), uv, 0.0); }

vec2 spread() { return bloom_u.texel.xy * bloom_u.texel.z; }

#endif

#ifdef ENTRY_FS_PREFILTER

float karis_weight(vec3 c) { return 1.0 / (1.0 + dot(c, vec3(0.2126, 0.7152, 0.0722))); }

vec3 soft_threshold(vec3 c, float threshold, float knee) {
  float brightness = max(c.r, max(c.g, c.b));
  float soft = clamp(brightness - threshold + knee, 0.0, 2.0 * knee);
  float factor = max(brightness - threshold, soft * soft / max(4.0 * knee, 0.00001)) / max(brightness, 0.00001);
  return c * factor;
}

void main() {
  vec2 d = spread();
  vec3 sum = vec3(0.0);
  float weights = 0.0;
  vec2 offsets[4] = vec2[4](vec2(-d.x, -d.y), vec2(d.x, -d.y), vec2(-d.x, d.y), vec2(d.x, d.y));
  for (int i = 0; i < 4; ++i) {
    vec3 c = max(tap(v_uv + offsets[i]).rgb, vec3(0.0));
    float w = karis_weight(c);
    sum += c * w;
    weights += w;
  }
  o_color = vec4(soft_threshold(sum / weights, bloom_u.texel.w, bloom_u.extra.x), 1.0);
}

#endif

#ifdef ENTRY_FS_KAWASE_DOWN

void main() {
  vec2 d = spread();
  vec4 sum = tap(v_uv) * 4.0;
  sum += tap(v_uv + vec2(-d.x, -d.y));
  sum += tap(v_uv + vec2(d.x, -d.y));
  sum += tap(v_uv + vec2(-d.x, d.y));
  sum += tap(v_uv + vec2(d.x, d.y));
  o_color = sum * 0.125;
}

#endif

#ifdef ENTRY_FS_KAWASE_UP

void main() {
  vec2 d = spread();
  vec4 sum = tap(v_uv + vec2(-2.0 * d.x, 0.0)) + tap(v_uv + vec2(2.0 * d.x, 0.0)) + tap(v_uv + vec2(0.0, -2.0 * d.y)) +
             tap(v_uv + vec2(0.0, 2.0 * d.y));
  sum += (tap(v_uv + vec2(-d.x, -d.y)) + tap(v_uv + vec2(d.x, -d.y)) + tap(v_uv + vec2(-d.x, d.y)) +
          tap(v_uv + vec2(d.x, d.y))) * 2.0;
  o_color = sum / 12.0 * bloom_u.texel.w;
}

#endif

#ifdef ENTRY_FS_COMPOSITE

layout(set = 0, binding = 4) uniform texture2D t_distort;
layout(set = 0, binding = 5) uniform texture2D t_scene_copy;

// Set when the target has no sRGB encoding: the composite decodes and encodes itself.
layout(constant_id = 0) const bool FIRE_ENCODE_SRGB = false;

float decode_channel(float c) { return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4); }
float encode_channel(float c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * pow(c, 1.0 / 2.4) - 0.055; }

vec3 decode_srgb_if_needed(vec3 c) {
  if (!FIRE_ENCODE_SRGB) return c;
  c = clamp(c, 0.0, 1.0);
  return vec3(decode_channel(c.r), decode_channel(c.g), decode_channel(c.b));
}

vec3 encode_srgb_if_needed(vec3 c) {
  if (!FIRE_ENCODE_SRGB) return c;
  c = clamp(c, 0.0, 1.0);
  return vec3(encode_channel(c.r), encode_channel(c.g), encode_channel(c.b));
}

// Compresses what lies above 0.8 toward 1 and warms it a little, so hot cores keep their hue.
vec3 warm_shoulder(vec3 c) {
  float peak = max(c.r, max(c.g, c.b));
  const float knee = 0.80;
  if (peak <= knee) return c;
  float excess = peak - knee;
  float compressed = knee + 0.20 * excess / (excess + 0.20);
  vec3 scaled = c * compressed / peak;
  float desaturation = clamp(excess / (excess + 4.2), 0.0, 0.14);
  return mix(scaled, vec3(1.0, 0.68, 0.22) * compressed, desaturation);
}

void main() {
  vec4 hdr = textureLod(sampler2D(t_src, s_linear), v_uv, 0.0);
  vec3 bloom = max(textureLod(sampler2D(t_bloom, s_linear), v_uv, 0.0).rgb, vec3(0.0)) * vec3(1.12, 0.80, 0.48) *
               bloom_u.extra.y;
  bloom = bloom / (1.0 + bloom * 0.42);

  vec2 offset = vec2(0.0);
  if (bloom_u.extra.z > 0.5) {
    offset = clamp(textureLod(sampler2D(t_distort, s_linear), v_uv, 0.0).xy, vec2(-12.0), vec2(12.0));
  }
  float magnitude = length(offset);

  float a = clamp(hdr.a, 0.0, 1.0);
  if (a < 0.0005 && all(lessThan(bloom, vec3(0.0005))) && all(lessThan(hdr.rgb, vec3(0.0005))) && magnitude < 0.02) {
    discard;
  }
  vec3 fire = a > 0.001 ? warm_shoulder(max(hdr.rgb / a, vec3(0.0))) * a : warm_shoulder(max(hdr.rgb, vec3(0.0)));
  float halo = mix(1.0, 0.65, a);

  if (bloom_u.extra.x > 0.5 && (FIRE_ENCODE_SRGB || magnitude >= 0.02)) {
    vec3 background;
    if (magnitude >= 0.02) {
      vec2 half_texel = bloom_u.texel.xy * 0.5;
      vec2 uv = clamp(v_uv + offset * bloom_u.texel.xy, half_texel, vec2(1.0) - half_texel);
      background = textureLod(sampler2D(t_scene_copy, s_linear), uv, 0.0).rgb;
    } else {
      ivec2 last = textureSize(sampler2D(t_scene_copy, s_linear), 0) - ivec2(1);
      background = texelFetch(sampler2D(t_scene_copy, s_linear), clamp(ivec2(gl_FragCoord.xy), ivec2(0), last), 0).rgb;
    }
    background = decode_srgb_if_needed(background);
    vec3 result = background * (1.0 - a) + fire + bloom * halo;
    o_color = vec4(encode_srgb_if_needed(result), 1.0);
  } else {
    o_color = vec4(encode_srgb_if_needed(fire + bloom * halo), a);
  }
}

#endif
