// The parallel atlas fill with an in-memory upload sink. Target: for 64 sprites or more, two
// threads fill at least 1.6 times as fast as one (the "speedup" counter, both measured in the
// same run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <mutex>

#include "tamarack/render/billboard.hpp"
#include "tamarack/view/atlas_layout.hpp"

namespace {

using namespace tamarack;

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Draws a sprite and its 2 × 2 box-filtered levels into its cell, clipped to the band: the shape
// of the sprite atlas's own blit.
render::AtlasSpriteBlit cell_blit(const std::vector<Image>& images) {
  return [&images](std::span<std::uint8_t> rows, std::uint32_t atlas_width, std::uint32_t first_row,
                   std::uint32_t cell_x, std::uint32_t cell_y, std::uint64_t sprite, std::vector<std::uint8_t>& scratch) {
    const Image& image = images[sprite];
    const auto sizes = view::mip_chain_sizes(image.width, image.height);
    const auto offsets = view::mip_cell_offsets(image.width, image.height);
    const std::uint64_t band_rows = rows.size() / (std::uint64_t{atlas_width} * 4);
    scratch = image.rgba;
    std::vector<std::uint8_t> next;
    for (std::size_t level = 0; level < sizes.size(); ++level) {
      const auto [w, h] = sizes[level];
      if (level > 0) {
        const auto [pw, ph] = sizes[level - 1];
        next.assign(std::size_t{w} * h * 4, 0);
        for (std::uint32_t y = 0; y < h; ++y) {
          for (std::uint32_t x = 0; x < w; ++x) {
            for (int c = 0; c < 4; ++c) {
              const auto texel = [&](std::uint32_t sx, std::uint32_t sy) {
                return scratch[(std::size_t{std::min(sy, ph - 1)} * pw + std::min(sx, pw - 1)) * 4 + c];
              };
              next[(std::size_t{y} * w + x) * 4 + c] = static_cast<std::uint8_t>(
                  (texel(2 * x, 2 * y) + texel(2 * x + 1, 2 * y) + texel(2 * x, 2 * y + 1) + texel(2 * x + 1, 2 * y + 1) + 2) / 4);
            }
          }
        }
        scratch.swap(next);
      }
      for (std::uint32_t y = 0; y < h; ++y) {
        const std::int64_t row = std::int64_t{cell_y} + 1 + offsets[level].y + y - first_row;
        if (row < 0 || static_cast<std::uint64_t>(row) >= band_rows) continue;
        const std::uint32_t x0 = cell_x + 1 + offsets[level].x;
        if (x0 >= atlas_width) continue;
        const std::uint32_t n = std::min(w, atlas_width - x0);
        std::memcpy(rows.data() + (static_cast<std::size_t>(row) * atlas_width + x0) * 4,
                    scratch.data() + std::size_t{y} * w * 4, std::size_t{n} * 4);
      }
    }
  };
}

struct Fill {
  std::vector<Image> images;
  std::vector<view::AtlasPlacement> placements;
  std::vector<render::AtlasBand> bands;
  std::uint32_t side = 1024;
  std::vector<std::uint8_t> atlas;
};

Fill make_fill(std::size_t sprites) {
  Fill f;
  std::uint32_t x = 7;
  std::vector<view::AtlasSize> cells;
  for (std::size_t i = 0; i < sprites; ++i) {
    x = x * 1103515245u + 12345u;
    Image image{96 + (x >> 26), 128 + ((x >> 21) & 63), {}};
    image.rgba.resize(std::size_t{image.width} * image.height * 4);
    for (std::size_t t = 0; t < image.rgba.size(); ++t) image.rgba[t] = static_cast<std::uint8_t>(t * 13 + i);
    cells.push_back(view::atlas_cell_extent(image.width, image.height));
    f.images.push_back(std::move(image));
  }
  const view::AtlasLayout layout = view::pack_layered_shards(cells, f.side, f.side, f.side, std::uint64_t{1} << 32, 64);
  f.placements = layout.placements;
  const std::uint32_t layers = layout.shards[0].layers;
  for (std::uint32_t layer = 0; layer < layers; ++layer) {
    for (std::uint32_t first = 0; first < f.side; first += 64) {
      render::AtlasBand band{{}, layer, first, first + 64};
      for (std::size_t i = 0; i < f.placements.size(); ++i) {
        const auto& c = f.placements[i];
        if (c.layer == layer && c.y < band.end_row && c.y + c.height > first) band.sprites.push_back(i);
      }
      f.bands.push_back(std::move(band));
    }
  }
  f.atlas.assign(std::size_t{f.side} * f.side * 4 * layers, 0);
  return f;
}

double fill_seconds(Fill& f, std::size_t threads) {
  std::mutex lock;
  const render::AtlasSpriteBlit blit = cell_blit(f.images);
  const render::AtlasBandUpload upload = [&f](const render::AtlasBand& band, std::span<const std::uint8_t> texels) {
    std::memcpy(f.atlas.data() + (std::size_t{band.layer} * f.side + band.first_row) * f.side * 4, texels.data(),
                texels.size());
  };
  render::AtlasBandWork work;
  work.bands = f.bands;
  work.row_bytes = std::uint64_t{f.side} * 4;
  work.slots = f.placements;
  work.atlas_width = f.side;
  work.sprite_count = f.images.size();
  work.blit = &blit;
  work.upload_lock = &lock;
  work.upload = &upload;
  const auto start = std::chrono::steady_clock::now();
  render::run_atlas_band_workers(work, threads);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_AtlasFillTwoThreadsOverOne(benchmark::State& state) {
  Fill f = make_fill(static_cast<std::size_t>(state.range(0)));
  double one = 0.0;
  double two = 0.0;
  for (auto _ : state) {
    one += fill_seconds(f, 1);
    two += fill_seconds(f, 2);
  }
  state.counters["speedup"] = one / two;
  state.counters["bands"] = static_cast<double>(f.bands.size());
}
BENCHMARK(BM_AtlasFillTwoThreadsOverOne)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
