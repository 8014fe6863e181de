#pragma once
// The scene shaders' formulas written out in C++, step by step in single precision, so that the
// tests can compare what the GPU computes with what the formulas give.

#include "tamarack/render/pipeline.hpp"
#include "tamarack/render/point_shadow.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace tamarack::render::testing {

using V2 = std::array<float, 2>;
using V3 = std::array<float, 3>;
using V4 = std::array<float, 4>;

inline float fract(float x) { return x - std::floor(x); }
inline float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }
inline float mix(float a, float b, float t) { return a * (1.0f - t) + b * t; }
inline float smoothstep(float e0, float e1, float x) {
  const float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}
inline V3 sub(V3 a, V3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline float dot(V3 a, V3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float length(V3 a) { return std::sqrt(dot(a, a)); }

// ---- fog ----

inline float fog_factor(const SceneUniforms& s, float frag_z, float frag_w) {
  return clamp01(std::exp(-s.fog[3] * (frag_z / frag_w)));
}

inline float fog_hash(V2 p) {
  V3 q{fract(p[0] * 0.1031f), fract(p[1] * 0.1031f), fract(p[0] * 0.1031f)};
  const float d = q[0] * (q[1] + 33.33f) + q[1] * (q[2] + 33.33f) + q[2] * (q[0] + 33.33f);
  for (float& c : q) c += d;
  return fract((q[0] + q[1]) * q[2]);
}

inline float fog_value_noise(V2 p) {
  const V2 i{std::floor(p[0]), std::floor(p[1])};
  const V2 f{fract(p[0]), fract(p[1])};
  const V2 u{f[0] * f[0] * (3.0f - 2.0f * f[0]), f[1] * f[1] * (3.0f - 2.0f * f[1])};
  const float a = fog_hash(i);
  const float b = fog_hash({i[0] + 1.0f, i[1]});
  const float c = fog_hash({i[0], i[1] + 1.0f});
  const float d = fog_hash({i[0] + 1.0f, i[1] + 1.0f});
  return mix(mix(a, b, u[0]), mix(c, d, u[0]), u[1]);
}

inline float fog_patch(const SceneUniforms& s, V3 world) {
  if (s.fog_motion[1] == 0.0f) return 1.0f;
  const V2 drift{s.fog_motion[2] * s.fog_height[3], s.fog_motion[3] * s.fog_height[3]};
  const float a = fog_value_noise({(world[0] + drift[0]) / s.fog_motion[0], (world[2] + drift[1]) / s.fog_motion[0]});
  const float size_b = s.fog_motion[0] * 0.43f;
  const float b = fog_value_noise({(world[0] - drift[1] * 1.4f) / size_b + 17.0f, (world[2] - drift[0] * 1.4f) / size_b + 5.0f});
  const float t = clamp01((0.65f * a + 0.35f * b - s.fog_shape[0]) * s.fog_shape[1]);
  const float n = t * t * (3.0f - 2.0f * t);
  return mix(1.0f, 2.0f * n, s.fog_motion[1]);
}

inline V3 fog_point_on_surface(const SceneUniforms& s, V3 point, float surface) {
  const V3 eye{s.camera_pos[0], s.camera_pos[1], s.camera_pos[2]};
  const float drop = eye[1] - point[1];
  if (drop <= 0.0f) return point;
  const float k = clamp01((eye[1] - surface) / drop);
  return {eye[0] + (point[0] - eye[0]) * k, eye[1] + (point[1] - eye[1]) * k, eye[2] + (point[2] - eye[2]) * k};
}

inline float height_fog_factor(const SceneUniforms& s, float frag_z, float frag_w, V3 world) {
  if (s.fog_height[0] == 0.0f) return fog_factor(s, frag_z, frag_w);
  const V3 eye{s.camera_pos[0], s.camera_pos[1], s.camera_pos[2]};
  const V3 ray = sub(world, eye);
  const float k = ray[1] * s.fog_height[2];
  const float at_eye = std::exp(-(eye[1] - s.fog_height[1]) * s.fog_height[2]);
  const float at_point = std::exp(-(world[1] - s.fog_height[1]) * s.fog_height[2]);
  const float mean = std::abs(k) < 0.001f ? at_point : (at_eye - at_point) / k;
  return clamp01(std::exp(-s.fog_height[0] * length(ray) * mean * fog_patch(s, world)));
}

inline V3 apply_scene_fog(const SceneUniforms& s, V3 colour, float frag_z, float frag_w, V3 world) {
  if (s.fog[3] == 0.0f && s.fog_height[0] == 0.0f) return colour;
  const float f = height_fog_factor(s, frag_z, frag_w, world);
  return {mix(s.fog[0], colour[0], f), mix(s.fog[1], colour[1], f), mix(s.fog[2], colour[2], f)};
}

// ---- output ----

inline float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
inline float encode_srgb(float linear) {
  const float c = clamp01(linear);
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// ---- point-light shadows ----

// The depth stored at an atlas coordinate (0..1 across the atlas).
using AtlasDepth = std::function<float(V2 uv)>;

// Each comparison's outcome; `near_edge` is raised when a compare depth lies so close to the
// stored depth that the GPU may round it the other way.
inline float point_light_shadow_visibility(const PointLightShadowUniforms& u, const AtlasDepth& depth, V3 world,
                                           std::uint32_t light_idx, V3 receiver_offset, bool* near_edge = nullptr) {
  const std::uint32_t used = u.atlas_info[0];
  if (used == 0 || light_idx >= 64) return 1.0f;
  const std::uint32_t slot = u.light_slots[light_idx / 4][light_idx % 4];
  if (slot >= used || slot >= 6) return 1.0f;
  const PointShadowLight& l = u.lights[slot];
  const V3 origin{l.origin_near[0], l.origin_near[1], l.origin_near[2]};
  const float near = l.origin_near[3];
  const float far = l.far_bias_strength[0];
  const float bias_base = l.far_bias_strength[1];
  const float strength = l.far_bias_strength[2];
  if (strength <= 0.0f) return 1.0f;

  const V3 d{world[0] + receiver_offset[0] - origin[0], world[1] + receiver_offset[1] - origin[1],
             world[2] + receiver_offset[2] - origin[2]};
  std::uint32_t face = 0;
  float forward = 0.0f;
  float lateral = 0.0f;
  if (std::abs(d[0]) >= std::abs(d[2])) {
    if (d[0] >= 0.0f) {
      face = 0, forward = d[0], lateral = d[2];
    } else {
      face = 1, forward = -d[0], lateral = -d[2];
    }
  } else if (d[2] >= 0.0f) {
    face = 2, forward = d[2], lateral = -d[0];
  } else {
    face = 3, forward = -d[2], lateral = d[0];
  }
  if (forward <= near || forward >= far) return 1.0f;
  const float ndc_x = lateral / (forward * u.proj[0]);
  const float ndc_y = d[1] / (forward * u.proj[1]);
  if (std::abs(ndc_x) >= 1.0f || std::abs(ndc_y) >= 1.0f) return 1.0f;
  const float fade = 1.0f - smoothstep(0.88f, 1.0f, std::abs(ndc_y));
  const float reference = far / (far - near) * (1.0f - near / forward);
  const float bias = bias_base * near / std::max(forward, near) + 0.0004f;
  const float compare = clamp01(reference - bias);

  const float face_size = static_cast<float>(u.atlas_info[3]);
  const float pad = 1.5f / face_size;
  const float face_u = std::clamp(ndc_x / 2.0f + 0.5f, pad, 1.0f - pad);
  const float face_v = std::clamp(0.5f - ndc_y / 2.0f, pad, 1.0f - pad);
  const V2 t{u.proj[2], u.proj[3]};
  const V2 tile_min{static_cast<float>(face) * face_size * t[0], static_cast<float>(slot) * face_size * t[1]};
  const V2 tile_size{face_size * t[0], face_size * t[1]};
  const V2 centre{tile_min[0] + face_u * tile_size[0], tile_min[1] + face_v * tile_size[1]};
  const V2 offsets[4] = {{0.9f * t[0], 0.35f * t[1]},
                         {-0.9f * t[0], -0.35f * t[1]},
                         {-0.35f * t[0], 0.9f * t[1]},
                         {0.35f * t[0], -0.9f * t[1]}};
  float sum = 0.0f;
  for (const V2& o : offsets) {
    const V2 at{std::clamp(centre[0] + o[0], tile_min[0] + 1.5f * t[0], tile_min[0] + tile_size[0] - 1.5f * t[0]),
                std::clamp(centre[1] + o[1], tile_min[1] + 1.5f * t[1], tile_min[1] + tile_size[1] - 1.5f * t[1])};
    const float stored = depth(at);
    if (near_edge != nullptr && std::abs(compare - stored) < 1e-4f) *near_edge = true;
    sum += compare <= stored ? 1.0f : 0.0f;
  }
  return mix(1.0f, sum * 0.25f, strength * fade);
}

// ---- landscape sampling ----

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;

  V3 texel(int x, int y) const {
    x = std::clamp(x, 0, static_cast<int>(width) - 1);
    y = std::clamp(y, 0, static_cast<int>(height) - 1);
    const std::size_t i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
    return {rgba[i] / 255.0f, rgba[i + 1] / 255.0f, rgba[i + 2] / 255.0f};
  }
};

// Linear filtering with clamped edges at texel coordinates t (uv × size).
inline V3 bilinear(const Picture& p, V2 t) {
  const float x = t[0] - 0.5f, y = t[1] - 0.5f;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const float fx = x - std::floor(x), fy = y - std::floor(y);
  V3 out{};
  for (int k = 0; k < 3; ++k) {
    const float top = mix(p.texel(x0, y0)[k], p.texel(x0 + 1, y0)[k], fx);
    const float bottom = mix(p.texel(x0, y0 + 1)[k], p.texel(x0 + 1, y0 + 1)[k], fx);
    out[k] = mix(top, bottom, fy);
  }
  return out;
}

inline std::array<float, 4> catmull_rom(float t) {
  const float t2 = t * t, t3 = t2 * t;
  return {-0.5f * t + t2 - 0.5f * t3, 1.0f - 2.5f * t2 + 1.5f * t3, 0.5f * t + 2.0f * t2 - 1.5f * t3,
          -0.5f * t2 + 0.5f * t3};
}

inline V3 bicubic(const Picture& p, V2 t) {
  const float x = t[0] - 0.5f, y = t[1] - 0.5f;
  const int bx = static_cast<int>(std::floor(x)) - 1, by = static_cast<int>(std::floor(y)) - 1;
  const auto wx = catmull_rom(x - std::floor(x)), wy = catmull_rom(y - std::floor(y));
  V3 out{};
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      const V3 c = p.texel(bx + i, by + j);
      for (int k = 0; k < 3; ++k) out[k] += c[k] * wx[i] * wy[j];
    }
  }
  for (float& c : out) c = clamp01(c);
  return out;
}

inline V2 sharp_coord(V2 t, V2 rate) {
  V2 out{};
  for (int k = 0; k < 2; ++k) {
    const float scale = 1.0f / std::clamp(rate[k], 0.0001f, 1.0f);
    const float d = fract(t[k]) - 0.5f;
    const float inner = 0.5f - 0.5f / scale;
    out[k] = std::floor(t[k]) + (d - std::clamp(d, -inner, inner)) * scale + 0.5f;
  }
  return out;
}

// The software look at texel coordinates `at_t` (already moved to the pixel pair's corner).
inline V3 software(const Picture& p, V2 at_t) {
  constexpr std::uint32_t dx_table = 0x91949464u, dy_table = 0x6a955401u;
  const int tx = static_cast<int>(std::floor(at_t[0])), ty = static_cast<int>(std::floor(at_t[1]));
  const auto fx = static_cast<std::uint32_t>(std::floor(fract(at_t[0]) * 4.0f));
  const auto fy = static_cast<std::uint32_t>(std::floor(fract(at_t[1]) * 4.0f));
  const std::uint32_t shift = (fy * 4 + fx) * 2;
  const int nx = static_cast<int>((dx_table >> shift) & 3u) - 1, ny = static_cast<int>((dy_table >> shift) & 3u) - 1;
  const V3 a = p.texel(tx, ty), b = p.texel(tx + nx, ty + ny);
  return {(a[0] + b[0]) * 0.5f, (a[1] + b[1]) * 0.5f, (a[2] + b[2]) * 0.5f};
}

// ---- terrain lighting (default shadow block: every receiver lit) ----

inline V3 light_terrain(const SceneUniforms& s, V3 colour, V3 world) {
  const std::uint32_t count = std::min<std::uint32_t>(s.light_params[0], 16);
  const bool lit_mode = s.ambient_tint[3] > 0.0f;
  if (!lit_mode && s.light_params[1] == 0) return colour;
  V3 sum{};
  for (std::uint32_t i = 0; i < count; ++i) {
    const PointLight& l = s.lights[i];
    const float r = l.pos[3];
    const V3 delta = sub(world, {l.pos[0], l.pos[1], l.pos[2]});
    const float d2 = dot(delta, delta);
    if (r <= 0.0f || d2 >= r * r) continue;
    const float nd = 1.0f - std::sqrt(d2) / r;
    const float weight = l.color[3] * (nd * nd / (1.0f + (lit_mode ? 0.1f : 0.09f) * d2));
    for (int k = 0; k < 3; ++k) sum[k] += l.color[k] * weight;
  }
  V3 out{};
  if (lit_mode) {
    for (int k = 0; k < 3; ++k) out[k] = colour[k] * s.ambient_tint[k] + sum[k] * colour[k];
    return out;
  }
  const float luma = colour[0] * 0.299f + colour[1] * 0.587f + colour[2] * 0.114f;
  for (int k = 0; k < 3; ++k) {
    const float added = sum[k] * (colour[k] * 0.85f + luma * 0.15f);
    out[k] = clamp01(colour[k] + added / (1.0f + 0.65f * added));
  }
  return out;
}

}  // namespace tamarack::render::testing
