#include "tamarack/render/water/bindings.hpp"

#include "tamarack/common/invariant.hpp"

namespace tamarack::render::water {

std::vector<gpu::BindGroupLayoutEntry> water_bind_group_layout_entries() {
  using gpu::BindGroupLayoutEntry;
  constexpr auto kStages = gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment;
  const auto texture = [&](std::uint32_t binding) { return BindGroupLayoutEntry::sampled_texture(binding, kStages); };
  return {
      BindGroupLayoutEntry::uniform(0, kStages),
      BindGroupLayoutEntry::sampled_texture(1, kStages, gpu::TextureSampleType::UnfilterableFloat),
      texture(2),
      texture(3),
      texture(4),
      BindGroupLayoutEntry::sampled_texture(5, kStages, gpu::TextureSampleType::Float, gpu::TextureViewDimension::D2Array),
      BindGroupLayoutEntry::sampler_entry(6, kStages),
      texture(7),
      texture(8),
      texture(9),
      texture(10),
      texture(11),
      BindGroupLayoutEntry::sampler_entry(12, kStages),
      texture(13),
  };
}

gpu::BindGroupLayout create_water_bind_group_layout(gpu::Device& device) {
  return device.create_bind_group_layout({"Water Bind Group Layout", water_bind_group_layout_entries()});
}

std::vector<gpu::BindGroupEntry> water_bind_group_entries(const WaterBindGroupResources& r, std::size_t index) {
  if (index >= r.ripple.size()) common::broken_invariant("water bind group index out of range of the two ripple views");
  return {
      {0, gpu::BufferBinding{r.uniforms, 0, std::nullopt}},
      {1, r.floor},
      {2, r.water_color},
      {3, r.cell_light},
      {4, r.ripple[index]},
      {5, r.waves},
      {6, r.wave_sampler},
      {7, r.fetch},
      {8, r.reflections},
      {9, r.submerged},
      {10, r.submerged_height},
      {11, r.smooth_floor},
      {12, r.clamp_linear},
      {13, r.sub_band},
  };
}

gpu::BindGroup create_water_bind_group(gpu::Device& device, const WaterBindGroupResources& resources,
                                       std::size_t index) {
  return device.create_bind_group({"Water Bind Group", resources.layout, water_bind_group_entries(resources, index)});
}

}  // namespace tamarack::render::water
