#pragma once
// Reads a sampled-only texture back: a nearest blit into a target of its size, then a copy.
// The test target must compile the fullscreen and blit test shaders.

#include "tamarack/render/gpu/objects.hpp"
#include "tamarack/render/gpu/readback.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "blit_frag.h"
#include "fullscreen_vert.h"

namespace tamarack::render::testing {

// Texels of `view` (width x height) in `format` (RGBA8 unless given), rows packed.
inline std::vector<std::uint8_t> blit_read(gpu::Device& device, const gpu::TextureView& view, std::uint32_t width,
                                           std::uint32_t height,
                                           gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm) {
  using namespace gpu;
  BindGroupLayout layout = device.create_bind_group_layout(
      {"Blit Layout",
       {BindGroupLayoutEntry::sampled_texture(0, ShaderStage::Fragment),
        BindGroupLayoutEntry::sampler_entry(1, ShaderStage::Fragment)}});
  RenderPipelineDescriptor p;
  p.label = "Blit Pipeline";
  p.layout = device.create_pipeline_layout({"Blit Pipeline Layout", {layout}});
  p.vertex = {device.create_shader_module({"Blit Shader", {fullscreen_vert, blit_frag}, {}}), "vs_fullscreen", {}, {}};
  p.fragment = FragmentState{p.vertex.module, "fs_blit", {}, {ColorTargetState{format}}};
  RenderPipeline pipeline = device.create_render_pipeline(p);
  BindGroup group = device.create_bind_group({"Blit Group", layout, {{0, view}, {1, device.create_sampler({"Nearest"})}}});
  Texture target = device.create_texture({"Read Target", {width, height, 1}, 1, 1, format,
                                          TextureUsage::RenderAttachment | TextureUsage::CopySrc});
  CommandEncoder encoder = device.create_command_encoder("Read Encoder");
  RenderPassEncoder pass = encoder.begin_render_pass(
      {"Read Pass", {RenderPassColorAttachment{target.create_view(), LoadOp::Clear, StoreOp::Store, {}}}, {}});
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  pass.draw(3);
  pass.end();
  Queue queue = device.queue();
  queue.submit(encoder.finish());
  auto bytes = read_texture(device, {target}, target.size());
  EXPECT_TRUE(bytes.has_value());
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

}  // namespace tamarack::render::testing
