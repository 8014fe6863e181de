#pragma once
// Filling a sprite atlas's layers on several threads at once. The atlas builder cuts the work
// into bands (full-width rows of one layer with the sprites that reach into them); each thread
// takes the next band from a shared counter, draws its sprites into a private zeroed staging
// buffer and uploads the rows to the atlas under one upload lock, so uploads reach the queue one
// at a time. Bands are disjoint; the order of uploads is not fixed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "tamarack/render/gpu/objects.hpp"
#include "tamarack/render/image_resize.hpp"
#include "tamarack/view/atlas_layout.hpp"

namespace tamarack::tag {
struct CollectionBitmap;
}

namespace tamarack::render {

// One unit of work.
struct AtlasBand {
  std::vector<std::uint64_t> sprites;  // indices into the slots and the decoded sprites
  std::uint32_t layer = 0;
  std::uint32_t first_row = 0;
  std::uint32_t end_row = 0;  // one past the last row
};

// Draws sprite `sprite` into a band's staging rows (4 bytes a texel, `atlas_width` texels a row,
// the first of them atlas row `first_row`) at its cell (cell_x, cell_y), clipped to the band.
// `scratch` is the worker's own, lent from sprite to sprite. The sprite atlas supplies it.
using AtlasSpriteBlit =
    std::function<void(std::span<std::uint8_t> rows, std::uint32_t atlas_width, std::uint32_t first_row,
                       std::uint32_t cell_x, std::uint32_t cell_y, std::uint64_t sprite, std::vector<std::uint8_t>& scratch)>;

// Receives a finished band's first atlas_width × rows × 4 bytes, called with the upload lock held.
using AtlasBandUpload = std::function<void(const AtlasBand& band, std::span<const std::uint8_t> texels)>;

// What every worker of one fill shares, read-only.
struct AtlasBandWork {
  std::span<const AtlasBand> bands;
  std::uint64_t row_bytes = 0;                    // staging bytes per atlas row
  std::span<const view::AtlasPlacement> slots;    // per sprite index: its cell's x and y
  std::uint32_t atlas_width = 0;                  // texels
  std::uint64_t sprite_count = 0;                 // decoded sprites the blit can draw
  const AtlasSpriteBlit* blit = nullptr;
  std::mutex* upload_lock = nullptr;              // orders the uploads, guards nothing else
  const AtlasBandUpload* upload = nullptr;
};

// The loop of one thread: takes bands from `counter` until none is left. A sprite index outside
// the slots or the sprites is a broken invariant and stops the program.
void atlas_band_worker(const AtlasBandWork& work, std::atomic<std::uint64_t>& counter);

// Runs the worker loop on min(threads, bands) threads, the caller included, and joins them. A
// thread that cannot start stops the program with "failed to spawn thread"; a worker that fails
// stops it with "a scoped thread panicked".
void run_atlas_band_workers(const AtlasBandWork& work, std::size_t threads);

// The atlas being filled: its 2D-array RGBA8 texture, its width in texels and its upload mutex.
struct AtlasFillTarget {
  gpu::Queue queue;
  gpu::Texture texture;
  std::uint32_t width = 0;
  std::mutex* upload_lock = nullptr;
};

// Fills the atlas's bands on min(workers, jobs) threads (workers 0: the machine's), each band
// uploaded with one texture write at (0, first row, layer). The atlas builder calls it with two
// or more jobs.
void fill_atlas_layers_parallel(const AtlasFillTarget& atlas, std::span<const AtlasBand> jobs,
                                std::span<const view::AtlasPlacement> placements, std::uint64_t sprite_count,
                                const AtlasSpriteBlit& blit, std::size_t workers = 0);

// One entry of the atlas upload: where its run of sprites starts, their size and how many.
struct AtlasWorkEntry {
  std::int32_t start = 0;
  std::uint32_t size = 0;
  std::uint32_t count = 0;
};

// A unit of upload work: its weight (size × count, each at least 1), its run [first, last)
// clipped to the limit, and the entry it came from.
struct AtlasWorkItem {
  std::uint64_t weight = 0;
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::size_t index = 0;
  friend bool operator==(const AtlasWorkItem&, const AtlasWorkItem&) = default;
};

std::vector<AtlasWorkItem> atlas_work_items(std::span<const AtlasWorkEntry> entries, std::uint32_t limit);
// The atlas cell of each sprite, its sides counted as at least 1.
std::vector<view::AtlasSize> atlas_cell_sizes(std::span<const view::AtlasSize> sprites);

// ---- sprite levels and indexed bitmaps ----

// Where one destination column (or row) samples its source: two neighbours and the weight of the
// second.
struct ResampleTap {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  float weight = 0.0f;
};

// Shrinks source_width × source_height texels (RGBA8, rows source_row_bytes apart) into
// width × height texels of `destination` (rows destination_row_bytes apart): exact halves by 2 × 2
// averages rounded to nearest, other sizes by bilinear taps at texel centres. The caller makes
// sure both regions lie inside their buffers.
void downscale_rgba_into(std::span<const std::uint8_t> source, std::uint64_t source_row_bytes,
                         std::uint32_t source_width, std::uint32_t source_height, std::span<std::uint8_t> destination,
                         std::uint64_t destination_row_bytes, std::uint32_t width, std::uint32_t height,
                         std::vector<ResampleTap>& scratch);
// A new picture of max(width, 1) × max(height, 1) from a picture whose sides count as at least 1.
RgbaImage downscale_rgba(const RgbaImage& image, std::uint32_t width, std::uint32_t height);
// Level 0 a copy, then each level half the one before (rounded down, at least 1) made from it,
// down to 1 × 1.
std::vector<RgbaImage> sprite_level_chain(const RgbaImage& image);
// An 8-bit bitmap through a palette of `count` RGBA entries: index 0 (and pixels past the data)
// transparent black for bitmaps flagged transparent (flag bits 1-2), else opaque black; indices
// past the palette grey.
RgbaImage expand_indexed_bitmap(const tag::CollectionBitmap& bitmap, std::span<const std::uint32_t> palette,
                                std::size_t count);

}  // namespace tamarack::render
