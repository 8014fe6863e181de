// The render scale target: sizes, reuse of its objects, and the blit onto the output.

#include "tamarack/render/scene_scale.hpp"

#include "interface_support.hpp"
#include "tamarack/render/overlay.hpp"

#include <limits>

namespace tamarack::render::testing {
namespace {

using Size = std::optional<std::array<std::uint32_t, 2>>;

TEST(SceneScaleSize, RoundsClampsKeepsTheAspectAndSwitchesOffAtTheOutputSize) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::uint32_t w, h;
    float scale;
    std::uint32_t max;
    Size size;
  };
  const Case cases[] = {
      {1920, 1080, 1.0005f, 16384, std::nullopt},
      {1920, 1080, 0.5f, 16384, std::array<std::uint32_t, 2>{960, 540}},
      {1920, 1080, 0.5004f, 16384, std::array<std::uint32_t, 2>{961, 540}},  // 960.768 and 540.432
      {1920, 1080, 4.0f, 4096, std::array<std::uint32_t, 2>{4096, 2304}},
      {3, 1, 0.1f, 16384, std::array<std::uint32_t, 2>{1, 1}},
      {1000, 1000, 1.0004f, 16384, std::nullopt},
      {1000, 1000, 1.0006f, 16384, std::nullopt},  // still within 0.001 of 1
      {1000, 1000, 1.0012f, 16384, std::array<std::uint32_t, 2>{1001, 1001}},
      {100, 100, 1.004f, 16384, std::nullopt},  // 100.4 rounds back to the output size
      {101, 3, 0.5f, 16384, std::array<std::uint32_t, 2>{51, 2}},  // halves away from zero
      {640, 480, -2.0f, 16384, std::array<std::uint32_t, 2>{1, 1}},
      {640, 480, nan, 16384, std::array<std::uint32_t, 2>{1, 1}},
      {640, 480, 2.0f, 0, std::array<std::uint32_t, 2>{1, 1}},  // a maximum of 0 counts as 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scene_scale_size(c.w, c.h, c.scale, c.max), c.size) << c.w << "x" << c.h << " at " << c.scale;
  }
}

class SceneScaleTest : public InterfaceTest {};

TEST_F(SceneScaleTest, SizeChangesKeepThePipelineAndFormatChangesRebuildEverything) {
  using gpu::TextureFormat;
  std::optional<SceneScaleTarget> target;
  EXPECT_EQ(ensure_scene_scale_target(target, device, 200, 100, 1.0f, TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba8Unorm),
            nullptr);
  SceneScaleTarget* t =
      ensure_scene_scale_target(target, device, 200, 100, 0.5f, TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba8Unorm);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 100u);
  EXPECT_EQ(t->height, 50u);
  EXPECT_EQ(t->color.label(), "Scene Scale Color");
  EXPECT_EQ(t->depth.label(), "Scene Scale Depth");
  EXPECT_EQ(t->pipeline.label(), "Scene Scale Pipeline");
  EXPECT_EQ(t->color_view.format(), TextureFormat::Rgba8UnormSrgb);
  EXPECT_EQ(t->alt_view.format(), TextureFormat::Rgba8Unorm);
  EXPECT_EQ(t->depth.format(), TextureFormat::Depth32Float);
  const gpu::RenderPipeline pipeline = t->pipeline;
  const gpu::Texture color = t->color;

  // The same request changes nothing; a new size remakes the textures only.
  t = ensure_scene_scale_target(target, device, 200, 100, 0.5f, TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba8Unorm);
  EXPECT_EQ(t->color, color);
  t = ensure_scene_scale_target(target, device, 300, 100, 0.5f, TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba8Unorm);
  EXPECT_EQ(t->width, 150u);
  EXPECT_NE(t->color, color);
  EXPECT_EQ(t->pipeline, pipeline);
  resize_scene_scale_target(*t, device, 0, 0);
  EXPECT_EQ(t->width, 1u);
  EXPECT_EQ(t->height, 1u);

  // Another alternate format: everything anew.
  t = ensure_scene_scale_target(target, device, 300, 100, 0.5f, TextureFormat::Rgba8UnormSrgb,
                                TextureFormat::Rgba8UnormSrgb);
  EXPECT_NE(t->pipeline, pipeline);
  EXPECT_EQ(t->alt_view.format(), TextureFormat::Rgba8UnormSrgb);

  // Back to scale 1: dropped.
  EXPECT_EQ(ensure_scene_scale_target(target, device, 300, 100, 1.0f, TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba8Unorm),
            nullptr);
  EXPECT_FALSE(target);
}

TEST_F(SceneScaleTest, TheBlitDrawsTheSceneUprightOverAClearedOutput) {
  using gpu::TextureFormat;
  std::optional<SceneScaleTarget> target;
  SceneScaleTarget* t = ensure_scene_scale_target(target, device, 32, 24, 0.25f, TextureFormat::Rgba8Unorm,
                                                  TextureFormat::Rgba8UnormSrgb);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->width, 8u);
  ASSERT_EQ(t->height, 6u);
  // The "scene": red top half, blue bottom half, green right column, drawn into the scaled target.
  OverlayRenderer overlay = create_overlay_pipeline(device, TextureFormat::Rgba8Unorm);
  const auto scene = picture(8, 6, [](std::uint32_t x, std::uint32_t y) {
    if (x == 7) return Rgba{0, 255, 0, 255};
    return y < 3 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
  });
  auto image = create_overlay_image_nearest(overlay, device, queue, 8, 6, scene);
  const OverlayInstance whole{image.get(), {0, 0, 8, 6}, {0, 0, 8, 6}, OverlayLayer::last(), {255, 255, 255, 255}};
  const gpu::Texture output = cleared(32, 24, TextureFormat::Rgba8Unorm, {9, 9, 9, 9});
  gpu::CommandEncoder e = encoder();
  render_overlay_clear(overlay, device, queue, e, t->color_view, 8, 6, std::span(&whole, 1));
  RenderTrace trace;
  {
    ScopedRenderTrace scope(trace);
    blit_scene_scale(*t, e, output.create_view());
  }
  submit(e);
  EXPECT_EQ(trace.passes(), std::vector<std::string>{"Scene Scale Blit"});
  const auto rgba = pixels(output);
  EXPECT_EQ(at(rgba, 32, 2, 1), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(at(rgba, 32, 2, 22), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(at(rgba, 32, 31, 12), (Rgba{0, 255, 0, 255}));
  // Bilinear between the halves.
  const Rgba middle = at(rgba, 32, 2, 12);
  EXPECT_TRUE(middle[0] > 0 && middle[2] > 0 && middle[3] == 255) << middle[0] << " " << middle[2];
}

}  // namespace
}  // namespace tamarack::render::testing
