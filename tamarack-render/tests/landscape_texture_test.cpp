// The landscape texture: upload, the shrink under the device limit, the black fallback, region
// writes and their checks, each read back through a same-size nearest blit.

#include "tamarack/render/pipeline.hpp"

#include "blit_readback.hpp"
#include "gpu_fixture.hpp"
#include "module_warnings.hpp"
#include "tamarack/render/image_resize.hpp"
#include "tamarack/view/landscape.hpp"

namespace tamarack::render::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A landscape_picture whose every pixel differs: (x, y, x ^ y, 255 - x).
Bytes landscape_picture(std::uint32_t width, std::uint32_t height) {
  Bytes out;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      out.insert(out.end(), {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 11),
                             static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(255 - x)});
    }
  }
  return out;
}

Bytes solid(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba) {
  Bytes out;
  for (std::uint32_t i = 0; i < width * height; ++i) out.insert(out.end(), rgba.begin(), rgba.end());
  return out;
}

// `into` with the rectangle (x, y, w, h) of a landscape_picture `width` wide replaced by `rect`.
Bytes replaced(Bytes into, std::uint32_t width, const view::PixelRect& r, const Bytes& rect) {
  for (std::uint32_t j = 0; j < r.height; ++j) {
    std::copy_n(rect.begin() + j * r.width * 4, r.width * 4, into.begin() + ((r.y + j) * width + r.x) * 4);
  }
  return into;
}

class LandscapeTextureTest : public gpu::testing::GpuTest {
 protected:
  // The warnings of the pipeline module since the last call, without the module's name.
  std::vector<std::string> warnings() { return log_.take(); }

  // The device the texture goes to, with a lowered largest 2D size when asked.
  gpu::Device device_with(std::optional<std::uint32_t> max_2d) {
    if (!max_2d) return device;
    gpu::Limits limits = device.limits();
    limits.max_texture_dimension_2d = *max_2d;
    auto lowered = gpu::testing::GpuEnvironment::get().adapter.request_device({"Lowered Device", limits});
    EXPECT_TRUE(lowered.has_value());
    return lowered ? *lowered : device;
  }

  Bytes read(gpu::Device& d, const LandscapeTexture& l) { return blit_read(d, l.view, l.width, l.height); }

  TerrainPipelines pipelines_for(gpu::Device& d) {
    gpu::Queue q = d.queue();
    return create_terrain_pipelines(d, q, {gpu::TextureFormat::Rgba8Unorm, std::nullopt});
  }

  ModuleWarnings log_{"tamarack_render::pipeline"};
};

TEST_F(LandscapeTextureTest, UploadsAndRegionWritesReadBack) {
  TerrainPipelines pipelines = pipelines_for(device);
  const Bytes start = landscape_picture(8, 4);
  const LandscapeTexture l = upload_landscape_texture(pipelines, device, queue, 8, 4, start);
  EXPECT_EQ(l.width, 8u);
  EXPECT_EQ(l.height, 4u);
  EXPECT_FALSE(l.shrunk());
  EXPECT_EQ(l.rectangles.label, "Landscape Rectangles");
  EXPECT_FALSE(l.rectangles.buffer);
  EXPECT_EQ(l.rectangles.capacity, 4096u);
  EXPECT_EQ(read(device, l), start);

  const view::PixelRect r{2, 1, 3, 2};
  const Bytes patch = solid(3, 2, {9, 8, 7, 6});
  EXPECT_TRUE(write_landscape_region(l, queue, r, patch));
  const Bytes after = replaced(start, 8, r, patch);
  EXPECT_EQ(read(device, l), after);
  // The largest valid write.
  const Bytes all = landscape_picture(8, 4);
  EXPECT_TRUE(write_landscape_region(l, queue, {0, 0, 8, 4}, all));
  EXPECT_EQ(read(device, l), all);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(LandscapeTextureTest, InvalidRegionWritesAreSkippedWithAWarning) {
  TerrainPipelines pipelines = pipelines_for(device);
  const Bytes start = landscape_picture(8, 4);
  const LandscapeTexture l = upload_landscape_texture(pipelines, device, queue, 8, 4, start);
  EXPECT_FALSE(write_landscape_region(l, queue, {10, 10, 0, 5}, {}));
  EXPECT_TRUE(warnings().empty());
  struct Case {
    view::PixelRect rect;
    std::size_t bytes;
    std::string warning;
  };
  const Case cases[] = {
      {{6, 0, 3, 1}, 12, "Skipping invalid landscape region write (6,0 3x1, 12 B) for 8x4 texture"},
      {{0, 0, 2, 2}, 17, "Skipping invalid landscape region write (0,0 2x2, 17 B) for 8x4 texture"},
      {{0, 4, 1, 1}, 4, "Skipping invalid landscape region write (0,4 1x1, 4 B) for 8x4 texture"},
      {{0xFFFFFFFFu, 0, 2, 1}, 8, "Skipping invalid landscape region write (4294967295,0 2x1, 8 B) for 8x4 texture"},
      {{0, 0, 0x80000000u, 0x80000000u}, 0, "Skipping invalid landscape region write (0,0 2147483648x2147483648, 0 B) for 8x4 texture"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(write_landscape_region(l, queue, c.rect, Bytes(c.bytes, 0x55)));
    EXPECT_EQ(warnings(), (std::vector<std::string>{c.warning}));
  }
  EXPECT_EQ(read(device, l), start);
}

TEST_F(LandscapeTextureTest, EmptyOrInconsistentPicturesBecomeOneBlackTexel) {
  TerrainPipelines pipelines = pipelines_for(device);
  const std::uint32_t m = device.limits().max_texture_dimension_2d;
  struct Case {
    std::uint32_t width, height;
    std::size_t bytes;
  };
  for (const Case& c : {Case{0, 100, 0}, Case{100, 100, 39999}, Case{2, 2, 17}}) {
    const LandscapeTexture l = upload_landscape_texture(pipelines, device, queue, c.width, c.height, Bytes(c.bytes, 0xAA));
    EXPECT_EQ(l.width, 1u);
    EXPECT_EQ(l.height, 1u);
    EXPECT_EQ(read(device, l), (Bytes{0, 0, 0, 255}));
    EXPECT_EQ(warnings(), (std::vector<std::string>{fmt::format(
                              "Invalid landscape texture {}x{} ({} B, max_dim={}); falling back to 1x1", c.width,
                              c.height, c.bytes, m)}));
  }
}

TEST_F(LandscapeTextureTest, PicturesLargerThanTheDeviceAreShrunk) {
  gpu::Device small = device_with(64);
  gpu::Queue small_queue = small.queue();
  TerrainPipelines pipelines = pipelines_for(small);
  struct Case {
    std::uint32_t width, height, want_width, want_height;
  };
  // 65 x 1: 1 x 64 / 65 is 0, raised to 1.
  for (const Case& c : {Case{100, 50, 64, 32}, Case{65, 1, 64, 1}, Case{30, 200, 9, 64}, Case{64, 64, 64, 64}}) {
    const Bytes p = landscape_picture(c.width, c.height);
    const LandscapeTexture l = upload_landscape_texture(pipelines, small, small_queue, c.width, c.height, p);
    EXPECT_EQ(l.width, c.want_width);
    EXPECT_EQ(l.height, c.want_height);
    EXPECT_EQ(l.picture_width, c.width);
    EXPECT_EQ(l.picture_height, c.height);
    const RgbaImage fitted = resize_rgba_image({c.width, c.height, p}, c.want_width, c.want_height);
    EXPECT_EQ(read(small, l), fitted.rgba);
    const std::vector<std::string> want =
        c.width <= 64 && c.height <= 64
            ? std::vector<std::string>{}
            : std::vector<std::string>{fmt::format(
                  "Clamping landscape texture from {}x{} to {}x{} to fit max_texture_dimension_2d=64", c.width, c.height,
                  c.want_width, c.want_height)};
    EXPECT_EQ(warnings(), want);
  }
  small.poll(true);
}

TEST_F(LandscapeTextureTest, RegionWritesOnAShrunkTextureLandWhereThePictureHasThem) {
  gpu::Device small = device_with(16);
  gpu::Queue small_queue = small.queue();
  TerrainPipelines pipelines = pipelines_for(small);
  const Bytes grey = solid(32, 32, {50, 50, 50, 255});
  const LandscapeTexture l = upload_landscape_texture(pipelines, small, small_queue, 32, 32, grey);
  ASSERT_TRUE(l.shrunk());
  ASSERT_EQ(l.width, 16u);
  warnings();
  Bytes want = solid(16, 16, {50, 50, 50, 255});
  struct Case {
    view::PixelRect picture_rect;
    view::PixelRect texture_rect;
    std::array<std::uint8_t, 4> colour;
  };
  const Case cases[] = {
      {{8, 8, 8, 8}, {4, 4, 4, 4}, {255, 0, 0, 255}},
      {{9, 1, 3, 3}, {4, 0, 2, 2}, {0, 255, 0, 255}},   // texels 4..5 cover columns 9..11
      {{20, 24, 12, 8}, {10, 12, 6, 4}, {0, 0, 255, 255}},  // past the texture's size, inside the landscape_picture's
      {{31, 31, 1, 1}, {15, 15, 1, 1}, {7, 7, 7, 7}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(write_landscape_region(l, small_queue, c.picture_rect,
                                       solid(c.picture_rect.width, c.picture_rect.height, c.colour)));
    want = replaced(want, 16, c.texture_rect, solid(c.texture_rect.width, c.texture_rect.height, c.colour));
  }
  EXPECT_EQ(read(small, l), want);
  EXPECT_TRUE(warnings().empty());
  // The test is the landscape_picture's: one pixel past its right edge is skipped.
  EXPECT_FALSE(write_landscape_region(l, small_queue, {30, 0, 3, 1}, Bytes(12, 1)));
  EXPECT_EQ(warnings(),
            (std::vector<std::string>{"Skipping invalid landscape region write (30,0 3x1, 12 B) for 32x32 texture"}));
  EXPECT_EQ(read(small, l), want);
  small.poll(true);
}

}  // namespace
}  // namespace tamarack::render::testing
