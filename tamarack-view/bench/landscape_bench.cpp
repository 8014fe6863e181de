// The landscape picture's hot paths, compared within one run:
// - landscape_to_rgba of a 4096 x 4096 landscape at least half the bandwidth of a memcpy of its
//   output bytes (BM_LandscapeToRgba against BM_MemcpyOfTheOutput);
// - the AVX2 mark painter at least 2.5 times the scalar one on rows of 8 columns or more
//   (BM_PaintMarks/1 against BM_PaintMarks/0);
// - a frame of 50 changed 32 x 32 rectangles (diff, merge, paint, commit) on a 4096 x 4096
//   landscape at most 2 % of a full repaint (BM_FrameOf50Rects against BM_FullRepaint).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tamarack/view/landscape.hpp"

namespace {

using namespace tamarack::view;

constexpr std::uint32_t kSide = 4096;

Landscape big_landscape() {
  tamarack::tag::LandscapeCollection c;
  c.width = kSide;
  c.height = kSide;
  const std::size_t n = std::size_t{kSide} * kSide;
  c.pixels.resize(n);
  c.shading.resize(n);
  // Ground-like: shading in broad slopes with a little noise, colours in 8 x 8 patches of a few
  // dozen palette entries.
  std::uint32_t x = 7;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    const std::size_t px = i % kSide, py = i / kSide;
    c.shading[i] = static_cast<std::uint8_t>((px * 7 + py * 3) / 64 % 200 + (x >> 29));
    const std::size_t patch = (px / 8) * 131 + (py / 8) * 977;
    c.pixels[i] = static_cast<std::uint8_t>(((patch * 2654435761u) >> 24) % 48 + ((x >> 27) & 1));
  }
  std::vector<Rgb16> table(65536);
  for (std::size_t e = 0; e < table.size(); ++e) {
    table[e] = {static_cast<std::uint16_t>(e * 3), static_cast<std::uint16_t>(e * 5), static_cast<std::uint16_t>(e * 7)};
  }
  return landscape_colour_table(c, table);
}

const Landscape& shared_landscape() {
  static const Landscape l = big_landscape();
  return l;
}

MarkPixels round_stamp(int side) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(side * side));
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) {
      const int dx = 2 * c - side + 1, dy = 2 * r - side + 1;
      bytes[static_cast<std::size_t>(r * side + c)] = static_cast<std::uint8_t>(std::max(0, 255 - (dx * dx + dy * dy) / 4));
    }
  }
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

LandscapeMark shadow(std::int32_t x, std::int32_t y, int side, const MarkPixels& pixels, std::uint16_t intensity) {
  LandscapeMark m;
  m.pixels = pixels;
  m.x = x;
  m.y = y;
  m.width = static_cast<std::int16_t>(side);
  m.height = static_cast<std::int16_t>(side);
  m.stride = static_cast<std::int16_t>(side);
  m.intensity = intensity;
  m.kind = MarkKind::Darken;
  return m;
}

void BM_LandscapeToRgba(benchmark::State& state) {
  const Landscape& l = shared_landscape();
  const PixelRect all{0, 0, kSide, kSide};
  std::vector<std::uint8_t> out(std::size_t{kSide} * kSide * 4);
  for (auto _ : state) {
    landscape_to_rgba(l, all, all, l.shade, out, std::size_t{kSide} * 4);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}
BENCHMARK(BM_LandscapeToRgba)->Unit(benchmark::kMillisecond);

void BM_MemcpyOfTheOutput(benchmark::State& state) {
  std::vector<std::uint8_t> from(std::size_t{kSide} * kSide * 4, 1), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(to.size()));
}
BENCHMARK(BM_MemcpyOfTheOutput)->Unit(benchmark::kMillisecond);

// 400 shadows of 24 x 24 with fractional positions over a 512 x 512 shade buffer.
void BM_PaintMarks(benchmark::State& state) {
  const bool vector = state.range(0) != 0;
  if (vector && !landscape_avx2_supported()) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  const MarkPixels pixels = round_stamp(24);
  std::vector<LandscapeMark> marks;
  for (int i = 0; i < 400; ++i) marks.push_back(shadow((i * 7919) % (480 * 64), (i * 104729) % (480 * 64), 24, pixels, 40000));
  const PixelRect buffer{0, 0, 512, 512};
  std::vector<std::uint8_t> base(512 * 512, 200), shade;
  std::vector<std::int16_t> acc;
  const bool had = set_landscape_avx2(vector);
  for (auto _ : state) {
    shade = base;
    for (const LandscapeMark& m : marks) paint_landscape_mark(m, shade, buffer, acc);
    benchmark::DoNotOptimize(shade.data());
  }
  set_landscape_avx2(had);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(marks.size()) * 24 * 24);
}
BENCHMARK(BM_PaintMarks)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 2000 shadows spread over the map; 50 of them (32 x 32) change strength every frame.
struct MapFrames {
  Landscape landscape = big_landscape();
  std::vector<LandscapeMark> even, odd;

  MapFrames() {
    const MarkPixels small = round_stamp(16), large = round_stamp(32);
    for (int i = 0; i < 2000; ++i) {
      const bool changing = i % 40 == 0;
      const std::int32_t x = ((i * 7919) % (kSide - 40)) * 64 + (i % 64);
      const std::int32_t y = ((i * 104729) % (kSide - 40)) * 64 + (i * 3 % 64);
      even.push_back(shadow(x, y, changing ? 32 : 16, changing ? large : small, 40000));
      odd.push_back(even.back());
      if (changing) odd.back().intensity = 20000;
    }
  }
};

class DiscardSink : public LandscapeSink {
 public:
  void changed(const PixelRect& rect, const LandscapeRectWriter& writer) override {
    const std::size_t stride = (std::size_t{rect.width} * 4 + 255) / 256 * 256;
    rows.resize(stride * rect.height);
    writer.write(rows, stride);
  }
  std::vector<std::uint8_t> rows;
};

void BM_FullRepaint(benchmark::State& state) {
  MapFrames frames;
  for (auto _ : state) {
    auto rgba = paint_landscape_marks(frames.landscape, frames.even);
    benchmark::DoNotOptimize(rgba.data());
  }
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

void BM_FrameOf50Rects(benchmark::State& state) {
  MapFrames frames;
  paint_landscape_marks(frames.landscape, frames.even);
  MarkDiffScratch scratch;
  std::vector<PixelRect> pending;
  DiscardSink sink;
  bool flip = false;
  for (auto _ : state) {
    const auto& before = flip ? frames.odd : frames.even;
    const auto& after = flip ? frames.even : frames.odd;
    diff_landscape_marks(before, after, kSide, kSide, scratch, pending);
    repaint_landscape_rects(frames.landscape, pending, after, nullptr, sink);
    flip = !flip;
  }
}
BENCHMARK(BM_FrameOf50Rects)->Unit(benchmark::kMicrosecond);

}  // namespace
