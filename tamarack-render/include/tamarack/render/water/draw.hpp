#pragma once
// The water's draws inside the scene passes: the bed in place of the plain terrain, the dry
// terrain and the wet sand over the lowered terrain, the surface composed over the bed, the
// surface's depth, and the sprites of the reflection and submerged layers.

#include <cstdint>

#include "tamarack/render/gpu/objects.hpp"
#include "tamarack/render/mesh.hpp"
#include "tamarack/render/pipeline.hpp"

namespace tamarack::render::water {

struct WaterShading;  // resources.hpp

// What every terrain-side water draw records with: the scene renderer, the terrain grid and the
// landscape bind group (the scene renderer's own when absent).
struct WaterDrawScene {
  const TerrainPipelines& scene;
  const TerrainGrid& grid;
  const gpu::BindGroup* landscape = nullptr;
};

// Bed media then bed dry over the lowered terrain ("Scene Pass"), in place of the terrain draw.
void draw_water_bed(const WaterShading& shading, gpu::RenderCommands& pass, const WaterDrawScene& scene);
// The terrain pipeline over the dry range of the lowered terrain.
void draw_water_dry_terrain(const WaterShading& shading, gpu::RenderCommands& pass, const WaterDrawScene& scene);
// Only with the wet sand pipeline.
void draw_water_wet_sand(const WaterShading& shading, gpu::RenderCommands& pass, const WaterDrawScene& scene);
// Reflection keep and surface under (or, with `physical`, the surface), then the bed under.
void draw_water_surface(const WaterShading& shading, gpu::RenderCommands& pass, const WaterDrawScene& scene);
void draw_water_surface_depth(const WaterShading& shading, gpu::RenderCommands& pass, const WaterDrawScene& scene);

// Six vertices for each instance of [first, end) of the billboard instances, into the reflection
// layer (soft with a reflection edge group) or the submerged layer; nothing without the sprite
// pipelines.
struct WaterSpriteDraw {
  const gpu::BindGroup& scene_group;  // the billboard renderer's group 0
  const gpu::BindGroup& atlas_group;  // group 1
  const gpu::Buffer& instances;
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  const gpu::BindGroup* reflection_edge = nullptr;
  bool submerged = false;
};
void draw_water_category4(const WaterShading& shading, gpu::RenderCommands& pass, const WaterSpriteDraw& draw);

}  // namespace tamarack::render::water
