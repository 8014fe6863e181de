#pragma once
// What the fire tests share: a scene pipeline family and a fire renderer on the test device,
// and the texel copies that fill the half-float targets with chosen values and read them back
// as 32-bit floats.

#include "tamarack/render/fire.hpp"
#include "tamarack/render/pipeline.hpp"
#include "tamarack/render/render_trace.hpp"

#include "gpu_fixture.hpp"
#include "scene_reference.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "fullscreen_vert.h"
#include "texel_copy_frag.h"

namespace tamarack::render::testing {

// The nearest half-float value (normal range), as the GPU stores an RGBA16F result.
inline float to_half(float x) {
  if (x == 0.0f || !std::isfinite(x)) return x;
  int e = 0;
  const float m = std::frexp(x, &e);
  return std::ldexp(std::nearbyint(m * 2048.0f) / 2048.0f, e);
}

// RGBA floats of a width × height picture, rows packed.
struct FloatImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<float> rgba;

  std::array<float, 4> at(std::int64_t x, std::int64_t y) const {
    x = std::clamp<std::int64_t>(x, 0, width - 1);
    y = std::clamp<std::int64_t>(y, 0, height - 1);
    const std::size_t i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
  void set(std::uint32_t x, std::uint32_t y, std::array<float, 4> c) {
    std::memcpy(&rgba[(static_cast<std::size_t>(y) * width + x) * 4], c.data(), 16);
  }
  // Bilinear with clamped edges, at a normalised coordinate.
  std::array<float, 4> sample(float u, float v) const {
    const float x = u * static_cast<float>(width) - 0.5f;
    const float y = v * static_cast<float>(height) - 0.5f;
    const float x0 = std::floor(x), y0 = std::floor(y);
    const float fx = x - x0, fy = y - y0;
    const auto ix = static_cast<std::int64_t>(x0), iy = static_cast<std::int64_t>(y0);
    std::array<float, 4> out{};
    for (int c = 0; c < 4; ++c) {
      const float top = at(ix, iy)[c] * (1 - fx) + at(ix + 1, iy)[c] * fx;
      const float bottom = at(ix, iy + 1)[c] * (1 - fx) + at(ix + 1, iy + 1)[c] * fx;
      out[c] = top * (1 - fy) + bottom * fy;
    }
    return out;
  }
};

inline FloatImage float_image(std::uint32_t width, std::uint32_t height) {
  return {width, height, std::vector<float>(std::size_t{width} * height * 4, 0.0f)};
}

class FireTest : public gpu::testing::GpuTest {
 protected:
  TerrainPipelines scene_for(gpu::TextureFormat color) {
    return create_terrain_pipelines(device, queue, {color, gpu::TextureFormat::Depth32Float});
  }

  FireRenderer fire_for(const TerrainPipelines& scene) {
    return create_fire_pipelines(device, scene.formats, scene.family->scene_layout);
  }

  gpu::Texture depth_texture(std::uint32_t width, std::uint32_t height, float value) {
    gpu::Texture t = device.create_texture({"Scene Depth", {width, height, 1}, 1, 1, gpu::TextureFormat::Depth32Float,
                                            gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding});
    gpu::CommandEncoder e = device.create_command_encoder("Depth Clear");
    gpu::RenderPassEncoder pass = e.begin_render_pass(
        {"Depth Clear", {}, gpu::RenderPassDepthStencilAttachment{t.create_view(), gpu::LoadOp::Clear, gpu::StoreOp::Store, value}});
    pass.end();
    queue.submit(e.finish());
    return t;
  }

  // Copies `from` texel for texel into `to` (of the same size, format `format`).
  void copy_texels(const gpu::TextureView& from, const gpu::TextureView& to, gpu::TextureFormat format) {
    auto found = copy_pipelines_.find(format);
    if (found == copy_pipelines_.end()) {
      gpu::RenderPipelineDescriptor p;
      p.label = "Texel Copy Pipeline";
      p.layout = device.create_pipeline_layout({"Texel Copy Pipeline Layout", {copy_layout()}});
      p.vertex = {device.create_shader_module({"Texel Copy Shader", {fullscreen_vert, texel_copy_frag}, {}}),
                  "vs_fullscreen", {}, {}};
      p.fragment = gpu::FragmentState{p.vertex.module, "fs_texel_copy", {}, {gpu::ColorTargetState{format}}};
      found = copy_pipelines_.emplace(format, device.create_render_pipeline(p)).first;
    }
    const gpu::BindGroup group = device.create_bind_group(
        {"Texel Copy Group", copy_layout(), {{0, from}, {1, device.create_sampler({"Nearest"})}}});
    gpu::CommandEncoder e = device.create_command_encoder("Texel Copy");
    gpu::RenderPassEncoder pass = e.begin_render_pass(
        {"Texel Copy", {gpu::RenderPassColorAttachment{to, gpu::LoadOp::Clear, gpu::StoreOp::Store, {}}}, {}});
    pass.set_pipeline(found->second);
    pass.set_bind_group(0, group);
    pass.draw(3);
    pass.end();
    queue.submit(e.finish());
  }

  // Writes `image` into a half-float render target of its size.
  void fill(const gpu::TextureView& target, const FloatImage& image) {
    gpu::Texture source = device.create_texture({"Fill Source", {image.width, image.height, 1}, 1, 1,
                                                 gpu::TextureFormat::Rgba32Float,
                                                 gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst});
    std::vector<std::uint8_t> bytes(image.rgba.size() * 4);
    std::memcpy(bytes.data(), image.rgba.data(), bytes.size());
    queue.write_texture({source}, bytes, {0, image.width * 16, image.height}, {image.width, image.height, 1});
    copy_texels(source.create_view(), target, gpu::TextureFormat::Rgba16Float);
  }

  FloatImage read(const gpu::TextureView& view, std::uint32_t width, std::uint32_t height) {
    gpu::Texture copy = device.create_texture({"Read Copy", {width, height, 1}, 1, 1, gpu::TextureFormat::Rgba32Float,
                                               gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    copy_texels(view, copy.create_view(), gpu::TextureFormat::Rgba32Float);
    auto bytes = gpu::read_texture(device, {copy}, {width, height, 1});
    EXPECT_TRUE(bytes.has_value());
    FloatImage out = float_image(width, height);
    if (bytes && bytes->size() == out.rgba.size() * 4) std::memcpy(out.rgba.data(), bytes->data(), bytes->size());
    return out;
  }

  void submit(gpu::CommandEncoder& encoder) {
    queue.submit(encoder.finish());
    device.poll(true);
  }

 private:
  gpu::BindGroupLayout copy_layout() {
    if (!copy_layout_) {
      copy_layout_ = device.create_bind_group_layout(
          {"Texel Copy Layout",
           {gpu::BindGroupLayoutEntry::sampled_texture(0, gpu::ShaderStage::Fragment, gpu::TextureSampleType::UnfilterableFloat),
            gpu::BindGroupLayoutEntry::sampler_entry(1, gpu::ShaderStage::Fragment, gpu::SamplerBindingType::NonFiltering)}});
    }
    return copy_layout_;
  }

  gpu::BindGroupLayout copy_layout_;
  std::map<gpu::TextureFormat, gpu::RenderPipeline> copy_pipelines_;
};

}  // namespace tamarack::render::testing
