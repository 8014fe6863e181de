#include "tamarack/render/pipeline.hpp"

#include "tamarack/common/invariant.hpp"
#include "tamarack/common/log.hpp"
#include "tamarack/render/image_resize.hpp"
#include "tamarack/view/landscape.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "occluder_fs_main.h"
#include "occluder_vs_kel_bucket.h"
#include "occluder_vs_main.h"
#include "terrain_fs_detail.h"
#include "terrain_fs_main.h"
#include "terrain_vs_detail.h"
#include "terrain_vs_main.h"

namespace tamarack::render {

namespace {

using gpu::ShaderStage;

std::span<const std::uint8_t> block_bytes(const SceneUniforms& u) {
  return {reinterpret_cast<const std::uint8_t*>(&u), sizeof(u)};
}

gpu::VertexBufferLayout detail_vertex_layout() {
  return {sizeof(DetailVertex),
          gpu::VertexStepMode::Vertex,
          {{gpu::VertexFormat::Float32x2, 0, 3},
           {gpu::VertexFormat::Float32x2, 8, 4},
           {gpu::VertexFormat::Float32x2, 16, 5},
           {gpu::VertexFormat::Uint32, 24, 6},
           {gpu::VertexFormat::Unorm8x4, 28, 7}}};
}

gpu::VertexBufferLayout occluder_vertex_layout() {
  gpu::VertexBufferLayout layout{sizeof(OccluderVertex), gpu::VertexStepMode::Vertex, {}};
  for (std::uint32_t i = 0; i < 7; ++i) layout.attributes.push_back({gpu::VertexFormat::Float32x3, 12u * i, i});
  return layout;
}

// What every terrain and occluder pipeline has in common.
gpu::RenderPipelineDescriptor scene_pipeline(std::string label, const gpu::PipelineLayout& layout,
                                             const SceneTargetFormats& formats, gpu::CompareFunction depth_compare) {
  gpu::RenderPipelineDescriptor d;
  d.label = std::move(label);
  d.layout = layout;
  d.primitive = {gpu::PrimitiveTopology::TriangleList, std::nullopt, gpu::FrontFace::Ccw, gpu::CullMode::Back};
  if (formats.depth) d.depth_stencil = gpu::DepthStencilState{*formats.depth, true, depth_compare, {}};
  d.multisample = {1, 0xFFFFFFFFu, false};
  return d;
}

gpu::RenderPipeline terrain_pipeline(gpu::Device& device, std::string label, const gpu::PipelineLayout& layout,
                                     const gpu::ShaderModule& module, const SceneTargetFormats& formats,
                                     const std::string& vertex_entry, const std::string& fragment_entry,
                                     std::vector<gpu::VertexBufferLayout> buffers) {
  gpu::RenderPipelineDescriptor d = scene_pipeline(std::move(label), layout, formats, gpu::CompareFunction::Less);
  d.vertex = {module, vertex_entry, {}, std::move(buffers)};
  d.fragment = gpu::FragmentState{module, fragment_entry, scene_encode_srgb_constants(formats.color),
                                  {gpu::ColorTargetState{formats.color, gpu::BlendState::replace(), gpu::ColorWrite::All}}};
  return device.create_render_pipeline(d);
}

gpu::BindGroupLayout filterable_texture_layout(gpu::Device& device, std::string label,
                                               gpu::TextureViewDimension dimension) {
  return device.create_bind_group_layout(
      {std::move(label),
       {gpu::BindGroupLayoutEntry::sampled_texture(0, ShaderStage::Fragment, gpu::TextureSampleType::Float, dimension),
        gpu::BindGroupLayoutEntry::sampler_entry(1, ShaderStage::Fragment, gpu::SamplerBindingType::Filtering)}});
}

gpu::BindGroup scene_bind_group(gpu::Device& device, const TerrainPipelines& pipelines, const gpu::Buffer& shadow_uniforms,
                                const gpu::TextureView& shadow_view, const gpu::Sampler& shadow_sampler) {
  return device.create_bind_group({"Scene Uniform Bind Group",
                                   pipelines.family->scene_layout,
                                   {{0, gpu::BufferBinding{pipelines.scene_uniform_buffer}},
                                    {1, gpu::BufferBinding{shadow_uniforms}},
                                    {2, shadow_view},
                                    {3, shadow_sampler}}});
}

// The scene uniform buffer, its cache and bind group, starting from the initial block.
void create_scene_uniforms(TerrainPipelines& pipelines, gpu::Device& device, gpu::Queue& queue) {
  pipelines.scene_uniform_buffer = device.create_buffer(
      {"Scene Uniform Buffer", sizeof(SceneUniforms), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  const DefaultPointShadowResources& shadow = pipelines.family->point_shadow_defaults;
  pipelines.scene_bind_group =
      scene_bind_group(device, pipelines, shadow.uniform_buffer, shadow.depth_view, shadow.sampler);
  const SceneUniforms initial = initial_scene_uniforms();
  queue.write_buffer(pipelines.scene_uniform_buffer, 0, block_bytes(initial));
  pipelines.scene_cache = std::make_unique<SceneUniformCache>();
  pipelines.scene_cache->last = initial;
}

gpu::ShaderModule occluder_module(gpu::Device& device) {
  return device.create_shader_module(
      {"Occluder WGSL Shader", {occluder_vs_main, occluder_vs_kel_bucket, occluder_fs_main}, {}});
}

}  // namespace

// ---- scene uniforms ----

SceneUniforms initial_scene_uniforms() {
  SceneUniforms u;
  u.view_proj = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  u.camera_pos = {0.0f, 30.0f, 30.0f, 1.0f};
  u.ambient_tint = {1.0f, 1.0f, 1.0f, 0.0f};
  return u;
}

SceneUniforms scene_uniforms_for_camera(const view::OrbitCamera& camera, float aspect) {
  SceneUniforms u = initial_scene_uniforms();
  u.view_proj = view::camera_view_projection(camera, aspect);
  const view::Vec3 eye = view::camera_eye(camera);
  u.camera_pos = {eye.x, eye.y, eye.z, 1.0f};
  return u;
}

SceneUniforms scene_uniforms_with_fog(SceneUniforms block, std::array<float, 4> fog, std::array<float, 4> fog_height,
                                      std::array<float, 4> fog_motion, std::array<float, 4> fog_shape) {
  block.fog = fog;
  block.fog_height = fog_height;
  block.fog_motion = fog_motion;
  block.fog_shape = fog_shape;
  return block;
}

namespace {
// Lights 0 … n − 1 from the list, the rest zero; returns n.
std::uint32_t replace_lights(SceneUniforms& block, std::span<const PointLight> lights) {
  const std::size_t n = std::min<std::size_t>(lights.size(), kMaxSceneLights);
  block.lights = {};
  std::copy_n(lights.begin(), n, block.lights.begin());
  return static_cast<std::uint32_t>(n);
}
}  // namespace

SceneUniforms scene_uniforms_with_map_lights(SceneUniforms block, std::array<float, 3> ambient, bool enabled,
                                             std::span<const PointLight> lights) {
  block.ambient_tint = {ambient[0], ambient[1], ambient[2], enabled ? 1.0f : 0.0f};
  block.light_params = {replace_lights(block, lights), 0, 0, 0};
  return block;
}

SceneUniforms scene_uniforms_add_lights(SceneUniforms block, std::span<const PointLight> lights) {
  if (lights.empty()) return block;
  if (block.ambient_tint[3] > 0.0f) {
    const std::uint32_t m = block.light_params[0];
    if (m >= kMaxSceneLights) {
      block.light_params[0] = kMaxSceneLights;
      return block;
    }
    const std::size_t added = std::min<std::size_t>(lights.size(), kMaxSceneLights - m);
    std::copy_n(lights.begin(), added, block.lights.begin() + m);
    block.light_params[0] = m + static_cast<std::uint32_t>(added);
    return block;
  }
  block.light_params = {replace_lights(block, lights), 1, 0, 0};
  return block;
}

// ---- terrain pipelines ----

std::vector<gpu::ConstantEntry> scene_encode_srgb_constants(gpu::TextureFormat target) {
  if (gpu::is_srgb_format(target)) return {};
  return {{"SCENE_ENCODE_SRGB", 1.0}};
}

gpu::BindGroupLayout create_scene_bind_group_layout(gpu::Device& device) {
  return device.create_bind_group_layout(
      {"Scene Uniform Bind Group Layout",
       {gpu::BindGroupLayoutEntry::uniform(0, ShaderStage::Vertex | ShaderStage::Fragment),
        gpu::BindGroupLayoutEntry::uniform(1, ShaderStage::Vertex | ShaderStage::Fragment, false,
                                           sizeof(PointLightShadowUniforms)),
        gpu::BindGroupLayoutEntry::sampled_texture(2, ShaderStage::Fragment, gpu::TextureSampleType::Depth),
        gpu::BindGroupLayoutEntry::sampler_entry(3, ShaderStage::Fragment, gpu::SamplerBindingType::Comparison)}});
}

gpu::VertexBufferLayout terrain_vertex_layout() {
  return {sizeof(TerrainVertex),
          gpu::VertexStepMode::Vertex,
          {{gpu::VertexFormat::Float32x3, 0, 0}, {gpu::VertexFormat::Float32x2, 12, 1}, {gpu::VertexFormat::Uint32, 20, 2}}};
}

gpu::RenderPipeline create_occluder_pipeline(gpu::Device& device, const SceneTargetFormats& formats,
                                             const gpu::PipelineLayout& layout, std::string label,
                                             const std::string& vertex_entry) {
  const gpu::ShaderModule module = occluder_module(device);
  gpu::RenderPipelineDescriptor d =
      scene_pipeline(std::move(label), layout, formats, gpu::CompareFunction::LessEqual);
  d.vertex = {module, vertex_entry, {}, {occluder_vertex_layout()}};
  // Depth only: the colour target is there for the pass, never written.
  d.fragment = gpu::FragmentState{module, "fs_main", {}, {gpu::ColorTargetState{formats.color, std::nullopt, gpu::ColorWrite::None}}};
  return device.create_render_pipeline(d);
}

TerrainPipelines create_terrain_pipelines(gpu::Device& device, gpu::Queue& queue, const SceneTargetFormats& formats) {
  auto family = std::make_shared<TerrainPipelineFamily>();
  family->scene_layout = create_scene_bind_group_layout(device);
  family->texture_layout =
      filterable_texture_layout(device, "Terrain Texture Bind Group Layout", gpu::TextureViewDimension::D2);
  family->terrain_layout = device.create_pipeline_layout(
      {"Terrain Scene Pipeline Layout", {family->scene_layout, family->texture_layout}});
  family->occluder_layout = device.create_pipeline_layout({"Occluder Pipeline Layout", {family->scene_layout}});
  family->terrain_module =
      device.create_shader_module({"Terrain WGSL Shader", {terrain_vs_main, terrain_fs_main}, {}});
  family->terrain_pipeline = terrain_pipeline(device, "Terrain Render Pipeline", family->terrain_layout,
                                              family->terrain_module, formats, "vs_main", "fs_main",
                                              {terrain_vertex_layout()});
  family->occluder_pipeline =
      create_occluder_pipeline(device, formats, family->occluder_layout, "Sprite Occluder Depth Pipeline", "vs_main");

  gpu::TextureDescriptor white;
  white.label = "Default 1x1 White Texture";
  white.size = {1, 1, 1};
  white.format = gpu::TextureFormat::Rgba8UnormSrgb;
  white.usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding;
  family->default_texture = device.create_texture(white);
  const std::array<std::uint8_t, 4> texel{0xFF, 0xFF, 0xFF, 0xFF};
  queue.write_texture({family->default_texture}, texel, {0, 4, 1}, {1, 1, 1});
  family->default_view = family->default_texture.create_view();
  gpu::SamplerDescriptor sampler;
  sampler.label = "Default Sampler";
  sampler.mag_filter = gpu::FilterMode::Linear;
  sampler.min_filter = gpu::FilterMode::Linear;
  sampler.mipmap_filter = gpu::FilterMode::Nearest;
  family->default_sampler = device.create_sampler(sampler);
  family->default_texture_bind_group = device.create_bind_group(
      {"Default Texture Bind Group", family->texture_layout, {{0, family->default_view}, {1, family->default_sampler}}});
  family->point_shadow_defaults = create_default_point_shadow_resources(device);

  TerrainPipelines pipelines;
  pipelines.family = std::move(family);
  pipelines.formats = formats;
  create_scene_uniforms(pipelines, device, queue);
  return pipelines;
}

TerrainPipelines clone_terrain_pipelines(const TerrainPipelines& pipelines, gpu::Device& device, gpu::Queue& queue,
                                         const SceneTargetFormats& formats) {
  TerrainPipelines clone;
  clone.family = pipelines.family;
  clone.formats = formats;
  create_scene_uniforms(clone, device, queue);
  return clone;
}

void ensure_detail_pipeline(TerrainPipelines& pipelines, gpu::Device& device) {
  TerrainPipelineFamily& family = *pipelines.family;
  family.detail_slot.get_or_fill([&] {
    DetailPipeline detail;
    detail.texture_layout =
        filterable_texture_layout(device, "Detail Texture Bind Group Layout", gpu::TextureViewDimension::D2Array);
    const gpu::PipelineLayout layout = device.create_pipeline_layout(
        {"Terrain Detail Pipeline Layout", {family.scene_layout, family.texture_layout, detail.texture_layout}});
    const gpu::ShaderModule module =
        device.create_shader_module({"Terrain Detail WGSL Shader", {terrain_vs_detail, terrain_fs_detail}, {}});
    detail.pipeline = terrain_pipeline(device, "Terrain Detail Render Pipeline", layout, module, pipelines.formats,
                                       "vs_detail", "fs_detail", {terrain_vertex_layout(), detail_vertex_layout()});
    return detail;
  });
  if (family.detail_slot.get() == nullptr) common::broken_invariant("enabled");
}

void ensure_kel_bucket_occluder_pipeline(TerrainPipelines& pipelines, gpu::Device& device) {
  TerrainPipelineFamily& family = *pipelines.family;
  family.kel_bucket_slot.get_or_fill([&] {
    const gpu::PipelineLayout layout =
        device.create_pipeline_layout({"KEL Occluder Pipeline Layout", {family.scene_layout}});
    return create_occluder_pipeline(device, pipelines.formats, layout, "KEL Bucket Occluder Pipeline", "vs_kel_bucket");
  });
}

bool write_scene_uniforms(TerrainPipelines& pipelines, gpu::Queue& queue, const SceneUniforms& uniforms) {
  SceneUniformCache& cache = *pipelines.scene_cache;
  std::lock_guard lock(cache.mutex);
  if (std::memcmp(&cache.last, &uniforms, sizeof(SceneUniforms)) == 0) return false;
  cache.last = uniforms;
  queue.write_buffer(pipelines.scene_uniform_buffer, 0, block_bytes(uniforms));
  return true;
}

void create_scene_uniform_bind_group(TerrainPipelines& pipelines, gpu::Device& device,
                                     const PointLightShadowAtlas& atlas) {
  const PointShadowResources& shadow = point_shadow_resources(atlas);
  pipelines.scene_bind_group = scene_bind_group(device, pipelines, shadow.uniform_buffer, shadow.view,
                                                shadow.comparison_sampler);
}

// ---- drawing ----

namespace {

void bind_scene_and_landscape(const TerrainPipelines& pipelines, gpu::RenderCommands& pass,
                              const gpu::BindGroup* landscape) {
  pass.set_bind_group(0, pipelines.scene_bind_group);
  pass.set_bind_group(1, landscape != nullptr ? *landscape : pipelines.family->default_texture_bind_group);
}

}  // namespace

void draw_terrain(const TerrainPipelines& pipelines, gpu::RenderCommands& pass, const TerrainGrid& grid,
                  const gpu::BindGroup* landscape, std::uint32_t first, std::uint32_t end,
                  const gpu::Buffer& vertex_buffer) {
  if (first >= end) return;
  const DetailPipeline* detail = pipelines.family->detail_slot.get();
  if (detail != nullptr && pipelines.detail_textures && grid.detail_vertex_buffer) {
    pass.set_pipeline(detail->pipeline);
    pass.set_bind_group(2, *pipelines.detail_textures);
    pass.set_vertex_buffer(1, *grid.detail_vertex_buffer);
  } else {
    pass.set_pipeline(pipelines.family->terrain_pipeline);
  }
  bind_scene_and_landscape(pipelines, pass, landscape);
  pass.set_vertex_buffer(0, vertex_buffer);
  pass.set_index_buffer(grid.index_buffer, gpu::IndexFormat::Uint32);
  pass.draw_indexed(end - first, 1, first, 0, 0);
}

void draw_terrain_dry(const TerrainPipelines& pipelines, gpu::RenderCommands& pass, const TerrainGrid& grid,
                      const gpu::BindGroup* landscape) {
  draw_terrain(pipelines, pass, grid, landscape, grid.media_index_count, grid.index_count, grid.vertex_buffer);
}

void draw_terrain_media(const TerrainPipelines& pipelines, gpu::RenderCommands& pass, const TerrainGrid& grid,
                        const gpu::BindGroup* landscape) {
  draw_terrain(pipelines, pass, grid, landscape, 0, grid.media_index_count, grid.vertex_buffer);
}

void draw_terrain_with(const TerrainPipelines& pipelines, gpu::RenderCommands& pass, const TerrainGrid& grid,
                       const gpu::BindGroup* landscape, const gpu::Buffer& vertex_buffer) {
  draw_terrain(pipelines, pass, grid, landscape, 0, grid.index_count, vertex_buffer);
}

void draw_terrain_range(const TerrainPipelines& pipelines, gpu::RenderCommands& pass, const gpu::BindGroup* landscape,
                        const gpu::Buffer& vertex_buffer, const gpu::Buffer& index_buffer, std::uint32_t first,
                        std::uint32_t end) {
  if (first >= end) return;
  pass.set_pipeline(pipelines.family->terrain_pipeline);
  bind_scene_and_landscape(pipelines, pass, landscape);
  pass.set_vertex_buffer(0, vertex_buffer);
  pass.set_index_buffer(index_buffer, gpu::IndexFormat::Uint32);
  pass.draw_indexed(end - first, 1, first, 0, 0);
}

void draw_occluders(const TerrainPipelines& pipelines, gpu::RenderCommands& pass, const TerrainGrid& grid) {
  const std::uint32_t n = grid.dry_index_count;
  if (n == 0) return;
  const gpu::RenderPipeline* bucket = pipelines.family->kel_bucket_slot.get();
  pass.set_pipeline(bucket != nullptr && grid.bucket_occluders ? *bucket : pipelines.family->occluder_pipeline);
  pass.set_bind_group(0, pipelines.scene_bind_group);
  pass.set_vertex_buffer(0, grid.occluder_buffer);
  pass.draw(n, 1, 0, 0);
}

// ---- landscape texture ----

namespace {

constexpr std::string_view kLogTarget = "tamarack_render::pipeline";

// w x h x 4 without overflow, or nothing.
std::optional<std::uint64_t> rgba_bytes(std::uint64_t width, std::uint64_t height) {
  std::uint64_t n = 0;
  if (__builtin_mul_overflow(width, height, &n) || __builtin_mul_overflow(n, std::uint64_t{4}, &n)) return std::nullopt;
  return n;
}

bool region_fits(const view::PixelRect& rect, std::uint64_t size, std::uint32_t width, std::uint32_t height) {
  const auto bytes = rgba_bytes(rect.width, rect.height);
  return std::uint64_t{rect.x} + rect.width <= width && std::uint64_t{rect.y} + rect.height <= height && bytes &&
         *bytes == size;
}

void write_texels(const gpu::Texture& texture, gpu::Queue& queue, const view::PixelRect& rect,
                  std::span<const std::uint8_t> rgba) {
  queue.write_texture({texture, 0, {rect.x, rect.y, 0}}, rgba, {0, rect.width * 4, rect.height},
                      {rect.width, rect.height, 1});
}

// The texels of a `to` long axis that cover [first, first + count) of a `from` long one.
std::pair<std::uint32_t, std::uint32_t> covering(std::uint32_t first, std::uint32_t count, std::uint32_t from,
                                                 std::uint32_t to) {
  const std::uint64_t lo = std::uint64_t{first} * to / from;
  const std::uint64_t hi = std::min<std::uint64_t>((std::uint64_t{first + count} * to + from - 1) / from, to);
  return {static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(std::max(hi, lo + 1) - lo)};
}

}  // namespace

LandscapeTexture upload_landscape_texture(const TerrainPipelines& pipelines, gpu::Device& device, gpu::Queue& queue,
                                          std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  const std::uint32_t m = std::max<std::uint32_t>(device.limits().max_texture_dimension_2d, 1);
  const auto expected = rgba_bytes(width, height);
  const bool consistent = width != 0 && height != 0 && expected && *expected == rgba.size();
  LandscapeTexture l;
  RgbaImage picture;
  std::span<const std::uint8_t> texels = rgba;
  if (consistent && width <= m && height <= m) {
    l.width = l.picture_width = width;
    l.height = l.picture_height = height;
  } else if (consistent) {
    const std::uint64_t big = std::max(width, height);
    const auto fit = [&](std::uint64_t side) {
      return side * m < big ? std::uint32_t{1} : static_cast<std::uint32_t>(std::min<std::uint64_t>(side * m / big, m));
    };
    l.width = fit(width);
    l.height = fit(height);
    l.picture_width = width;
    l.picture_height = height;
    common::log::warn(kLogTarget, "Clamping landscape texture from {}x{} to {}x{} to fit max_texture_dimension_2d={}",
                      width, height, l.width, l.height, m);
    picture = resize_rgba_image(RgbaImage{width, height, {rgba.begin(), rgba.end()}}, l.width, l.height);
    texels = picture.rgba;
  } else {
    common::log::warn(kLogTarget, "Invalid landscape texture {}x{} ({} B, max_dim={}); falling back to 1x1", width,
                      height, rgba.size(), m);
    picture = RgbaImage{1, 1, {0x00, 0x00, 0x00, 0xFF}};
    texels = picture.rgba;
    l.width = l.height = l.picture_width = l.picture_height = 1;
  }
  gpu::TextureDescriptor d;
  d.label = "Landscape Texture";
  d.size = {l.width, l.height, 1};
  d.format = gpu::TextureFormat::Rgba8Unorm;
  d.usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding;
  l.texture = device.create_texture(d);
  l.view = l.texture.create_view();
  gpu::SamplerDescriptor sampler;
  sampler.label = "Landscape Linear Sampler";
  sampler.mag_filter = gpu::FilterMode::Linear;
  sampler.min_filter = gpu::FilterMode::Linear;
  sampler.mipmap_filter = gpu::FilterMode::Linear;
  sampler.lod_min_clamp = 0.0f;
  sampler.lod_max_clamp = 32.0f;
  sampler.anisotropy_clamp = 8;
  l.sampler = device.create_sampler(sampler);
  l.bind_group = device.create_bind_group(
      {"Landscape Bind Group", pipelines.family->texture_layout, {{0, l.view}, {1, l.sampler}}});
  write_texels(l.texture, queue, {0, 0, l.width, l.height}, texels);
  return l;
}

bool write_landscape_region(const LandscapeTexture& landscape, gpu::Queue& queue, const view::PixelRect& rect,
                            std::span<const std::uint8_t> rgba) {
  if (rect.empty()) return false;
  if (!region_fits(rect, rgba.size(), landscape.picture_width, landscape.picture_height)) {
    common::log::warn(kLogTarget, "Skipping invalid landscape region write ({},{} {}x{}, {} B) for {}x{} texture", rect.x,
                      rect.y, rect.width, rect.height, rgba.size(), landscape.picture_width, landscape.picture_height);
    return false;
  }
  if (!landscape.shrunk()) {
    write_texels(landscape.texture, queue, rect, rgba);
    return true;
  }
  // A shrunk texture: the rectangle's bytes resampled onto the texels that cover it, so that
  // writes keep landing where the picture has them.
  const auto [x, w] = covering(rect.x, rect.width, landscape.picture_width, landscape.width);
  const auto [y, h] = covering(rect.y, rect.height, landscape.picture_height, landscape.height);
  const RgbaImage fitted = resize_rgba_image(RgbaImage{rect.width, rect.height, {rgba.begin(), rgba.end()}}, w, h);
  write_texels(landscape.texture, queue, {x, y, w, h}, fitted.rgba);
  return true;
}

}  // namespace tamarack::render
