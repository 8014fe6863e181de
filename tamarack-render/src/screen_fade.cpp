#include "tamarack/render/screen_fade.hpp"

#include "tamarack/render/render_trace.hpp"
#include "screen_pass.hpp"


#include "screen_fade_fs_color.h"
#include "screen_fade_fs_main.h"
#include "screen_fade_vs_main.h"

namespace tamarack::render {

namespace {

gpu::RenderPipeline fade_pipeline(gpu::Device& device, std::string label, const gpu::PipelineLayout& layout,
                                  const gpu::ShaderModule& module, gpu::TextureFormat format, gpu::BlendComponent color) {
  // The alpha blend never reaches the target: the write mask leaves alpha out.
  const gpu::BlendComponent alpha{gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add};
  return screen_pipeline(device, std::move(label), layout, module, "fs_main", gpu::PrimitiveTopology::TriangleList,
                         {format, gpu::BlendState{color, alpha}, gpu::ColorWrite::Rgb});
}

gpu::RenderPassEncoder fade_pass(gpu::CommandEncoder& encoder, std::string label, const gpu::TextureView& target) {
  return begin_traced_pass(
      encoder, {std::move(label), {gpu::RenderPassColorAttachment{target, gpu::LoadOp::Load, gpu::StoreOp::Store, {}}}, {}});
}

}  // namespace

ScreenFade create_screen_fade_pipelines(gpu::Device& device, gpu::TextureFormat color_format) {
  ScreenFade fade;
  const gpu::ShaderModule black =
      device.create_shader_module({"Screen Fade Shader", {screen_fade_vs_main, screen_fade_fs_main}, {}});
  const gpu::ShaderModule colored =
      device.create_shader_module({"Screen Fade Color Shader", {screen_fade_vs_main, screen_fade_fs_color}, {}});
  const gpu::PipelineLayout black_layout = device.create_pipeline_layout({"Screen Fade Pipeline Layout", {}});
  fade.fade_pipeline = fade_pipeline(device, "Screen Fade Pipeline", black_layout, black, color_format,
                                     {gpu::BlendFactor::Zero, gpu::BlendFactor::OneMinusConstant, gpu::BlendOperation::Add});
  const gpu::BindGroupLayout color_layout = device.create_bind_group_layout(
      {"Screen Fade Color Bind Group Layout", {gpu::BindGroupLayoutEntry::uniform(0, gpu::ShaderStage::Fragment, false, 16)}});
  const gpu::PipelineLayout colored_layout =
      device.create_pipeline_layout({"Screen Fade Color Pipeline Layout", {color_layout}});
  fade.color_pipeline =
      fade_pipeline(device, "Screen Fade Color Pipeline", colored_layout, colored, color_format,
                    {gpu::BlendFactor::SrcAlpha, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add});
  fade.color_uniform =
      device.create_buffer({"Screen Fade Color Uniform", 16, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  fade.color_bind_group = device.create_bind_group(
      {"Screen Fade Color Bind Group", color_layout, {{0, gpu::BufferBinding{fade.color_uniform}}}});
  return fade;
}

void draw_screen_fade(const ScreenFade& fade, gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                      float fraction) {
  gpu::RenderPassEncoder pass = fade_pass(encoder, "Screen Fade Pass", target);
  pass.set_blend_constant({fraction, fraction, fraction, fraction});
  pass.set_pipeline(fade.fade_pipeline);
  pass.draw(3, 1, 0, 0);
  pass.end();
}

void draw_screen_fade_color(const ScreenFade& fade, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                            const gpu::TextureView& target, std::array<float, 3> color, float fraction) {
  if (color[0] == 0.0f && color[1] == 0.0f && color[2] == 0.0f) {
    draw_screen_fade(fade, encoder, target, fraction);
    return;
  }
  const std::array<float, 4> value{color[0], color[1], color[2], fraction};
  traced_write_buffer(queue, fade.color_uniform, 0, bytes_of(value));
  gpu::RenderPassEncoder pass = fade_pass(encoder, "Screen Fade Color Pass", target);
  pass.set_pipeline(fade.color_pipeline);
  pass.set_bind_group(0, fade.color_bind_group);
  pass.draw(3, 1, 0, 0);
  pass.end();
}

}  // namespace tamarack::render
