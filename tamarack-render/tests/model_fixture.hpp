#pragma once
// What the model tests share: geometry tags built by hand (a cube, flat triangles), cameras,
// a frame rendered into colour and depth textures that are both read back, and the model
// shader's shading written out in C++.

#include "tamarack/render/model.hpp"
#include "tamarack/render/pipeline.hpp"

#include "gpu_fixture.hpp"
#include "scene_reference.hpp"

#include <cmath>
#include <cstring>
#include <functional>

#include "tamarack/tag/geometry.hpp"
#include "tamarack/view/camera.hpp"

namespace tamarack::render::testing {

// A geometry polygon over points a, b, c with a render-space normal (nx, ny, nz) (unit) and a
// texture index (none by default).
inline tag::GeometryPolygon model_polygon(std::uint16_t a, std::uint16_t b, std::uint16_t c, view::Vec3 normal,
                                          std::uint16_t texture = 0x8000, std::uint16_t translucency = 0) {
  tag::GeometryPolygon p;
  const auto fixed = [](float v) { return static_cast<std::int16_t>(std::lround(v * 16384.0f)); };
  p.normal = {fixed(normal.z), fixed(normal.x), fixed(normal.y)};  // decoded (x, y, z) is render (z, x, y)
  p.corners = {{{0, 0, a, 0}, {65535, 0, b, 0}, {0, 65535, c, 0}}};
  p.value_26 = texture;
  p.value_24 = translucency;
  return p;
}

// A render-space point as a decoded model point (1/512 units).
inline tag::Point16 model_point(view::Vec3 render) {
  const auto units = [](float v) { return static_cast<std::int16_t>(std::lround(v * 512.0f)); };
  return {units(render.z), units(render.x), units(render.y)};
}

// The cube [−1, 1]³ in render space, two triangles a face.
inline tag::Geometry cube_geometry() {
  tag::Geometry g;
  for (int i = 0; i < 8; ++i) {
    g.vertices.push_back(model_point({(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f}));
  }
  const auto face = [&](std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d, view::Vec3 n) {
    g.polygons.push_back(model_polygon(a, b, c, n));
    g.polygons.push_back(model_polygon(a, c, d, n));
  };
  face(1, 3, 7, 5, {1, 0, 0});
  face(0, 4, 6, 2, {-1, 0, 0});
  face(2, 6, 7, 3, {0, 1, 0});
  face(0, 1, 5, 4, {0, -1, 0});
  face(4, 5, 7, 6, {0, 0, 1});
  face(0, 2, 3, 1, {0, 0, -1});
  return g;
}

// A flat triangle facing up at height y over x, z (render space) with a texture index.
inline tag::Geometry triangle_geometry(std::array<view::Vec3, 3> points, std::uint16_t texture = 0x8000,
                                       std::uint16_t translucency = 0) {
  tag::Geometry g;
  for (const view::Vec3& p : points) g.vertices.push_back(model_point(p));
  g.polygons.push_back(model_polygon(0, 1, 2, {0, 1, 0}, texture, translucency));
  return g;
}

inline view::Mat4 orthographic(float half_extent, float near, float far) {
  return {1.0f / half_extent, 0, 0, 0, 0, 1.0f / half_extent, 0, 0, 0, 0, -1.0f / (far - near), 0,
          0, 0, -near / (far - near), 1};
}

inline view::Mat4 perspective(float vertical_fov, float aspect, float near, float far) {
  const float f = 1.0f / std::tan(vertical_fov / 2.0f);
  const float r = far / (near - far);
  return {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, r, -1, 0, 0, r * near, 0};
}

inline std::array<float, 16> to_array(const view::Mat4& m) {
  std::array<float, 16> out{};
  std::copy(m.begin(), m.end(), out.begin());
  return out;
}

struct RenderedFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  std::vector<float> depth;

  std::array<int, 4> at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
  float depth_at(std::uint32_t x, std::uint32_t y) const { return depth[std::size_t{y} * width + x]; }
};

class ModelTest : public gpu::testing::GpuTest {
 protected:
  static constexpr SceneTargetFormats kFormats{gpu::TextureFormat::Rgba8UnormSrgb, gpu::TextureFormat::Depth32Float};

  void SetUp() override {
    GpuTest::SetUp();
    terrain = create_terrain_pipelines(device, queue, kFormats);
  }

  void use_scene(const SceneUniforms& s) { write_scene_uniforms(terrain, queue, s); }

  // One pass into fresh colour and depth targets, both read back. The depth starts at
  // `depth_clear`; `before` may record passes ahead of it (and gets the depth view).
  RenderedFrame render(std::uint32_t width, std::uint32_t height, gpu::TextureFormat format,
                       const std::function<void(gpu::RenderPassEncoder&)>& body, gpu::ColorValue clear = {0, 0, 0, 1},
                       float depth_clear = 1.0f) {
    gpu::Texture colour = device.create_texture({"Model Target", {width, height, 1}, 1, 1, format,
                                                 gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    gpu::Texture depth = device.create_texture({"Model Depth", {width, height, 1}, 1, 1, gpu::TextureFormat::Depth32Float,
                                                gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    gpu::CommandEncoder encoder = device.create_command_encoder("Model Frame");
    gpu::RenderPassEncoder pass = encoder.begin_render_pass(
        {"Model Pass",
         {gpu::RenderPassColorAttachment{colour.create_view(), gpu::LoadOp::Clear, gpu::StoreOp::Store, clear}},
         gpu::RenderPassDepthStencilAttachment{depth.create_view(), gpu::LoadOp::Clear, gpu::StoreOp::Store, depth_clear}});
    body(pass);
    pass.end();
    queue.submit(encoder.finish());
    RenderedFrame frame{width, height, pixels(colour), {}};
    const auto d = gpu::read_texture(device, {depth, 0, {}, gpu::TextureAspect::DepthOnly}, {width, height, 1});
    EXPECT_TRUE(d.has_value());
    if (d) {
      frame.depth.resize(std::size_t{width} * height);
      std::memcpy(frame.depth.data(), d->data(), std::min(d->size(), frame.depth.size() * 4));
    }
    return frame;
  }

  TerrainPipelines terrain;
};

// The model shader's shading of one fragment for sampling mode 0 and a texel, no fog
// unless the scene has it and no point shadows: the display-encoded colour and the alpha.
inline V4 shade_model_reference(const SceneUniforms& scene, const ModelUniforms& u, V4 texel, float vertex_alpha,
                                V3 world, V3 normal) {
  const V3 albedo{texel[0] / texel[3], texel[1] / texel[3], texel[2] / texel[3]};
  const float alpha = std::min(vertex_alpha, u.tint[3]);
  const V3 c{albedo[0] * u.tint[0], albedo[1] * u.tint[1], albedo[2] * u.tint[2]};
  const float l = 0.4f * c[0] + 0.6f * c[1] + 0.2f * c[2];
  V3 s{};
  for (int k = 0; k < 3; ++k) s[k] = c[k] * u.shade_kpqr[0] + alpha * u.shade_kpqr[1 + k] + l * u.shade_xyz[k];
  const float nl = length(normal);
  const V3 n = nl < 1e-5f ? V3{0, 1, 0} : V3{normal[0] / nl, normal[1] / nl, normal[2] / nl};
  const std::uint32_t count = std::min<std::uint32_t>(scene.light_params[0], 16);
  if (scene.ambient_tint[3] > 0.0f) {
    V3 lit{s[0] * scene.ambient_tint[0], s[1] * scene.ambient_tint[1], s[2] * scene.ambient_tint[2]};
    for (std::uint32_t i = 0; i < count; ++i) {
      const PointLight& light = scene.lights[i];
      const float r = light.pos[3];
      const V3 to_light = sub({light.pos[0], light.pos[1], light.pos[2]}, world);
      const float d2 = dot(to_light, to_light);
      if (!(d2 < r * r && r > 0.0f)) continue;
      const float d = std::max(std::sqrt(d2), 0.0001f);
      const float diff = std::max(dot(n, {to_light[0] / d, to_light[1] / d, to_light[2] / d}), 0.0f);
      if (diff == 0.0f) continue;
      const float nd = 1.0f - d / r;
      const float weight = light.color[3] * (nd * nd / (1.0f + 0.1f * d * d));
      for (int k = 0; k < 3; ++k) lit[k] += light.color[k] * weight * diff * s[k];
    }
    s = lit;
  } else if (scene.light_params[1] != 0) {
    V3 bounce{};
    for (std::uint32_t i = 0; i < count; ++i) {
      const PointLight& light = scene.lights[i];
      const float r = light.pos[3];
      const V3 to_light = sub({light.pos[0], light.pos[1], light.pos[2]}, world);
      const float d2 = dot(to_light, to_light);
      if (!(d2 < r * r && r > 0.0f)) continue;
      const float d = std::max(std::sqrt(d2), 0.0001f);
      const float wrap = 0.42f + 0.58f * std::max(dot(n, {to_light[0] / d, to_light[1] / d, to_light[2] / d}), 0.0f);
      const float nd = 1.0f - d / r;
      const float weight = light.color[3] * (nd * nd / (1.0f + 0.09f * d * d));
      for (int k = 0; k < 3; ++k) bounce[k] += light.color[k] * weight * wrap;
    }
    const float luma = 0.299f * s[0] + 0.587f * s[1] + 0.114f * s[2];
    for (int k = 0; k < 3; ++k) {
      const float added = bounce[k] * (s[k] * 0.85f + luma * 0.15f);
      s[k] = s[k] + added / (1.0f + added * 0.65f);
    }
  }
  return {clamp01(s[0]), clamp01(s[1]), clamp01(s[2]), alpha};
}

}  // namespace tamarack::render::testing
