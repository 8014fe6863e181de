#pragma once
// The window's GPU context: the back end, adapter, device and queue that present to the window,
// and the surface configured with the chosen format, present mode and alpha mode. Made once per
// window run on the event-loop thread, at the shell's first resume.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamarack/client/app/bar_reservation.hpp"
#include "tamarack/client/surface_choice.hpp"
#include "tamarack/render/frame_canvas.hpp"
#include "tamarack/render/gpu/objects.hpp"
#include "tamarack/render/gpu/surface.hpp"

namespace tamarack::client {

namespace platform {
class Window;
}

struct WindowGpuRequest {
  SourcedSetting<bool> vsync;
  SourcedSetting<bool> ten_bit;
  SourcedSetting<conf::AutoOnOff> hdr;
  std::shared_ptr<platform::Window> window;
  bool frame_budget = false;
  // Tests: the GPU layer's validation on, its messages here.
  std::function<void(std::string_view)> on_validation_message;
};

struct WindowGpuContext {
  render::gpu::Instance instance;
  render::gpu::Surface surface;
  render::gpu::Adapter adapter;
  render::gpu::Device device;
  render::gpu::Queue queue;
  std::vector<render::gpu::TextureFormat> offered_formats;
  render::gpu::SurfaceConfiguration configuration;
  bool hdr = false;
  float sdr_white_scale = 1.0f;
  // The frame canvas that presents 10-bit and HDR frames: present exactly on an Rgb10a2Unorm or
  // Rgba16Float surface, where the frame is drawn into it and put on the surface last.
  std::optional<render::FrameCanvas> frame_canvas;
  // Held for the device's life on adapters with a small PCIe BAR.
  std::optional<app::StagingReserve> staging_reserve;
  render::gpu::DeviceType device_type = render::gpu::DeviceType::Other;
  std::string adapter_line;
  std::string frame_budget_setup;
};

// Writes the adapter, surface-format and present-mode lines through `err_line` (standard error
// when empty). Errors: "no backend can present to the window (...)", the device's refusal,
// "surface has no alpha modes".
std::expected<WindowGpuContext, std::string> create_window_surface(
    const WindowGpuRequest& request, const std::function<void(std::string_view)>& err_line = {});

// Tops the staging reserve up after a game's GPU side is ready and after map loads; nothing
// without one.
void top_up_staging_reserve_logged(WindowGpuContext& context);

// One render pass that clears the view to the colour and ends.
void clear_pass(render::gpu::CommandEncoder& encoder, const render::gpu::TextureView& view,
                const render::gpu::ColorValue& color, std::string_view label);

// The frame canvas's present pass into a view of the surface texture; nothing without a canvas.
void draw_canvas_present_pass(const WindowGpuContext& context, render::gpu::CommandEncoder& encoder,
                              const render::gpu::Texture& surface_texture);

}  // namespace tamarack::client
