#include "tamarack/render/billboard.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include "tamarack/common/invariant.hpp"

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

}  // namespace tamarack::render
