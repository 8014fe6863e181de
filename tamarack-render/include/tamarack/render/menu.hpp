#pragma once
// The menus of the first and third games, drawn outside the 3D scene: a backdrop picture fitted
// into the window with its aspect kept, the menu's picture scaled up from its logical size, an
// optional scrolling text window, and a fade. The third game's screens may instead be a list of
// pictures placed at positions.
//
// Pictures are named by identities the caller chooses: new contents need a new identity, and an
// unchanged identity uploads nothing.

#include "tamarack/render/gpu/objects.hpp"
#include "tamarack/render/image_resize.hpp"
#include "tamarack/render/interface_scale.hpp"
#include "tamarack/render/overlay.hpp"
#include "tamarack/render/screen_fade.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace tamarack::render {

// A one-byte-a-pixel picture to RGBA (premultiplied) of width × (height + 2 × padding_rows):
// the padding rows are transparent; bytes 0 and 1 give the full tint, 255 a transparent pixel,
// any other u alpha 255 − u with the tint scaled by it. Negative sizes count as 0; pixels the
// list lacks are transparent.
RgbaImage scroll_picture_rgba(std::span<const std::uint8_t> pixels, std::int32_t width, std::int32_t height,
                              std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint32_t padding_rows);

// A window of width × height (target) showing a menu laid out for logical_width ×
// logical_height: the largest fitting size with the aspect kept, centred.
struct MenuFit {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;

  friend bool operator==(const MenuFit&, const MenuFit&) = default;
};
MenuFit menu_fit(std::uint32_t width, std::uint32_t height, std::uint32_t logical_width, std::uint32_t logical_height);

struct MenuScrollPicture {
  std::uint64_t identity = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::span<const std::uint8_t> pixels;  // one byte a pixel
  std::array<std::uint8_t, 3> tint{};
};

struct MenuBackdrop {
  std::uint64_t identity = 0;
  std::span<const std::uint8_t> rgba;  // width × height × 4 bytes at least
  std::array<float, 4> uv_crop{0.0f, 0.0f, 1.0f, 1.0f};  // left, top, right, bottom of the part shown
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct MenuCanvas {
  std::uint64_t identity = 0;
  std::span<const std::uint32_t> pixels;  // 0x00RRGGBB words, opaque
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct MenuScrollWindow {
  std::int32_t top = 0;  // logical pixels
  std::int32_t left = 0;
  std::int32_t bottom = 0;
  std::int32_t right = 0;
  float offset = 0.0f;     // picture rows scrolled
  std::int32_t alpha = 255;  // 0..255
  bool shown = false;
};

struct MenuFrame {
  std::optional<MenuScrollPicture> scroll_picture;
  std::optional<MenuBackdrop> backdrop;
  MenuCanvas canvas;
  std::uint32_t logical_width = 640;
  std::uint32_t logical_height = 480;
  float fade = 0.0f;  // 0 none, 1 black
  MenuScrollWindow scroll_window;
};

// One picture of a picture screen.
struct MenuPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::span<const std::uint32_t> pixels;  // 0x00RRGGBB words
  std::int32_t x = 0;  // target pixels
  std::int32_t y = 0;
  std::uint32_t drawn_width = 0;
  std::uint32_t drawn_height = 0;
};

struct MenuPictureScreen {
  std::span<const MenuPicture> pictures;
  std::uint64_t identity = 0;
};

using MenuScreen = std::variant<MenuFrame, MenuPictureScreen>;

// Where a menu frame is recorded.
struct MenuTargets {
  gpu::Device& device;
  gpu::Queue& queue;
  gpu::CommandEncoder& encoder;
  const gpu::TextureView& view;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

inline constexpr std::uint32_t kMenuBackdropSlots = 32;

struct MenuRenderer {
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
  OverlayRenderer overlay;
  InterfaceScale scale;
  gpu::BindGroupLayout backdrop_layout;      // "Menu Backdrop Layout"
  gpu::RenderPipeline backdrop_pipeline;     // "Menu Backdrop Pipeline"
  gpu::Sampler backdrop_sampler;             // "Menu Backdrop Linear Sampler"
  gpu::Buffer backdrop_params;               // "Menu Backdrop Params", 32 slots
  std::uint32_t backdrop_stride = 0;
  std::uint32_t next_backdrop_slot = 0;
  gpu::Texture backdrop_texture;             // "Menu Backdrop Texture", once a picture was shown
  std::uint32_t backdrop_width = 0;
  std::uint32_t backdrop_height = 0;
  gpu::BindGroup backdrop_bind_group;        // "Menu Backdrop Bind Group"
  std::optional<std::uint64_t> backdrop_identity;
  ScreenFade fade;
  std::shared_ptr<OverlayImage> canvas_image;
  std::optional<std::uint64_t> canvas_identity;
  std::optional<std::uint64_t> scroll_identity;
  std::vector<std::uint8_t> rgba_scratch;
};

MenuRenderer create_menu_renderer(gpu::Device& device, gpu::TextureFormat target_format);
// Backdrop, menu picture, scroll window, fade, in this order. A backdrop with a zero side, too
// few bytes or a side beyond the device's largest texture is not drawn; the rest of the frame is.
void draw_menu_frame(MenuRenderer& renderer, const MenuTargets& targets, const MenuFrame& frame, InterfaceFilter filter);

// Scaled pictures go through the interface scaling's uniform rings, which hold this many draws
// a submission; further scaled pictures of the same frame are stretched by the overlay itself.
inline constexpr std::uint32_t kMenuScaledPicturesPerFrame = 32;

struct MenuScreenRenderer {
  MenuRenderer menu;
  OverlayRenderer picture_overlay;
  InterfaceScale picture_scale;
  std::vector<std::shared_ptr<OverlayImage>> pictures;  // index i belongs to picture i
  std::optional<std::uint64_t> pictures_identity;
  std::vector<OverlayInstance> batch;
};

MenuScreenRenderer create_menu_screen_renderer(gpu::Device& device, gpu::TextureFormat target_format);
// Pictures drawn at their own size go out in as few overlay passes as list order allows; a
// resized picture is scaled on its own with the filter.
void draw_menu_screen(MenuScreenRenderer& renderer, const MenuTargets& targets, const MenuScreen& screen,
                      InterfaceFilter filter);

}  // namespace tamarack::render
