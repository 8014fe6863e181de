#pragma once
// The water shader's group 3: the uniform block, eleven textures and two samplers. The renderer
// builds a pair of groups that differ only in binding 4: group i binds ripple view i.

#include <array>
#include <cstddef>
#include <vector>

#include "tamarack/render/gpu/objects.hpp"

namespace tamarack::render::water {

struct WaterBindGroupResources {
  gpu::Buffer uniforms;          // WaterUniforms, bound whole
  gpu::BindGroupLayout layout;   // "Water Bind Group Layout"
  gpu::Sampler wave_sampler;
  gpu::Sampler clamp_linear;
  std::array<gpu::TextureView, 2> ripple;
  gpu::TextureView floor;        // RGBA32F, fetched (unfilterable)
  gpu::TextureView water_color;
  gpu::TextureView cell_light;
  gpu::TextureView waves;        // three layers
  gpu::TextureView fetch;
  gpu::TextureView reflections;
  gpu::TextureView submerged;
  gpu::TextureView submerged_height;
  gpu::TextureView smooth_floor;
  gpu::TextureView sub_band;
};

inline constexpr std::size_t kWaterBindings = 14;

// The layout's entries in binding order, as the water shader declares them.
std::vector<gpu::BindGroupLayoutEntry> water_bind_group_layout_entries();
gpu::BindGroupLayout create_water_bind_group_layout(gpu::Device& device);

// The fourteen entries of group `index` (0 or 1; any other index stops the program).
std::vector<gpu::BindGroupEntry> water_bind_group_entries(const WaterBindGroupResources& resources, std::size_t index);
gpu::BindGroup create_water_bind_group(gpu::Device& device, const WaterBindGroupResources& resources,
                                       std::size_t index);

}  // namespace tamarack::render::water
