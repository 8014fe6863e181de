#pragma once
// A window surface over an SDL2 window: capabilities, configuration, acquire and present.
// A failed acquire is a status the caller handles (reconfigure on Outdated, skip a frame on
// Timeout), never a crash.

#include "tamarack/render/gpu/objects.hpp"
#include "tamarack/render/render_error.hpp"

#include <memory>
#include <string>
#include <vector>

struct SDL_Window;

namespace tamarack::render::gpu {

namespace detail {
struct SurfaceImpl;
struct SurfaceAccess;
}

enum class SurfaceStatus : std::uint8_t { Success, Suboptimal, Timeout, Outdated, Lost, OutOfMemory, DeviceLost };
std::string_view surface_status_name(SurfaceStatus status);

struct SurfaceCapabilities {
  // In the order the system offers them: the sRGB colour space's, then those offered only in
  // another colour space.
  std::vector<TextureFormat> formats;
  std::vector<ColorSpace> color_spaces;  // each once, in the order first offered
  std::vector<PresentMode> present_modes;
  std::vector<CompositeAlphaMode> alpha_modes;
  TextureUsage usages = TextureUsage::None;
};

struct SurfaceConfiguration {
  TextureUsage usage = TextureUsage::RenderAttachment;
  TextureFormat format = TextureFormat::Bgra8Unorm;
  ColorSpace color_space = ColorSpace::SrgbNonlinear;  // the pair must be offered
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  PresentMode present_mode = PresentMode::Fifo;
  CompositeAlphaMode alpha_mode = CompositeAlphaMode::Auto;
  std::vector<TextureFormat> view_formats;  // the sRGB/linear twin, when the device allows it
  std::uint32_t desired_maximum_frame_latency = 2;
};

struct SurfaceTexture {
  Texture texture;  // empty unless the status is Success or Suboptimal
  SurfaceStatus status = SurfaceStatus::Lost;
};

class Surface {
 public:
  Surface() = default;
  // The window must have been created with SDL_WINDOW_VULKAN.
  static RenderResult<Surface> create(const Instance& instance, SDL_Window* window);

  SurfaceCapabilities get_capabilities(const Adapter& adapter) const;
  // Errors (an unoffered format, a device that cannot present here) go to the device's error
  // scopes; the result says whether the surface is configured.
  bool configure(const Device& device, const SurfaceConfiguration& configuration);
  SurfaceTexture get_current_texture();
  // Presents the texture last acquired; its rendering must have been submitted.
  void present();

 private:
  friend class Instance;
  friend struct detail::SurfaceAccess;
  explicit Surface(std::shared_ptr<detail::SurfaceImpl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<detail::SurfaceImpl> impl_;
};

}  // namespace tamarack::render::gpu
