#include "tamarack/render/reflection_edge.hpp"

#include <algorithm>

#include "reflection_edge_fs_main.h"
#include "reflection_edge_vs_main.h"

namespace tamarack::render {

namespace {

using gpu::ShaderStage;

void apply_size(ReflectionEdge& edge, gpu::Device& device, std::uint32_t width, std::uint32_t height) {
  ReflectionEdgeMask mask = create_reflection_edge_mask(device, edge.layout, edge.sampler, width, height);
  edge.width = std::max<std::uint32_t>(width, 1);
  edge.height = std::max<std::uint32_t>(height, 1);
  edge.mask = std::move(mask.texture);
  edge.mask_view = std::move(mask.view);
  edge.bind_group = std::move(mask.bind_group);
}

void draw_mask(const ReflectionEdge& edge, gpu::CommandEncoder& encoder, const gpu::BindGroup& scene_bind_group,
               const TerrainGrid& grid, const gpu::TextureView* depth_view, gpu::LoadOp depth_load) {
  gpu::RenderPassDescriptor d;
  d.label = "Reflection Edge Mask Pass";
  d.color_attachments = {gpu::RenderPassColorAttachment{edge.mask_view, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0, 0, 0, 1}}};
  if (depth_view != nullptr) {
    d.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{*depth_view, depth_load, gpu::StoreOp::Store, 1.0f};
  }
  gpu::RenderPassEncoder pass = encoder.begin_render_pass(d);
  if (grid.media_index_count < grid.index_count) {
    pass.set_pipeline(edge.pipeline);
    pass.set_bind_group(0, scene_bind_group);
    pass.set_vertex_buffer(0, grid.vertex_buffer);
    pass.set_index_buffer(grid.index_buffer, gpu::IndexFormat::Uint32);
    pass.draw_indexed(grid.index_count - grid.media_index_count, 1, grid.media_index_count, 0, 0);
  }
  pass.end();
}

}  // namespace

ReflectionEdgeMask create_reflection_edge_mask(gpu::Device& device, const gpu::BindGroupLayout& layout,
                                               const gpu::Sampler& sampler, std::uint32_t width, std::uint32_t height) {
  ReflectionEdgeMask mask;
  gpu::TextureDescriptor t;
  t.label = "Reflection Edge Mask";
  t.size = {std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1), 1};
  t.format = gpu::TextureFormat::R8Unorm;
  t.usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment;
  mask.texture = device.create_texture(t);
  mask.view = mask.texture.create_view();
  mask.bind_group = device.create_bind_group({"Reflection Edge Bind Group", layout, {{0, mask.view}, {1, sampler}}});
  return mask;
}

gpu::BindGroupLayout create_reflection_edge_layout(gpu::Device& device) {
  return device.create_bind_group_layout(
      {"Reflection Edge Bind Group Layout",
       {gpu::BindGroupLayoutEntry::sampled_texture(0, ShaderStage::Fragment),
        gpu::BindGroupLayoutEntry::sampler_entry(1, ShaderStage::Fragment, gpu::SamplerBindingType::Filtering)}});
}

ReflectionEdge create_reflection_edge_pipeline(gpu::Device& device, const SceneTargetFormats& formats,
                                               std::uint32_t width, std::uint32_t height) {
  ReflectionEdge edge;
  edge.layout = create_reflection_edge_layout(device);
  gpu::SamplerDescriptor s;
  s.label = "Reflection Edge Sampler";
  s.mag_filter = gpu::FilterMode::Linear;
  s.min_filter = gpu::FilterMode::Linear;
  s.mipmap_filter = gpu::FilterMode::Nearest;
  s.lod_min_clamp = 0.0f;
  s.lod_max_clamp = 32.0f;
  edge.sampler = device.create_sampler(s);
  apply_size(edge, device, width, height);

  const gpu::BindGroupLayout scene_layout = create_scene_bind_group_layout(device);
  const gpu::PipelineLayout pipeline_layout =
      device.create_pipeline_layout({"Reflection Edge Pipeline Layout", {scene_layout}});
  const gpu::ShaderModule module =
      device.create_shader_module({"Reflection Edge WGSL Shader", {reflection_edge_vs_main, reflection_edge_fs_main}, {}});
  gpu::RenderPipelineDescriptor p;
  p.label = "Reflection Edge Pipeline";
  p.layout = pipeline_layout;
  p.vertex = {module, "vs_main", {}, {terrain_vertex_layout()}};
  p.primitive = {gpu::PrimitiveTopology::TriangleList, std::nullopt, gpu::FrontFace::Ccw, gpu::CullMode::None};
  if (formats.depth) p.depth_stencil = gpu::DepthStencilState{*formats.depth, false, gpu::CompareFunction::Less, {}};
  p.fragment = gpu::FragmentState{
      module, "fs_main", {}, {gpu::ColorTargetState{gpu::TextureFormat::R8Unorm, std::nullopt, gpu::ColorWrite::All}}};
  edge.pipeline = device.create_render_pipeline(p);
  return edge;
}

ReflectionEdge share_reflection_edge(const ReflectionEdge& edge, gpu::Device& device, std::uint32_t width,
                                     std::uint32_t height) {
  ReflectionEdge shared;
  shared.pipeline = edge.pipeline;
  shared.layout = edge.layout;
  shared.sampler = edge.sampler;
  apply_size(shared, device, width, height);
  return shared;
}

std::optional<gpu::BindGroup> resize_reflection_edge_mask(ReflectionEdge& edge, gpu::Device& device,
                                                          std::uint32_t width, std::uint32_t height) {
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  if (width == edge.width && height == edge.height) return std::nullopt;
  apply_size(edge, device, width, height);
  return edge.bind_group;
}

void draw_reflection_edge_mask(const ReflectionEdge& edge, gpu::CommandEncoder& encoder,
                               const gpu::BindGroup& scene_bind_group, const TerrainGrid& grid,
                               const gpu::TextureView* depth_view) {
  draw_mask(edge, encoder, scene_bind_group, grid, depth_view, gpu::LoadOp::Load);
}

void draw_reflection_edge_mask_cleared(const ReflectionEdge& edge, gpu::CommandEncoder& encoder,
                                       const gpu::BindGroup& scene_bind_group, const TerrainGrid& grid,
                                       const gpu::TextureView* depth_view) {
  draw_mask(edge, encoder, scene_bind_group, grid, depth_view, gpu::LoadOp::Clear);
}

}  // namespace tamarack::render
