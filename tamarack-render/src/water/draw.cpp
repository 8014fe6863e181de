#include "tamarack/render/water/draw.hpp"

#include "tamarack/render/water/geometry.hpp"
#include "tamarack/render/water/resources.hpp"

namespace tamarack::render::water {
namespace {

void draw_water_range(const WaterShading& shading, gpu::RenderCommands& pass, const WaterDrawScene& scene,
                      const gpu::RenderPipeline& pipeline, const gpu::Buffer& vertices, const WaterIndexRange& range) {
  if (range.empty() || scene.grid.media_index_count == 0 || !shading.pipelines) return;
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, scene.scene.scene_bind_group);
  pass.set_bind_group(1, scene.landscape != nullptr ? *scene.landscape
                                                    : scene.scene.family->default_texture_bind_group);
  pass.set_bind_group(2, shading.pipelines->empty_bind_group);
  pass.set_bind_group(3, current_water_bind_group(shading));
  pass.set_vertex_buffer(0, vertices);
  pass.set_index_buffer(*range.buffer, gpu::IndexFormat::Uint32);
  pass.draw_indexed(range.end - range.first, 1, range.first, 0, 0);
}

}  // namespace

void draw_water_bed(const WaterShading& shading, gpu::RenderCommands& pass, const WaterDrawScene& scene) {
  if (!shading.geometry.lowered_terrain || !shading.pipelines) return;
  const WaterDrawRanges ranges = water_draw_ranges(shading.geometry, scene.grid);
  const gpu::Buffer& lowered = *shading.geometry.lowered_terrain;
  draw_water_range(shading, pass, scene, shading.pipelines->bed_media, lowered, ranges.bed_media);
  draw_water_range(shading, pass, scene, shading.pipelines->bed_dry, lowered, ranges.bed_dry);
}

void draw_water_dry_terrain(const WaterShading& shading, gpu::RenderCommands& pass, const WaterDrawScene& scene) {
  if (!shading.geometry.lowered_terrain || scene.grid.media_index_count == 0) return;
  const gpu::Buffer& lowered = *shading.geometry.lowered_terrain;
  const WaterDrawRanges ranges = water_draw_ranges(shading.geometry, scene.grid);
  if (shading.geometry.full_grid) {
    draw_terrain_range(scene.scene, pass, scene.landscape, lowered, *ranges.dry_terrain.buffer,
                       ranges.dry_terrain.first, ranges.dry_terrain.end);
  } else {
    // The terrain's own draw, which takes the detail pipeline when the grid has its buffer.
    draw_terrain(scene.scene, pass, scene.grid, scene.landscape, ranges.dry_terrain.first, ranges.dry_terrain.end,
                 lowered);
  }
}

void draw_water_wet_sand(const WaterShading& shading, gpu::RenderCommands& pass, const WaterDrawScene& scene) {
  if (!shading.pipelines || !shading.pipelines->wet_sand || !shading.geometry.lowered_terrain) return;
  draw_water_range(shading, pass, scene, *shading.pipelines->wet_sand, *shading.geometry.lowered_terrain,
                   water_draw_ranges(shading.geometry, scene.grid).near_water);
}

void draw_water_surface(const WaterShading& shading, gpu::RenderCommands& pass, const WaterDrawScene& scene) {
  if (!shading.pipelines || !shading.geometry.lowered_terrain) return;
  const WaterIndexRange near = water_draw_ranges(shading.geometry, scene.grid).near_water;
  const WaterPipelines& p = *shading.pipelines;
  const gpu::Buffer& own = scene.grid.vertex_buffer;
  if (shading.settings.physical) {
    draw_water_range(shading, pass, scene, p.surface, own, near);
  } else {
    draw_water_range(shading, pass, scene, p.reflection_keep, own, near);
    draw_water_range(shading, pass, scene, p.surface_under, own, near);
  }
  draw_water_range(shading, pass, scene, p.bed_under, *shading.geometry.lowered_terrain, near);
}

void draw_water_surface_depth(const WaterShading& shading, gpu::RenderCommands& pass, const WaterDrawScene& scene) {
  if (!shading.pipelines) return;
  draw_water_range(shading, pass, scene, shading.pipelines->surface_depth, scene.grid.vertex_buffer,
                   water_draw_ranges(shading.geometry, scene.grid).near_water);
}

void draw_water_category4(const WaterShading& shading, gpu::RenderCommands& pass, const WaterSpriteDraw& draw) {
  if (!shading.category4 || draw.first >= draw.end) return;
  const WaterCategory4Pipelines& p = *shading.category4;
  if (draw.submerged) {
    pass.set_pipeline(p.submerged);
  } else if (draw.reflection_edge != nullptr) {
    pass.set_pipeline(p.soft_reflections);
    pass.set_bind_group(2, *draw.reflection_edge);
  } else {
    pass.set_pipeline(p.reflections);
  }
  pass.set_bind_group(0, draw.scene_group);
  pass.set_bind_group(1, draw.atlas_group);
  pass.set_vertex_buffer(0, draw.instances);
  pass.draw(6, draw.end - draw.first, 0, draw.first);
}

}  // namespace tamarack::render::water
