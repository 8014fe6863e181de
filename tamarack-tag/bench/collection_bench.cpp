// Collections decode on the map-load path by the hundred and their bitmaps turn into RGBA on
// the sprite workers. Targets: the RGBA conversions through a shared lookup into a caller's
// buffer at half the bandwidth of memcpy or more (`bandwidth_vs_memcpy` >= 0.5), and a decode
// bound by memory traffic. Each benchmark reports `vs_memcpy`, its time per iteration over the
// time memcpy takes to write the same output bytes (1.0 would be memcpy speed; the inverse of
// `bandwidth_vs_memcpy`), measured in the same run, beside the plain memcpy benchmarks.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "tamarack/tag/collection.hpp"
#include "tamarack/testing/collection_builder.hpp"

namespace {

using namespace tamarack;
using testing::CollectionBuilder;

constexpr int kFrames = 256;
constexpr std::int16_t kSide = 64;

// A round sprite: colour indices inside a circle, 0 (transparent) around it.
std::vector<std::uint8_t> sprite(int seed) {
  std::vector<std::uint8_t> pixels(std::size_t{kSide} * kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const int dx = x - kSide / 2, dy = y - kSide / 2;
      const bool inside = dx * dx + dy * dy < (kSide / 2 - 2) * (kSide / 2 - 2);
      pixels[static_cast<std::size_t>(y * kSide + x)] = inside ? static_cast<std::uint8_t>(1 + (x + y + seed) % 255) : 0;
    }
  }
  return pixels;
}

// 256 frames of 64 x 64: half plain 8-bit rows, a quarter row runs, a quarter 16-bit pixels,
// arranged as one sequence of 8 views x 32 frames.
std::vector<std::uint8_t> synthetic_collection() {
  CollectionBuilder b;
  std::vector<CollectionBuilder::Colour> colours(256);
  for (std::size_t i = 0; i < 256; ++i) {
    colours[i] = {static_cast<std::uint16_t>(i * 257), static_cast<std::uint16_t>((255 - i) * 257),
                  static_cast<std::uint16_t>((i * 7 % 256) * 257), 0};
  }
  b.colours(colours);
  CollectionBuilder::Sequence seq{"all"};
  seq.views = 8;
  seq.frames = kFrames / 8;
  seq.records.resize(static_cast<std::size_t>(seq.frames));
  for (int i = 0; i < kFrames; ++i) {
    const auto pixels = sprite(i);
    if (i % 4 < 2) {
      b.add_bitmap(CollectionBuilder::plain8("plain", kSide, kSide, pixels));
    } else if (i % 4 == 2) {
      b.add_bitmap({"runs", kSide, kSide, 0, tag::bitmap_flag::kRowRuns, CollectionBuilder::row_runs_from_picture(kSide, kSide, pixels)});
    } else {
      std::vector<std::uint16_t> words(pixels.size());
      for (std::size_t k = 0; k < words.size(); ++k) words[k] = static_cast<std::uint16_t>(((k % 16) << 8) | pixels[k]);
      b.add_bitmap(CollectionBuilder::plain16("wide", kSide, kSide, words));
    }
    b.add_frame({0, static_cast<std::int16_t>(i), kSide / 2, kSide});
    seq.records[static_cast<std::size_t>(i / 8)].push_back(static_cast<std::int16_t>(i));
  }
  b.add_sequence(seq);
  return b.build();
}

const std::vector<std::uint8_t>& collection_bytes() {
  static const std::vector<std::uint8_t> bytes = synthetic_collection();
  return bytes;
}

const tag::CollectionTag& decoded() {
  static const tag::CollectionTag collection = *tag::collection_decode(collection_bytes());
  return collection;
}

// Seconds memcpy takes to write `bytes` bytes, best of several rounds.
double memcpy_seconds(std::size_t bytes) {
  std::vector<std::uint8_t> from(bytes, 0x5A), to(bytes);
  double best = 1e9;
  for (int round = 0; round < 50; ++round) {
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Times the loop itself so the ratio against memcpy can be reported next to the throughput.
template <typename Body>
void run_against_memcpy(benchmark::State& state, std::size_t output_bytes, std::size_t output_pixels, Body&& body) {
  const double reference = memcpy_seconds(output_bytes);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto iterations = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(output_bytes));
  state.counters["pixels_per_s"] =
      benchmark::Counter(static_cast<double>(output_pixels) * iterations, benchmark::Counter::kIsRate);
  state.counters["vs_memcpy"] = elapsed / iterations / reference;
  state.counters["bandwidth_vs_memcpy"] = reference * iterations / elapsed;
}

std::size_t plane_bytes(const tag::CollectionTag& tag) {
  std::size_t total = 0;
  for (const auto& b : tag.bitmaps) total += b.pixel_bytes().size() + 2 * b.pixel_words().size();
  return total;
}

void BM_CollectionDecode(benchmark::State& state) {
  const auto& bytes = collection_bytes();
  const std::size_t out = plane_bytes(decoded());
  std::size_t pixels = 0;
  for (const auto& b : decoded().bitmaps) pixels += b.pixel_bytes().size();
  run_against_memcpy(state, out, pixels, [&] {
    auto tag = tag::collection_decode(bytes);
    benchmark::DoNotOptimize(tag);
  });
}
BENCHMARK(BM_CollectionDecode);

template <typename Convert>
void convert_all(benchmark::State& state, bool wide, Convert&& convert) {
  const auto& tag = decoded();
  const auto palette = tag::collection_palette_rgba(tag, {});
  std::vector<const tag::CollectionBitmap*> chosen;
  std::size_t pixels = 0;
  for (const auto& b : tag.bitmaps) {
    if (b.pixel_words().empty() == wide) continue;
    chosen.push_back(&b);
    pixels += std::size_t{b.width} * b.height;
  }
  run_against_memcpy(state, pixels * 4, pixels, [&] {
    for (const auto* b : chosen) {
      auto rgba = convert(*b, palette, tag);
      benchmark::DoNotOptimize(rgba.data());
    }
  });
}

void BM_BitmapToRgba(benchmark::State& state) {
  convert_all(state, false, [](const auto& b, const auto& palette, const auto&) { return tag::bitmap_to_rgba(b, palette); });
}
BENCHMARK(BM_BitmapToRgba);

void BM_BitmapToRgbaGlow(benchmark::State& state) {
  convert_all(state, false, [](const auto& b, const auto& palette, const auto& tag) {
    return tag::bitmap_to_rgba_glow(b, palette, tag.colour_table);
  });
}
BENCHMARK(BM_BitmapToRgbaGlow);

void BM_Bitmap16ToRgba(benchmark::State& state) {
  convert_all(state, true, [](const auto& b, const auto& palette, const auto&) { return tag::bitmap16_to_rgba(b, palette); });
}
BENCHMARK(BM_Bitmap16ToRgba);

// As the sprite workers convert a collection: one lookup for its palette, then every bitmap.
void BM_Bitmap16ToRgbaSharedLookup(benchmark::State& state) {
  const tag::Rgba16Lookup lookup(tag::collection_palette_rgba(decoded(), {}));
  convert_all(state, true, [&lookup](const auto& b, const auto&, const auto&) { return tag::bitmap16_to_rgba(b, lookup); });
}
BENCHMARK(BM_Bitmap16ToRgbaSharedLookup);

// As the sprite workers convert with a lookup per palette, each bitmap into its own part of one
// upload buffer: what the instruction sets give (argument: 0 scalar, 1 SSE2, 2 AVX-512 VBMI).
template <typename Convert>
void convert_into_buffer(benchmark::State& state, bool wide, Convert&& convert) {
  const auto isa = static_cast<tag::PixelIsa>(state.range(0));
  if (!tag::pixel_isa_supported(isa)) {
    state.SkipWithError("instruction set not supported here");
    return;
  }
  std::vector<const tag::CollectionBitmap*> chosen;
  std::size_t pixels = 0;
  for (const auto& b : decoded().bitmaps) {
    if (b.pixel_words().empty() == wide) continue;
    chosen.push_back(&b);
    pixels += std::size_t{b.width} * b.height;
  }
  std::vector<std::uint8_t> out(pixels * 4);
  run_against_memcpy(state, out.size(), pixels, [&] {
    std::uint8_t* to = out.data();
    for (const auto* b : chosen) {
      convert(*b, isa, to);
      to += std::size_t{b->width} * b->height * 4;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  });
}

void BM_BitmapToRgbaSharedLookupIntoBuffer(benchmark::State& state) {
  const tag::Rgba8Lookup lookup = tag::bitmap_rgba_lookup(tag::collection_palette_rgba(decoded(), {}));
  convert_into_buffer(state, false, [&lookup](const tag::CollectionBitmap& b, tag::PixelIsa isa, std::uint8_t* to) {
    lookup.convert(b.pixel_bytes(), 0, to, isa);
  });
}
BENCHMARK(BM_BitmapToRgbaSharedLookupIntoBuffer)->ArgName("isa")->DenseRange(0, 2);

void BM_Bitmap16ToRgbaSharedLookupIntoBuffer(benchmark::State& state) {
  const tag::Rgba16Lookup lookup(tag::collection_palette_rgba(decoded(), {}));
  convert_into_buffer(state, true, [&lookup](const tag::CollectionBitmap& b, tag::PixelIsa isa, std::uint8_t* to) {
    lookup.convert(b.pixel_words(), to, isa);
  });
}
BENCHMARK(BM_Bitmap16ToRgbaSharedLookupIntoBuffer)->ArgName("isa")->DenseRange(0, 2);

// The same through the public conversion with the shared lookup, a fresh vector per bitmap.
void BM_BitmapToRgbaSharedLookup(benchmark::State& state) {
  const tag::Rgba8Lookup lookup = tag::bitmap_rgba_lookup(tag::collection_palette_rgba(decoded(), {}));
  convert_all(state, false, [&lookup](const auto& b, const auto&, const auto&) { return tag::bitmap_to_rgba(b, lookup); });
}
BENCHMARK(BM_BitmapToRgbaSharedLookup);

// The reference: writing the decode's output bytes with memcpy.
void BM_MemcpyDecodeOutput(benchmark::State& state) {
  const std::size_t bytes = plane_bytes(decoded());
  std::vector<std::uint8_t> from(bytes, 0x5A), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_MemcpyDecodeOutput);

}  // namespace
