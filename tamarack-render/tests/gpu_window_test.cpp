// A real window: an SDL2 window under a virtual X server presents a cleared frame, and a
// screenshot of the window shows the colour. Without a display the test runs itself again
// under xvfb-run, so a plain ctest run needs no set-up.

#include "tamarack/render/gpu/surface.hpp"

#include "gpu_fixture.hpp"
#include "tamarack/testing/temp_dir.hpp"
#include "tamarack/testing/xvfb_rerun.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <fmt/core.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

// X11's headers (through SDL_syswm.h) define these as macros; our enumerators use the names.
#undef Success
#undef None
#undef Status
#undef Always

namespace tamarack::render::gpu::testing {
namespace {

class WindowTest : public GpuTest {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (const auto status = tamarack::testing::rerun_under_xvfb(info->test_suite_name(), info->name())) {
      rerun_ = true;
      ASSERT_EQ(*status, 0) << "the test failed under xvfb-run";
      return;
    }
    GpuTest::SetUp();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("Tamarack Window Test", 0, 0, kWidth, kHeight, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
  }

  void TearDown() override {
    if (rerun_) return;
    GpuTest::TearDown();
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  static constexpr int kWidth = 64;
  static constexpr int kHeight = 48;
  bool rerun_ = false;
  SDL_Window* window_ = nullptr;
};

TEST_F(WindowTest, PresentedClearFrameShowsInAScreenshot) {
  if (rerun_) return;
  auto& env = GpuEnvironment::get();
  auto surface = Surface::create(env.instance, window_);
  ASSERT_TRUE(surface.has_value()) << surface.error();

  // Before configure an acquire is a status, not a crash.
  EXPECT_EQ(surface->get_current_texture().status, SurfaceStatus::Lost);

  const SurfaceCapabilities caps = surface->get_capabilities(env.adapter);
  ASSERT_FALSE(caps.formats.empty());
  ASSERT_FALSE(caps.alpha_modes.empty());
  // Chosen explicitly: the virtual server offers an sRGB format first.
  const bool linear = std::find(caps.formats.begin(), caps.formats.end(), TextureFormat::Bgra8Unorm) != caps.formats.end();
  ASSERT_TRUE(linear);
  // Colour spaces: sRGB is offered; a pair the surface does not offer is refused.
  ASSERT_FALSE(caps.color_spaces.empty());
  EXPECT_EQ(caps.color_spaces.front(), ColorSpace::SrgbNonlinear);
  if (std::find(caps.color_spaces.begin(), caps.color_spaces.end(), ColorSpace::ExtendedSrgbLinear) ==
      caps.color_spaces.end()) {
    SurfaceConfiguration scrgb;
    scrgb.format = TextureFormat::Rgba16Float;
    scrgb.color_space = ColorSpace::ExtendedSrgbLinear;
    scrgb.width = kWidth;
    scrgb.height = kHeight;
    device.push_error_scope(ErrorFilter::Validation);
    EXPECT_FALSE(surface->configure(device, scrgb));
    const auto refused = device.pop_error_scope();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->message,
              "Surface configure: format Rgba16Float in colour space ExtendedSrgbLinear is not offered by the surface");
  }
  SurfaceConfiguration config;
  config.format = TextureFormat::Bgra8Unorm;
  config.width = kWidth;
  config.height = kHeight;
  config.view_formats = {TextureFormat::Bgra8UnormSrgb};
  ASSERT_TRUE(surface->configure(device, config));

  for (int frame = 0; frame < 3; ++frame) {
    SurfaceTexture current = surface->get_current_texture();
    ASSERT_TRUE(current.status == SurfaceStatus::Success || current.status == SurfaceStatus::Suboptimal)
        << surface_status_name(current.status);
    // The last frame goes through the sRGB twin view, which encodes linear 0.5 as 188.
    TextureViewDescriptor view{"Frame View"};
    if (frame == 2) view.format = TextureFormat::Bgra8UnormSrgb;
    CommandEncoder encoder = device.create_command_encoder("Frame");
    RenderPassEncoder pass = encoder.begin_render_pass(
        {"Window Clear", {RenderPassColorAttachment{current.texture.create_view(view), LoadOp::Clear, StoreOp::Store, {1.0, 0.5, 0.0, 1.0}}}, {}});
    pass.end();
    queue.submit(encoder.finish());
    surface->present();
    SDL_PumpEvents();
  }
  device.poll(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  SDL_PumpEvents();

  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window_, &wm)) << SDL_GetError();
  ASSERT_EQ(wm.subsystem, SDL_SYSWM_X11);
  tamarack::testing::TempDir dir;
  const auto shot = dir / "window.rgb";
  const std::string command =
      fmt::format("import -display \"$DISPLAY\" -window {} -depth 8 '{}'", static_cast<unsigned long>(wm.info.x11.window), shot.string());
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const auto rgb = tamarack::testing::read_file(shot);
  ASSERT_EQ(rgb.size(), static_cast<std::size_t>(kWidth * kHeight * 3));
  const std::size_t centre = (static_cast<std::size_t>(kHeight / 2) * kWidth + kWidth / 2) * 3;
  EXPECT_NEAR(rgb[centre], 255, 1);
  EXPECT_NEAR(rgb[centre + 1], 188, 1);
  EXPECT_NEAR(rgb[centre + 2], 0, 1);

  // A resized window is reported by the acquire (suboptimal or outdated), and reconfiguring at
  // the new size recovers.
  SDL_SetWindowSize(window_, kWidth * 2, kHeight * 2);
  SDL_PumpEvents();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  SurfaceTexture after = surface->get_current_texture();
  EXPECT_TRUE(after.status == SurfaceStatus::Suboptimal || after.status == SurfaceStatus::Outdated)
      << surface_status_name(after.status);
  if (after.status == SurfaceStatus::Suboptimal) surface->present();
  config.width = kWidth * 2;
  config.height = kHeight * 2;
  ASSERT_TRUE(surface->configure(device, config));
  SurfaceTexture resized = surface->get_current_texture();
  ASSERT_EQ(resized.status, SurfaceStatus::Success);
  EXPECT_EQ(resized.texture.size().width, static_cast<std::uint32_t>(kWidth * 2));
  surface->present();
}

}  // namespace
}  // namespace tamarack::render::gpu::testing
