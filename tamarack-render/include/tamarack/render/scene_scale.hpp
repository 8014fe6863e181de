#pragma once
// The render scale: the 3D scene drawn at a resolution other than the output's (0.5, 1.5) into
// an off-screen colour and depth target, then stretched over the output by one blit pass before
// the interface is drawn at full resolution.

#include "tamarack/render/gpu/objects.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace tamarack::render {

struct SceneScaleTarget {
  gpu::Texture color;         // "Scene Scale Color", in the render format
  gpu::TextureView color_view;  // in the render format; the blit samples it
  gpu::TextureView alt_view;    // in the alternate format
  gpu::Texture depth;         // "Scene Scale Depth", Depth32Float
  gpu::TextureView depth_view;
  gpu::BindGroup bind_group;   // "Scene Scale Bind Group"
  gpu::BindGroupLayout layout;  // "Scene Scale Layout"
  gpu::Sampler sampler;        // "Scene Scale Sampler"
  gpu::RenderPipeline pipeline;  // "Scene Scale Pipeline"
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  gpu::TextureFormat render_format = gpu::TextureFormat::Rgba8UnormSrgb;
  gpu::TextureFormat alt_format = gpu::TextureFormat::Rgba8Unorm;
};

// The scaled size for an output and scale on a device whose largest 2D texture side is
// `max_dimension`, or none when the scene should render straight into the output (a scale
// within 0.001 of 1, or a scaled size equal to the output's).
std::optional<std::array<std::uint32_t, 2>> scene_scale_size(std::uint32_t out_width, std::uint32_t out_height,
                                                             float scale, std::uint32_t max_dimension);

// Brings `target` in line with the request and returns it, or nothing (and drops it) when no
// scaling is needed. Textures are remade when only the size changes, everything when a format does.
SceneScaleTarget* ensure_scene_scale_target(std::optional<SceneScaleTarget>& target, gpu::Device& device,
                                            std::uint32_t out_width, std::uint32_t out_height, float scale,
                                            gpu::TextureFormat render_format, gpu::TextureFormat alt_format);
SceneScaleTarget create_scene_scale_target(gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                           gpu::TextureFormat render_format, gpu::TextureFormat alt_format);
SceneScaleTarget& resize_scene_scale_target(SceneScaleTarget& target, gpu::Device& device, std::uint32_t width,
                                            std::uint32_t height);
// The pass "Scene Scale Blit": clears the output to opaque black and draws the scene over it.
void blit_scene_scale(const SceneScaleTarget& target, gpu::CommandEncoder& encoder, const gpu::TextureView& output);

}  // namespace tamarack::render
