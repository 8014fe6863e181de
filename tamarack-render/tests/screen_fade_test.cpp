// Screen fades toward black and toward a colour: exact to ±1, alpha untouched.

#include "tamarack/render/screen_fade.hpp"

#include "interface_support.hpp"

#include <limits>

namespace tamarack::render::testing {
namespace {

class ScreenFadeTest : public InterfaceTest {};

TEST_F(ScreenFadeTest, FadesScaleTheColourChannelsAndKeepAlpha) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Rgba start{200, 100, 50, 77};
  struct Case {
    const char* name;
    std::array<float, 3> colour;
    float fraction;
    Rgba want;
    std::vector<std::string> passes;
    std::vector<std::string> uploads;
  };
  const std::vector<std::string> black{"Screen Fade Pass"};
  const std::vector<std::string> coloured{"Screen Fade Color Pass"};
  const std::vector<std::string> uniform{"Screen Fade Color Uniform"};
  const Case cases[] = {
      {"none", {0, 0, 0}, 0.0f, start, black, {}},
      {"half", {0, 0, 0}, 0.5f, {100, 50, 25, 77}, black, {}},
      {"negative zero is black", {-0.0f, 0, -0.0f}, 0.5f, {100, 50, 25, 77}, black, {}},
      {"full", {0, 0, 0}, 1.0f, {0, 0, 0, 77}, black, {}},
      {"toward white", {1, 1, 1}, 0.25f, {214, 139, 101, 77}, coloured, uniform},
      {"full colour", {0.2f, 0.4f, 0.6f}, 1.0f, {51, 102, 153, 77}, coloured, uniform},
      {"a NaN is not black", {nan, 0, 0}, 0.0f, {0, 100, 50, 77}, coloured, uniform},
  };
  for (const auto format : {gpu::TextureFormat::Rgba8Unorm, gpu::TextureFormat::Bgra8Unorm}) {
    ScreenFade fade = create_screen_fade_pipelines(device, format);
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} on {}", c.name, gpu::format_name(format)));
      const gpu::Texture t = cleared(4, 4, format, start);
      RenderTrace trace;
      {
        ScopedRenderTrace scope(trace);
        gpu::CommandEncoder e = encoder();
        draw_screen_fade_color(fade, queue, e, t.create_view(), c.colour, c.fraction);
        submit(e);
      }
      EXPECT_EQ(trace.passes(), c.passes);
      EXPECT_EQ(trace.uploads(), c.uploads);
      const auto rgba = pixels(t);
      // A NaN red stays NaN through the blend; only the other channels and alpha are pinned.
      const bool nan_red = std::isnan(c.colour[0]);
      for (std::uint32_t i = 0; i < 16; i += 5) {
        Rgba got = at(rgba, 4, i % 4, i / 4);
        if (format == gpu::TextureFormat::Bgra8Unorm) std::swap(got[0], got[2]);
        if (nan_red) got[0] = c.want[0];
        EXPECT_TRUE(near(got, c.want)) << got[0] << " " << got[1] << " " << got[2] << " " << got[3];
      }
    }
  }
}

TEST_F(ScreenFadeTest, PipelinesCarryTheirLabels) {
  const ScreenFade fade = create_screen_fade_pipelines(device, gpu::TextureFormat::Rgba8UnormSrgb);
  EXPECT_EQ(fade.fade_pipeline.label(), "Screen Fade Pipeline");
  EXPECT_EQ(fade.color_pipeline.label(), "Screen Fade Color Pipeline");
  EXPECT_EQ(fade.color_uniform.label(), "Screen Fade Color Uniform");
  EXPECT_EQ(fade.color_uniform.size(), 16u);
}

}  // namespace
}  // namespace tamarack::render::testing
