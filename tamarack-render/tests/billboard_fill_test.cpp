// The atlas band loop with a recording upload sink (every band once, zeroed staging, empty
// bands), its broken invariants, and the parallel fill of a real atlas texture read back from
// the GPU: two threads give the same texels as one.

#include "tamarack/render/billboard.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "gpu_fixture.hpp"
#include "tamarack/view/atlas_layout.hpp"

namespace tamarack::render::testing {
namespace {

// A decoded sprite: w × h RGBA texels, drawn one texel in from its cell's corner.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

std::vector<Image> make_images(std::size_t count) {
  std::vector<Image> images;
  for (std::size_t i = 0; i < count; ++i) {
    Image image{static_cast<std::uint32_t>(3 + i % 9), static_cast<std::uint32_t>(2 + (i * 5) % 11), {}};
    image.rgba.resize(std::size_t{image.width} * image.height * 4);
    for (std::size_t t = 0; t < image.rgba.size(); ++t) image.rgba[t] = static_cast<std::uint8_t>(i * 31 + t * 7 + 1);
    images.push_back(std::move(image));
  }
  return images;
}

// Copies the image's rows that fall inside the band's rows and the atlas width.
AtlasSpriteBlit blit_images(const std::vector<Image>& images) {
  return [&images](std::span<std::uint8_t> rows, std::uint32_t atlas_width, std::uint32_t first_row,
                   std::uint32_t cell_x, std::uint32_t cell_y, std::uint64_t sprite, std::vector<std::uint8_t>& scratch) {
    scratch.assign(1, 0);  // the worker's own scratch: written freely
    const Image& image = images[sprite];
    const std::uint64_t band_rows = rows.size() / (std::uint64_t{atlas_width} * 4);
    for (std::uint32_t y = 0; y < image.height; ++y) {
      const std::int64_t row = std::int64_t{cell_y} + 1 + y - first_row;
      if (row < 0 || static_cast<std::uint64_t>(row) >= band_rows) continue;
      for (std::uint32_t x = 0; x < image.width && cell_x + 1 + x < atlas_width; ++x) {
        const std::size_t to = (static_cast<std::size_t>(row) * atlas_width + cell_x + 1 + x) * 4;
        std::copy_n(image.rgba.begin() + (std::size_t{y} * image.width + x) * 4, 4, rows.begin() + to);
      }
    }
  };
}

// Layers of an atlas laid out with the planner's layered packer, cut into bands of `band_rows`
// rows, each listing the sprites whose cells reach into it.
struct AtlasPlan {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t layers = 0;
  std::vector<view::AtlasPlacement> placements;
  std::vector<AtlasBand> bands;
};

AtlasPlan plan(const std::vector<Image>& images, std::uint32_t side, std::uint32_t band_rows) {
  std::vector<view::AtlasSize> cells;
  for (const Image& image : images) cells.push_back(view::atlas_cell_extent(image.width, image.height));
  const view::AtlasLayout layout = view::pack_layered_shards(cells, side, side, side, std::uint64_t{1} << 30, 64);
  EXPECT_EQ(layout.shards.size(), 1u);
  AtlasPlan p{side, side, layout.shards[0].layers, layout.placements, {}};
  for (std::uint32_t layer = 0; layer < p.layers; ++layer) {
    for (std::uint32_t first = 0; first < side; first += band_rows) {
      AtlasBand band{{}, layer, first, std::min(side, first + band_rows)};
      for (std::size_t i = 0; i < p.placements.size(); ++i) {
        const auto& c = p.placements[i];
        if (c.layer == layer && c.y < band.end_row && c.y + c.height > band.first_row) band.sprites.push_back(i);
      }
      p.bands.push_back(std::move(band));
    }
  }
  return p;
}

struct RecordingSink {
  std::mutex lock;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::vector<std::uint8_t>> layers;  // written by the uploads
  std::map<std::uint32_t, int> uploads_by_first_row;
  std::vector<std::thread::id> threads;
  AtlasBandUpload upload = [this](const AtlasBand& band, std::span<const std::uint8_t> texels) {
    ++uploads_by_first_row[band.layer * 100000 + band.first_row];
    threads.push_back(std::this_thread::get_id());
    EXPECT_EQ(texels.size(), std::size_t{width} * 4 * (band.end_row - band.first_row));
    std::copy(texels.begin(), texels.end(), layers[band.layer].begin() + std::size_t{band.first_row} * width * 4);
  };
};

void run_bands(const AtlasPlan& p, const std::vector<Image>& images, std::size_t threads, RecordingSink& sink) {
  sink.width = p.width;
  sink.height = p.height;
  sink.layers.assign(p.layers, std::vector<std::uint8_t>(std::size_t{p.width} * p.height * 4, 0xCD));
  const AtlasSpriteBlit blit = blit_images(images);
  AtlasBandWork work;
  work.bands = p.bands;
  work.row_bytes = std::uint64_t{p.width} * 4;
  work.slots = p.placements;
  work.atlas_width = p.width;
  work.sprite_count = images.size();
  work.blit = &blit;
  work.upload_lock = &sink.lock;
  work.upload = &sink.upload;
  run_atlas_band_workers(work, threads);
}

TEST(AtlasBandFill, EveryBandIsUploadedOnceAndThreadsAgree) {
  const auto images = make_images(90);
  const AtlasPlan p = plan(images, 64, 16);
  ASSERT_GE(p.layers, 2u);
  RecordingSink one;
  run_bands(p, images, 1, one);
  for (const std::size_t threads : {2u, 4u, 64u}) {
    RecordingSink many;
    run_bands(p, images, threads, many);
    EXPECT_EQ(many.layers, one.layers) << threads << " threads";
    EXPECT_EQ(many.uploads_by_first_row.size(), p.bands.size());
    for (const auto& [band, count] : many.uploads_by_first_row) EXPECT_EQ(count, 1) << band;
  }
  // The sprites' texels one texel in from their cells, transparent black elsewhere.
  std::vector<std::vector<std::uint8_t>> expected(p.layers, std::vector<std::uint8_t>(std::size_t{p.width} * p.height * 4, 0));
  for (std::size_t i = 0; i < images.size(); ++i) {
    const auto& c = p.placements[i];
    for (std::uint32_t y = 0; y < images[i].height; ++y) {
      std::copy_n(images[i].rgba.begin() + std::size_t{y} * images[i].width * 4, images[i].width * 4,
                  expected[c.layer].begin() + ((std::size_t{c.y} + 1 + y) * p.width + c.x + 1) * 4);
    }
  }
  EXPECT_EQ(one.layers, expected);
}

TEST(AtlasBandFill, EmptyBandsUploadNothingAndBandsWithoutSpritesUploadZeros) {
  const auto images = make_images(2);
  // The middle band has no rows.
  const AtlasPlan p{8, 8, 1, {{0, 0, 0, 0, 5, 5}, {0, 0, 0, 4, 5, 5}}, {{{0}, 0, 0, 4}, {{0, 1}, 0, 4, 4}, {{}, 0, 4, 8}}};
  RecordingSink sink;
  run_bands(p, images, 2, sink);
  EXPECT_EQ(sink.uploads_by_first_row, (std::map<std::uint32_t, int>{{0, 1}, {4, 1}}));
  // The sprite-less band is all zeros, though sprite 1's cell reaches into it.
  EXPECT_TRUE(std::all_of(sink.layers[0].begin() + 4 * 8 * 4, sink.layers[0].end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(AtlasBandFill, TwoWorkersFiveBands) {
  const auto images = make_images(1);
  AtlasPlan p{4, 10, 1, {{0, 0, 0, 0, 3, 3}}, {}};
  for (std::uint32_t b = 0; b < 5; ++b) p.bands.push_back({{}, 0, 2 * b, 2 * b + 2});
  RecordingSink sink;
  run_bands(p, images, 2, sink);
  EXPECT_EQ(sink.uploads_by_first_row.size(), 5u);
  // Both threads may share the bands; each band is uploaded exactly once.
  for (const auto& [band, count] : sink.uploads_by_first_row) EXPECT_EQ(count, 1);
  // A worker given a counter past the end returns at once.
  std::atomic<std::uint64_t> counter{5};
  AtlasBandWork work;
  work.bands = p.bands;
  atlas_band_worker(work, counter);
  EXPECT_EQ(counter.load(), 6u);
}

TEST(AtlasBandFillDeathTest, ASpriteOutsideTheListsStopsTheProgram) {
  const auto images = make_images(2);
  AtlasPlan p{8, 8, 1, {{0, 0, 0, 0, 5, 5}, {0, 0, 0, 0, 5, 5}, {0, 0, 0, 0, 5, 5}}, {{{2}, 0, 0, 8}}};  // no image 2
  RecordingSink sink;
  EXPECT_DEATH(run_bands(p, images, 1, sink), "atlas band sprite out of range");
  p.bands = {{{7}, 0, 0, 8}};
  EXPECT_DEATH(run_bands(p, images, 1, sink), "atlas band sprite out of range");
}

// ---- on the GPU ----

class AtlasFillGpuTest : public gpu::testing::GpuTest {
 protected:
  std::vector<std::vector<std::uint8_t>> fill(const AtlasPlan& p, const std::vector<Image>& images, std::size_t workers) {
    gpu::Texture texture = device.create_texture({"Sprite Atlas", {p.width, p.height, p.layers}, 1, 1,
                                                  gpu::TextureFormat::Rgba8Unorm,
                                                  gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst |
                                                      gpu::TextureUsage::CopySrc});
    std::mutex upload_lock;
    const AtlasFillTarget atlas{queue, texture, p.width, &upload_lock};
    fill_atlas_layers_parallel(atlas, p.bands, p.placements, images.size(), blit_images(images), workers);
    std::vector<std::vector<std::uint8_t>> layers;
    for (std::uint32_t layer = 0; layer < p.layers; ++layer) {
      auto bytes = gpu::read_texture(device, {texture, 0, {0, 0, layer}}, {p.width, p.height, 1});
      EXPECT_TRUE(bytes.has_value()) << (bytes ? std::string() : bytes.error().message());
      layers.push_back(bytes ? *bytes : std::vector<std::uint8_t>{});
    }
    return layers;
  }
};

TEST_F(AtlasFillGpuTest, TwoThreadFillReadsBackEqualToOneThreadFill) {
  const auto images = make_images(120);
  const AtlasPlan p = plan(images, 64, 8);
  const auto one = fill(p, images, 1);
  const auto two = fill(p, images, 2);
  EXPECT_EQ(two, one);
  RecordingSink cpu;
  run_bands(p, images, 1, cpu);
  EXPECT_EQ(one, cpu.layers);  // what the GPU holds is what the bands drew
}

TEST(AtlasWorkItems, WeightsAndRunsClippedToTheLimit) {
  struct Case {
    AtlasWorkEntry entry;
    std::uint32_t limit;
    AtlasWorkItem item;  // index 0
  };
  const Case cases[] = {
      {{5, 0, 3}, 100, {3, 5, 8, 0}},                   // a zero size weighs as 1
      {{5, 4, 0}, 100, {4, 5, 5, 0}},                   // a zero count too, with an empty run
      {{200, 4, 2}, 100, {8, 100, 100, 0}},             // starting past the limit
      {{98, 2, 5}, 100, {10, 98, 100, 0}},              // ending past it
      {{-3, 1, 2}, 100, {2, -3, -1, 0}},
      {{0x7FFF'FFFF, 2, 0xFFFF'FFFF}, 0xFFFF'FFFF, {0x1'FFFF'FFFEull, 0x7FFF'FFFF, 0xFFFF'FFFF, 0}},  // saturates
  };
  for (const auto& c : cases) {
    const auto items = atlas_work_items(std::span(&c.entry, 1), c.limit);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], c.item) << c.entry.start << " " << c.entry.size << " " << c.entry.count;
  }
  const AtlasWorkEntry two[] = {{0, 1, 1}, {1, 1, 1}};
  const auto items = atlas_work_items(two, 10);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].index, 1u);
  EXPECT_TRUE(atlas_work_items({}, 10).empty());
}

TEST(AtlasWorkItems, CellSizesCountEmptySidesAsOne) {
  const view::AtlasSize sprites[] = {{0, 0}, {1, 1}, {0, 7}, {3, 5}};
  const auto cells = atlas_cell_sizes(sprites);
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0], view::atlas_cell_extent(1, 1));
  EXPECT_EQ(cells[0], cells[1]);
  EXPECT_EQ(cells[2], view::atlas_cell_extent(1, 7));
  EXPECT_EQ(cells[3], view::atlas_cell_extent(3, 5));
  EXPECT_GT(cells[3].width, 3u);  // the border and the mips around the sprite
}

}  // namespace
}  // namespace tamarack::render::testing
