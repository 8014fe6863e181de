#include "tamarack/render/water/pipelines.hpp"

#include <string>
#include <utility>

#include "terrain_fs_detail.h"
#include "terrain_fs_main.h"
#include "terrain_vs_detail.h"
#include "terrain_vs_main.h"
#include "water_fs_bed_dry.h"
#include "water_fs_bed_media.h"
#include "water_fs_bed_under.h"
#include "water_fs_depth_only.h"
#include "water_fs_reflection_keep.h"
#include "water_fs_surface.h"
#include "water_fs_surface_under.h"
#include "water_fs_wet.h"
#include "water_vs_bed.h"
#include "water_vs_surface.h"

namespace tamarack::render::water {

namespace {

using gpu::BlendComponent;
using gpu::BlendFactor;
using gpu::BlendOperation;

// The surface is drawn a little in front of the bed it lies on, the bed a little behind the
// terrain drawn at the same place.
constexpr gpu::DepthBiasState kSurfaceBias{64, 2.0f, 0.0f};
constexpr gpu::DepthBiasState kBedBias{-16, 0.0f, 0.0f};

// The terrain shader followed by the water section: the terrain's own entry points stay in it.
gpu::ShaderModule water_module(gpu::Device& device) {
  return device.create_shader_module(
      {"Water WGSL Shader",
       {terrain_vs_main, terrain_fs_main, terrain_vs_detail, terrain_fs_detail, water_vs_bed, water_vs_surface,
        water_fs_bed_media, water_fs_bed_dry, water_fs_bed_under, water_fs_reflection_keep, water_fs_surface_under,
        water_fs_surface, water_fs_wet, water_fs_depth_only},
       {}});
}

struct WaterPipelineDesc {
  std::string label;
  gpu::TextureFormat target;
  std::string vertex_entry;
  std::optional<std::string> fragment_entry;  // none: depth only, through fs_depth_only
  gpu::BlendState blend;
  bool depth_write = false;
  gpu::CompareFunction depth_compare = gpu::CompareFunction::Less;
};

struct WaterFamily {
  gpu::ShaderModule module;
  gpu::PipelineLayout layout;
  std::optional<gpu::TextureFormat> depth;
  gpu::TextureFormat color_format;
};

gpu::RenderPipeline build_water_pipeline(gpu::Device& device, const WaterFamily& family, const WaterPipelineDesc& desc) {
  gpu::RenderPipelineDescriptor d;
  d.label = desc.label;
  d.layout = family.layout;
  d.vertex = {family.module, desc.vertex_entry, {}, {terrain_vertex_layout()}};
  d.primitive = {gpu::PrimitiveTopology::TriangleList, std::nullopt, gpu::FrontFace::Ccw, gpu::CullMode::None};
  if (family.depth) {
    d.depth_stencil = gpu::DepthStencilState{*family.depth, desc.depth_write, desc.depth_compare,
                                             desc.vertex_entry == "vs_surface" ? kSurfaceBias : kBedBias};
  }
  d.multisample = {1, 0xFFFFFFFFu, false};
  const bool colour = desc.fragment_entry.has_value();
  d.fragment = gpu::FragmentState{
      family.module, colour ? *desc.fragment_entry : std::string("fs_depth_only"),
      water_pipeline_constants(desc.target, family.color_format),
      {gpu::ColorTargetState{desc.target, desc.blend, colour ? gpu::ColorWrite::All : gpu::ColorWrite::None}}};
  return device.create_render_pipeline(d);
}

}  // namespace

gpu::BlendState water_multiply_blend() {
  const BlendComponent c{BlendFactor::Dst, BlendFactor::Zero, BlendOperation::Add};
  return {c, c};
}

gpu::BlendState water_under_blend() {
  const BlendComponent c{BlendFactor::OneMinusDstAlpha, BlendFactor::One, BlendOperation::Add};
  return {c, c};
}

gpu::BlendState water_additive_blend() {
  const BlendComponent c{BlendFactor::One, BlendFactor::One, BlendOperation::Add};
  return {c, c};
}

gpu::BlendState water_wet_sand_blend() {
  return {{BlendFactor::One, BlendFactor::SrcAlpha, BlendOperation::Add},
          {BlendFactor::Zero, BlendFactor::One, BlendOperation::Add}};
}

std::vector<gpu::ConstantEntry> water_pipeline_constants(gpu::TextureFormat target, gpu::TextureFormat color_format) {
  std::vector<gpu::ConstantEntry> constants = scene_encode_srgb_constants(target);
  if (color_format == gpu::TextureFormat::Rgb10a2Unorm || color_format == gpu::TextureFormat::Rgba16Float) {
    constants.push_back({"WATER_DITHER_LEVELS", 1023.0});
  }
  return constants;
}

WaterPipelines create_water_pipelines(gpu::Device& device, const TerrainPipelines& scene, gpu::TextureFormat color_format,
                                      const gpu::BindGroupLayout& water_layout, const conf::WaterSettings& settings) {
  WaterPipelines out;
  out.empty_layout = device.create_bind_group_layout({"Water Empty Group", {}});
  out.empty_bind_group = device.create_bind_group({"Water Empty Bind Group", out.empty_layout, {}});

  WaterFamily family;
  family.module = water_module(device);
  family.layout = device.create_pipeline_layout(
      {"Water Pipeline Layout",
       {scene.family->scene_layout, scene.family->texture_layout, out.empty_layout, water_layout}});
  family.depth = scene.formats.depth;
  family.color_format = color_format;

  using gpu::CompareFunction;
  const gpu::TextureFormat terrain = scene.formats.color;
  const gpu::BlendState replace = gpu::BlendState::replace();
  const auto build = [&](WaterPipelineDesc desc) { return build_water_pipeline(device, family, desc); };
  out.bed_media = build({"Water Bed Media Pipeline", terrain, "vs_bed", "fs_bed_media", replace, true, CompareFunction::Less});
  out.bed_dry = build({"Water Bed Dry Pipeline", terrain, "vs_bed", "fs_bed_dry", replace, true, CompareFunction::Less});
  out.reflection_keep = build({"Water Reflection Keep Pipeline", color_format, "vs_surface", "fs_reflection_keep",
                               water_multiply_blend(), false, CompareFunction::Less});
  out.surface_under = build({"Water Surface Under Pipeline", color_format, "vs_surface", "fs_surface_under",
                             water_under_blend(), false, CompareFunction::Less});
  out.surface = build({"Water Surface Pipeline", color_format, "vs_surface", "fs_surface", water_additive_blend(), false,
                       CompareFunction::Less});
  out.bed_under = build({"Water Bed Under Pipeline", color_format, "vs_bed", "fs_bed_under", water_under_blend(), false,
                         CompareFunction::LessEqual});
  out.surface_depth =
      build({"Water Surface Depth Pipeline", terrain, "vs_surface", std::nullopt, replace, true, CompareFunction::Less});
  if (settings.wet_sand || settings.physical) {
    out.wet_sand = build({"Water Wet Sand Pipeline", terrain, "vs_bed", "fs_wet", water_wet_sand_blend(), false,
                          CompareFunction::LessEqual});
  }
  return out;
}

std::optional<WaterCategory4Pipelines> create_water_category4_pipelines(gpu::Device&, const WaterBillboardContext&,
                                                                        std::optional<gpu::TextureFormat>) {
  // Completed by the sprite billboard shader: its text heads the module these pipelines need.
  return std::nullopt;
}

}  // namespace tamarack::render::water
