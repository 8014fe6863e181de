#pragma once
// The scene uniforms every scene shader reads at group 0, and the terrain renderer of one map:
// the layouts every terrain draw uses, the terrain, detail and occluder pipelines, a white
// default landscape, the point-shadow stand-ins, and the draws of the terrain's media part, dry
// part and sprite occluders. Also the landscape texture the terrain draws with, and its
// rectangle updates.

#include "tamarack/render/gpu/objects.hpp"
#include "tamarack/render/mesh.hpp"
#include "tamarack/render/point_shadow.hpp"
#include "tamarack/render/write_once.hpp"
#include "tamarack/view/camera.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tamarack::render {

// ---- scene uniforms ----

struct PointLight {
  std::array<float, 4> pos{};    // xyz position, w radius (no effect at 0 or below)
  std::array<float, 4> color{};  // rgb colour, w intensity

  friend bool operator==(const PointLight&, const PointLight&) = default;
};

inline constexpr std::uint32_t kMaxSceneLights = 16;

// The per-frame scene block, 704 bytes as the shaders' uniform layout has it.
struct SceneUniforms {
  std::array<float, 16> view_proj{};      // world to clip, column-major
  std::array<float, 4> camera_pos{};      // eye, w 1
  std::array<float, 4> render_params{};   // x landscape sampling (0 linear, 1 software, 2 bicubic,
                                          // 3 sharp); y sprite sampling; zw target size
  std::array<float, 4> fog{};             // rgb colour, a depth-fog density
  std::array<float, 4> fog_height{};      // x density (0 off), y base, z inverse falloff, w time
  std::array<float, 4> fog_motion{};      // x patch size, y patch amount, zw drift per second
  std::array<float, 4> fog_shape{};       // x patch threshold, y patch contrast
  std::array<float, 4> ambient_tint{};    // rgb multiplier; a > 0 selects lit mode
  std::array<std::uint32_t, 4> light_params{};  // x lights in use, y bounce mode
  std::array<PointLight, kMaxSceneLights> lights{};

  friend bool operator==(const SceneUniforms&, const SceneUniforms&) = default;
};
static_assert(sizeof(SceneUniforms) == 704);

// Identity transform, eye at (0, 30, 30), white ambient, unlit, no fog, no lights.
SceneUniforms initial_scene_uniforms();

// The block for an orbit camera at an aspect ratio (width / height): its view-projection and
// eye, everything else as in the initial block.
SceneUniforms scene_uniforms_for_camera(const view::OrbitCamera& camera, float aspect);

SceneUniforms scene_uniforms_with_fog(SceneUniforms block, std::array<float, 4> fog, std::array<float, 4> fog_height,
                                      std::array<float, 4> fog_motion, std::array<float, 4> fog_shape);
// Map lighting: the ambient colour, lit when enabled, and the first 16 lights.
SceneUniforms scene_uniforms_with_map_lights(SceneUniforms block, std::array<float, 3> ambient, bool enabled,
                                             std::span<const PointLight> lights);
// Appended after the lights of a lit scene (16 in all at most); an unlit scene gets them alone,
// in bounce mode.
SceneUniforms scene_uniforms_add_lights(SceneUniforms block, std::span<const PointLight> lights);

// ---- terrain pipelines ----

// The colour target format and optional depth format a family of scene pipelines draws into.
struct SceneTargetFormats {
  gpu::TextureFormat color = gpu::TextureFormat::Rgba8UnormSrgb;
  std::optional<gpu::TextureFormat> depth;
};

// Scene pipelines drawing into a target without sRGB encoding encode in the shader.
std::vector<gpu::ConstantEntry> scene_encode_srgb_constants(gpu::TextureFormat target);

struct DetailPipeline {
  gpu::BindGroupLayout texture_layout;  // "Detail Texture Bind Group Layout"
  gpu::RenderPipeline pipeline;         // "Terrain Detail Render Pipeline"
};

// What a family of terrain renderers shares.
struct TerrainPipelineFamily {
  gpu::BindGroupLayout scene_layout;
  gpu::BindGroupLayout texture_layout;
  gpu::PipelineLayout terrain_layout;
  gpu::PipelineLayout occluder_layout;
  gpu::ShaderModule terrain_module;
  gpu::RenderPipeline terrain_pipeline;
  gpu::RenderPipeline occluder_pipeline;
  gpu::Texture default_texture;
  gpu::TextureView default_view;
  gpu::Sampler default_sampler;
  gpu::BindGroup default_texture_bind_group;
  DefaultPointShadowResources point_shadow_defaults;
  WriteOnceSlot<DetailPipeline> detail_slot;
  WriteOnceSlot<gpu::RenderPipeline> kel_bucket_slot;
};

// The last scene block written to the GPU.
struct SceneUniformCache {
  std::mutex mutex;
  SceneUniforms last;
};

struct TerrainPipelines {
  std::shared_ptr<TerrainPipelineFamily> family;
  SceneTargetFormats formats;
  gpu::Buffer scene_uniform_buffer;
  std::unique_ptr<SceneUniformCache> scene_cache;
  gpu::BindGroup scene_bind_group;
  // The detail texture array's bind group on the detail layout, when the map has detail textures.
  std::optional<gpu::BindGroup> detail_textures;
  std::uint32_t detail_layer_count = 0;
};

TerrainPipelines create_terrain_pipelines(gpu::Device& device, gpu::Queue& queue, const SceneTargetFormats& formats);
// Shares everything of `pipelines` but the scene uniforms, which start afresh; no detail textures.
TerrainPipelines clone_terrain_pipelines(const TerrainPipelines& pipelines, gpu::Device& device, gpu::Queue& queue,
                                         const SceneTargetFormats& formats);
void ensure_detail_pipeline(TerrainPipelines& pipelines, gpu::Device& device);
void ensure_kel_bucket_occluder_pipeline(TerrainPipelines& pipelines, gpu::Device& device);
// "Scene Uniform Bind Group Layout": group 0 of every scene pipeline, so one scene bind group
// serves them all.
gpu::BindGroupLayout create_scene_bind_group_layout(gpu::Device& device);
// The terrain vertex: position, uv and cell flags at locations 0 to 2, stride 24.
gpu::VertexBufferLayout terrain_vertex_layout();
gpu::RenderPipeline create_occluder_pipeline(gpu::Device& device, const SceneTargetFormats& formats,
                                             const gpu::PipelineLayout& layout, std::string label,
                                             const std::string& vertex_entry);

// Uploads the block when it differs from the last one written; true when it did.
bool write_scene_uniforms(TerrainPipelines& pipelines, gpu::Queue& queue, const SceneUniforms& uniforms);
// Rebinds the scene bind group over an allocated atlas.
void create_scene_uniform_bind_group(TerrainPipelines& pipelines, gpu::Device& device,
                                     const PointLightShadowAtlas& atlas);

// Draws record into a pass begun on a target of the family's formats. `landscape` is a bind
// group on the texture layout; the white default when absent.
void draw_terrain(const TerrainPipelines& pipelines, gpu::RenderCommands& pass, const TerrainGrid& grid,
                  const gpu::BindGroup* landscape, std::uint32_t first, std::uint32_t end,
                  const gpu::Buffer& vertex_buffer);
void draw_terrain_dry(const TerrainPipelines& pipelines, gpu::RenderCommands& pass, const TerrainGrid& grid,
                      const gpu::BindGroup* landscape);
void draw_terrain_media(const TerrainPipelines& pipelines, gpu::RenderCommands& pass, const TerrainGrid& grid,
                        const gpu::BindGroup* landscape);
void draw_terrain_with(const TerrainPipelines& pipelines, gpu::RenderCommands& pass, const TerrainGrid& grid,
                       const gpu::BindGroup* landscape, const gpu::Buffer& vertex_buffer);
void draw_terrain_range(const TerrainPipelines& pipelines, gpu::RenderCommands& pass, const gpu::BindGroup* landscape,
                        const gpu::Buffer& vertex_buffer, const gpu::Buffer& index_buffer, std::uint32_t first,
                        std::uint32_t end);
void draw_occluders(const TerrainPipelines& pipelines, gpu::RenderCommands& pass, const TerrainGrid& grid);

// ---- landscape texture ----

}  // namespace tamarack::render

namespace tamarack::view {
struct PixelRect;
}  // namespace tamarack::view

namespace tamarack::render {

// A buffer made later by the landscape's users; created empty.
struct LandscapeRectangleSlot {
  std::string label = "Landscape Rectangles";
  std::optional<gpu::Buffer> buffer;
  std::uint64_t capacity = 4096;
};

struct LandscapeTexture {
  gpu::Texture texture;  // "Landscape Texture", RGBA8, copy destination and sampled
  gpu::TextureView view;
  gpu::Sampler sampler;       // "Landscape Linear Sampler"
  gpu::BindGroup bind_group;  // "Landscape Bind Group", the terrain texture layout
  std::uint32_t width = 0;    // the texture's size
  std::uint32_t height = 0;
  // The picture's own size, in which region writes come: larger than the texture when the
  // picture had to be shrunk to fit the device.
  std::uint32_t picture_width = 0;
  std::uint32_t picture_height = 0;
  LandscapeRectangleSlot rectangles;

  bool shrunk() const noexcept { return picture_width != width || picture_height != height; }
};

// The landscape picture (width x height RGBA8, rows packed) on the GPU: shrunk to the device's
// largest 2D size when larger, a 1 x 1 black texture when empty or inconsistent (with a warning).
LandscapeTexture upload_landscape_texture(const TerrainPipelines& pipelines, gpu::Device& device, gpu::Queue& queue,
                                          std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);
// Replaces a rectangle of the picture (rgba: rect.width x rect.height x 4 bytes); a rectangle
// outside the picture or with the wrong byte count is skipped with a warning. On a shrunk
// texture the rectangle is resampled onto the texels that cover it. True when written.
bool write_landscape_region(const LandscapeTexture& landscape, gpu::Queue& queue, const view::PixelRect& rect,
                            std::span<const std::uint8_t> rgba);

}  // namespace tamarack::render
