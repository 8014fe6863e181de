#pragma once
// Interface overlays: every flat picture of the interface (menus, dialogs, HUD, minimap,
// cutscene frames) is an OverlayImage on the GPU, and a frame is a list of OverlayInstances, one
// tinted rectangle each, drawn in a defined order by one render pass. The list is the whole
// description of a frame's interface, so interface scaling can skip a redraw when it is equal
// to the last one.

#include "tamarack/render/gpu/objects.hpp"
#include "tamarack/render/gpu_buf.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tamarack::render {

// One picture on the GPU, shared between its owner and the frames that draw it. `id` and
// `generation` together name its current contents.
struct OverlayImage {
  std::uint64_t id = 0;  // process-wide, from 1, never reused
  std::atomic<std::uint64_t> generation{0};  // bumped before each accepted update
  gpu::Texture texture;  // "Overlay Image", RGBA8 unorm, zero sides counted as 1
  gpu::TextureView view;
  gpu::BindGroup bind_group;  // "Overlay Image Bind Group": the view and a sampler fixed at creation
  std::uint32_t width = 0;  // as stored; 0 means an empty picture that is never written
  std::uint32_t height = 0;
};

// Draw-order class: keyed instances first, higher keys first (so they end up underneath), then
// the `Last` ones in submission order.
struct OverlayLayer {
  enum class Kind : std::uint8_t { Keyed, Last };
  Kind kind = Kind::Last;
  std::int16_t key = 0;  // meaningful for Keyed only

  static OverlayLayer keyed(std::int16_t key) { return {Kind::Keyed, key}; }
  static OverlayLayer last() { return {Kind::Last, 0}; }

  friend bool operator==(const OverlayLayer& a, const OverlayLayer& b) {
    return a.kind == b.kind && (a.kind == Kind::Last || a.key == b.key);
  }
};

struct OverlayRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;

  friend bool operator==(const OverlayRect&, const OverlayRect&) = default;
};

// One rectangle of a frame; it refers to its image without owning it (the image must outlive
// the call that draws it). Instances without an image are left out.
struct OverlayInstance {
  const OverlayImage* image = nullptr;
  OverlayRect src;  // in the image's pixels
  OverlayRect dst;  // in target pixels, origin top-left, y down
  OverlayLayer layer;
  std::array<std::uint8_t, 4> tint{255, 255, 255, 255};
};

// An instance in comparable form: the image by id and generation instead of by reference.
struct OverlayInstanceKey {
  std::uint64_t image_id = 0;
  std::uint64_t image_generation = 0;
  OverlayRect src;
  OverlayRect dst;
  OverlayLayer layer;
  std::array<std::uint8_t, 4> tint{};

  friend bool operator==(const OverlayInstanceKey&, const OverlayInstanceKey&) = default;
};

OverlayInstanceKey overlay_instance_key(const OverlayInstance& instance);
// Same image id and generation, rectangles, layer and tint.
bool operator==(const OverlayInstance& a, const OverlayInstance& b);

// The 48-byte per-instance vertex record.
struct OverlayGpuInstance {
  std::array<float, 4> dst{};   // x, y, w, h
  std::array<float, 4> uv{};    // left, top, right, bottom
  std::array<float, 4> tint{};  // 0..1
};
static_assert(sizeof(OverlayGpuInstance) == 48);

OverlayGpuInstance overlay_gpu_instance(const OverlayInstance& instance);

// Fills `order` with the drawing order of `instances` (indices); instances without an image are
// left out. `scratch` is working room kept by the caller so that nothing is allocated once it has grown.
void overlay_draw_order(std::span<const OverlayInstance> instances, std::vector<std::uint64_t>& scratch,
                        std::vector<std::uint32_t>& order);

// What a family of overlay renderers shares.
struct OverlayPipelineObjects {
  gpu::BindGroupLayout screen_layout;  // "Overlay Screen Layout"
  gpu::BindGroupLayout image_layout;   // "Overlay Image Layout"
  gpu::RenderPipeline pipeline;        // "Overlay Pipeline"
  gpu::Sampler nearest_sampler;        // "Overlay Sampler"
  gpu::Sampler linear_sampler;         // "Overlay Linear Sampler"
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
};

inline constexpr std::uint32_t kOverlayScreenSlots = 64;
inline constexpr std::uint64_t kOverlayMinimumInstances = 256;

struct OverlayRenderer {
  std::shared_ptr<const OverlayPipelineObjects> shared;
  gpu::Buffer screen_ring;  // "Overlay Screen", 64 slots
  std::uint32_t screen_stride = 0;
  gpu::BindGroup screen_bind_group;  // "Overlay Screen Bind Group"
  std::uint32_t ring_index = 0;
  bool screen_cached = false;
  std::uint32_t cached_width = 0;
  std::uint32_t cached_height = 0;
  std::uint64_t cached_offset = 0;
  GrowableBytes instances;  // "Overlay Instances", 48-byte records
  std::uint64_t write_cursor = 0;
  // Encoders whose passes wrote instances since the cursor last went back to 0: a pass of one of
  // them must not overwrite what an earlier pass of the same encoder will read.
  std::vector<std::uint64_t> encoders_since_reset;
  // Scratch kept between passes.
  std::vector<std::uint64_t> sort_keys;
  std::vector<std::uint32_t> order;
  std::vector<OverlayGpuInstance> staged;
};

OverlayRenderer create_overlay_pipeline(gpu::Device& device, gpu::TextureFormat target_format);
OverlayRenderer new_overlay_renderer(gpu::Device& device, std::shared_ptr<const OverlayPipelineObjects> shared);
// Same pipeline objects, buffers of its own.
OverlayRenderer clone_overlay_renderer(const OverlayRenderer& renderer, gpu::Device& device);

// A picture of width × height from `rgba` (width × height × 4 bytes). Pictures beyond the
// device's largest texture side are shrunk, keeping their aspect, or emptied when their bytes do
// not match, with a warning either way.
std::shared_ptr<OverlayImage> create_overlay_image(const OverlayRenderer& renderer, gpu::Device& device,
                                                   gpu::Queue& queue, std::uint32_t width, std::uint32_t height,
                                                   std::span<const std::uint8_t> rgba, bool linear);
std::shared_ptr<OverlayImage> create_overlay_image_nearest(const OverlayRenderer& renderer, gpu::Device& device,
                                                           gpu::Queue& queue, std::uint32_t width,
                                                           std::uint32_t height, std::span<const std::uint8_t> rgba);
// Rewrites the whole picture in place; a write of the wrong size is skipped with a warning.
void update_overlay_image(gpu::Queue& queue, OverlayImage& image, std::span<const std::uint8_t> rgba);

struct OverlayColorOps {
  gpu::LoadOp load = gpu::LoadOp::Load;
  gpu::ColorValue clear;
  gpu::StoreOp store = gpu::StoreOp::Store;
};

// The pass "Interface Overlay Pass" over a target of width × height (0 counts as 1).
void render_overlay(OverlayRenderer& renderer, gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                    const gpu::TextureView& target, std::uint32_t width, std::uint32_t height,
                    std::span<const OverlayInstance> instances, const OverlayColorOps& ops);
// Clears the target to transparent black first.
void render_overlay_clear(OverlayRenderer& renderer, gpu::Device& device, gpu::Queue& queue,
                          gpu::CommandEncoder& encoder, const gpu::TextureView& target, std::uint32_t width,
                          std::uint32_t height, std::span<const OverlayInstance> instances);
// Keeps the target's contents; records nothing for an empty list.
void render_overlay_load(OverlayRenderer& renderer, gpu::Device& device, gpu::Queue& queue,
                         gpu::CommandEncoder& encoder, const gpu::TextureView& target, std::uint32_t width,
                         std::uint32_t height, std::span<const OverlayInstance> instances);

}  // namespace tamarack::render
