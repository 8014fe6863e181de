#pragma once
// Fire in high dynamic range: flames, explosions and embers drawn into a half-float target with
// their hottest texels lifted above 1.0, heat haze accumulated as pixel offsets at half
// resolution, the bright parts blurred into a four-level bloom, and all of it composited over
// the finished scene. Made once per world when the client's fire setting is on; the targets
// follow the frame size.

#include "tamarack/render/gpu/objects.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace tamarack::view {
struct BillboardInstance;
}

namespace tamarack::render {

struct SceneTargetFormats;  // pipeline.hpp

inline constexpr std::uint32_t kMaxFireEmbers = 384;
inline constexpr std::uint32_t kMaxFireDistortions = 128;
inline constexpr std::uint32_t kFireBloomLevels = 4;

// Sprite flag bits the fire passes read.
inline constexpr std::uint32_t kFireFlagSmoke = 2;
inline constexpr std::uint32_t kFireFlagFlame = 64;
inline constexpr std::uint32_t kFireFlagExplosion = 128;
inline constexpr std::uint32_t kFireFlagAny = 192;
inline constexpr std::uint32_t kFireFlagNonSolidMask = 0x654E6;
// Interface sprites, reflections and submerged copies are never fire.
inline constexpr std::uint32_t kFireExcludedFlags = 0x5004;

// The fire shaders' block: params (time in seconds, the two depth linearisation terms, bloom
// strength) and tuning (flame feather, explosion feather, flame boost, explosion boost).
struct FireUniforms {
  std::array<float, 4> params{};
  std::array<float, 4> tuning{};
};
static_assert(sizeof(FireUniforms) == 32);

// The frame's block for a camera: linear depth = z / max(y − ndc depth, 0.00001).
FireUniforms fire_frame_uniforms(float time_seconds, float near_plane, float far_plane);

struct EmberInput {
  std::array<float, 4> pos_size{};     // world position, radius
  std::array<float, 4> color_alpha{};  // linear colour, alpha
  std::array<float, 4> velocity{};     // world velocity, stretch per unit of screen speed
};
static_assert(sizeof(EmberInput) == 48);

struct DistortInput {
  std::array<float, 4> pos_radius{};  // base position (the quad rises from it), half width
  std::array<float, 4> params{};      // height, strength in full-resolution pixels, noise seed, 0
};
static_assert(sizeof(DistortInput) == 32);

// The post shader's block: texel (1 / source size, tap spread in source texels, threshold or
// level weight) and extra (prefilter: knee; composite: scene copy flag, bloom strength,
// distortion flag).
struct BloomPassParams {
  std::array<float, 4> texel{};
  std::array<float, 4> extra{};
};
static_assert(sizeof(BloomPassParams) == 32);

// A sprite that the fire passes draw: a flame or explosion bit, none of the excluded ones.
bool is_fire_sprite(std::uint32_t flags) noexcept;

// The size-dependent half: textures, their views and the post bind groups over them.
struct FireTargets {
  gpu::Texture hdr_color;   // "Fire HDR Color"
  gpu::TextureView hdr_view;
  gpu::Texture distortion;  // "Fire Distortion Half-Res"
  gpu::TextureView distortion_view;
  gpu::Texture scene_copy;  // "Fire Scene Copy", viewed in the renderer's colour format
  gpu::TextureView scene_copy_view;
  std::array<gpu::Texture, kFireBloomLevels> bloom;  // "Fire Bloom Mip 0" to "Fire Bloom Mip 3"
  std::array<gpu::TextureView, kFireBloomLevels> bloom_views;
  gpu::BindGroup prefilter;                // "Fire Prefilter BG"
  std::array<gpu::BindGroup, 3> down;      // "Fire Down 0->1", "Fire Down 1->2", "Fire Down 2->3"
  std::array<gpu::BindGroup, 3> up;        // "Fire Up 3->2", "Fire Up 2->1", "Fire Up 1->0"
  gpu::BindGroup composite_distort;        // "Fire Composite BG (Distort)"
  gpu::BindGroup composite_copy;           // "Fire Composite BG (Copy)"
  gpu::BindGroup composite;                // "Fire Composite BG"
};

// The scene depth view the depth bind group was made for, compared by identity.
struct FireDepthCache {
  std::mutex mutex;
  gpu::TextureView view;
  gpu::BindGroup bind_group;  // "Fire Depth Bind Group"
};

struct FireRenderer {
  gpu::Buffer uniform_buffer;     // "Fire Uniform Buffer", 32 bytes
  gpu::Buffer ember_buffer;       // "Fire Ember Instance Buffer", 384 embers
  gpu::Buffer distortion_buffer;  // "Fire Distortion Instance Buffer", 128 quads
  gpu::BindGroupLayout empty_layout;           // "Fire Empty Group 2 Layout"
  gpu::BindGroup empty_group;                  // "Fire Empty Group 2"
  gpu::BindGroupLayout uniform_depth_layout;   // "Fire Uniform & Depth Layout"
  gpu::BindGroupLayout post_layout;            // "Fire Post Layout"
  gpu::BindGroupLayout composite_layout;       // "Fire Composite Layout"
  gpu::Sampler linear_sampler;                 // "Fire Linear Sampler"
  gpu::ShaderModule embers_module;             // "Fire Embers Shader"
  gpu::ShaderModule distort_module;            // "Fire Distort Shader"
  gpu::ShaderModule post_module;               // "Fire Post Shader"
  gpu::RenderPipeline ember_pipeline;          // "Fire Ember Pipeline"
  gpu::RenderPipeline distortion_pipeline;     // "Fire Distortion Pipeline"
  gpu::RenderPipeline prefilter_pipeline;      // "Fire Bloom Prefilter"
  gpu::RenderPipeline downsample_pipeline;     // "Fire Bloom Downsample"
  gpu::RenderPipeline upsample_pipeline;       // "Fire Bloom Upsample"
  gpu::RenderPipeline composite_pipeline;      // "Fire HDR Composite"
  // The sprite pipelines (depth stamp and HDR, single and multi-shard) are built on the
  // billboard shader; until it lands they are absent and the passes skip the sprite draws.
  std::optional<std::array<gpu::RenderPipeline, 4>> sprite_pipelines;

  gpu::TextureFormat color_format = gpu::TextureFormat::Rgba8UnormSrgb;
  std::optional<gpu::TextureFormat> depth_format;
  bool encode_srgb = false;  // the composite encodes itself: the colour format is not sRGB
  std::uint32_t ember_count = 0;
  std::uint32_t distortion_count = 0;

  std::optional<FireTargets> targets;
  std::uint32_t target_width = 0;
  std::uint32_t target_height = 0;
  gpu::TextureFormat target_format = gpu::TextureFormat::Undefined;
  std::unique_ptr<FireDepthCache> depth_cache = std::make_unique<FireDepthCache>();
};

// Everything that does not depend on the frame size. `scene_layout` is the scene bind group
// layout every scene pipeline shares at group 0.
FireRenderer create_fire_pipelines(gpu::Device& device, const SceneTargetFormats& formats,
                                   const gpu::BindGroupLayout& scene_layout);

// Makes the targets for a frame of width × height (each clamped to 1 ..= the device's largest 2D
// size) and `format` (the colour format when absent), unless they already match. True when
// they were made anew.
bool create_fire_targets(FireRenderer& renderer, gpu::Device& device, std::uint32_t width, std::uint32_t height,
                         std::optional<gpu::TextureFormat> format = std::nullopt);

// Writes the frame's uniforms and its first 384 embers and 128 distortion quads; the surplus is
// dropped.
void upload_fire_frame(FireRenderer& renderer, gpu::Queue& queue, const FireUniforms& uniforms,
                       std::span<const EmberInput> embers, std::span<const DistortInput> distortions);

// The frame the fire passes draw over.
struct FireFrame {
  const gpu::TextureView& output_view;
  const gpu::Texture* output_texture;  // the texture behind the view, for the scene copy; optional
  const gpu::TextureView& scene_depth_view;
  const gpu::BindGroup& scene_bind_group;
};

// The frame's sprites as uploaded into `instance_buffer`, and the visible range [first, end)
// (clipped to the list). The sprite atlas joins them with the sprite pipelines.
struct FireSprites {
  const gpu::Buffer* instance_buffer = nullptr;
  std::span<const view::BillboardInstance> instances;
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  std::uint32_t shard_flag_mask = 0x80000000u;
};

// Which composite bind group a frame used.
enum class FireComposite : std::uint8_t {
  None,     // nothing was recorded
  Plain,    // "Fire Composite BG": blended over the frame
  Copy,     // "Fire Composite BG (Copy)"
  Distort,  // "Fire Composite BG (Distort)"
};

// The indices [first, end) spanning the fire sprites of a range; first == end when there are none.
std::pair<std::uint32_t, std::uint32_t> fire_sprite_span(std::span<const view::BillboardInstance> instances,
                                                         std::uint32_t first, std::uint32_t end);

// Records the fire passes into `encoder`: nothing without targets, or when the range has no fire
// sprite and no ember or distortion quad was uploaded.
FireComposite record_fire_passes(const FireRenderer& renderer, gpu::Device& device, gpu::CommandEncoder& encoder,
                                 const FireFrame& frame, const FireSprites& sprites);

// The bloom chain alone: prefilter of the HDR colour into mip 0, three downsamples, three
// additive upsamples. Needs targets.
void record_fire_bloom(const FireRenderer& renderer, gpu::CommandEncoder& encoder);
// The composite alone into `output`, with the bind group `mode` names (not None). Needs targets.
void record_fire_composite(const FireRenderer& renderer, gpu::CommandEncoder& encoder, const gpu::TextureView& output,
                           FireComposite mode);

}  // namespace tamarack::render
