#version 450
// FidelityFX Super Resolution 1.0 for the interface layer: EASU (edge-adaptive spatial
// upsampling) into an intermediate of the destination size, then RCAS (robust contrast-adaptive
// sharpening) from it onto the target. Both follow the published reference; the layer is read
// texel by texel, with its edges clamped.
#extension GL_EXT_samplerless_texture_functions : require

layout(set = 0, binding = 0, std140) uniform FsrParams {
  vec2 in_size;     // the pass's source in texels
  vec2 out_size;    // the pass's destination in pixels
  vec2 out_origin;  // target pixel of the destination's top-left corner
  float sharpness;  // RCAS sharpening as a linear factor
  uint flags;       // bit 0: the layer and target are sRGB
} params;

#ifdef ENTRY_VS_MAIN
void main() {
  vec2 corner = vec2(float(gl_VertexIndex & 1), float((gl_VertexIndex >> 1) & 1));
  gl_Position = vec4(2.0 * corner.x - 1.0, 1.0 - 2.0 * corner.y, 0.0, 1.0);
}
#else
layout(set = 0, binding = 1) uniform texture2D t_src;
layout(location = 0) out vec4 o_color;

// The reference's approximations.
float rcp_lo(float a) { return uintBitsToFloat(0x7ef07ebbu - floatBitsToUint(a)); }
float rsq_lo(float a) { return uintBitsToFloat(0x5f347d74u - (floatBitsToUint(a) >> 1u)); }
float rcp_med(float a) {
  float b = uintBitsToFloat(0x7ef19fffu - floatBitsToUint(a));
  return b * (-b * a + 2.0);
}

vec3 srgb_encode(vec3 c) {
  return mix(1.055 * pow(max(c, vec3(0.0031308)), vec3(1.0 / 2.4)) - 0.055, c * 12.92, lessThanEqual(c, vec3(0.0031308)));
}
vec3 srgb_decode(vec3 c) {
  return mix(pow((max(c, vec3(0.04045)) + 0.055) / 1.055, vec3(2.4)), c / 12.92, lessThanEqual(c, vec3(0.04045)));
}

vec4 load(ivec2 p) {
  ivec2 last = ivec2(params.in_size) - 1;
  return texelFetch(t_src, clamp(p, ivec2(0), last), 0);
}

#ifdef ENTRY_FS_EASU
vec4 easu_load(ivec2 p) {
  vec4 c = load(p);
  // An sRGB layer reads back linear: filter the display values, as the reference expects.
  if ((params.flags & 1u) != 0u) c.rgb = srgb_encode(c.rgb);
  return c;
}

float luma(vec4 c) { return c.b * 0.5 + (c.r * 0.5 + c.g); }

// One axis of a quadrant's analysis over the lumas before (a), at (c) and after (e) its centre:
// adds the weighted edge length to `len` and returns the gradient.
float easu_axis(float a, float c, float e, float w, inout float len) {
  float gradient = e - a;
  float edge = clamp(abs(gradient) * rcp_lo(max(abs(e - c), abs(c - a))), 0.0, 1.0);
  len += edge * edge * w;
  return gradient;
}

void easu_set(inout vec2 dir, inout float len, vec2 pp, bool bi_s, bool bi_t, bool bi_u, bool bi_v, float la, float lb,
              float lc, float ld, float le) {
  float w = 0.0;
  if (bi_s) w = (1.0 - pp.x) * (1.0 - pp.y);
  if (bi_t) w = pp.x * (1.0 - pp.y);
  if (bi_u) w = (1.0 - pp.x) * pp.y;
  if (bi_v) w = pp.x * pp.y;
  dir.x += easu_axis(lb, lc, ld, w, len) * w;
  dir.y += easu_axis(la, lc, le, w, len) * w;
}

void easu_tap(inout vec4 acc, inout float acc_w, vec2 off, vec2 dir, vec2 len, float lob, float clp, vec4 c) {
  vec2 v = vec2(off.x * dir.x + off.y * dir.y, off.x * (-dir.y) + off.y * dir.x);
  v *= len;
  float d2 = min(v.x * v.x + v.y * v.y, clp);
  float wb = 2.0 / 5.0 * d2 - 1.0;
  float wa = lob * d2 - 1.0;
  wb *= wb;
  wa *= wa;
  wb = 25.0 / 16.0 * wb - (25.0 / 16.0 - 1.0);
  float w = wb * wa;
  acc += c * w;
  acc_w += w;
}

void main() {
  vec2 scale = params.in_size / params.out_size;
  vec2 ip = floor(gl_FragCoord.xy);
  vec2 pp = ip * scale + 0.5 * scale - 0.5;
  vec2 fp = floor(pp);
  pp -= fp;
  ivec2 f0 = ivec2(fp);
  //    b c
  //  e f g h
  //  i j k l
  //    n o
  vec4 b = easu_load(f0 + ivec2(0, -1)), c = easu_load(f0 + ivec2(1, -1));
  vec4 e = easu_load(f0 + ivec2(-1, 0)), f = easu_load(f0), g = easu_load(f0 + ivec2(1, 0)), h = easu_load(f0 + ivec2(2, 0));
  vec4 i = easu_load(f0 + ivec2(-1, 1)), j = easu_load(f0 + ivec2(0, 1)), k = easu_load(f0 + ivec2(1, 1)),
       l = easu_load(f0 + ivec2(2, 1));
  vec4 n = easu_load(f0 + ivec2(0, 2)), o = easu_load(f0 + ivec2(1, 2));
  float bL = luma(b), cL = luma(c), eL = luma(e), fL = luma(f), gL = luma(g), hL = luma(h);
  float iL = luma(i), jL = luma(j), kL = luma(k), lL = luma(l), nL = luma(n), oL = luma(o);

  vec2 dir = vec2(0.0);
  float len = 0.0;
  easu_set(dir, len, pp, true, false, false, false, bL, eL, fL, gL, jL);
  easu_set(dir, len, pp, false, true, false, false, cL, fL, gL, hL, kL);
  easu_set(dir, len, pp, false, false, true, false, fL, iL, jL, kL, nL);
  easu_set(dir, len, pp, false, false, false, true, gL, jL, kL, lL, oL);

  vec2 dir2 = dir * dir;
  float dir_r = dir2.x + dir2.y;
  bool zero = dir_r < 1.0 / 32768.0;
  dir_r = rsq_lo(dir_r);
  dir_r = zero ? 1.0 : dir_r;
  dir.x = zero ? 1.0 : dir.x;
  dir *= vec2(dir_r);
  len = len * 0.5;
  len *= len;
  float stretch = (dir.x * dir.x + dir.y * dir.y) * rcp_lo(max(abs(dir.x), abs(dir.y)));
  vec2 len2 = vec2(1.0 + (stretch - 1.0) * len, 1.0 - 0.5 * len);
  float lob = 0.5 + ((1.0 / 4.0 - 0.04) - 0.5) * len;
  float clp = rcp_lo(lob);

  vec4 lo = min(min(f, g), min(j, k));
  vec4 hi = max(max(f, g), max(j, k));
  vec4 acc = vec4(0.0);
  float acc_w = 0.0;
  easu_tap(acc, acc_w, vec2(0.0, -1.0) - pp, dir, len2, lob, clp, b);
  easu_tap(acc, acc_w, vec2(1.0, -1.0) - pp, dir, len2, lob, clp, c);
  easu_tap(acc, acc_w, vec2(-1.0, 1.0) - pp, dir, len2, lob, clp, i);
  easu_tap(acc, acc_w, vec2(0.0, 1.0) - pp, dir, len2, lob, clp, j);
  easu_tap(acc, acc_w, vec2(0.0, 0.0) - pp, dir, len2, lob, clp, f);
  easu_tap(acc, acc_w, vec2(-1.0, 0.0) - pp, dir, len2, lob, clp, e);
  easu_tap(acc, acc_w, vec2(1.0, 1.0) - pp, dir, len2, lob, clp, k);
  easu_tap(acc, acc_w, vec2(2.0, 1.0) - pp, dir, len2, lob, clp, l);
  easu_tap(acc, acc_w, vec2(2.0, 0.0) - pp, dir, len2, lob, clp, h);
  easu_tap(acc, acc_w, vec2(1.0, 0.0) - pp, dir, len2, lob, clp, g);
  easu_tap(acc, acc_w, vec2(1.0, 2.0) - pp, dir, len2, lob, clp, o);
  easu_tap(acc, acc_w, vec2(0.0, 2.0) - pp, dir, len2, lob, clp, n);
  o_color = min(hi, max(lo, acc / acc_w));
}
#endif

#ifdef ENTRY_FS_RCAS
const float RCAS_LIMIT = 0.25 - 1.0 / 16.0;

void main() {
  //    b
  //  d e f
  //    h
  ivec2 sp = ivec2(floor(gl_FragCoord.xy - params.out_origin));
  vec4 b = load(sp + ivec2(0, -1));
  vec4 d = load(sp + ivec2(-1, 0));
  vec4 e = load(sp);
  vec4 f = load(sp + ivec2(1, 0));
  vec4 h = load(sp + ivec2(0, 1));
  vec3 mn4 = min(min(b.rgb, d.rgb), min(f.rgb, h.rgb));
  vec3 mx4 = max(max(b.rgb, d.rgb), max(f.rgb, h.rgb));
  const vec2 peak = vec2(1.0, -4.0);
  vec3 hit_min = min(mn4, e.rgb) / max(4.0 * mx4, vec3(1e-20));
  vec3 hit_max = (peak.x - max(mx4, e.rgb)) / min(4.0 * mn4 + peak.y, vec3(-1e-20));
  vec3 lobe_rgb = max(-hit_min, hit_max);
  float lobe = max(-RCAS_LIMIT, min(max(lobe_rgb.r, max(lobe_rgb.g, lobe_rgb.b)), 0.0)) * params.sharpness;
  float rcp_l = rcp_med(4.0 * lobe + 1.0);
  vec3 rgb = (lobe * (b.rgb + d.rgb + h.rgb + f.rgb) + e.rgb) * rcp_l;
  rgb = clamp(rgb, 0.0, 1.0);
  if ((params.flags & 1u) != 0u) rgb = srgb_decode(rgb);
  float a = clamp(e.a, 0.0, 1.0);
  // Stays a valid premultiplied colour.
  o_color = vec4(min(rgb, vec3(a)), a);
}
#endif
#endif
