#pragma once
// The water's render pipelines: the bed drawn again under the water, the surface in its two
// models (hand-tuned: reflection keep, surface under; physical: surface), the bed composed under
// the surface, the surface's depth and the wet sand of the shore. All share one shader module made
// of the terrain shader followed by the water section, and group 3 is the water bind group.

#include <optional>

#include "tamarack/conf/map_look_settings.hpp"
#include "tamarack/render/gpu/objects.hpp"
#include "tamarack/render/pipeline.hpp"

namespace tamarack::render::water {

struct WaterPipelines {
  gpu::BindGroupLayout empty_layout;  // "Water Empty Group"
  gpu::BindGroup empty_bind_group;    // "Water Empty Bind Group", bound at group 2 by every water draw
  gpu::RenderPipeline bed_media;
  gpu::RenderPipeline bed_dry;
  gpu::RenderPipeline reflection_keep;
  gpu::RenderPipeline surface_under;
  gpu::RenderPipeline surface;
  gpu::RenderPipeline bed_under;
  gpu::RenderPipeline surface_depth;
  std::optional<gpu::RenderPipeline> wet_sand;  // only with `wet_sand` or `physical` on
};

// The blends of the water family.
gpu::BlendState water_multiply_blend();      // dst × src, colour and alpha
gpu::BlendState water_under_blend();         // src × (1 − dst alpha) + dst, colour and alpha
gpu::BlendState water_additive_blend();      // src + dst, colour and alpha
gpu::BlendState water_wet_sand_blend();      // colour src + src alpha × dst; alpha dst kept

// Constants of a water pipeline drawing into `target` for a water renderer whose colour target
// is `color_format`: SCENE_ENCODE_SRGB when `target` is not sRGB, WATER_DITHER_LEVELS = 1023
// when `color_format` holds more than 8 bits a channel.
std::vector<gpu::ConstantEntry> water_pipeline_constants(gpu::TextureFormat target, gpu::TextureFormat color_format);

// `scene` gives the scene and landscape layouts and the scene's colour and depth formats;
// `color_format` is the format of the target the surface draws into.
WaterPipelines create_water_pipelines(gpu::Device& device, const TerrainPipelines& scene, gpu::TextureFormat color_format,
                                      const gpu::BindGroupLayout& water_layout, const conf::WaterSettings& settings);

// The sprites of the reflection and submerged layers (only with `physical` on).
struct WaterCategory4Pipelines {
  gpu::RenderPipeline reflections;       // "Water Reflections Pipeline"
  gpu::RenderPipeline soft_reflections;  // "Water Soft Reflections Pipeline"
  gpu::RenderPipeline submerged;         // "Water Submerged Pipeline"
};

// What the sprite billboard renderer shares with the water's sprite pipelines.
struct WaterBillboardContext {
  gpu::BindGroupLayout scene_layout;   // group 0
  gpu::BindGroupLayout atlas_layout;   // group 1
  gpu::BindGroupLayout reflection_edge_layout;  // group 2 of the soft reflections
  gpu::TextureFormat color_format = gpu::TextureFormat::Rgba8UnormSrgb;
};

// The water's sprite pipelines are built over the billboard shader; until the billboard renderer
// provides it this gives nothing, and the scene draws its reflection sprites the ordinary way.
std::optional<WaterCategory4Pipelines> create_water_category4_pipelines(gpu::Device& device,
                                                                        const WaterBillboardContext& billboard,
                                                                        std::optional<gpu::TextureFormat> depth_format);

}  // namespace tamarack::render::water
