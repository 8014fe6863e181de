#pragma once
// What the scene side of the point-light shadows needs before any shadow atlas exists: the
// atlas's fixed geometry, the uniform blocks the receivers and depth passes read, the default
// resources the scene bind group binds while no light is shadowed; then the atlas itself: the
// choice of the shadowed lights each frame, the face projections, the depth pipelines that draw
// the casters and the uploads of both uniform kinds.

#include "tamarack/render/gpu/objects.hpp"
#include "tamarack/render/sprite_atlas.hpp"
#include "tamarack/render/write_once.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tamarack::tag {
struct Mesh;
}

namespace tamarack::view {
struct BillboardInstance;
}

namespace tamarack::render {

struct PointLight;  // pipeline.hpp
struct TerrainGrid;  // mesh.hpp
struct ShadowTile;
struct IndexRange;
struct GpuModel;  // model.hpp
struct ModelDraw;
struct ModelBounds;

inline constexpr std::uint32_t kMaxShadowedLights = 6;
inline constexpr std::uint32_t kShadowFacesPerLight = 4;  // +X, −X, +Z, −Z
inline constexpr std::uint32_t kShadowFaceSize = 256;
inline constexpr std::uint32_t kShadowAtlasWidth = 1024;   // faces along the width
inline constexpr std::uint32_t kShadowAtlasHeight = 1536;  // slots down the height
inline constexpr float kShadowHorizontalScale = 1.04f;     // a face sees a little more than 90 degrees
inline constexpr float kShadowVerticalScale = 1.75f;
inline constexpr float kShadowNearPlane = 0.42f;
inline constexpr float kShadowSmallestFar = 0.91999996f;
inline constexpr float kShadowDepthBias = 0.0025f;
inline constexpr std::uint32_t kShadowSceneLights = 64;    // scene lights that can own a slot
inline constexpr std::uint32_t kShadowNoSlot = 0xFFFFFFFFu;

struct PointShadowLight {
  std::array<float, 4> origin_near{};        // origin x, y, z; near plane
  std::array<float, 4> far_bias_strength{};  // far plane, depth bias, strength, 0
};

// The receivers' block: slot count and atlas size, projection and texel size, one light per
// slot, and the slot of each scene light (four to an entry).
struct PointLightShadowUniforms {
  std::array<std::uint32_t, 4> atlas_info{};
  std::array<float, 4> proj{};
  std::array<PointShadowLight, kMaxShadowedLights> lights{};
  std::array<std::array<std::uint32_t, 4>, 16> light_slots{};
};
static_assert(sizeof(PointLightShadowUniforms) == 480);

// One face's block for the depth passes.
struct PointShadowFaceUniforms {
  std::array<float, 16> light_view_proj{};      // column-major
  std::array<float, 4> light_origin_radius{};  // origin x, y, z; far plane
  std::array<float, 4> params{};               // near plane, alpha cut-off, smallest caster distance, 0
};
static_assert(sizeof(PointShadowFaceUniforms) == 96);

// No slot used: every receiver is fully lit.
PointLightShadowUniforms default_point_light_shadow_uniforms();

// The comparison sampler of the atlas and of its stand-in.
gpu::SamplerDescriptor point_shadow_comparison_sampler(std::string label);

struct DefaultPointShadowResources {
  gpu::Buffer uniform_buffer;
  gpu::Texture depth_texture;
  gpu::TextureView depth_view;
  gpu::Sampler sampler;
};

// "Default Point Shadow Uniform Buffer" with the default block, a 1 × 1 depth texture and the
// comparison sampler.
DefaultPointShadowResources create_default_point_shadow_resources(gpu::Device& device);

// ---- light selection and face projection ----

inline constexpr std::uint32_t kShadowCandidateLights = 64;
inline constexpr float kShadowGroundLift = 0.45f;    // a light sits at least this far above the ground
inline constexpr float kShadowAlphaCutoff = 0.45f;

// One chosen light.
struct ShadowedLight {
  std::uint64_t slot = 0;
  std::uint64_t light_index = 0;  // in the scene's lights
  std::array<float, 3> origin{};
  float near = 0.0f;
  float far = 0.0f;
  float radius = 0.0f;  // the light's own radius

  friend bool operator==(const ShadowedLight&, const ShadowedLight&) = default;
};

// The lights chosen for one frame, in slot order, with the receivers' block.
struct PointShadowFrame {
  std::vector<ShadowedLight> lights;
  std::uint64_t shadow_count = 0;
  PointLightShadowUniforms uniforms = default_point_light_shadow_uniforms();
};

// The ground height under world point (x, z); not finite where there is none.
using ShadowGroundHeight = std::function<float(float x, float z)>;

// Up to min(max_shadowed, 6) of the first light_count lights (candidates among the first 64),
// best scored first: radius × intensity, falling off with the distance to `focus`. Lights whose
// lifted origins lie within 0.5 units share a slot.
PointShadowFrame select_shadow_lights(std::span<const PointLight> lights, std::size_t light_count,
                                      const std::array<float, 3>& focus, std::size_t max_shadowed,
                                      const ShadowGroundHeight& ground);

// The ground of a map's mesh: world (x, z) is cell (half width − x, half height + z).
ShadowGroundHeight mesh_shadow_ground_height(const tag::Mesh& mesh);

// The depth block of face `face` (0 to 3: +X, −X, +Z, −Z) of a chosen light.
PointShadowFaceUniforms point_shadow_face_uniforms(const ShadowedLight& light, std::uint32_t face);

// ---- depth pipelines ----

// Shared by every atlas holding the same handle; made on the first allocation.
struct PointShadowPipelines {
  gpu::BindGroupLayout face_layout;           // "Point Shadow Face Bind Group Layout"
  gpu::BindGroupLayout empty_layout;          // "Point Shadow Empty Group Layout"
  gpu::BindGroup empty_group;                 // "Point Shadow Empty Group"
  gpu::BindGroupLayout model_uniform_layout;  // "Model Uniform Bind Group Layout"
  gpu::RenderPipeline terrain;                // "Point Shadow Terrain Depth Pipeline"
  gpu::RenderPipeline model;                  // "Point Shadow Model Depth Pipeline"
  gpu::RenderPipeline billboard_single;       // "Point Shadow Billboard Single Depth Pipeline"
  gpu::RenderPipeline billboard_multi;        // "Point Shadow Billboard Multi Depth Pipeline"
};

using PointShadowPipelinesHandle = std::shared_ptr<WriteOnceSlot<PointShadowPipelines>>;

PointShadowPipelines create_point_shadow_pipelines(gpu::Device& device);

// The face bind group layout, for other depth pipelines addressing group 0 the same way. Stops
// the program when the handle holds no pipelines yet.
const gpu::BindGroupLayout& point_shadow_face_layout(const PointShadowPipelinesHandle& pipelines);

// ---- the atlas ----

// Made once per atlas on first use.
struct PointShadowResources {
  gpu::Buffer uniform_buffer;  // "Point Light Shadow Uniform Buffer"
  gpu::Buffer face_buffer;     // "Point Shadow Face Uniform Buffer": 6 slots × 4 faces
  std::uint64_t face_stride = 0;
  gpu::Sampler comparison_sampler;
  gpu::BindGroup face_bind_group;  // "Point Shadow Face Bind Group"
  gpu::Texture texture;            // "Point Light Shadow Atlas"
  gpu::TextureView view;
};

PointShadowResources create_point_shadow_resources(gpu::Device& device, const gpu::BindGroupLayout& face_layout);

// What the face buffer holds.
struct PointShadowFaceCache {
  struct Entry {
    bool present = false;
    std::array<float, 3> origin{};
    float near = 0.0f;
    float far = 0.0f;
  };
  std::mutex mutex;
  std::vector<std::uint8_t> staging;
  std::array<Entry, kMaxShadowedLights> entries{};
  std::uint64_t count = 0;
  bool valid = false;
};

// The last receivers' block written to the GPU.
struct PointShadowUniformCache {
  std::mutex mutex;
  PointLightShadowUniforms last = default_point_light_shadow_uniforms();
};

// A run of consecutive sprite casters of one atlas shard, drawn with the single-atlas pipeline.
struct PointShadowBillboardRun {
  bool secondary = false;
  std::uint32_t key = 0;  // the shard
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  friend bool operator==(const PointShadowBillboardRun&, const PointShadowBillboardRun&) = default;
};

// Lists of the atlas pass, kept between frames only for their memory.
struct PointShadowScratch {
  std::mutex mutex;
  std::vector<std::uint32_t> visible_models;
  std::vector<IndexRange> ranges;
  std::vector<PointShadowBillboardRun> billboard_runs;
  std::vector<AtlasRun> multi_shard_runs;  // released when the pass ends
};

struct PointLightShadowAtlas {
  PointShadowPipelinesHandle pipelines;
  std::unique_ptr<WriteOnceSlot<PointShadowResources>> resources;
  std::unique_ptr<PointShadowFaceCache> face_cache;
  std::unique_ptr<PointShadowUniformCache> uniform_cache;
  std::unique_ptr<PointShadowScratch> scratch;

  bool allocated() const { return resources && resources->get() != nullptr; }
};

// No GPU object yet; shares `shared` when given, else gets a fresh handle.
PointLightShadowAtlas create_point_shadow_atlas(PointShadowPipelinesHandle shared = nullptr);
// A fresh atlas with its own pipelines, allocated at once.
PointLightShadowAtlas create_allocated_point_shadow_atlas(gpu::Device& device);
// Creates the pipelines (when the handle has none) and the resources on first use; true only
// when this call created the resources, so the caller rebinds the scene bind group.
bool ensure_point_shadow_atlas(PointLightShadowAtlas& atlas, gpu::Device& device);

// What the scene bind group binds; each stops the program before allocation.
const PointShadowResources& point_shadow_resources(const PointLightShadowAtlas& atlas);
const gpu::Buffer& point_shadow_uniform_buffer(const PointLightShadowAtlas& atlas);
const gpu::TextureView& point_shadow_atlas_view(const PointLightShadowAtlas& atlas);
const gpu::Sampler& point_shadow_atlas_sampler(const PointLightShadowAtlas& atlas);

// Uploads the block when its bytes differ from the last one written; nothing before
// allocation. True when it uploaded.
bool write_point_shadow_uniforms(const PointLightShadowAtlas& atlas, gpu::Queue& queue,
                                 const PointLightShadowUniforms& block);
bool write_default_point_shadow_uniforms(const PointLightShadowAtlas& atlas, gpu::Queue& queue);
// The frame's block, and the face blocks when the slot count or an origin, near or far changed
// bit for bit. True when the face blocks were uploaded.
bool prepare_point_shadow_frame(const PointLightShadowAtlas& atlas, gpu::Queue& queue, const PointShadowFrame& frame);

// ---- the atlas pass ----

// The pass that fills the atlas: no colour, the atlas depth cleared to 1 and stored.
gpu::RenderPassEncoder begin_point_shadow_pass(const PointLightShadowAtlas& atlas, gpu::CommandEncoder& encoder);
// Viewport (depth 0 to 1) and scissor over the tile of face `face` of slot `slot`.
void set_point_shadow_face_viewport(gpu::RenderPassEncoder& pass, std::uint64_t slot, std::uint32_t face);
// The dynamic offset of a face's block in the face bind group.
std::uint32_t point_shadow_face_offset(const PointLightShadowAtlas& atlas, std::uint64_t slot, std::uint32_t face);
const gpu::BindGroup& point_shadow_face_bind_group(const PointLightShadowAtlas& atlas);

// Whether a terrain tile can hold casters of a face: not wholly behind its near plane, beyond
// its far plane or beside its horizontal frustum.
bool point_shadow_tile_in_face(const ShadowedLight& light, std::uint32_t face, const ShadowTile& tile);
// Whether a model's bounding sphere reaches the light at all, and a face's frustum.
bool point_shadow_model_reaches_light(const ShadowedLight& light, const ModelBounds& bounds);
bool point_shadow_model_in_face(const ShadowedLight& light, std::uint32_t face, const ModelBounds& bounds);
// The index ranges drawn for a face: its passing tiles, contiguous ones merged. Replaces `out`.
void point_shadow_terrain_face_ranges(const ShadowedLight& light, std::uint32_t face, std::span<const ShadowTile> tiles,
                                      std::vector<IndexRange>& out);
// The index ranges of a model's opaque submeshes (neither translucent nor flagged bit 3),
// contiguous ones merged; the whole index count without submeshes. Replaces `out`.
void point_shadow_model_ranges(const GpuModel& model, std::vector<IndexRange>& out);

// The terrain's faces of every used slot; the caller has set the terrain depth pipeline and the
// vertex buffer.
void draw_terrain_shadow_depth(const PointLightShadowAtlas& atlas, gpu::RenderPassEncoder& pass,
                               const PointShadowFrame& frame, const TerrainGrid& terrain);

// The single-atlas runs of the casters among instances [first, min(end, count)). With no
// secondary atlas and at most one shard, one run spans the whole range when any instance casts
// (the depth shader culls the others); otherwise a run holds consecutive casters of one shard
// and atlas. Replaces `out`.
void point_shadow_billboard_runs(std::span<const view::BillboardInstance> instances, std::uint32_t first,
                                 std::uint32_t end, std::size_t main_shards, bool has_secondary,
                                 std::uint32_t secondary_mask, std::vector<PointShadowBillboardRun>& out);
// The texture bind group of a single-atlas run: its shard of the secondary atlas (a secondary run
// with a secondary atlas) or of the main one, that atlas's default group past its shards.
const gpu::BindGroup& point_shadow_billboard_bind_group(const PointShadowBillboardRun& run, const SpriteAtlas& atlas,
                                                        const SpriteAtlas* secondary);

// The frame's sprites as uploaded into `instance_buffer`, with the range [first, end) that may
// cast (clipped to the list). With a device and a shard cache, sprites of several shards or
// atlases are drawn in multi-shard batches; otherwise in single-atlas runs.
struct PointShadowBillboards {
  const gpu::Buffer* instance_buffer = nullptr;
  std::span<const view::BillboardInstance> instances;
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  const SpriteAtlas* atlas = nullptr;  // without an atlas no sprite casts
  const SpriteAtlas* secondary = nullptr;
  std::uint32_t secondary_flag_mask = 0x80000000u;
  MultiShardBindGroupCache* shard_cache = nullptr;
};

// The casters drawn into the atlas by one frame. Bounds, when given, hold one sphere a model
// draw; a list of another length draws every model on every face.
struct PointShadowCasters {
  const TerrainGrid* terrain = nullptr;
  std::span<const ModelDraw> models;
  std::optional<std::span<const ModelBounds>> model_bounds;
  PointShadowBillboards billboards;
};

// Fills the atlas in one pass: all terrain faces, then all model faces, then all sprite faces.
// Without shadowed lights only the default block is written. With a device the atlas is
// allocated on first use.
void render_point_shadow_atlas(PointLightShadowAtlas& atlas, gpu::Device* device, gpu::Queue& queue,
                               gpu::CommandEncoder& encoder, const PointShadowFrame& frame,
                               const PointShadowCasters& casters);

}  // namespace tamarack::render
