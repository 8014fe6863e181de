#pragma once
// Textured 3D models: the model shader's seven pipelines with their uniforms; decoded models
// turned into GPU geometry (a flat vertex list, sequential indices split into submeshes by
// texture and translucency, a bounding sphere, the translucent triangles) with surface textures
// and animated texture frames; and the draws: opaque models from a cached render bundle that is
// replayed while the scene's model list does not change, depth-sorted blended triangles from
// one shared index buffer in any sub-range, and the mirrored triangles of water reflections.

#include "tamarack/render/gpu/objects.hpp"
#include "tamarack/render/gpu_buf.hpp"
#include "tamarack/render/image_resize.hpp"
#include "tamarack/render/pipeline.hpp"
#include "tamarack/view/model_surfaces.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace tamarack::tag {
struct Geometry;
struct CollectionTag;
struct ModelFrame;
}  // namespace tamarack::tag

namespace tamarack::render {

// 36 bytes: position, normal, uv, alpha (model space).
using ModelVertex = view::ModelVertex;

// The per-model uniform block, group 2 of the model pipelines.
struct ModelUniforms {
  std::array<float, 16> model_matrix{};  // model to world, column-major
  std::array<float, 4> tint{};           // rgb multiplies the albedo; a caps the vertex alpha
  std::array<float, 4> shade_kpqr{};
  std::array<float, 4> shade_xyz{};      // w unused

  friend bool operator==(const ModelUniforms&, const ModelUniforms&) = default;
};
static_assert(sizeof(ModelUniforms) == 112);

// ---- pipelines ----

// What every set of model pipelines made from one creation shares.
struct ModelPipelineFamily {
  gpu::BindGroupLayout scene_layout;
  gpu::BindGroupLayout texture_layout;  // "Model Texture Bind Group Layout"
  gpu::BindGroupLayout uniform_layout;  // "Model Uniform Bind Group Layout"
  gpu::BindGroupLayout edge_layout;     // "Reflection Edge Bind Group Layout"
  gpu::RenderPipeline render;
  gpu::RenderPipeline translucent;
  gpu::RenderPipeline keyed_translucent;
  gpu::RenderPipeline depth_only;
  gpu::RenderPipeline category2;
  gpu::RenderPipeline reflection;
  gpu::RenderPipeline soft_reflection;
  gpu::BindGroup default_texture_bind_group;  // one opaque white texel
  gpu::Sampler surface_sampler;               // "Model Surface Sampler"
  SceneTargetFormats formats;
  gpu::TextureFormat blend_format = gpu::TextureFormat::Rgba8Unorm;
};

// The cached opaque (or depth-only) bundle and what it was recorded from: ids of the scene bind
// group, then per draw its uniform bind group, model and the texture of each run.
struct ModelBundleCache {
  std::mutex mutex;
  std::optional<gpu::RenderBundle> bundle;
  std::vector<std::uint64_t> fingerprint;
  std::uint64_t recordings = 0;  // bundles recorded so far
};

struct ModelPipelines {
  std::shared_ptr<const ModelPipelineFamily> family;
  gpu::Buffer default_uniform_buffer;  // "Default Model Uniform Buffer"
  gpu::BindGroup default_uniform_bind_group;
  std::unique_ptr<ModelBundleCache> opaque_bundle;
  std::unique_ptr<ModelBundleCache> depth_only_bundle;
};

// One ModelUniforms block and its group-2 bind group, owned by the model instance using it.
struct ModelUniformBinding {
  gpu::Buffer buffer;
  gpu::BindGroup bind_group;
};

ModelPipelines create_model_pipelines(gpu::Device& device, gpu::Queue& queue, const SceneTargetFormats& formats,
                                      gpu::TextureFormat blend_format);
// Blending into the colour format's plain (non-sRGB) form.
ModelPipelines create_model_pipelines_for_target(gpu::Device& device, gpu::Queue& queue,
                                                 const SceneTargetFormats& formats);
// The same pipelines with a default uniform binding and bundle caches of its own.
ModelPipelines share_model_pipelines(const ModelPipelines& pipelines, gpu::Device& device);

// shade: k, p, q, r, x, y, z as bytes of 255ths.
ModelUniformBinding create_model_shaded_uniforms(const ModelPipelines& pipelines, gpu::Device& device,
                                                 const std::array<float, 16>& model_matrix,
                                                 const std::array<std::uint8_t, 7>& shade, float alpha);
ModelUniformBinding create_model_shaded_uniforms_opaque(const ModelPipelines& pipelines, gpu::Device& device,
                                                        const std::array<float, 16>& model_matrix,
                                                        const std::array<std::uint8_t, 7>& shade);
ModelUniformBinding create_model_instance_uniforms(const ModelPipelines& pipelines, gpu::Device& device,
                                                   const std::array<float, 16>& model_matrix,
                                                   const std::array<float, 4>& tint);

// ---- geometry, buffers and surface textures ----

// A surface picture on the GPU: RGBA8 with its full mip chain and its bind group on the
// texture layout ("Model Surface Texture Bind Group").
struct SurfaceTexture {
  gpu::Texture texture;
  gpu::BindGroup bind_group;
};
using SharedSurfaceTexture = std::shared_ptr<const SurfaceTexture>;
// Surface textures by slot id (the index of a bitmap of the texture set).
using SurfaceTextureCache = std::unordered_map<std::uint64_t, SharedSurfaceTexture>;

// One run of indices drawn with one texture.
struct ModelSubmesh {
  std::optional<std::uint64_t> slot;
  std::optional<std::uint16_t> texture_index;
  SharedSurfaceTexture surface_texture;
  std::uint32_t first_index = 0;
  std::uint32_t index_count = 0;  // a multiple of 3
  bool corner_flag = false;
  bool translucent = false;  // translucency word non-zero, flag bit 3 clear
  bool flag_bit3 = false;
};

struct AnimatedFrame {
  std::optional<std::uint64_t> slot;
  SharedSurfaceTexture texture;
};

struct AnimatedSurface {
  std::vector<AnimatedFrame> frames;
  std::uint32_t submesh = 0;
  std::uint16_t texture_index = 0;
  std::uint32_t period = 1;
};

// A bounding sphere in model space.
struct ModelBounds {
  std::array<float, 3> center{};
  float radius = 0.0f;

  friend bool operator==(const ModelBounds&, const ModelBounds&) = default;
};

struct GpuModel {
  std::string label;
  std::vector<ModelSubmesh> submeshes;
  std::vector<view::TranslucentTriangle> translucent_triangles;  // material = submesh index
  std::vector<ModelVertex> vertices;
  std::vector<std::uint32_t> surface_words;  // per submesh: slot in bits 8-21, permutation in 22-28
  std::shared_ptr<view::ModelMesh> surfaces;
  gpu::Buffer vertex_buffer;  // "{label} Vertex Buffer"
  gpu::Buffer index_buffer;   // "{label} Index Buffer"
  std::uint32_t index_count = 0;
  std::uint64_t id = 0;  // process-wide, from 1; clones take their own
  std::optional<gpu::Buffer> depth_keys;  // "Model Depth Keys", one f32 per vertex
  SharedSurfaceTexture default_texture;
  std::shared_ptr<const std::vector<AnimatedSurface>> animated_surfaces;
  ModelBounds bounds;
};

// The instance's texture choices: its permutation (frame) number and that frame's selections.
struct ModelOverrides {
  std::uint32_t permutation = 0;
  const tag::ModelFrame* frame = nullptr;
};

// A slot's place in a sprite atlas.
struct AtlasRect {
  view::Vec2 min;
  view::Vec2 max;
};

struct ModelGeometry {
  std::vector<ModelVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<ModelSubmesh> submeshes;
  view::ModelMesh surfaces;
};

// Polygons in draw order (opaque before flag bit 3, untranslucent before translucent, then by
// texture index), three vertices each, submeshes by texture (slot, or texture index when
// `by_texture_index`) and kind.
ModelGeometry build_model_geometry(const tag::Geometry& model, const tag::CollectionTag* texture_set,
                                   const ModelOverrides* overrides, std::span<const AtlasRect> atlas,
                                   bool by_texture_index);
GpuModel build_model_buffers(gpu::Device& device, const std::string& label, std::vector<ModelVertex> vertices,
                             std::span<const std::uint32_t> indices, std::vector<ModelSubmesh> submeshes);
// Geometry keyed by slot, with the atlas rectangles when given; no surface textures.
GpuModel upload_model(gpu::Device& device, const std::string& label, const tag::Geometry& model,
                      std::span<const AtlasRect> atlas);
// Surface textures from the texture set through the cache; animated surfaces when any.
GpuModel build_textured_model(gpu::Device& device, gpu::Queue& queue, const ModelPipelines& pipelines,
                              const std::string& label, const tag::Geometry& model,
                              const tag::CollectionTag* texture_set, const ModelOverrides* overrides,
                              SurfaceTextureCache& texture_cache);
void write_model_vertices(const GpuModel& model, gpu::Queue& queue, std::uint32_t first_vertex,
                          std::span<const ModelVertex> vertices);
// A fresh key buffer of max(vertex count, 1) f32, replacing any earlier one.
void ensure_model_depth_keys(GpuModel& model, gpu::Device& device);
// Nothing without a key buffer.
void write_model_depth_keys(const GpuModel& model, gpu::Queue& queue, std::span<const float> keys);
// Shares the buffers, default texture and animated list; its own submeshes, lists and the next id.
GpuModel clone_gpu_model(const GpuModel& model);
// Advances the animated surfaces; true when a submesh changed its texture.
bool update_model_texture_frames(GpuModel& model, std::int32_t time, std::int64_t offset);
std::vector<view::TranslucentTriangle> collect_translucent_triangles(std::span<const ModelVertex> vertices,
                                                                     std::span<const std::uint32_t> indices,
                                                                     std::span<const ModelSubmesh> submeshes);
// Resampled to fit the device when larger, with the warning naming the label.
SurfaceTexture upload_model_surface_texture(const ModelPipelines& pipelines, gpu::Device& device, gpu::Queue& queue,
                                            const RgbaImage& image, const std::string& label = "Model Surface Texture");

// ---- drawing ----

// One model instance of a frame.
struct ModelDraw {
  const gpu::BindGroup* uniforms = nullptr;  // the instance's group-2 bind group
  const GpuModel* model = nullptr;
};

// Opaque models through the cached "Opaque Models Bundle"; without a device recorded straight
// into the pass.
void draw_opaque_models(const ModelPipelines& pipelines, gpu::Device* device, gpu::RenderPassEncoder& pass,
                        const gpu::BindGroup& scene_bind_group, std::span<const ModelDraw> draws);
// The same list with the depth-only pipeline ("Depth-Only Models Bundle").
void draw_depth_only_models(const ModelPipelines& pipelines, gpu::Device* device, gpu::RenderPassEncoder& pass,
                            const gpu::BindGroup& scene_bind_group, std::span<const ModelDraw> draws);

// A run of sorted triangles: draw index, submesh index, positions in the index buffer.
using TranslucentRun = view::SurfaceRun;

struct SortedTriangles {
  explicit SortedTriangles(gpu::Device& device);
  GrowableBuffer<std::uint32_t> indices;  // "Translucent Model Index Buffer"
  std::vector<TranslucentRun> runs;
  std::vector<float> depths;
  std::vector<view::TriangleScreenBox> screen_boxes;
  std::optional<view::Mat4> second_view;
};

// What a pass has bound of the sorted lists, across the range calls of that pass.
struct SortedDrawState {
  bool uniforms_bound = false;
  std::uint64_t bound_draw = 0;
  bool scene_bound = false;
  bool index_bound = false;
};

SortedTriangles create_translucent_model_index_buffer(gpu::Device& device);
// Takes a back-to-front order from the world view: its indices go to the buffer, the rest
// replaces the list's.
void apply_translucent_order(SortedTriangles& sorted, gpu::Device& device, gpu::Queue& queue, view::SurfaceOrder order);
// Triangles [first, end) of the list with pipeline `pipeline` (the keyed translucent one instead
// of the translucent one for models with depth keys).
void draw_sorted_range(const ModelPipelines& pipelines, const gpu::RenderPipeline& pipeline, gpu::RenderCommands& pass,
                       const gpu::BindGroup& scene_bind_group, const SortedTriangles& sorted,
                       std::span<const ModelDraw> draws, std::uint32_t first_triangle, std::uint32_t end_triangle,
                       SortedDrawState& state);
void draw_category2_models(const ModelPipelines& pipelines, gpu::RenderCommands& pass,
                           const gpu::BindGroup& scene_bind_group, const SortedTriangles& sorted,
                           std::span<const ModelDraw> draws);
void draw_translucent_range(const ModelPipelines& pipelines, gpu::RenderCommands& pass,
                            const gpu::BindGroup& scene_bind_group, const SortedTriangles& sorted,
                            std::span<const ModelDraw> draws, std::uint32_t first_triangle, std::uint32_t end_triangle,
                            SortedDrawState& state);

// A mirrored triangle as the scene hands it over: in the model space of its draw, normal.y the
// height of the water it mirrors in.
struct ReflectionTriangle {
  std::uint64_t draw = 0;
  std::uint32_t submesh = 0;
  std::array<ModelVertex, 3> vertices{};
  std::uint32_t value = 0;
};

struct ReflectionTriangles {
  explicit ReflectionTriangles(gpu::Device& device);
  GrowableBuffer<ModelVertex> vertices;  // "Model Reflection Vertex Buffer"
  std::vector<ModelVertex> cpu_vertices;
  std::vector<std::uint32_t> values;  // one per triangle
  std::vector<TranslucentRun> runs;   // in vertices
};

ReflectionTriangles create_model_reflection_vertex_buffer(gpu::Device& device);
void build_reflection_vertices(ReflectionTriangles& reflections, gpu::Device& device, gpu::Queue& queue,
                               std::span<const ReflectionTriangle> triangles);
// With an edge bind group the soft reflection pipeline fades them by the reflection edge mask.
void draw_reflection_range(const ModelPipelines& pipelines, gpu::RenderCommands& pass,
                           const gpu::BindGroup& scene_bind_group, const ReflectionTriangles& reflections,
                           std::span<const ModelDraw> draws, std::uint32_t first_triangle, std::uint32_t end_triangle,
                           const gpu::BindGroup* edge_bind_group);

}  // namespace tamarack::render
