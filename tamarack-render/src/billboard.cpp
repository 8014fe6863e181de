#include "tamarack/render/billboard.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

#include "tamarack/common/invariant.hpp"
#include "tamarack/tag/collection.hpp"

namespace tamarack::render {
namespace {

// A worker that fails in any way takes the whole program down, as a panicking scoped thread would.
void guarded_worker(const AtlasBandWork& work, std::atomic<std::uint64_t>& counter) noexcept {
  try {
    atlas_band_worker(work, counter);
  } catch (...) {
    common::broken_invariant("a scoped thread panicked");
  }
}

}  // namespace

void atlas_band_worker(const AtlasBandWork& work, std::atomic<std::uint64_t>& counter) {
  // Private to this worker, reused from band to band; the staging buffer only grows.
  std::vector<std::uint8_t> staging;
  std::vector<std::uint8_t> scratch;
  for (;;) {
    const std::uint64_t index = counter.fetch_add(1, std::memory_order_relaxed);
    if (index >= work.bands.size()) return;
    const AtlasBand& band = work.bands[index];
    if (band.end_row < band.first_row) common::broken_invariant("atlas band ends before its first row");
    const std::uint64_t rows = band.end_row - band.first_row;
    std::uint64_t n = 0;
    if (__builtin_mul_overflow(rows, work.row_bytes, &n)) common::broken_invariant("atlas band size overflows");
    if (staging.size() < n) staging.resize(n);
    std::fill_n(staging.begin(), n, std::uint8_t{0});
    const std::span<std::uint8_t> band_rows(staging.data(), n);
    for (const std::uint64_t j : band.sprites) {
      if (j >= work.slots.size() || j >= work.sprite_count) common::broken_invariant("atlas band sprite out of range");
      const view::AtlasPlacement& cell = work.slots[j];
      (*work.blit)(band_rows, work.atlas_width, band.first_row, cell.x, cell.y, j, scratch);
    }
    const std::lock_guard lock(*work.upload_lock);
    if (rows != 0 && work.atlas_width != 0) {
      const std::uint64_t bytes = std::uint64_t{work.atlas_width} * 4 * rows;
      if (bytes > n) common::broken_invariant("atlas band staging shorter than its upload");
      (*work.upload)(band, std::span<const std::uint8_t>(staging.data(), bytes));
    }
  }
}

void run_atlas_band_workers(const AtlasBandWork& work, std::size_t threads) {
  threads = std::min(std::max<std::size_t>(threads, 1), std::max<std::size_t>(work.bands.size(), 1));
  std::atomic<std::uint64_t> counter{0};
  std::vector<std::thread> workers;
  workers.reserve(threads - 1);
  for (std::size_t i = 1; i < threads; ++i) {
    try {
      workers.emplace_back(guarded_worker, std::cref(work), std::ref(counter));
    } catch (const std::system_error&) {
      common::broken_invariant("failed to spawn thread");
    }
  }
  guarded_worker(work, counter);
  for (std::thread& t : workers) t.join();
}

void fill_atlas_layers_parallel(const AtlasFillTarget& atlas, std::span<const AtlasBand> jobs,
                                std::span<const view::AtlasPlacement> placements, std::uint64_t sprite_count,
                                const AtlasSpriteBlit& blit, std::size_t workers) {
  const AtlasBandUpload upload = [&atlas](const AtlasBand& band, std::span<const std::uint8_t> texels) {
    gpu::Queue queue = atlas.queue;
    const std::uint32_t rows = band.end_row - band.first_row;
    queue.write_texture({atlas.texture, 0, {0, band.first_row, band.layer}, gpu::TextureAspect::All}, texels,
                        {0, atlas.width * 4, rows}, {atlas.width, rows, 1});
  };
  AtlasBandWork work;
  work.bands = jobs;
  work.row_bytes = std::uint64_t{atlas.width} * 4;
  work.slots = placements;
  work.atlas_width = atlas.width;
  work.sprite_count = sprite_count;
  work.blit = &blit;
  work.upload_lock = atlas.upload_lock;
  work.upload = &upload;
  if (workers == 0) workers = std::max(std::thread::hardware_concurrency(), 1u);
  run_atlas_band_workers(work, workers);
}

// ---- sprite levels and indexed bitmaps ----

namespace {

void fill_taps(std::vector<ResampleTap>& taps, std::uint32_t source, std::uint32_t destination) {
  taps.resize(destination);
  for (std::uint32_t i = 0; i < destination; ++i) {
    const float u = (static_cast<float>(i) + 0.5f) * static_cast<float>(source) / static_cast<float>(destination) - 0.5f;
    const auto first = static_cast<std::uint32_t>(std::clamp(std::floor(u), 0.0f, static_cast<float>(source - 1)));
    taps[i] = {first, std::min(first + 1, source - 1), u - static_cast<float>(first)};
  }
}

}  // namespace

void downscale_rgba_into(std::span<const std::uint8_t> source, std::uint64_t source_row_bytes,
                         std::uint32_t source_width, std::uint32_t source_height, std::span<std::uint8_t> destination,
                         std::uint64_t destination_row_bytes, std::uint32_t width, std::uint32_t height,
                         std::vector<ResampleTap>& scratch) {
  if (source_width == 0 || source_height == 0 || width == 0 || height == 0) return;
  const auto at = [&](std::uint32_t x, std::uint32_t y) { return &source[y * source_row_bytes + 4 * std::uint64_t{x}]; };
  if (source_width == 2 * width && source_height == 2 * height) {
    for (std::uint32_t y = 0; y < height; ++y) {
      std::uint8_t* out = &destination[y * destination_row_bytes];
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t* a = at(2 * x, 2 * y);
        const std::uint8_t* b = at(2 * x + 1, 2 * y);
        const std::uint8_t* c = at(2 * x, 2 * y + 1);
        const std::uint8_t* d = at(2 * x + 1, 2 * y + 1);
        for (int k = 0; k < 4; ++k) out[4 * x + k] = static_cast<std::uint8_t>((a[k] + b[k] + c[k] + d[k] + 2) / 4);
      }
    }
    return;
  }
  // Columns first in the scratch, then the rows' taps computed on the fly.
  fill_taps(scratch, source_width, width);
  std::vector<ResampleTap> rows;
  fill_taps(rows, source_height, height);
  const auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
  for (std::uint32_t y = 0; y < height; ++y) {
    const ResampleTap& r = rows[y];
    std::uint8_t* out = &destination[y * destination_row_bytes];
    for (std::uint32_t x = 0; x < width; ++x) {
      const ResampleTap& c = scratch[x];
      const std::uint8_t* a = at(c.first, r.first);
      const std::uint8_t* b = at(c.second, r.first);
      const std::uint8_t* cc = at(c.first, r.second);
      const std::uint8_t* d = at(c.second, r.second);
      for (int k = 0; k < 4; ++k) {
        const float v = lerp(lerp(a[k], b[k], c.weight), lerp(cc[k], d[k], c.weight), r.weight);
        out[4 * x + k] = static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
      }
    }
  }
}

RgbaImage downscale_rgba(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  const std::uint32_t sw = std::max<std::uint32_t>(image.width, 1);
  const std::uint32_t sh = std::max<std::uint32_t>(image.height, 1);
  RgbaImage out{std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1), {}};
  out.rgba.assign(std::uint64_t{out.width} * out.height * 4, 0);
  // A short source reads as transparent black where its bytes end.
  std::vector<std::uint8_t> padded;
  std::span<const std::uint8_t> source = image.rgba;
  if (source.size() < std::uint64_t{sw} * sh * 4) {
    padded.assign(std::uint64_t{sw} * sh * 4, 0);
    std::memcpy(padded.data(), image.rgba.data(), image.rgba.size());
    source = padded;
  }
  std::vector<ResampleTap> scratch;
  downscale_rgba_into(source, std::uint64_t{sw} * 4, sw, sh, out.rgba, std::uint64_t{out.width} * 4, out.width,
                      out.height, scratch);
  return out;
}

std::vector<RgbaImage> sprite_level_chain(const RgbaImage& image) {
  std::vector<RgbaImage> levels{image};
  while (levels.back().width > 1 || levels.back().height > 1) {
    const RgbaImage& last = levels.back();
    levels.push_back(downscale_rgba(last, std::max<std::uint32_t>(last.width / 2, 1),
                                    std::max<std::uint32_t>(last.height / 2, 1)));
  }
  return levels;
}

RgbaImage expand_indexed_bitmap(const tag::CollectionBitmap& bitmap, std::span<const std::uint32_t> palette,
                                std::size_t count) {
  RgbaImage out{std::max<std::uint32_t>(bitmap.width, 1), std::max<std::uint32_t>(bitmap.height, 1), {}};
  const std::uint64_t pixels = std::uint64_t{out.width} * out.height;
  out.rgba.resize(pixels * 4);
  const bool transparent = (bitmap.flags & 0x6) != 0;
  const std::array<std::uint8_t, 4> background{0, 0, 0, static_cast<std::uint8_t>(transparent ? 0 : 255)};
  const std::span<const std::uint8_t> indices = bitmap.pixel_bytes();
  count = std::min(count, palette.size());
  for (std::uint64_t n = 0; n < pixels; ++n) {
    std::uint8_t* texel = &out.rgba[4 * n];
    const std::uint8_t p = n < indices.size() ? indices[n] : 0;
    if (p == 0) {
      std::memcpy(texel, background.data(), 4);
    } else if (p < count) {
      const std::uint32_t c = palette[p];
      texel[0] = tag::rgba_red(c);
      texel[1] = tag::rgba_green(c);
      texel[2] = tag::rgba_blue(c);
      texel[3] = 255;
    } else {
      texel[0] = texel[1] = texel[2] = p;
      texel[3] = 255;
    }
  }
  return out;
}

std::vector<AtlasWorkItem> atlas_work_items(std::span<const AtlasWorkEntry> entries, std::uint32_t limit) {
  std::vector<AtlasWorkItem> items;
  items.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const AtlasWorkEntry& e = entries[i];
    const std::int64_t first = std::min<std::int64_t>(e.start, limit);
    const std::int64_t end = std::min<std::int64_t>(std::int64_t{e.start} + e.count, 0xFFFF'FFFF);
    items.push_back({std::uint64_t{std::max(e.size, 1u)} * std::max(e.count, 1u), first,
                     std::max(first, std::min<std::int64_t>(end, limit)), i});
  }
  return items;
}

std::vector<view::AtlasSize> atlas_cell_sizes(std::span<const view::AtlasSize> sprites) {
  std::vector<view::AtlasSize> cells;
  cells.reserve(sprites.size());
  for (const auto& s : sprites) cells.push_back(view::atlas_cell_extent(std::max(s.width, 1u), std::max(s.height, 1u)));
  return cells;
}

}  // namespace tamarack::render
