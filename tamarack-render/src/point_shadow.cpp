#include "tamarack/render/point_shadow.hpp"

#include <cstring>
#include <vector>

namespace tamarack::render {

PointLightShadowUniforms default_point_light_shadow_uniforms() {
  PointLightShadowUniforms u;
  u.atlas_info = {0, kShadowAtlasWidth, kShadowAtlasHeight, kShadowFaceSize};
  u.proj = {kShadowHorizontalScale, kShadowVerticalScale, 1.0f / static_cast<float>(kShadowAtlasWidth),
            1.0f / static_cast<float>(kShadowAtlasHeight)};
  for (auto& light : u.lights) {
    light.origin_near = {0.0f, 0.0f, 0.0f, kShadowNearPlane};
    light.far_bias_strength = {1.0f, kShadowDepthBias, 0.0f, 0.0f};
  }
  for (auto& entry : u.light_slots) entry = {kShadowNoSlot, kShadowNoSlot, kShadowNoSlot, kShadowNoSlot};
  return u;
}

gpu::SamplerDescriptor point_shadow_comparison_sampler(std::string label) {
  gpu::SamplerDescriptor d;
  d.label = std::move(label);
  d.mag_filter = gpu::FilterMode::Linear;
  d.min_filter = gpu::FilterMode::Linear;
  d.mipmap_filter = gpu::FilterMode::Nearest;
  d.lod_min_clamp = 0.0f;
  d.lod_max_clamp = 32.0f;
  d.compare = gpu::CompareFunction::LessEqual;
  d.anisotropy_clamp = 1;
  return d;
}

DefaultPointShadowResources create_default_point_shadow_resources(gpu::Device& device) {
  DefaultPointShadowResources r;
  const PointLightShadowUniforms block = default_point_light_shadow_uniforms();
  std::vector<std::uint8_t> bytes(sizeof(block));
  std::memcpy(bytes.data(), &block, sizeof(block));
  r.uniform_buffer = device.create_buffer_init(
      {"Default Point Shadow Uniform Buffer", 0, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst}, bytes);
  gpu::TextureDescriptor depth;
  depth.label = "Default 1x1 Point Shadow Depth Texture";
  depth.size = {1, 1, 1};
  depth.format = gpu::TextureFormat::Depth32Float;
  depth.usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment;
  r.depth_texture = device.create_texture(depth);
  r.depth_view = r.depth_texture.create_view();
  r.sampler = device.create_sampler(point_shadow_comparison_sampler("Default Point Shadow Sampler"));
  return r;
}

}  // namespace tamarack::render
