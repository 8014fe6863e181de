// Terrain stain uploads: merging a frame's changed rectangles into regions, copying their texels,
// and writing them into the terrain texture (read back on the GPU).

#include "tamarack/g3_render/terrain_stain.hpp"

#include "blit_readback.hpp"
#include "gpu_fixture.hpp"
#include "module_warnings.hpp"

namespace tamarack::g3_render {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(StainRegions, Coalescing) {
  struct Case {
    const char* what;
    std::vector<PixelRect> changes;
    std::vector<PixelRect> want;
  };
  const Case cases[] = {
      {"nothing changed", {}, {}},
      {"one rectangle goes as it is, across tiles", {{60, 10, 10, 70}}, {{60, 10, 10, 70}}},
      {"one rectangle is clipped", {{120, 90, 50, 50}}, {{120, 90, 8, 6}}},
      {"two in one tile: their box", {{1, 2, 3, 4}, {10, 20, 5, 5}}, {{1, 2, 14, 23}}},
      {"several across a tile border: one box per tile",
       {{60, 10, 10, 2}, {5, 5, 1, 1}},
       {{5, 5, 59, 7}, {64, 10, 6, 2}}},
      {"tile row first, then tile column",
       {{70, 70, 1, 1}, {10, 70, 1, 1}, {100, 3, 1, 1}},
       {{100, 3, 1, 1}, {10, 70, 1, 1}, {70, 70, 1, 1}}},
      {"outside or empty ones are dropped before counting",
       {{200, 0, 5, 5}, {0, 96, 5, 5}, {3, 3, 0, 9}, {7, 8, 2, 2}},
       {{7, 8, 2, 2}}},
      {"several clipped at the edge", {{126, 94, 10, 10}, {0, 0, 1, 1}}, {{0, 0, 1, 1}, {126, 94, 2, 2}}},
  };
  StainUploadState state;
  for (const Case& c : cases) {
    coalesce_stain_rects(state, c.changes, 128, 96);
    EXPECT_EQ(state.regions, c.want) << c.what;
  }
  coalesce_stain_rects(state, std::vector<PixelRect>{{0, 0, 1, 1}}, 0, 96);
  EXPECT_TRUE(state.regions.empty());
}

TEST(StainRegions, CopyingClipsToTheImage) {
  Bytes rgba(4 * 3 * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i);
  const StainImage image{4, 3, rgba};
  Bytes out = {1, 2, 3};
  copy_stain_rect(image, {2, 1, 5, 1}, out);
  EXPECT_EQ(out, (Bytes{24, 25, 26, 27, 28, 29, 30, 31}));
  copy_stain_rect(image, {1, 0, 1, 2}, out);
  EXPECT_EQ(out, (Bytes{4, 5, 6, 7, 20, 21, 22, 23}));
  copy_stain_rect(image, {4, 0, 1, 1}, out);
  EXPECT_TRUE(out.empty());
  out = {9};
  copy_stain_rect(image, {0, 0, 0, 1}, out);
  EXPECT_TRUE(out.empty());
  copy_stain_rect(StainImage{4, 3, std::span<const std::uint8_t>(rgba).first(40)}, {0, 0, 1, 1}, out);
  EXPECT_TRUE(out.empty());  // an image shorter than its size gives nothing
}

class StainUploadTest : public render::gpu::testing::GpuTest {
 protected:
  static constexpr std::uint32_t kWidth = 128, kHeight = 96;

  void SetUp() override {
    GpuTest::SetUp();
    pipelines_ = render::create_terrain_pipelines(device, queue, {render::gpu::TextureFormat::Rgba8Unorm, std::nullopt});
  }

  std::vector<std::string> warnings() { return log_.take(); }
  Bytes read(const render::LandscapeTexture& l) { return render::testing::blit_read(device, l.view, l.width, l.height); }

  static Bytes grey(std::uint32_t width, std::uint32_t height) { return Bytes(std::size_t{width} * height * 4, 60); }

  // The stain picture: every texel differs.
  static Bytes stains() {
    Bytes out;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        out.insert(out.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x + y), 255});
      }
    }
    return out;
  }

  // `base` with the texels of `regions` taken from `from`.
  static Bytes with_regions(Bytes base, const Bytes& from, const std::vector<PixelRect>& regions) {
    for (const PixelRect& r : regions) {
      for (std::uint32_t y = r.y; y < r.y + r.height; ++y) {
        const std::size_t at = (std::size_t{y} * kWidth + r.x) * 4;
        std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(at), r.width * 4, base.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    return base;
  }

  render::TerrainPipelines pipelines_;
  render::testing::ModuleWarnings log_{"tamarack_render::pipeline"};
};

TEST_F(StainUploadTest, ChangedRegionsReachTheTexture) {
  const Bytes start = grey(kWidth, kHeight);
  const render::LandscapeTexture texture = render::upload_landscape_texture(pipelines_, device, queue, kWidth, kHeight, start);
  const Bytes image = stains();
  StainUploadState state;
  upload_stain_regions(state, {kWidth, kHeight, image}, {}, texture, queue);
  EXPECT_EQ(read(texture), start);  // nothing changed, nothing written

  const std::vector<PixelRect> changes = {{1, 2, 3, 4}, {10, 20, 5, 5}, {60, 70, 10, 2}, {500, 0, 4, 4}};
  upload_stain_regions(state, {kWidth, kHeight, image}, changes, texture, queue);
  EXPECT_EQ(state.regions, (std::vector<PixelRect>{{1, 2, 14, 23}, {60, 70, 4, 2}, {64, 70, 6, 2}}));
  const Bytes want = with_regions(start, image, state.regions);
  EXPECT_EQ(read(texture), want);

  // A rectangle wholly outside the image writes nothing.
  upload_stain_regions(state, {kWidth, kHeight, image}, std::vector<PixelRect>{{kWidth, 0, 5, 5}}, texture, queue);
  EXPECT_TRUE(state.regions.empty());
  EXPECT_EQ(read(texture), want);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(StainUploadTest, RegionsOutsideTheTextureAreSkippedAndTheRestWritten) {
  // A texture smaller than the stain picture: the region past it is refused with the texture
  // write's warning, the next one still lands.
  const Bytes start = grey(64, 64);
  const render::LandscapeTexture texture = render::upload_landscape_texture(pipelines_, device, queue, 64, 64, start);
  const Bytes image = stains();
  StainUploadState state;
  upload_stain_regions(state, {kWidth, kHeight, image}, std::vector<PixelRect>{{70, 0, 2, 2}, {0, 0, 2, 2}}, texture, queue);
  EXPECT_EQ(warnings(),
            (std::vector<std::string>{"Skipping invalid landscape region write (70,0 2x2, 16 B) for 64x64 texture"}));
  Bytes want = start;
  for (std::uint32_t y = 0; y < 2; ++y) {
    std::copy_n(image.begin() + y * kWidth * 4, 8, want.begin() + y * 64 * 4);
  }
  EXPECT_EQ(read(texture), want);
}

}  // namespace
}  // namespace tamarack::g3_render
