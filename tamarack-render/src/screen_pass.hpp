#pragma once
// What the screen-space passes (overlays, interface scaling, render scale, frame canvas, fades,
// menu backdrop) have in common: pipelines with no vertex buffers, counter-clockwise fronts, no
// culling, no depth and one colour target; clamped samplers; the premultiplied blend.

#include "tamarack/render/gpu/objects.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tamarack::render {

// Clamp to edge on every axis, `filter` for magnification and minification, nearest between
// mip levels, level of detail 0 to 32, no comparison, anisotropy 1.
inline gpu::SamplerDescriptor clamped_sampler(std::string label, gpu::FilterMode filter) {
  gpu::SamplerDescriptor d;
  d.label = std::move(label);
  d.mag_filter = filter;
  d.min_filter = filter;
  d.mipmap_filter = gpu::FilterMode::Nearest;
  return d;
}

// Premultiplied colours: source × 1 + destination × (1 − source alpha), colour and alpha alike.
inline gpu::BlendState premultiplied_blend() {
  const gpu::BlendComponent c{gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add};
  return {c, c};
}

// A pipeline of the shared shape, with vertex entry `vs_main`.
inline gpu::RenderPipeline screen_pipeline(gpu::Device& device, std::string label, const gpu::PipelineLayout& layout,
                                           const gpu::ShaderModule& module, std::string fragment_entry,
                                           gpu::PrimitiveTopology topology, gpu::ColorTargetState target,
                                           std::vector<gpu::ConstantEntry> constants = {},
                                           std::vector<gpu::VertexBufferLayout> buffers = {}) {
  gpu::RenderPipelineDescriptor d;
  d.label = std::move(label);
  d.layout = layout;
  d.vertex = {module, "vs_main", {}, std::move(buffers)};
  d.primitive = {topology, std::nullopt, gpu::FrontFace::Ccw, gpu::CullMode::None};
  d.fragment = gpu::FragmentState{module, std::move(fragment_entry), std::move(constants), {target}};
  return device.create_render_pipeline(d);
}

template <typename T>
std::span<const std::uint8_t> bytes_of(const T& value) {
  return {reinterpret_cast<const std::uint8_t*>(&value), sizeof(T)};
}

}  // namespace tamarack::render
