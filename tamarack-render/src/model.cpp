#include "tamarack/render/model.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

#include <fmt/core.h>

#include "tamarack/common/log.hpp"
#include "tamarack/render/billboard.hpp"
#include "tamarack/render/reflection_edge.hpp"
#include "tamarack/tag/collection.hpp"
#include "tamarack/tag/geometry.hpp"
#include "tamarack/tag/model.hpp"

#include "model_fs_main.h"
#include "model_fs_main_soft.h"
#include "model_fs_media_display.h"
#include "model_fs_media_display_soft.h"
#include "model_vs_keyed.h"
#include "model_vs_main.h"
#include "model_vs_reflection.h"

namespace tamarack::render {

namespace {

using gpu::ShaderStage;

constexpr std::string_view kLog = "tamarack_render::model";

std::atomic<std::uint64_t> next_model_id{1};

template <typename T>
std::span<const std::uint8_t> model_bytes(std::span<const T> values) {
  return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()};
}

template <typename T>
std::span<const std::uint8_t> model_bytes(const T& value) {
  return {reinterpret_cast<const std::uint8_t*>(&value), sizeof(T)};
}

constexpr std::array<float, 16> kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

gpu::VertexBufferLayout model_vertex_layout() {
  return {sizeof(ModelVertex),
          gpu::VertexStepMode::Vertex,
          {{gpu::VertexFormat::Float32x3, 0, 0},
           {gpu::VertexFormat::Float32x3, 12, 1},
           {gpu::VertexFormat::Float32x2, 24, 2},
           {gpu::VertexFormat::Float32, 32, 3}}};
}

gpu::VertexBufferLayout depth_key_layout() {
  return {4, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32, 0, 4}}};
}

struct PipelineShape {
  const char* label;
  const char* vertex_entry;
  const char* fragment_entry;
  gpu::TextureFormat target;
  bool blend;
  gpu::ColorWrite writes;
  bool depth_write;
  gpu::CompareFunction depth_compare;
};

gpu::RenderPipeline make_pipeline(gpu::Device& device, const gpu::ShaderModule& module,
                                  const gpu::PipelineLayout& layout, const SceneTargetFormats& formats,
                                  const PipelineShape& shape) {
  gpu::RenderPipelineDescriptor d;
  d.label = shape.label;
  d.layout = layout;
  std::vector<gpu::VertexBufferLayout> buffers{model_vertex_layout()};
  if (std::string_view(shape.vertex_entry) == "vs_keyed") buffers.push_back(depth_key_layout());
  d.vertex = {module, shape.vertex_entry, {}, std::move(buffers)};
  d.primitive = {gpu::PrimitiveTopology::TriangleList, std::nullopt, gpu::FrontFace::Ccw, gpu::CullMode::None};
  if (formats.depth) d.depth_stencil = gpu::DepthStencilState{*formats.depth, shape.depth_write, shape.depth_compare, {}};
  d.fragment = gpu::FragmentState{
      module,
      shape.fragment_entry,
      scene_encode_srgb_constants(shape.target),
      {gpu::ColorTargetState{shape.target,
                             shape.blend ? std::optional(gpu::BlendState::alpha_blending()) : std::nullopt,
                             shape.writes}}};
  return device.create_render_pipeline(d);
}

ModelUniforms default_uniforms() {
  ModelUniforms u;
  u.model_matrix = kIdentity;
  u.tint = {1, 1, 1, 1};
  u.shade_kpqr = {1, 0, 0, 0};
  return u;
}

ModelUniformBinding make_binding(const ModelPipelines& pipelines, gpu::Device& device, const ModelUniforms& uniforms,
                                 const char* buffer_label, const char* group_label) {
  ModelUniformBinding binding;
  binding.buffer = device.create_buffer_init(
      {buffer_label, sizeof(ModelUniforms), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst}, model_bytes(uniforms));
  binding.bind_group = device.create_bind_group(
      {group_label, pipelines.family->uniform_layout, {{0, gpu::BufferBinding{binding.buffer}}}});
  return binding;
}

// The default uniforms and empty bundle caches of one user of a pipeline family.
void make_per_user_state(ModelPipelines& pipelines, gpu::Device& device) {
  const ModelUniformBinding binding = make_binding(pipelines, device, default_uniforms(), "Default Model Uniform Buffer",
                                                   "Default Model Uniform Bind Group");
  pipelines.default_uniform_buffer = binding.buffer;
  pipelines.default_uniform_bind_group = binding.bind_group;
  pipelines.opaque_bundle = std::make_unique<ModelBundleCache>();
  pipelines.depth_only_bundle = std::make_unique<ModelBundleCache>();
}

}  // namespace

// ---- pipelines ----

ModelPipelines create_model_pipelines(gpu::Device& device, gpu::Queue& queue, const SceneTargetFormats& formats,
                                      gpu::TextureFormat blend_format) {
  auto family = std::make_shared<ModelPipelineFamily>();
  family->formats = formats;
  family->blend_format = blend_format;
  family->scene_layout = create_scene_bind_group_layout(device);
  family->texture_layout = device.create_bind_group_layout(
      {"Model Texture Bind Group Layout",
       {gpu::BindGroupLayoutEntry::sampled_texture(0, ShaderStage::Fragment),
        gpu::BindGroupLayoutEntry::sampler_entry(1, ShaderStage::Fragment, gpu::SamplerBindingType::Filtering)}});
  family->uniform_layout = device.create_bind_group_layout(
      {"Model Uniform Bind Group Layout",
       {gpu::BindGroupLayoutEntry::uniform(0, ShaderStage::Vertex | ShaderStage::Fragment)}});
  family->edge_layout = create_reflection_edge_layout(device);
  const gpu::PipelineLayout layout = device.create_pipeline_layout(
      {"Model Pipeline Layout", {family->scene_layout, family->texture_layout, family->uniform_layout}});
  const gpu::PipelineLayout soft_layout = device.create_pipeline_layout(
      {"Model Soft Reflection Pipeline Layout",
       {family->scene_layout, family->texture_layout, family->uniform_layout, family->edge_layout}});
  const gpu::ShaderModule module = device.create_shader_module(
      {"Model WGSL Shader",
       {model_vs_main, model_vs_keyed, model_vs_reflection, model_fs_main, model_fs_media_display, model_fs_main_soft,
        model_fs_media_display_soft},
       {}});

  using gpu::ColorWrite;
  using gpu::CompareFunction;
  const gpu::TextureFormat colour = formats.color;
  const bool blend_srgb = gpu::is_srgb_format(blend_format);
  const char* blended = blend_srgb ? "fs_main" : "fs_media_display";
  const char* blended_soft = blend_srgb ? "fs_main_soft" : "fs_media_display_soft";
  const auto make = [&](const gpu::PipelineLayout& l, const PipelineShape& shape) {
    return make_pipeline(device, module, l, formats, shape);
  };
  family->render = make(layout, {"Model Render Pipeline", "vs_main", "fs_main", colour, false, ColorWrite::All, true,
                                 CompareFunction::Less});
  family->translucent = make(layout, {"Model Translucent Render Pipeline", "vs_main", blended, blend_format, true,
                                      ColorWrite::All, false, CompareFunction::LessEqual});
  family->keyed_translucent = make(layout, {"Model Keyed Translucent Render Pipeline", "vs_keyed", blended,
                                            blend_format, true, ColorWrite::All, false, CompareFunction::LessEqual});
  family->depth_only = make(layout, {"Model Depth-Only Pipeline", "vs_main", "fs_main", colour, false, ColorWrite::None,
                                     true, CompareFunction::Less});
  family->category2 = make(layout, {"Model Category 2 Pipeline", "vs_main", "fs_main", colour, false, ColorWrite::All,
                                    false, CompareFunction::Less});
  family->reflection = make(layout, {"Model Reflection Pipeline", "vs_reflection", blended, blend_format, true,
                                     ColorWrite::All, false, CompareFunction::Always});
  family->soft_reflection = make(soft_layout, {"Model Soft Reflection Pipeline", "vs_reflection", blended_soft,
                                               blend_format, true, ColorWrite::All, false, CompareFunction::Always});

  gpu::TextureDescriptor white;
  white.label = "Default Model Texture";
  white.size = {1, 1, 1};
  white.format = gpu::TextureFormat::Rgba8Unorm;
  white.usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst;
  const gpu::Texture texture = device.create_texture(white);
  const std::array<std::uint8_t, 4> texel{255, 255, 255, 255};
  queue.write_texture({texture}, texel, {0, 4, 1}, {1, 1, 1});
  gpu::SamplerDescriptor s;
  s.label = "Model Default Sampler";
  s.mag_filter = gpu::FilterMode::Linear;
  s.min_filter = gpu::FilterMode::Linear;
  s.mipmap_filter = gpu::FilterMode::Nearest;
  family->default_texture_bind_group =
      device.create_bind_group({"Model Default Texture Bind Group",
                                family->texture_layout,
                                {{0, texture.create_view()}, {1, device.create_sampler(s)}}});
  s.label = "Model Surface Sampler";
  s.mipmap_filter = gpu::FilterMode::Linear;
  s.anisotropy_clamp = 8;
  family->surface_sampler = device.create_sampler(s);

  ModelPipelines pipelines;
  pipelines.family = std::move(family);
  make_per_user_state(pipelines, device);
  return pipelines;
}

ModelPipelines create_model_pipelines_for_target(gpu::Device& device, gpu::Queue& queue,
                                                 const SceneTargetFormats& formats) {
  const gpu::TextureFormat blend = gpu::is_srgb_format(formats.color) ? gpu::srgb_twin(formats.color) : formats.color;
  return create_model_pipelines(device, queue, formats, blend);
}

ModelPipelines share_model_pipelines(const ModelPipelines& pipelines, gpu::Device& device) {
  ModelPipelines shared;
  shared.family = pipelines.family;
  make_per_user_state(shared, device);
  return shared;
}

ModelUniformBinding create_model_shaded_uniforms(const ModelPipelines& pipelines, gpu::Device& device,
                                                 const std::array<float, 16>& model_matrix,
                                                 const std::array<std::uint8_t, 7>& shade, float alpha) {
  ModelUniforms u;
  u.model_matrix = model_matrix;
  u.tint = {1, 1, 1, alpha};
  const auto unit = [&](std::size_t k) { return static_cast<float>(shade[k]) / 255.0f; };
  u.shade_kpqr = {unit(0), unit(1), unit(2), unit(3)};
  u.shade_xyz = {unit(4), unit(5), unit(6), 0};
  return make_binding(pipelines, device, u, "Model Shaded Uniform Buffer", "Model Shaded Bind Group");
}

ModelUniformBinding create_model_shaded_uniforms_opaque(const ModelPipelines& pipelines, gpu::Device& device,
                                                        const std::array<float, 16>& model_matrix,
                                                        const std::array<std::uint8_t, 7>& shade) {
  return create_model_shaded_uniforms(pipelines, device, model_matrix, shade, 1.0f);
}

ModelUniformBinding create_model_instance_uniforms(const ModelPipelines& pipelines, gpu::Device& device,
                                                   const std::array<float, 16>& model_matrix,
                                                   const std::array<float, 4>& tint) {
  ModelUniforms u = default_uniforms();
  u.model_matrix = model_matrix;
  u.tint = tint;
  return make_binding(pipelines, device, u, "Model Instance Uniform Buffer", "Model Instance Bind Group");
}

// ---- geometry, buffers and surface textures ----

namespace {

constexpr std::uint16_t kNoTexture = 0x8000;
constexpr std::uint16_t kFlagBit3 = 0x0008;

struct PolygonTexture {
  std::optional<std::uint16_t> texture_index;  // a valid index of the texture table
  std::optional<std::uint64_t> slot;
  bool table_flag = false;
};

PolygonTexture polygon_texture(const tag::Geometry& model, const tag::GeometryPolygon& p,
                               const tag::CollectionTag* texture_set, const ModelOverrides* overrides) {
  PolygonTexture out;
  const std::uint16_t index = p.value_26;
  if ((index & kNoTexture) != 0 || index >= model.surfaces.size()) return out;
  out.texture_index = index;
  out.table_flag = model.surfaces[index].value_34 != 0;
  if (texture_set != nullptr) {
    const tag::SurfaceBitmap bitmap =
        tag::surface_bitmap(model, index, *texture_set, overrides != nullptr ? overrides->frame : nullptr);
    if (bitmap.found) out.slot = bitmap.index;
  } else if (model.surfaces[index].sequence_index >= 0) {
    out.slot = static_cast<std::uint64_t>(model.surfaces[index].sequence_index);
  }
  return out;
}

std::size_t bitmap_count(const tag::CollectionTag& set) { return std::min(set.bitmap_count, set.bitmaps.size()); }

SharedSurfaceTexture resolve_slot(gpu::Device& device, gpu::Queue& queue, const ModelPipelines& pipelines,
                                  const std::string& label, const tag::CollectionTag* texture_set, std::uint64_t slot,
                                  SurfaceTextureCache& cache) {
  if (auto found = cache.find(slot); found != cache.end()) return found->second;
  if (texture_set == nullptr || slot >= bitmap_count(*texture_set)) return nullptr;
  const RgbaImage picture = expand_indexed_bitmap(texture_set->bitmaps[slot], texture_set->palette,
                                                  texture_set->palette.size());
  auto texture = std::make_shared<const SurfaceTexture>(upload_model_surface_texture(
      pipelines, device, queue, picture, fmt::format("{} Material Bitmap #{}", label, slot)));
  cache.emplace(slot, texture);
  return texture;
}

std::vector<std::uint32_t> surface_words_of(std::span<const ModelSubmesh> submeshes, std::uint32_t permutation) {
  std::vector<std::uint32_t> words;
  words.reserve(submeshes.size());
  for (const ModelSubmesh& s : submeshes) {
    const std::optional<std::uint32_t> slot =
        s.slot ? std::optional(static_cast<std::uint32_t>(*s.slot)) : std::nullopt;
    words.push_back(view::pack_model_draw_key(0, slot, static_cast<std::uint16_t>(permutation)));
  }
  return words;
}

}  // namespace

ModelGeometry build_model_geometry(const tag::Geometry& model, const tag::CollectionTag* texture_set,
                                   const ModelOverrides* overrides, std::span<const AtlasRect> atlas,
                                   bool by_texture_index) {
  const std::size_t n = model.polygons.size();
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  const auto rank = [&](std::size_t i) {
    const tag::GeometryPolygon& p = model.polygons[i];
    return std::tuple{(p.flags & kFlagBit3) != 0, p.value_24 != 0, static_cast<std::int16_t>(p.value_26)};
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });

  ModelGeometry g;
  g.vertices.reserve(3 * n);
  g.indices.reserve(3 * n);
  std::vector<view::GpuPlacement> placements(n);
  const tag::Point16& origin = model.pivot;
  for (std::size_t k = 0; k < n; ++k) {
    const tag::GeometryPolygon& p = model.polygons[order[k]];
    const PolygonTexture texture = polygon_texture(model, p, texture_set, overrides);
    const bool flag_bit3 = (p.flags & kFlagBit3) != 0;
    const bool translucent = p.value_24 != 0 && !flag_bit3;
    bool any_corner_flag = false;

    const float nx = p.normal[0], ny = p.normal[1], nz = p.normal[2];
    const float length = std::sqrt(ny * ny + nz * nz + nx * nx);
    const view::Vec3 normal =
        length <= 1e-4f ? view::Vec3{0, 1, 0} : view::Vec3{ny / length, nz / length, nx / length};
    const float alpha = static_cast<float>(255 - (p.value_24 >> 8)) / 255.0f;
    const AtlasRect* rect = texture.slot && *texture.slot < atlas.size() ? &atlas[*texture.slot] : nullptr;
    for (const auto& corner : p.corners) {
      any_corner_flag = any_corner_flag || corner[3] != 0;
      const tag::Point16 point = corner[2] < model.vertices.size() ? model.vertices[corner[2]] : tag::Point16{};
      ModelVertex v;
      v.position = {static_cast<float>(point[1] - origin[1]) / 512.0f, static_cast<float>(point[2] - origin[2]) / 512.0f,
                    static_cast<float>(point[0] - origin[0]) / 512.0f};
      v.normal = normal;
      v.uv = {std::min(static_cast<float>(corner[0]) / 65535.0f, 1.0f),
              std::min(static_cast<float>(corner[1]) / 65535.0f, 1.0f)};
      if (rect != nullptr) {
        v.uv = {v.uv.x * (rect->max.x - rect->min.x) + rect->min.x, v.uv.y * (rect->max.y - rect->min.y) + rect->min.y};
      }
      v.alpha = alpha;
      g.vertices.push_back(v);
    }
    const auto first = static_cast<std::uint32_t>(3 * k);
    g.indices.insert(g.indices.end(), {first, first + 1, first + 2});
    const bool corner_flag = texture.texture_index ? texture.table_flag : any_corner_flag;

    ModelSubmesh* last = g.submeshes.empty() ? nullptr : &g.submeshes.back();
    const bool same_texture = by_texture_index ? last != nullptr && last->texture_index == texture.texture_index
                                               : last != nullptr && last->slot == texture.slot;
    if (same_texture && last->corner_flag == corner_flag && last->translucent == translucent &&
        last->flag_bit3 == flag_bit3) {
      last->index_count += 3;
    } else {
      ModelSubmesh s;
      s.slot = texture.slot;
      s.texture_index = texture.texture_index;
      s.first_index = first;
      s.index_count = 3;
      s.corner_flag = corner_flag;
      s.translucent = translucent;
      s.flag_bit3 = flag_bit3;
      g.submeshes.push_back(s);
    }
    placements[order[k]] = {first, static_cast<std::uint32_t>(g.submeshes.size() - 1)};
  }

  g.surfaces = view::build_model_mesh(model, placements, overrides != nullptr ? overrides->permutation : 0);
  if (texture_set != nullptr) {
    view::mark_textured_surfaces(g.surfaces, model, *texture_set,
                                 overrides != nullptr && overrides->frame != nullptr ? &overrides->frame->selections
                                                                                     : nullptr);
  }
  return g;
}

std::vector<view::TranslucentTriangle> collect_translucent_triangles(std::span<const ModelVertex> vertices,
                                                                     std::span<const std::uint32_t> indices,
                                                                     std::span<const ModelSubmesh> submeshes) {
  std::vector<view::TranslucentTriangle> out;
  for (std::size_t s = 0; s < submeshes.size(); ++s) {
    const ModelSubmesh& submesh = submeshes[s];
    if (!submesh.translucent) continue;
    const std::uint64_t begin = std::min<std::uint64_t>(submesh.first_index, indices.size());
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{submesh.first_index} + submesh.index_count,
                                                      indices.size());
    for (std::uint64_t i = begin; i + 3 <= end; i += 3) {
      view::TranslucentTriangle t;
      t.material = static_cast<std::uint32_t>(s);
      for (std::size_t k = 0; k < 3; ++k) {
        t.indices[k] = indices[i + k];
        t.positions[k] = t.indices[k] < vertices.size() ? vertices[t.indices[k]].position : view::Vec3{};
      }
      out.push_back(t);
    }
  }
  return out;
}

GpuModel build_model_buffers(gpu::Device& device, const std::string& label, std::vector<ModelVertex> vertices,
                             std::span<const std::uint32_t> indices, std::vector<ModelSubmesh> submeshes) {
  GpuModel model;
  model.label = label;
  model.vertex_buffer = device.create_buffer_init(
      {fmt::format("{} Vertex Buffer", label), 0, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst},
      model_bytes(std::span<const ModelVertex>(vertices)));
  model.index_buffer = device.create_buffer_init(
      {fmt::format("{} Index Buffer", label), 0, gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst}, model_bytes(indices));
  model.translucent_triangles = collect_translucent_triangles(vertices, indices, submeshes);

  // The bounding sphere around the middle of the box of the vertices (NaN left out).
  std::array<float, 3> lo{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::infinity()};
  std::array<float, 3> hi{-lo[0], -lo[1], -lo[2]};
  for (const ModelVertex& v : vertices) {
    const std::array<float, 3> p{v.position.x, v.position.y, v.position.z};
    for (std::size_t a = 0; a < 3; ++a) {
      if (p[a] < lo[a]) lo[a] = p[a];
      if (p[a] > hi[a]) hi[a] = p[a];
    }
  }
  for (std::size_t a = 0; a < 3; ++a) model.bounds.center[a] = lo[a] <= hi[a] ? (lo[a] + hi[a]) / 2.0f : 0.0f;
  float largest = 0.0f;
  for (const ModelVertex& v : vertices) {
    const float dx = v.position.x - model.bounds.center[0];
    const float dy = v.position.y - model.bounds.center[1];
    const float dz = v.position.z - model.bounds.center[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (d2 > largest) largest = d2;
  }
  model.bounds.radius = std::sqrt(largest);

  model.id = next_model_id.fetch_add(1, std::memory_order_relaxed);
  model.vertices = std::move(vertices);
  model.index_count = static_cast<std::uint32_t>(indices.size());
  model.submeshes = std::move(submeshes);
  return model;
}

GpuModel upload_model(gpu::Device& device, const std::string& label, const tag::Geometry& model,
                      std::span<const AtlasRect> atlas) {
  ModelGeometry g = build_model_geometry(model, nullptr, nullptr, atlas, false);
  std::vector<std::uint32_t> words = surface_words_of(g.submeshes, 0);
  GpuModel out = build_model_buffers(device, label, std::move(g.vertices), g.indices, std::move(g.submeshes));
  out.surface_words = std::move(words);
  out.surfaces = std::make_shared<view::ModelMesh>(std::move(g.surfaces));
  return out;
}

GpuModel build_textured_model(gpu::Device& device, gpu::Queue& queue, const ModelPipelines& pipelines,
                              const std::string& label, const tag::Geometry& model,
                              const tag::CollectionTag* texture_set, const ModelOverrides* overrides,
                              SurfaceTextureCache& texture_cache) {
  const tag::ModelFrame* frame = overrides != nullptr ? overrides->frame : nullptr;
  const bool by_texture_index =
      texture_set != nullptr && tag::geometry_has_animated_surface(model, *texture_set, frame);
  ModelGeometry g = build_model_geometry(model, texture_set, overrides, {}, by_texture_index);
  for (ModelSubmesh& s : g.submeshes) {
    if (s.slot) s.surface_texture = resolve_slot(device, queue, pipelines, label, texture_set, *s.slot, texture_cache);
  }

  std::vector<AnimatedSurface> animated;
  if (by_texture_index) {
    for (std::size_t s = 0; s < g.submeshes.size(); ++s) {
      if (!g.submeshes[s].texture_index) continue;
      const std::uint16_t index = *g.submeshes[s].texture_index;
      const auto animation = tag::surface_animation(model, index, *texture_set, frame);
      if (!animation) continue;
      AnimatedSurface surface;
      surface.submesh = static_cast<std::uint32_t>(s);
      surface.texture_index = index;
      surface.period = static_cast<std::uint32_t>(std::max<std::int16_t>(animation->ticks_per_frame, 1));
      for (const std::uint64_t slot : animation->bitmaps) {
        surface.frames.push_back(
            {slot, resolve_slot(device, queue, pipelines, label, texture_set, slot, texture_cache)});
      }
      animated.push_back(std::move(surface));
    }
  }

  std::vector<std::uint32_t> words = surface_words_of(g.submeshes, overrides != nullptr ? overrides->permutation : 0);
  GpuModel out = build_model_buffers(device, label, std::move(g.vertices), g.indices, std::move(g.submeshes));
  out.surface_words = std::move(words);
  out.surfaces = std::make_shared<view::ModelMesh>(std::move(g.surfaces));
  if (!animated.empty()) out.animated_surfaces = std::make_shared<const std::vector<AnimatedSurface>>(std::move(animated));
  return out;
}

void write_model_vertices(const GpuModel& model, gpu::Queue& queue, std::uint32_t first_vertex,
                          std::span<const ModelVertex> vertices) {
  const std::uint64_t offset = std::uint64_t{first_vertex} * sizeof(ModelVertex);
  if (offset >= model.vertex_buffer.size()) return;
  const std::uint64_t room = (model.vertex_buffer.size() - offset) / sizeof(ModelVertex);
  queue.write_buffer(model.vertex_buffer, offset, model_bytes(vertices.first(std::min<std::uint64_t>(room, vertices.size()))));
}

void ensure_model_depth_keys(GpuModel& model, gpu::Device& device) {
  const std::uint64_t keys = std::max<std::uint64_t>(model.vertices.size(), 1);
  model.depth_keys =
      device.create_buffer({"Model Depth Keys", 4 * keys, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
}

void write_model_depth_keys(const GpuModel& model, gpu::Queue& queue, std::span<const float> keys) {
  if (!model.depth_keys) return;
  const std::uint64_t room = model.depth_keys->size() / 4;
  queue.write_buffer(*model.depth_keys, 0, model_bytes(keys.first(std::min<std::uint64_t>(room, keys.size()))));
}

GpuModel clone_gpu_model(const GpuModel& model) {
  GpuModel clone = model;
  if (model.surfaces) clone.surfaces = std::make_shared<view::ModelMesh>(*model.surfaces);
  clone.id = next_model_id.fetch_add(1, std::memory_order_relaxed);
  return clone;
}

bool update_model_texture_frames(GpuModel& model, std::int32_t time, std::int64_t offset) {
  if (!model.animated_surfaces) return false;
  bool changed = false;
  for (const AnimatedSurface& surface : *model.animated_surfaces) {
    const auto n = static_cast<std::int64_t>(surface.frames.size());
    if (n == 0) continue;
    std::int64_t frame = 0;
    if (n > 1) {
      const std::int64_t step = (offset + std::int64_t{time} + surface.texture_index) /
                                std::max<std::int64_t>(surface.period, 1);
      frame = std::max<std::int64_t>(step, 0) % n;
    }
    if (surface.submesh >= model.submeshes.size()) continue;
    ModelSubmesh& submesh = model.submeshes[surface.submesh];
    const AnimatedFrame& shown = surface.frames[static_cast<std::size_t>(frame)];
    if (submesh.slot == shown.slot) continue;
    submesh.slot = shown.slot;
    submesh.surface_texture = shown.texture;
    if (surface.submesh < model.surface_words.size()) {
      std::uint32_t& word = model.surface_words[surface.submesh];
      const std::uint32_t slot = shown.slot ? static_cast<std::uint32_t>(*shown.slot & 0x3FFF) : 0x3FFFu;
      word = (word & ~(0x3FFFu << 8)) | (slot << 8);
    }
    changed = true;
  }
  return changed;
}

SurfaceTexture upload_model_surface_texture(const ModelPipelines& pipelines, gpu::Device& device, gpu::Queue& queue,
                                            const RgbaImage& image, const std::string& label) {
  const std::uint32_t limit = std::max<std::uint32_t>(device.limits().max_texture_dimension_2d, 1);
  const RgbaImage* picture = &image;
  RgbaImage fitted;
  if (image.width > limit || image.height > limit) {
    const std::uint64_t larger = std::max(image.width, image.height);
    const auto side = [&](std::uint32_t s) {
      return static_cast<std::uint32_t>(
          std::max<std::uint64_t>(1, std::min<std::uint64_t>(limit, std::uint64_t{std::max<std::uint32_t>(s, 1)} * limit / larger)));
    };
    fitted = resize_rgba_image(image, side(image.width), side(image.height));
    if (fitted.width != image.width || fitted.height != image.height) {
      common::log::warn(kLog, "Clamping model surface texture '{}' from {}x{} to {}x{} to fit max_texture_dimension_2d={}",
                        label, image.width, image.height, fitted.width, fitted.height, limit);
    }
    picture = &fitted;
  }

  std::vector<RgbaImage> levels;
  if (picture->width != 0 && picture->height != 0) levels = sprite_level_chain(*picture);
  gpu::TextureDescriptor d;
  d.label = label;
  d.size = {std::max<std::uint32_t>(picture->width, 1), std::max<std::uint32_t>(picture->height, 1), 1};
  d.mip_level_count = std::max<std::uint32_t>(static_cast<std::uint32_t>(levels.size()), 1);
  d.format = gpu::TextureFormat::Rgba8Unorm;
  d.usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst;
  SurfaceTexture out;
  out.texture = device.create_texture(d);
  for (std::size_t m = 0; m < levels.size(); ++m) {
    const RgbaImage& level = levels[m];
    if (level.rgba.size() < std::uint64_t{level.width} * level.height * 4) continue;
    queue.write_texture({out.texture, static_cast<std::uint32_t>(m)}, level.rgba, {0, level.width * 4, level.height},
                        {level.width, level.height, 1});
  }
  out.bind_group = device.create_bind_group({"Model Surface Texture Bind Group",
                                             pipelines.family->texture_layout,
                                             {{0, out.texture.create_view()}, {1, pipelines.family->surface_sampler}}});
  return out;
}

// ---- drawing ----

namespace {

const gpu::BindGroup& texture_of(const ModelPipelines& pipelines, const GpuModel& model, const ModelSubmesh* submesh) {
  if (submesh != nullptr && submesh->surface_texture) return submesh->surface_texture->bind_group;
  if (model.default_texture) return model.default_texture->bind_group;
  return pipelines.family->default_texture_bind_group;
}

const gpu::BindGroup& uniforms_of(const ModelPipelines& pipelines, const ModelDraw& draw) {
  return draw.uniforms != nullptr ? *draw.uniforms : pipelines.default_uniform_bind_group;
}

// Steps 1-2 of recording the opaque list; with no pass only the fingerprint is taken (ids of the
// scene bind group, the list length, and per draw its uniforms, model and run textures).
void record_model_draws(const ModelPipelines& pipelines, const gpu::RenderPipeline& pipeline,
                        const gpu::BindGroup& scene_bind_group, std::span<const ModelDraw> draws,
                        gpu::RenderCommands* pass, std::vector<std::uint64_t>& fingerprint) {
  fingerprint.clear();
  fingerprint.push_back(scene_bind_group.id());
  fingerprint.push_back(draws.size());
  if (pass != nullptr) {
    pass->set_pipeline(pipeline);
    pass->set_bind_group(0, scene_bind_group);
  }
  std::uint64_t bound_uniforms = 0;
  std::uint64_t bound_model = 0;
  std::uint64_t bound_texture = 0;
  const auto bind_texture = [&](const gpu::BindGroup& texture) {
    fingerprint.push_back(texture.id());
    if (pass != nullptr && texture.id() != bound_texture) pass->set_bind_group(1, texture);
    bound_texture = texture.id();
  };
  for (const ModelDraw& draw : draws) {
    const gpu::BindGroup& uniforms = uniforms_of(pipelines, draw);
    fingerprint.push_back(uniforms.id());
    fingerprint.push_back(draw.model != nullptr ? draw.model->id : 0);
    if (draw.model == nullptr || draw.model->index_count == 0) continue;
    const GpuModel& model = *draw.model;
    if (pass != nullptr) {
      if (uniforms.id() != bound_uniforms) pass->set_bind_group(2, uniforms);
      if (model.id != bound_model) {
        pass->set_vertex_buffer(0, model.vertex_buffer);
        pass->set_index_buffer(model.index_buffer, gpu::IndexFormat::Uint32);
      }
    }
    bound_uniforms = uniforms.id();
    bound_model = model.id;
    if (model.submeshes.empty()) {
      bind_texture(texture_of(pipelines, model, nullptr));
      if (pass != nullptr) pass->draw_indexed(model.index_count, 1, 0, 0, 0);
      continue;
    }
    // Consecutive submeshes with one texture become one draw.
    std::optional<std::uint32_t> run_start;
    std::uint32_t run_end = 0;
    const gpu::BindGroup* run_texture = nullptr;
    const auto flush = [&] {
      if (!run_start) return;
      bind_texture(*run_texture);
      if (pass != nullptr) pass->draw_indexed(run_end - *run_start, 1, *run_start, 0, 0);
    };
    for (const ModelSubmesh& s : model.submeshes) {
      if (s.index_count == 0 || s.translucent || s.flag_bit3) continue;
      const gpu::BindGroup& texture = texture_of(pipelines, model, &s);
      if (run_start && s.first_index == run_end && texture.id() == run_texture->id()) {
        run_end += s.index_count;
        continue;
      }
      flush();
      run_start = s.first_index;
      run_end = s.first_index + s.index_count;
      run_texture = &texture;
    }
    flush();
  }
}

void draw_cached_models(const ModelPipelines& pipelines, const gpu::RenderPipeline& pipeline, ModelBundleCache& cache,
                        const char* label, gpu::Device* device, gpu::RenderPassEncoder& pass,
                        const gpu::BindGroup& scene_bind_group, std::span<const ModelDraw> draws) {
  std::vector<std::uint64_t> fingerprint;
  if (device == nullptr) {
    record_model_draws(pipelines, pipeline, scene_bind_group, draws, &pass, fingerprint);
    return;
  }
  std::lock_guard lock(cache.mutex);
  record_model_draws(pipelines, pipeline, scene_bind_group, draws, nullptr, fingerprint);
  if (!cache.bundle || cache.fingerprint != fingerprint) {
    const SceneTargetFormats& formats = pipelines.family->formats;
    gpu::RenderBundleEncoder encoder = device->create_render_bundle_encoder(
        {label, {formats.color}, formats.depth.value_or(gpu::TextureFormat::Undefined), 1});
    record_model_draws(pipelines, pipeline, scene_bind_group, draws, &encoder, fingerprint);
    cache.bundle = encoder.finish(label);
    cache.fingerprint = std::move(fingerprint);
    ++cache.recordings;
  }
  pass.execute_bundles(std::span(&*cache.bundle, 1));
}

}  // namespace

void draw_opaque_models(const ModelPipelines& pipelines, gpu::Device* device, gpu::RenderPassEncoder& pass,
                        const gpu::BindGroup& scene_bind_group, std::span<const ModelDraw> draws) {
  draw_cached_models(pipelines, pipelines.family->render, *pipelines.opaque_bundle, "Opaque Models Bundle", device, pass,
                     scene_bind_group, draws);
}

void draw_depth_only_models(const ModelPipelines& pipelines, gpu::Device* device, gpu::RenderPassEncoder& pass,
                            const gpu::BindGroup& scene_bind_group, std::span<const ModelDraw> draws) {
  draw_cached_models(pipelines, pipelines.family->depth_only, *pipelines.depth_only_bundle, "Depth-Only Models Bundle",
                     device, pass, scene_bind_group, draws);
}

SortedTriangles::SortedTriangles(gpu::Device& device)
    : indices(device, 1024, 1024, gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst, "Translucent Model Index Buffer") {}

SortedTriangles create_translucent_model_index_buffer(gpu::Device& device) { return SortedTriangles(device); }

void apply_translucent_order(SortedTriangles& sorted, gpu::Device& device, gpu::Queue& queue, view::SurfaceOrder order) {
  sorted.indices.upload(device, queue, order.indices, "Translucent Model Index Buffer", 1024);
  sorted.runs = std::move(order.runs);
  sorted.depths = std::move(order.depth_keys);
  sorted.screen_boxes = std::move(order.screen_boxes);
  sorted.second_view = order.view_projection;
}

void draw_sorted_range(const ModelPipelines& pipelines, const gpu::RenderPipeline& pipeline, gpu::RenderCommands& pass,
                       const gpu::BindGroup& scene_bind_group, const SortedTriangles& sorted,
                       std::span<const ModelDraw> draws, std::uint32_t first_triangle, std::uint32_t end_triangle,
                       SortedDrawState& state) {
  const std::uint64_t a = 3 * std::uint64_t{first_triangle};
  const std::uint64_t b = std::min<std::uint64_t>(3 * std::uint64_t{end_triangle}, sorted.indices.count());
  if (a >= b || sorted.runs.empty() || !sorted.indices.buffer()) return;
  if (!state.scene_bound) {
    pass.set_bind_group(0, scene_bind_group);
    state.scene_bound = true;
  }
  if (!state.index_bound) {
    pass.set_index_buffer(sorted.indices.buffer(), gpu::IndexFormat::Uint32);
    state.index_bound = true;
  }
  const ModelPipelineFamily& family = *pipelines.family;
  std::uint64_t bound_pipeline = 0;
  std::uint64_t bound_model = 0;
  std::uint64_t bound_texture = 0;
  auto run = std::partition_point(sorted.runs.begin(), sorted.runs.end(),
                                  [&](const TranslucentRun& r) { return r.end <= a; });
  for (; run != sorted.runs.end() && run->start < b; ++run) {
    const std::uint64_t lo = std::max<std::uint64_t>(a, run->start);
    const std::uint64_t hi = std::min<std::uint64_t>(run->end, b);
    if (lo >= hi || run->instance >= draws.size()) continue;
    const ModelDraw& draw = draws[run->instance];
    if (draw.model == nullptr || run->material >= draw.model->submeshes.size()) continue;
    const GpuModel& model = *draw.model;
    const bool keyed = pipeline == family.translucent && model.depth_keys.has_value();
    const gpu::RenderPipeline& chosen = keyed ? family.keyed_translucent : pipeline;
    if (chosen.id() != bound_pipeline) {
      pass.set_pipeline(chosen);
      bound_pipeline = chosen.id();
    }
    if (!state.uniforms_bound || state.bound_draw != run->instance) {
      pass.set_bind_group(2, uniforms_of(pipelines, draw));
      state.uniforms_bound = true;
      state.bound_draw = run->instance;
    }
    if (model.id != bound_model) {
      pass.set_vertex_buffer(0, model.vertex_buffer);
      if (keyed) pass.set_vertex_buffer(1, *model.depth_keys);
      bound_model = model.id;
    }
    const gpu::BindGroup& texture = texture_of(pipelines, model, &model.submeshes[run->material]);
    if (texture.id() != bound_texture) {
      pass.set_bind_group(1, texture);
      bound_texture = texture.id();
    }
    pass.draw_indexed(static_cast<std::uint32_t>(hi - lo), 1, static_cast<std::uint32_t>(lo), 0, 0);
  }
}

void draw_category2_models(const ModelPipelines& pipelines, gpu::RenderCommands& pass,
                           const gpu::BindGroup& scene_bind_group, const SortedTriangles& sorted,
                           std::span<const ModelDraw> draws) {
  SortedDrawState state;
  draw_sorted_range(pipelines, pipelines.family->category2, pass, scene_bind_group, sorted, draws, 0,
                    sorted.indices.count() / 3, state);
}

void draw_translucent_range(const ModelPipelines& pipelines, gpu::RenderCommands& pass,
                            const gpu::BindGroup& scene_bind_group, const SortedTriangles& sorted,
                            std::span<const ModelDraw> draws, std::uint32_t first_triangle, std::uint32_t end_triangle,
                            SortedDrawState& state) {
  draw_sorted_range(pipelines, pipelines.family->translucent, pass, scene_bind_group, sorted, draws, first_triangle,
                    end_triangle, state);
}

ReflectionTriangles::ReflectionTriangles(gpu::Device& device)
    : vertices(device, 768, 768, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst, "Model Reflection Vertex Buffer") {}

ReflectionTriangles create_model_reflection_vertex_buffer(gpu::Device& device) { return ReflectionTriangles(device); }

void build_reflection_vertices(ReflectionTriangles& reflections, gpu::Device& device, gpu::Queue& queue,
                               std::span<const ReflectionTriangle> triangles) {
  reflections.cpu_vertices.clear();
  reflections.values.clear();
  reflections.runs.clear();
  reflections.cpu_vertices.reserve(3 * triangles.size());
  reflections.values.reserve(triangles.size());
  for (const ReflectionTriangle& t : triangles) {
    const auto start = static_cast<std::uint32_t>(reflections.cpu_vertices.size());
    reflections.cpu_vertices.insert(reflections.cpu_vertices.end(), t.vertices.begin(), t.vertices.end());
    reflections.values.push_back(t.value);
    const std::uint32_t end = start + 3;
    if (!reflections.runs.empty() && reflections.runs.back().instance == t.draw &&
        reflections.runs.back().material == t.submesh) {
      reflections.runs.back().end = end;
    } else {
      reflections.runs.push_back({t.draw, t.submesh, start, end});
    }
  }
  reflections.vertices.upload(device, queue, reflections.cpu_vertices, "Model Reflection Vertex Buffer", 768);
}

void draw_reflection_range(const ModelPipelines& pipelines, gpu::RenderCommands& pass,
                           const gpu::BindGroup& scene_bind_group, const ReflectionTriangles& reflections,
                           std::span<const ModelDraw> draws, std::uint32_t first_triangle, std::uint32_t end_triangle,
                           const gpu::BindGroup* edge_bind_group) {
  const std::uint64_t a = 3 * std::uint64_t{first_triangle};
  const std::uint64_t b = std::min<std::uint64_t>(3 * std::uint64_t{end_triangle}, reflections.vertices.count());
  if (a >= b || reflections.runs.empty() || !reflections.vertices.buffer()) return;
  const ModelPipelineFamily& family = *pipelines.family;
  if (edge_bind_group != nullptr) {
    pass.set_pipeline(family.soft_reflection);
    pass.set_bind_group(3, *edge_bind_group);
  } else {
    pass.set_pipeline(family.reflection);
  }
  pass.set_bind_group(0, scene_bind_group);
  pass.set_vertex_buffer(0, reflections.vertices.buffer());
  std::optional<std::uint64_t> bound_draw;
  std::uint64_t bound_texture = 0;
  for (const TranslucentRun& run : reflections.runs) {
    const std::uint64_t lo = std::max<std::uint64_t>(a, run.start);
    const std::uint64_t hi = std::min<std::uint64_t>(run.end, b);
    if (lo >= hi || run.instance >= draws.size() || draws[run.instance].model == nullptr) continue;
    const ModelDraw& draw = draws[run.instance];
    if (bound_draw != run.instance) {
      pass.set_bind_group(2, uniforms_of(pipelines, draw));
      bound_draw = run.instance;
    }
    const GpuModel& model = *draw.model;
    const ModelSubmesh* submesh = run.material < model.submeshes.size() ? &model.submeshes[run.material] : nullptr;
    const gpu::BindGroup& texture = texture_of(pipelines, model, submesh);
    if (texture.id() != bound_texture) {
      pass.set_bind_group(1, texture);
      bound_texture = texture.id();
    }
    pass.draw(static_cast<std::uint32_t>(hi - lo), 1, static_cast<std::uint32_t>(lo), 0);
  }
}

}  // namespace tamarack::render
