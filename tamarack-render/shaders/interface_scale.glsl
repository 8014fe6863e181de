#version 450
// Stretches the interface's logical layer (or the scroll layer) over the viewport with one of
// four filters. The layer holds premultiplied colours and the output stays premultiplied.

layout(set = 0, binding = 0, std140) uniform Params {
  vec2 size;       // layer size in texels
  vec2 scale;      // output pixels per layer texel
  vec2 uv_offset;  // layer position of the drawn area's top-left corner, in texels
  vec2 view_size;  // texels of the layer shown in the drawn area
  float fade_rows; // rows over which the window's top and bottom fade; 0 for none
  float alpha;     // overall opacity
  uint mode;       // 0 sharp, 1 nearest, 2 linear, 3 Lanczos-2
  float sharpen;   // Lanczos-2 sharpening
} params;

// Pipelines made for one filter fix its mode here, so that a software rasteriser compiles only
// that filter's path; 4 reads the mode from the params.
layout(constant_id = 0) const uint FILTER_MODE = 4u;

#ifdef ENTRY_VS_MAIN
layout(location = 0) out vec2 v_uv;

void main() {
  vec2 corner = vec2(float(gl_VertexIndex & 1), float((gl_VertexIndex >> 1) & 1));
  gl_Position = vec4(2.0 * corner.x - 1.0, 1.0 - 2.0 * corner.y, 0.0, 1.0);
  v_uv = corner;
}
#else
layout(set = 0, binding = 1) uniform texture2D t_layer;
layout(set = 0, binding = 2) uniform sampler s_linear;
layout(set = 0, binding = 3) uniform sampler s_nearest;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

// Every texel becomes a flat block with a linear seam about one output pixel wide.
vec2 sharp_uv(vec2 uv) {
  vec2 t = uv * params.size;
  vec2 d = fract(t) - 0.5;
  vec2 inner = max(0.5 - 0.5 / params.scale, vec2(0.0));
  return (floor(t) + (d - clamp(d, -inner, inner)) * params.scale + 0.5) / params.size;
}

float lanczos2(float x) {
  const float pi = 3.14159265;
  if (abs(x) < 0.00001) return 1.0;
  if (abs(x) >= 2.0) return 0.0;
  float px = pi * x;
  return 2.0 * sin(px) * sin(px / 2.0) / (px * px);
}

vec4 layer_texel(ivec2 p) {
  ivec2 last = ivec2(params.size) - 1;
  return texelFetch(sampler2D(t_layer, s_nearest), clamp(p, ivec2(0), last), 0);
}

vec4 lanczos2_sample(vec2 uv) {
  float s = clamp(params.sharpen, 0.0, 1.0);
  vec2 c = mix(uv, sharp_uv(uv), s) * params.size - 0.5;
  vec2 base = floor(c);
  vec4 wx, wy;
  for (int k = 0; k < 4; ++k) {
    vec2 w = vec2(lanczos2(base.x + float(k) - 1.0 - c.x), lanczos2(base.y + float(k) - 1.0 - c.y));
    // Negative lobes grow with the sharpening.
    if (w.x < 0.0) w.x *= 1.0 + 0.5 * s;
    if (w.y < 0.0) w.y *= 1.0 + 0.5 * s;
    wx[k] = w.x;
    wy[k] = w.y;
  }
  ivec2 b = ivec2(base);
  vec4 sum = vec4(0.0);
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) sum += layer_texel(b + ivec2(i - 1, j - 1)) * (wx[i] * wy[j]);
  }
  vec4 raw = sum / ((wx.x + wx.y + wx.z + wx.w) * (wy.x + wy.y + wy.z + wy.w));
  vec4 t00 = layer_texel(b), t10 = layer_texel(b + ivec2(1, 0));
  vec4 t01 = layer_texel(b + ivec2(0, 1)), t11 = layer_texel(b + ivec2(1, 1));
  vec4 lo = min(min(t00, t10), min(t01, t11));
  vec4 hi = max(max(t00, t10), max(t01, t11));
  vec4 result = clamp(mix(raw, clamp(raw, lo, hi), 0.5 * s), 0.0, 1.0);
  return vec4(min(result.rgb, vec3(result.a)), result.a);
}

void main() {
  vec2 item_pos = v_uv * params.view_size;
  vec2 uv = (params.uv_offset + item_pos) / params.size;
  uint mode = FILTER_MODE < 4u ? FILTER_MODE : params.mode;
  vec4 color;
  if (mode == 1u) {
    color = textureLod(sampler2D(t_layer, s_nearest), uv, 0.0);
  } else if (mode == 2u) {
    color = textureLod(sampler2D(t_layer, s_linear), uv, 0.0);
  } else if (mode == 3u) {
    color = lanczos2_sample(uv);
  } else {
    color = textureLod(sampler2D(t_layer, s_linear), sharp_uv(uv), 0.0);
  }
  float weight = params.alpha;
  if (params.fade_rows > 0.0) {
    weight *= clamp(min((item_pos.y + 0.5) / params.fade_rows, (params.view_size.y + 0.5 - item_pos.y) / params.fade_rows),
                    0.0, 1.0);
  }
  o_color = color * weight;
}
#endif
