#pragma once
// Interface scaling: the interface is laid out for a fixed logical size (800 × 600, 1024 × 768);
// when the output differs, the overlays are drawn into an off-screen logical layer at that size
// and the layer is stretched onto the output with one of five filters (sharp, nearest, linear,
// Lanczos-2, FSR1). The layer is not redrawn while the overlay list stays the same, and the
// stretch is limited to the output rectangles the overlays cover. A second, scrolling picture
// (the menus' scroll window) goes through the same shader with a window, a fade and an opacity.

#include "tamarack/render/gpu/objects.hpp"
#include "tamarack/render/overlay.hpp"
#include "tamarack/render/write_once.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tamarack::render {

enum class InterfaceFilter : std::uint8_t { Sharp = 0, Nearest = 1, Linear = 2, Lanczos2 = 3, Fsr1 = 4 };

// "sharp", "nearest", "linear", "lanczos2", "fsr1".
std::string_view interface_filter_name(InterfaceFilter filter);
std::optional<InterfaceFilter> parse_interface_filter(std::string_view text);

// The 48-byte uniform of the scale shader.
struct InterfaceParams {
  std::array<float, 2> size{};       // layer size in texels
  std::array<float, 2> scale{};      // output pixels per layer texel
  std::array<float, 2> uv_offset{};  // layer position of the drawn area's top-left corner
  std::array<float, 2> view_size{};  // texels of the layer shown in the drawn area
  float fade_rows = 0.0f;
  float alpha = 1.0f;
  std::uint32_t mode = 0;  // 0 sharp, 1 nearest, 2 linear, 3 Lanczos-2
  float sharpen = 0.0f;

  friend bool operator==(const InterfaceParams&, const InterfaceParams&) = default;
};
static_assert(sizeof(InterfaceParams) == 48);

// The 32-byte uniform of the FSR1 passes.
struct FsrParams {
  std::array<float, 2> in_size{};
  std::array<float, 2> out_size{};
  std::array<float, 2> out_origin{};  // target pixel of the destination's top-left corner
  float sharpness = 0.0f;             // RCAS sharpening as a linear factor
  std::uint32_t flags = 0;            // bit 0: the layer and target are sRGB

  friend bool operator==(const FsrParams&, const FsrParams&) = default;
};
static_assert(sizeof(FsrParams) == 32);

// Target pixels.
struct PixelRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;

  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Where a stretched layer goes; it may reach past the target's edges.
struct InterfaceDestination {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;

  friend bool operator==(const InterfaceDestination&, const InterfaceDestination&) = default;
};

struct InterfaceViewport {
  PixelRect visible;  // the part of the destination inside the target
  InterfaceDestination destination;
};

// One draw of the scroll layer (target pixels and layer texels).
struct ScrollDraw {
  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  float window_w = 0.0f;
  float window_h = 0.0f;
  float window_x = 0.0f;
  float window_y = 0.0f;
  float fade_rows = 0.0f;
  float alpha = 1.0f;
};

// Process-wide settings, read at draw time. Each setter returns what it stored.
// Interface sharpen: 0..1, non-finite values store 0.4 (the initial value).
float set_interface_sharpen(float value);
float interface_sharpen();
// FSR sharpness in stops (0 the strongest): 0..2, non-finite values store 0.5 (the initial value).
float set_fsr_sharpness(float value);
float fsr_sharpness();

// The params of a stretch of a layer_width × layer_height layer onto `viewport`.
InterfaceParams interface_params(std::uint32_t layer_width, std::uint32_t layer_height,
                                 const InterfaceViewport& viewport, std::uint32_t mode, float sharpen);

// Logical rectangles (the overlays' destinations) to disjoint output rectangles covering them,
// each grown by 3 logical texels on every side (the widest filter's reach) and scaled to the
// output; bands with the same intervals merge. With a granule above 1 each grown rectangle first
// widens outward to multiples of it (clamped to the output). Reuses its storage between calls.
class OutputRectangles {
 public:
  std::span<const PixelRect> build(std::span<const OverlayRect> rects, std::uint32_t layer_width,
                                   std::uint32_t layer_height, std::uint32_t out_width, std::uint32_t out_height,
                                   std::uint32_t granule = 1);

 private:
  struct Interval {
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    friend bool operator==(const Interval&, const Interval&) = default;
  };
  struct Box {
    Interval x, y;
  };
  std::vector<Box> kept_;
  std::vector<std::uint32_t> edges_;
  std::vector<Interval> band_;
  std::vector<Interval> previous_;
  std::vector<PixelRect> out_;
};

std::vector<PixelRect> interface_output_rectangles(std::span<const OverlayRect> rects, std::uint32_t layer_width,
                                                   std::uint32_t layer_height, std::uint32_t out_width,
                                                   std::uint32_t out_height);

// What clones of one InterfaceScale share.
struct InterfaceScaleShared {
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
  gpu::BindGroupLayout layout;      // "Interface Scale Layout"
  gpu::PipelineLayout pipeline_layout;
  gpu::ShaderModule module;         // "Interface Scale WGSL Shader"
  // "Interface Scale Pipeline", one per shader mode (sharp, nearest, linear, Lanczos-2), made on
  // first use with the mode fixed as a constant: software rasterisers run every branch of a
  // shader, and the Lanczos-2 path would otherwise cost every filter its price.
  mutable std::array<WriteOnceSlot<gpu::RenderPipeline>, 4> pipelines;
  gpu::Sampler linear_sampler;      // "Interface Scale Linear Sampler"
  gpu::Sampler nearest_sampler;     // "Interface Scale Nearest Sampler"
  gpu::BindGroupLayout fsr_layout;  // "FSR1 Layout"
  gpu::RenderPipeline easu_pipeline;
  gpu::RenderPipeline rcas_pipeline;
};

struct InterfaceLayer {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint64_t generation = 0;
  gpu::Texture texture;  // "Interface Logical Layer", in the target format
  gpu::TextureView view;
  gpu::BindGroup bind_group;  // "Interface Scale Bind Group"
};

struct InterfaceScrollLayer {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  gpu::Texture texture;  // "Interface Scroll Layer"
  gpu::TextureView view;
  gpu::BindGroup bind_group;  // "Interface Scroll Bind Group"
};

struct FsrState {
  std::uint32_t width = 0;  // the destination size it was made for
  std::uint32_t height = 0;
  std::uint64_t layer_generation = 0;
  gpu::Texture intermediate;  // "FSR1 Intermediate"
  gpu::TextureView intermediate_view;
  gpu::BindGroup easu_bind_group;  // "FSR1 EASU Bind Group"
  gpu::BindGroup rcas_bind_group;  // "FSR1 RCAS Bind Group"
};

// The overlay list last drawn into the layer, in comparable form.
struct RememberedOverlays {
  bool valid = false;
  std::vector<OverlayInstanceKey> instances;
  std::vector<OverlayRect> rects;  // their destination rectangles, in the same order
  std::uint64_t generation = 0;    // of the layer they were drawn into
};

// Counters and locks, so that an InterfaceScale can be used through shared references.
struct InterfaceScaleSync {
  std::atomic<std::uint32_t> params_counter{0};
  std::atomic<std::uint32_t> scroll_counter{0};
  std::atomic<std::uint32_t> fsr_counter{0};  // one slot for both FSR1 rings
  std::mutex params_mutex;
  bool cache_valid = false;
  std::array<std::uint8_t, sizeof(InterfaceParams)> cache_bytes{};
  std::uint32_t cache_offset = 0;
  std::mutex fsr_mutex;
  std::optional<FsrState> fsr;
};

inline constexpr std::uint32_t kInterfaceRingSlots = 32;

struct InterfaceScale {
  std::shared_ptr<const InterfaceScaleShared> shared;
  gpu::Device device;  // makes the FSR1 intermediate when first needed
  std::uint32_t stride = 0;
  gpu::Buffer params_ring;  // "Interface Scale Params"
  gpu::Buffer scroll_ring;  // "Interface Scale Scroll Params"
  gpu::Buffer easu_ring;    // "FSR1 EASU Params"
  gpu::Buffer rcas_ring;    // "FSR1 RCAS Params"
  std::optional<InterfaceLayer> layer;
  std::uint64_t generation = 0;  // bumped each time a layer is made
  RememberedOverlays remembered;
  std::optional<InterfaceScrollLayer> scroll;
  std::unique_ptr<InterfaceScaleSync> sync;
  OutputRectangles rectangles;
};

InterfaceScale create_interface_scale_pipelines(gpu::Device& device, gpu::TextureFormat target_format);
InterfaceScale new_interface_scale(gpu::Device& device, std::shared_ptr<const InterfaceScaleShared> shared);
InterfaceScale clone_interface_scale(const InterfaceScale& scale, gpu::Device& device);

// The layer of width × height (0 counts as 1), made anew when the size changes; the caller draws
// the overlays into the returned view.
gpu::TextureView ensure_interface_logical_layer(InterfaceScale& scale, gpu::Device& device, std::uint32_t width,
                                                std::uint32_t height);
void remember_interface_layer(InterfaceScale& scale, std::span<const OverlayInstance> instances);
// The remembered destination rectangles when the layer holds exactly these instances at this size.
std::optional<std::span<const OverlayRect>> interface_layer_unchanged(const InterfaceScale& scale, std::uint32_t width,
                                                                      std::uint32_t height,
                                                                      std::span<const OverlayInstance> instances);
void forget_interface_layer(InterfaceScale& scale);

// Writes the params (reusing the slot of identical ones) and returns their byte offset.
std::uint32_t write_interface_params(InterfaceScale& scale, gpu::Queue& queue, std::uint32_t layer_width,
                                     std::uint32_t layer_height, const InterfaceViewport& viewport,
                                     std::uint32_t mode);

// Stretches the whole layer onto `destination` (the whole target when absent).
void render_interface_scale(InterfaceScale& scale, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                            const gpu::TextureView& target, std::optional<InterfaceDestination> destination,
                            std::uint32_t out_width, std::uint32_t out_height, InterfaceFilter filter);
void scale_interface_whole(InterfaceScale& scale, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                           const gpu::TextureView& target, std::uint32_t out_width, std::uint32_t out_height,
                           InterfaceFilter filter);
// Beyond this many output rectangles, the stretch draws a cover of tiles of this many pixels a
// side instead: the layer must be transparent outside `rects`, as it is when they are the
// remembered destinations of what was drawn into it.
inline constexpr std::size_t kInterfaceScissorDraws = 32;
inline constexpr std::uint32_t kInterfaceScissorTile = 64;

// Stretches the layer onto the whole target, drawing only inside the output rectangles of `rects`.
void scale_interface_to_output(InterfaceScale& scale, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                               const gpu::TextureView& target, std::uint32_t out_width, std::uint32_t out_height,
                               InterfaceFilter filter, std::span<const OverlayRect> rects);
// The FSR1 path: EASU into an intermediate of the destination size, RCAS onto the visible part.
void render_interface_fsr1(InterfaceScale& scale, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                           const gpu::TextureView& target, InterfaceDestination destination, PixelRect visible);

// Replaces the scroll picture (RGBA, premultiplied; 4 × width bytes a row).
void set_interface_scroll_layer(InterfaceScale& scale, gpu::Device& device, gpu::Queue& queue, std::uint32_t width,
                                std::uint32_t height, std::span<const std::uint8_t> rgba);
void draw_interface_scroll(InterfaceScale& scale, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                           const gpu::TextureView& target, std::uint32_t out_width, std::uint32_t out_height,
                           const ScrollDraw& draw, InterfaceFilter filter);

}  // namespace tamarack::render
