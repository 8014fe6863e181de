#pragma once
// The reflection edge mask: a one-channel screen-sized texture holding 1 wherever dry terrain is
// visible, drawn once per frame after the opaque scene pass when the frame has reflections. The
// soft-edged reflection shaders (billboards, models, water sprites) fade each reflected fragment
// by how much dry land surrounds it on screen (shaders/reflection_edge_fade.glsl), so that
// mirror images do not spill over the shore.

#include "tamarack/render/gpu/objects.hpp"
#include "tamarack/render/mesh.hpp"
#include "tamarack/render/pipeline.hpp"

#include <cstdint>
#include <optional>

namespace tamarack::render {

struct ReflectionEdgeMask {
  gpu::Texture texture;  // "Reflection Edge Mask": R8Unorm, sampled and render target
  gpu::TextureView view;
  gpu::BindGroup bind_group;  // "Reflection Edge Bind Group"
};

struct ReflectionEdge {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  // Shared by every edge made from this one.
  gpu::RenderPipeline pipeline;  // "Reflection Edge Pipeline"
  gpu::BindGroupLayout layout;   // "Reflection Edge Bind Group Layout"
  gpu::Sampler sampler;          // "Reflection Edge Sampler"
  gpu::BindGroup bind_group;
  gpu::Texture mask;
  gpu::TextureView mask_view;
};

// "Reflection Edge Bind Group Layout": the mask (filterable float 2D) and its filtering sampler,
// both for the fragment stage; the extra group of every soft reflection pipeline.
gpu::BindGroupLayout create_reflection_edge_layout(gpu::Device& device);
// Sizes of 0 become 1.
ReflectionEdge create_reflection_edge_pipeline(gpu::Device& device, const SceneTargetFormats& formats,
                                               std::uint32_t width, std::uint32_t height);
// A new mask of its own that shares the pipeline, layout and sampler.
ReflectionEdge share_reflection_edge(const ReflectionEdge& edge, gpu::Device& device, std::uint32_t width,
                                     std::uint32_t height);
ReflectionEdgeMask create_reflection_edge_mask(gpu::Device& device, const gpu::BindGroupLayout& layout,
                                               const gpu::Sampler& sampler, std::uint32_t width, std::uint32_t height);
// The new bind group when the size changed; nothing (and the same bind group) when it did not.
std::optional<gpu::BindGroup> resize_reflection_edge_mask(ReflectionEdge& edge, gpu::Device& device,
                                                          std::uint32_t width, std::uint32_t height);

// "Reflection Edge Mask Pass": the mask cleared to 0, then the grid's dry triangles drawn as 1
// against the scene depth, which the first loads and the second clears to 1.0. Without a depth
// view (an edge made for a target without depth) the pass has no depth attachment.
void draw_reflection_edge_mask(const ReflectionEdge& edge, gpu::CommandEncoder& encoder,
                               const gpu::BindGroup& scene_bind_group, const TerrainGrid& grid,
                               const gpu::TextureView* depth_view);
void draw_reflection_edge_mask_cleared(const ReflectionEdge& edge, gpu::CommandEncoder& encoder,
                                       const gpu::BindGroup& scene_bind_group, const TerrainGrid& grid,
                                       const gpu::TextureView* depth_view);

}  // namespace tamarack::render
