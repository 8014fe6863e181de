#pragma once
// What the scene side of the point-light shadows needs before any shadow atlas exists: the
// atlas's fixed geometry, the uniform blocks the receivers and depth passes read, the default
// resources the scene bind group binds while no light is shadowed, and the atlas record whose
// resources the scene bind group takes once the atlas has allocated them.

#include "tamarack/render/gpu/objects.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace tamarack::render {

inline constexpr std::uint32_t kMaxShadowedLights = 6;
inline constexpr std::uint32_t kShadowFacesPerLight = 4;  // +X, −X, +Z, −Z
inline constexpr std::uint32_t kShadowFaceSize = 256;
inline constexpr std::uint32_t kShadowAtlasWidth = 1024;   // faces along the width
inline constexpr std::uint32_t kShadowAtlasHeight = 1536;  // slots down the height
inline constexpr float kShadowHorizontalScale = 1.04f;     // a face sees a little more than 90 degrees
inline constexpr float kShadowVerticalScale = 1.75f;
inline constexpr float kShadowNearPlane = 0.42f;
inline constexpr float kShadowSmallestFar = 0.91999996f;
inline constexpr float kShadowDepthBias = 0.0025f;
inline constexpr std::uint32_t kShadowSceneLights = 64;    // scene lights that can own a slot
inline constexpr std::uint32_t kShadowNoSlot = 0xFFFFFFFFu;

struct PointShadowLight {
  std::array<float, 4> origin_near{};        // origin x, y, z; near plane
  std::array<float, 4> far_bias_strength{};  // far plane, depth bias, strength, 0
};

// The receivers' block: slot count and atlas size, projection and texel size, one light per
// slot, and the slot of each scene light (four to an entry).
struct PointLightShadowUniforms {
  std::array<std::uint32_t, 4> atlas_info{};
  std::array<float, 4> proj{};
  std::array<PointShadowLight, kMaxShadowedLights> lights{};
  std::array<std::array<std::uint32_t, 4>, 16> light_slots{};
};
static_assert(sizeof(PointLightShadowUniforms) == 480);

// One face's block for the depth passes.
struct PointShadowFaceUniforms {
  std::array<float, 16> light_view_proj{};      // column-major
  std::array<float, 4> light_origin_radius{};  // origin x, y, z; far plane
  std::array<float, 4> params{};               // near plane, alpha cut-off, smallest caster distance, 0
};
static_assert(sizeof(PointShadowFaceUniforms) == 96);

// No slot used: every receiver is fully lit.
PointLightShadowUniforms default_point_light_shadow_uniforms();

// The comparison sampler of the atlas and of its stand-in.
gpu::SamplerDescriptor point_shadow_comparison_sampler(std::string label);

struct DefaultPointShadowResources {
  gpu::Buffer uniform_buffer;
  gpu::Texture depth_texture;
  gpu::TextureView depth_view;
  gpu::Sampler sampler;
};

// "Default Point Shadow Uniform Buffer" with the default block, a 1 × 1 depth texture and the
// comparison sampler.
DefaultPointShadowResources create_default_point_shadow_resources(gpu::Device& device);

// The shadow atlas as the scene sees it: what it hands out once allocated.
struct PointLightShadowAtlas {
  bool allocated = false;
  gpu::Buffer uniform_buffer;
  gpu::TextureView depth_view;
  gpu::Sampler comparison_sampler;
};

}  // namespace tamarack::render
