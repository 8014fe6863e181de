#include "tamarack/render/scene_scale.hpp"

#include "tamarack/render/render_trace.hpp"
#include "screen_pass.hpp"

#include <algorithm>
#include <cmath>

#include "scene_scale_fs_main.h"
#include "scene_scale_vs_main.h"

namespace tamarack::render {

namespace {

// Nearest integer (halves away from zero), at least 1 (a NaN too), saturated, at most `largest`.
std::uint32_t scaled_side(float v, std::uint32_t largest) {
  float r = std::round(v);
  if (!(r >= 1.0f)) r = 1.0f;
  const std::uint32_t side = r >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<std::uint32_t>(r);
  return std::min(side, largest);
}

// The textures, views and bind group of `target` at width × height.
void make_textures(SceneScaleTarget& target, gpu::Device& device, std::uint32_t width, std::uint32_t height) {
  target.width = width;
  target.height = height;
  gpu::TextureDescriptor color{"Scene Scale Color",
                               {width, height, 1},
                               1,
                               1,
                               target.render_format,
                               gpu::TextureUsage::CopySrc | gpu::TextureUsage::TextureBinding |
                                   gpu::TextureUsage::RenderAttachment,
                               {}};
  if (target.alt_format != target.render_format) color.view_formats = {target.alt_format};
  target.color = device.create_texture(color);
  target.color_view = target.color.create_view({"Scene Scale Color View", target.render_format});
  target.alt_view = target.color.create_view({"Scene Scale Alternate View", target.alt_format});
  target.depth = device.create_texture({"Scene Scale Depth",
                                        {width, height, 1},
                                        1,
                                        1,
                                        gpu::TextureFormat::Depth32Float,
                                        gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment,
                                        {}});
  target.depth_view = target.depth.create_view();
  target.bind_group = device.create_bind_group(
      {"Scene Scale Bind Group", target.layout, {{0, target.color_view}, {1, target.sampler}}});
}

}  // namespace

std::optional<std::array<std::uint32_t, 2>> scene_scale_size(std::uint32_t out_width, std::uint32_t out_height,
                                                             float scale, std::uint32_t max_dimension) {
  if (std::abs(scale - 1.0f) < 0.001f) return std::nullopt;
  const std::uint32_t largest = std::max<std::uint32_t>(max_dimension, 1);
  float sw = static_cast<float>(out_width) * scale;
  float sh = static_cast<float>(out_height) * scale;
  const float big = sw < sh ? sh : sw;  // sw when sh is not a number
  if (big > static_cast<float>(largest)) {
    const float factor = static_cast<float>(largest) / big;
    sw *= factor;
    sh *= factor;
  }
  const std::uint32_t w = scaled_side(sw, largest);
  const std::uint32_t h = scaled_side(sh, largest);
  if (w == out_width && h == out_height) return std::nullopt;
  return std::array<std::uint32_t, 2>{w, h};
}

SceneScaleTarget* ensure_scene_scale_target(std::optional<SceneScaleTarget>& target, gpu::Device& device,
                                            std::uint32_t out_width, std::uint32_t out_height, float scale,
                                            gpu::TextureFormat render_format, gpu::TextureFormat alt_format) {
  const auto size = scene_scale_size(out_width, out_height, scale, device.limits().max_texture_dimension_2d);
  if (!size) {
    target.reset();
    return nullptr;
  }
  if (target && target->render_format == render_format && target->alt_format == alt_format) {
    return &resize_scene_scale_target(*target, device, (*size)[0], (*size)[1]);
  }
  target = create_scene_scale_target(device, (*size)[0], (*size)[1], render_format, alt_format);
  return &*target;
}

SceneScaleTarget create_scene_scale_target(gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                           gpu::TextureFormat render_format, gpu::TextureFormat alt_format) {
  using gpu::ShaderStage;
  SceneScaleTarget t;
  t.render_format = render_format;
  t.alt_format = alt_format;
  t.layout = device.create_bind_group_layout(
      {"Scene Scale Layout",
       {gpu::BindGroupLayoutEntry::sampled_texture(0, ShaderStage::Fragment),
        gpu::BindGroupLayoutEntry::sampler_entry(1, ShaderStage::Fragment)}});
  t.sampler = device.create_sampler(clamped_sampler("Scene Scale Sampler", gpu::FilterMode::Linear));
  const gpu::ShaderModule module =
      device.create_shader_module({"Scene Scale Shader", {scene_scale_vs_main, scene_scale_fs_main}, {}});
  const gpu::PipelineLayout layout = device.create_pipeline_layout({"Scene Scale Pipeline Layout", {t.layout}});
  t.pipeline = screen_pipeline(device, "Scene Scale Pipeline", layout, module, "fs_main",
                               gpu::PrimitiveTopology::TriangleList, {render_format, std::nullopt, gpu::ColorWrite::All});
  make_textures(t, device, std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1));
  return t;
}

SceneScaleTarget& resize_scene_scale_target(SceneScaleTarget& target, gpu::Device& device, std::uint32_t width,
                                            std::uint32_t height) {
  const std::uint32_t w = std::max<std::uint32_t>(width, 1);
  const std::uint32_t h = std::max<std::uint32_t>(height, 1);
  if (w != target.width || h != target.height) make_textures(target, device, w, h);
  return target;
}

void blit_scene_scale(const SceneScaleTarget& target, gpu::CommandEncoder& encoder, const gpu::TextureView& output) {
  gpu::RenderPassEncoder pass = begin_traced_pass(
      encoder,
      {"Scene Scale Blit", {gpu::RenderPassColorAttachment{output, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0, 0, 0, 1}}}, {}});
  pass.set_pipeline(target.pipeline);
  pass.set_bind_group(0, target.bind_group);
  pass.draw(3, 1, 0, 0);
  pass.end();
}

}  // namespace tamarack::render
