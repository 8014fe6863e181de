// The frame canvas of HDR and 10-bit surfaces and its present pass, checked offscreen: an
// RGBA16F target stands in for the scRGB surface (lavapipe offers no HDR colour space).

#include "tamarack/render/frame_canvas.hpp"

#include "interface_support.hpp"
#include "tamarack/render/overlay.hpp"

#include <cstring>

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

  std::array<float, 4> half_pixel(const gpu::Texture& t, std::uint32_t x, std::uint32_t y) {
    const auto bytes = pixels(t);
    std::array<float, 4> out{};
    for (int c = 0; c < 4; ++c) {
      std::uint16_t h = 0;
      std::memcpy(&h, &bytes[(std::size_t{y} * t.size().width + x) * 8 + c * 2], 2);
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
    const auto got = half_pixel(surface, 2, 3);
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
