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

// The Lanczos-2 weights 2 sin(πx) sin(πx/2) / (πx)² (1 at x = 0) of the four taps at
// x = −1 − f, −f, 1 − f and 2 − f, f in [0, 1). Shifting x by a whole number only flips the
// signs of sin(πx) or swaps sin(πx/2) with cos, so sin and cos of πf/2 give all four: a software
// rasteriser pays two sines an axis instead of eight.
vec4 lanczos2_weights(float f) {
  const float pi = 3.14159265;
  float sh = sin(0.5 * pi * f);
  float ch = cos(0.5 * pi * f);
  float s = 2.0 * sh * ch;  // sin(πf)
  vec4 x = pi * vec4(1.0 + f, f, 1.0 - f, 2.0 - f);
  vec4 w = 2.0 * s * vec4(-ch, sh, ch, -sh) / (x * x);
  if (f < 0.00001) w.y = 1.0;
  return w;
}

vec4 lanczos2_sample(vec2 uv) {
  float s = clamp(params.sharpen, 0.0, 1.0);
  vec2 c = mix(uv, sharp_uv(uv), s) * params.size - 0.5;
  vec2 base = floor(c);
  vec2 f = c - base;
  vec4 wx = lanczos2_weights(f.x);
  vec4 wy = lanczos2_weights(f.y);
  // Negative lobes grow with the sharpening.
  float lobe = 1.0 + 0.5 * s;
  wx = mix(wx, wx * lobe, lessThan(wx, vec4(0.0)));
  wy = mix(wy, wy * lobe, lessThan(wy, vec4(0.0)));
  ivec2 b = ivec2(base);
  ivec2 last = ivec2(params.size) - 1;
  ivec4 xs = clamp(b.x + ivec4(-1, 0, 1, 2), ivec4(0), ivec4(last.x));
  ivec4 ys = clamp(b.y + ivec4(-1, 0, 1, 2), ivec4(0), ivec4(last.y));
  vec4 sum = vec4(0.0);
  vec4 lo = vec4(1e30);
  vec4 hi = vec4(-1e30);
  for (int j = 0; j < 4; ++j) {
    vec4 row = vec4(0.0);
    for (int i = 0; i < 4; ++i) {
      vec4 t = texelFetch(sampler2D(t_layer, s_nearest), ivec2(xs[i], ys[j]), 0);
      row += t * wx[i];
      if ((i == 1 || i == 2) && (j == 1 || j == 2)) {  // the inner 2 × 2 bounds the result
        lo = min(lo, t);
        hi = max(hi, t);
      }
    }
    sum += row * wy[j];
  }
  vec4 raw = sum / ((wx.x + wx.y + wx.z + wx.w) * (wy.x + wy.y + wy.z + wy.w));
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
