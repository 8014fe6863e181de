// The frame canvas of HDR and 10-bit surfaces and its present pass, checked offscreen: an
// RGBA16F target stands in for the scRGB surface (lavapipe offers no HDR colour space).

#include "tamarack/render/frame_canvas.hpp"

#include "interface_support.hpp"
#include "tamarack/render/menu.hpp"
#include "tamarack/render/overlay.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace tamarack::render::testing {
namespace {

TEST(PresentParamsFor, TheWhiteScaleCountsOnlyOnScrgb) {
  EXPECT_EQ(present_params(false, 3.0f), (PresentParams{1.0f, 0, 0, 0}));
  EXPECT_EQ(present_params(true, 2.5f), (PresentParams{2.5f, 1, 0, 0}));
  EXPECT_TRUE(needs_frame_canvas(gpu::TextureFormat::Rgba16Float));
  EXPECT_TRUE(needs_frame_canvas(gpu::TextureFormat::Rgb10a2Unorm));
  EXPECT_FALSE(needs_frame_canvas(gpu::TextureFormat::Bgra8UnormSrgb));
  EXPECT_FALSE(needs_frame_canvas(gpu::TextureFormat::Rgba8Unorm));
}

class FrameCanvasTest : public InterfaceTest {
 protected:
  // The canvas filled by a clear (float values beyond 1 included), then presented into `surface`.
  void present(FrameCanvas& canvas, const gpu::Texture& surface, const gpu::ColorValue& fill) {
    gpu::CommandEncoder e = encoder();
    gpu::RenderPassEncoder pass = e.begin_render_pass(
        {"Frame", {gpu::RenderPassColorAttachment{canvas.view, gpu::LoadOp::Clear, gpu::StoreOp::Store, fill}}, {}});
    pass.end();
    present_frame_canvas(canvas, e, surface.create_view());
    submit(e);
  }

  // Pixel (x, y) of the read-back bytes of an RGBA16F texture `width` texels wide.
  static std::array<float, 4> half_pixel(const std::vector<std::uint8_t>& bytes, std::uint32_t width, std::uint32_t x,
                                         std::uint32_t y) {
    std::array<float, 4> out{};
    for (int c = 0; c < 4; ++c) {
      std::uint16_t h = 0;
      std::memcpy(&h, &bytes[(std::size_t{y} * width + x) * 8 + c * 2], 2);
      out[c] = half_to_float(h);
    }
    return out;
  }
};

TEST_F(FrameCanvasTest, ScrgbTurnsDisplayValuesIntoScaledLinearLight) {
  FrameCanvas canvas = create_frame_canvas_pipeline(device, gpu::TextureFormat::Rgba16Float, 4, 4, true, 2.5f);
  EXPECT_EQ(canvas.texture.label(), "Frame Canvas");
  EXPECT_EQ(canvas.texture.format(), gpu::TextureFormat::Rgba16Float);
  EXPECT_EQ(canvas.pipeline.label(), "Frame Canvas Pipeline");
  const gpu::Texture surface = target(4, 4, gpu::TextureFormat::Rgba16Float);
  struct Case {
    bool hdr;
    float white;
    gpu::ColorValue fill;
    std::array<float, 4> want;
  };
  const Case cases[] = {
      {true, 2.5f, {1.5, 0.5, 0.0, 0.3}, {2.5f, std::pow(0.5f, 2.2f) * 2.5f, 0.0f, 1.0f}},
      {true, 1.0f, {0.5, -0.25, 0.25, 0.0}, {std::pow(0.5f, 2.2f), 0.0f, std::pow(0.25f, 2.2f), 1.0f}},
      {false, 3.0f, {1.5, 0.5, 0.25, 0.3}, {1.0f, 0.5f, 0.25f, 1.0f}},
  };
  for (const Case& c : cases) {
    write_present_params(canvas, queue, c.hdr, c.white);
    present(canvas, surface, c.fill);
    const auto got = half_pixel(pixels(surface), 4, 2, 3);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-3) << "channel " << i << " white " << c.white;
  }
}

TEST_F(FrameCanvasTest, TenBitSurfacesGetTheCanvasTexelForTexel) {
  // A picture drawn into the canvas comes out unfiltered, one texel a pixel, upright.
  FrameCanvas canvas = create_frame_canvas_pipeline(device, gpu::TextureFormat::Rgb10a2Unorm, 6, 4, false, 2.0f);
  OverlayRenderer overlay = create_overlay_pipeline(device, gpu::TextureFormat::Rgba16Float);
  const auto colour = [](std::uint32_t x, std::uint32_t y) { return Rgba{int(x * 51), int(y * 85), 255 - int(x * 40), 255}; };
  auto image = create_overlay_image_nearest(overlay, device, queue, 6, 4, picture(6, 4, colour));
  const OverlayInstance whole{image.get(), {0, 0, 6, 4}, {0, 0, 6, 4}, OverlayLayer::last(), {255, 255, 255, 255}};
  const gpu::Texture surface = target(6, 4, gpu::TextureFormat::Rgb10a2Unorm);
  gpu::CommandEncoder e = encoder();
  render_overlay_clear(overlay, device, queue, e, canvas.view, 6, 4, std::span(&whole, 1));
  present_frame_canvas(canvas, e, surface.create_view());
  submit(e);
  const auto bytes = pixels(surface);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 6; ++x) {
      std::uint32_t word = 0;
      std::memcpy(&word, &bytes[(std::size_t{y} * 6 + x) * 4], 4);
      const Rgba want = colour(x, y);
      const int channels[4] = {int(word & 1023), int((word >> 10) & 1023), int((word >> 20) & 1023), int(word >> 30)};
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(channels[c] / 1023.0, want[c] / 255.0, 1.0 / 1023) << x << "," << y << " channel " << c;
      }
      EXPECT_EQ(channels[3], 3);
    }
  }
}

TEST_F(FrameCanvasTest, AWholeInterfaceFrameOnTheCanvasMatchesItOnAnEightBitSurface) {
  // The canvas holds display values as an 8-bit surface would: backdrop, menu scaled with each
  // filter, scroll window and fade drawn into it come out as they do on RGBA8, and the present
  // pass of a 10-bit surface copies them through.
  const auto backdrop = picture(4, 3, [](std::uint32_t x, std::uint32_t y) { return Rgba{int(x * 80), int(y * 120), 200, 255}; });
  std::vector<std::uint32_t> canvas_words(24 * 18);
  for (std::uint32_t i = 0; i < canvas_words.size(); ++i) {
    const std::uint32_t x = i % 24;
    const std::uint32_t y = i / 24;
    canvas_words[i] = ((x * 37 + y * 11) % 256) << 16 | ((x * 5 + y * 53) % 256) << 8 | ((x * y * 7 + 40) % 256);
  }
  std::vector<std::uint8_t> scroll(12 * 20, 255);
  for (std::size_t i = 0; i < scroll.size(); i += 3) scroll[i] = static_cast<std::uint8_t>(i % 200);
  MenuFrame f;
  f.backdrop = MenuBackdrop{1, backdrop, {0, 0, 1, 1}, 4, 3};
  f.canvas = {2, canvas_words, 24, 18};
  f.logical_width = 32;
  f.logical_height = 24;
  f.scroll_picture = MenuScrollPicture{3, 12, 20, scroll, {250, 230, 90}};
  f.scroll_window = {4, 6, 20, 26, 1.5f, 200, true};
  f.fade = 0.3f;

  for (const InterfaceFilter filter : {InterfaceFilter::Sharp, InterfaceFilter::Nearest, InterfaceFilter::Linear,
                                       InterfaceFilter::Lanczos2, InterfaceFilter::Fsr1}) {
    SCOPED_TRACE(std::string(interface_filter_name(filter)));
    MenuRenderer plain = create_menu_renderer(device, gpu::TextureFormat::Rgba8Unorm);
    const gpu::Texture eight = cleared(80, 60, gpu::TextureFormat::Rgba8Unorm, {0, 0, 0, 255});
    gpu::CommandEncoder e = encoder();
    draw_menu_frame(plain, {device, queue, e, eight.create_view(), 80, 60}, f, filter);
    submit(e);
    const auto want = pixels(eight);

    FrameCanvas canvas = create_frame_canvas_pipeline(device, gpu::TextureFormat::Rgb10a2Unorm, 80, 60, false, 1.0f);
    MenuRenderer hdr = create_menu_renderer(device, gpu::TextureFormat::Rgba16Float);
    const gpu::Texture surface = target(80, 60, gpu::TextureFormat::Rgb10a2Unorm);
    e = encoder();
    gpu::RenderPassEncoder clear = e.begin_render_pass(
        {"Frame", {gpu::RenderPassColorAttachment{canvas.view, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0, 0, 0, 1}}}, {}});
    clear.end();
    draw_menu_frame(hdr, {device, queue, e, canvas.view, 80, 60}, f, filter);
    present_frame_canvas(canvas, e, surface.create_view());
    submit(e);
    const auto presented = pixels(surface);
    const auto held = pixels(canvas.texture);

    int worst = 0;
    for (std::uint32_t y = 0; y < 60; ++y) {
      for (std::uint32_t x = 0; x < 80; ++x) {
        const Rgba expected = at(want, 80, x, y);
        const auto value = half_pixel(held, 80, x, y);
        std::uint32_t word = 0;
        std::memcpy(&word, &presented[(std::size_t{y} * 80 + x) * 4], 4);
        for (int c = 0; c < 3; ++c) {
          const int from_canvas = static_cast<int>(std::lround(value[c] * 255));
          const int from_surface = static_cast<int>(std::lround(((word >> (10 * c)) & 1023) * 255.0 / 1023));
          worst = std::max({worst, std::abs(from_canvas - expected[c]), std::abs(from_surface - expected[c])});
        }
      }
    }
    // lavapipe filters 8-bit textures with 8-bit weights and float ones in float, so texels
    // mixed by the linear filters may differ by up to 2 before the target rounds.
    EXPECT_LE(worst, 3);
  }
}

TEST_F(FrameCanvasTest, SurfaceConfigurationsMakeKeepOrDropTheCanvas) {
  struct Step {
    const char* name;
    gpu::TextureFormat format;
    std::uint32_t width, height;
    bool hdr;
    float white;
    bool canvas;         // a canvas afterwards
    bool new_texture;    // another canvas texture than before
    std::size_t writes;  // of "Frame Canvas Params"
  };
  using F = gpu::TextureFormat;
  const Step steps[] = {
      {"an 8-bit surface has none", F::Bgra8UnormSrgb, 64, 32, true, 2.5f, false, false, 0},
      {"the first HDR configuration makes one", F::Rgba16Float, 64, 32, true, 2.5f, true, true, 0},
      {"the same configuration writes nothing", F::Rgba16Float, 64, 32, true, 2.5f, true, false, 0},
      {"a new white scale is written", F::Rgba16Float, 64, 32, true, 3.0f, true, false, 1},
      {"the HDR switch is written", F::Rgba16Float, 64, 32, false, 3.0f, true, false, 1},
      {"a new size remakes the texture only", F::Rgba16Float, 80, 40, false, 3.0f, true, true, 0},
      {"a 10-bit surface gets a new canvas", F::Rgb10a2Unorm, 80, 40, false, 3.0f, true, true, 0},
      {"back to 8 bits drops it", F::Rgba8Unorm, 80, 40, false, 3.0f, false, false, 0},
  };
  std::optional<FrameCanvas> canvas;
  gpu::Texture before;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    RenderTrace trace;
    {
      ScopedRenderTrace scope(trace);
      configure_frame_canvas(canvas, device, queue, s.format, s.width, s.height, s.hdr, s.white);
    }
    const auto uploads = trace.uploads();
    EXPECT_EQ(static_cast<std::size_t>(std::count(uploads.begin(), uploads.end(), "Frame Canvas Params")), s.writes);
    ASSERT_EQ(canvas.has_value(), s.canvas);
    if (!canvas) continue;
    EXPECT_EQ(canvas->texture != before, s.new_texture);
    EXPECT_EQ(canvas->surface_format, s.format);
    EXPECT_EQ(canvas->width, s.width);
    EXPECT_EQ(canvas->hdr_scrgb, s.hdr);
    EXPECT_EQ(canvas->sdr_white_scale, s.white);
    before = canvas->texture;
  }

  // A written white scale reaches the present pass.
  configure_frame_canvas(canvas, device, queue, F::Rgba16Float, 4, 4, true, 2.5f);
  configure_frame_canvas(canvas, device, queue, F::Rgba16Float, 4, 4, true, 3.0f);
  const gpu::Texture surface = target(4, 4, F::Rgba16Float);
  present(*canvas, surface, {1.0, 0.5, 0.0, 1.0});
  const auto got = half_pixel(pixels(surface), 4, 1, 1);
  EXPECT_NEAR(got[0], 3.0f, 1e-3);
  EXPECT_NEAR(got[1], std::pow(0.5f, 2.2f) * 3.0f, 2e-3);
}

TEST_F(FrameCanvasTest, ResizingRemakesTheCanvasOnlyForANewSize) {
  FrameCanvas canvas = create_frame_canvas_pipeline(device, gpu::TextureFormat::Rgba16Float, 0, 0, false, 1.0f);
  EXPECT_EQ(canvas.width, 1u);
  EXPECT_EQ(canvas.texture.size().height, 1u);
  const gpu::Texture first = canvas.texture;
  const gpu::Buffer params = canvas.params_buffer;
  resize_frame_canvas(canvas, device, 1, 0);
  EXPECT_EQ(canvas.texture, first);
  resize_frame_canvas(canvas, device, 64, 32);
  EXPECT_NE(canvas.texture, first);
  EXPECT_EQ(canvas.texture.size().width, 64u);
  EXPECT_EQ(canvas.height, 32u);
  EXPECT_EQ(canvas.params_buffer, params);
}

}  // namespace
}  // namespace tamarack::render::testing
