#include "tamarack/render/frame_canvas.hpp"

#include "tamarack/render/render_trace.hpp"
#include "screen_pass.hpp"

#include <algorithm>

#include "frame_canvas_fs_main.h"
#include "frame_canvas_vs_main.h"

namespace tamarack::render {

namespace {

void make_canvas(FrameCanvas& canvas, gpu::Device& device, std::uint32_t width, std::uint32_t height) {
  canvas.width = std::max<std::uint32_t>(width, 1);
  canvas.height = std::max<std::uint32_t>(height, 1);
  canvas.texture = device.create_texture({"Frame Canvas",
                                          {canvas.width, canvas.height, 1},
                                          1,
                                          1,
                                          gpu::TextureFormat::Rgba16Float,
                                          gpu::TextureUsage::CopySrc | gpu::TextureUsage::TextureBinding |
                                              gpu::TextureUsage::RenderAttachment,
                                          {}});
  canvas.view = canvas.texture.create_view();
  canvas.bind_group = device.create_bind_group(
      {"Frame Canvas Bind Group", canvas.layout, {{0, canvas.view}, {1, gpu::BufferBinding{canvas.params_buffer}}}});
}

}  // namespace

PresentParams present_params(bool hdr_scrgb, float sdr_white_scale) {
  return {hdr_scrgb ? sdr_white_scale : 1.0f, hdr_scrgb ? 1u : 0u, 0, 0};
}

bool needs_frame_canvas(gpu::TextureFormat surface_format) {
  return surface_format == gpu::TextureFormat::Rgba16Float || surface_format == gpu::TextureFormat::Rgb10a2Unorm;
}

FrameCanvas create_frame_canvas_pipeline(gpu::Device& device, gpu::TextureFormat surface_format, std::uint32_t width,
                                         std::uint32_t height, bool hdr_scrgb, float sdr_white_scale) {
  using gpu::ShaderStage;
  FrameCanvas canvas;
  canvas.layout = device.create_bind_group_layout(
      {"Frame Canvas Layout",
       {gpu::BindGroupLayoutEntry::sampled_texture(0, ShaderStage::Fragment, gpu::TextureSampleType::UnfilterableFloat),
        gpu::BindGroupLayoutEntry::uniform(1, ShaderStage::Fragment, false, sizeof(PresentParams))}});
  const PresentParams initial = present_params(hdr_scrgb, sdr_white_scale);
  canvas.params_buffer = device.create_buffer_init(
      {"Frame Canvas Params", sizeof(PresentParams), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst},
      bytes_of(initial));
  const gpu::ShaderModule module =
      device.create_shader_module({"Frame Canvas Shader", {frame_canvas_vs_main, frame_canvas_fs_main}, {}});
  const gpu::PipelineLayout layout = device.create_pipeline_layout({"Frame Canvas Pipeline Layout", {canvas.layout}});
  canvas.pipeline = screen_pipeline(device, "Frame Canvas Pipeline", layout, module, "fs_main",
                                    gpu::PrimitiveTopology::TriangleList, {surface_format, std::nullopt, gpu::ColorWrite::All});
  canvas.surface_format = surface_format;
  canvas.hdr_scrgb = hdr_scrgb;
  canvas.sdr_white_scale = sdr_white_scale;
  make_canvas(canvas, device, width, height);
  return canvas;
}

void resize_frame_canvas(FrameCanvas& canvas, gpu::Device& device, std::uint32_t width, std::uint32_t height) {
  if (std::max<std::uint32_t>(width, 1) == canvas.width && std::max<std::uint32_t>(height, 1) == canvas.height) return;
  make_canvas(canvas, device, width, height);
}

void write_present_params(FrameCanvas& canvas, gpu::Queue& queue, bool hdr_scrgb, float sdr_white_scale) {
  const PresentParams p = present_params(hdr_scrgb, sdr_white_scale);
  traced_write_buffer(queue, canvas.params_buffer, 0, bytes_of(p));
  canvas.hdr_scrgb = hdr_scrgb;
  canvas.sdr_white_scale = sdr_white_scale;
}

void configure_frame_canvas(std::optional<FrameCanvas>& canvas, gpu::Device& device, gpu::Queue& queue,
                            gpu::TextureFormat surface_format, std::uint32_t width, std::uint32_t height,
                            bool hdr_scrgb, float sdr_white_scale) {
  if (!needs_frame_canvas(surface_format)) {
    canvas.reset();
    return;
  }
  if (!canvas || canvas->surface_format != surface_format) {
    canvas = create_frame_canvas_pipeline(device, surface_format, width, height, hdr_scrgb, sdr_white_scale);
    return;
  }
  if (canvas->hdr_scrgb != hdr_scrgb || canvas->sdr_white_scale != sdr_white_scale) {
    write_present_params(*canvas, queue, hdr_scrgb, sdr_white_scale);
  }
  resize_frame_canvas(*canvas, device, width, height);
}

void present_frame_canvas(const FrameCanvas& canvas, gpu::CommandEncoder& encoder, const gpu::TextureView& surface_view) {
  gpu::RenderPassEncoder pass = begin_traced_pass(
      encoder, {"Frame Canvas Present",
                {gpu::RenderPassColorAttachment{surface_view, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0, 0, 0, 1}}},
                {}});
  pass.set_pipeline(canvas.pipeline);
  pass.set_bind_group(0, canvas.bind_group);
  pass.draw(3, 1, 0, 0);
  pass.end();
}

}  // namespace tamarack::render
