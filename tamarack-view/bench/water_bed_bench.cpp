// The water bed's costs, each with a baseline measured in the same run:
// - build_water_bed of a 2048 x 2048 bitmap with a 600 x 600 bed box at least 2 million bitmap
//   pixels a second (BM_BuildWaterBed's pixels_per_second); its baseline BM_ColourCountPass is one
//   plain pass over the same bitmap, so the ratio shows how many whole-bitmap passes the build costs;
// - squared_distance_transform of a 1024 x 1024 mask at least 50 million elements a second
//   (BM_SquaredDistanceTransform against BM_MaskCopy, a copy of the mask into doubles).
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "tamarack/view/water/bed.hpp"
#include "tamarack/view/water/grid.hpp"

namespace {

using namespace tamarack;
using namespace tamarack::view;

constexpr std::uint32_t kBedSide = 2048;
constexpr std::uint32_t kLakeStart = 772;  // the lake's 504 x 504 pixels plus 48 on each side: a 600 x 600 box
constexpr std::uint32_t kLakeEnd = kLakeStart + 504;

struct BedInput {
  tag::LandscapeCollection bitmap;
  tag::Mesh mesh;
  WaterSpans spans;
};

tag::Rgb16 rgb16(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return {static_cast<std::uint16_t>(r << 8), static_cast<std::uint16_t>(g << 8), static_cast<std::uint16_t>(b << 8)};
}

BedInput lake_map() {
  BedInput in;
  in.bitmap.width = kBedSide;
  in.bitmap.height = kBedSide;
  in.bitmap.colours = {rgb16(140, 145, 120), rgb16(150, 156, 130), rgb16(128, 134, 110), rgb16(160, 150, 120),
                       rgb16(40, 70, 150),   rgb16(235, 235, 235)};
  in.bitmap.pixels.resize(std::size_t{kBedSide} * kBedSide);
  std::uint64_t state = 12345;
  for (std::uint32_t y = 0; y < kBedSide; ++y) {
    for (std::uint32_t x = 0; x < kBedSide; ++x) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const bool lake = x >= kLakeStart && x < kLakeEnd && y >= kLakeStart && y < kLakeEnd;
      std::uint8_t c = static_cast<std::uint8_t>((state >> 33) % 4);
      if (lake) c = (x + 3 * y) % 97 == 0 ? 5 : 4;
      in.bitmap.pixels[std::size_t{y} * kBedSide + x] = c;
    }
  }
  in.mesh.cell_width = kBedSide / 8;
  in.mesh.cell_height = kBedSide / 8;
  in.mesh.cells.resize(std::size_t{kBedSide / 8} * (kBedSide / 8));
  for (std::uint32_t j = kLakeStart / 8; j < kLakeEnd / 8; ++j) {
    for (std::uint32_t i = kLakeStart / 8; i < kLakeEnd / 8; ++i) {
      tag::MeshCell& cell = in.mesh.cells[std::size_t{j} * (kBedSide / 8) + i];
      cell.values[2] = 0x0900;
      cell.values[4] = static_cast<std::uint16_t>(100 + (i + j) % 600);
    }
  }
  in.spans.width = kBedSide;
  in.spans.height = kBedSide;
  in.spans.rows.resize(kBedSide);
  for (std::uint32_t y = kLakeStart; y < kLakeEnd; ++y) {
    in.spans.rows[y] = {static_cast<std::int16_t>(kLakeStart - 1), static_cast<std::int16_t>(kLakeEnd - 1)};
  }
  return in;
}

void BM_BuildWaterBed(benchmark::State& state) {
  const BedInput in = lake_map();
  for (auto _ : state) {
    auto bed = build_water_bed(in.bitmap, in.mesh, in.spans, kWaterBedSeed);
    if (!bed) state.SkipWithError("no bed");
    benchmark::DoNotOptimize(bed);
  }
  state.counters["pixels_per_second"] =
      benchmark::Counter(static_cast<double>(in.bitmap.pixels.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BuildWaterBed)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ColourCountPass(benchmark::State& state) {
  const BedInput in = lake_map();
  for (auto _ : state) {
    std::array<std::uint64_t, 256> counts{};
    for (const std::uint8_t c : in.bitmap.pixels) ++counts[c];
    benchmark::DoNotOptimize(counts);
  }
  state.counters["pixels_per_second"] =
      benchmark::Counter(static_cast<double>(in.bitmap.pixels.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ColourCountPass)->Unit(benchmark::kMillisecond);

std::vector<std::uint8_t> sparse_mask(std::uint32_t side) {
  std::vector<std::uint8_t> mask(std::size_t{side} * side, 0);
  std::uint32_t x = 1;
  for (auto& m : mask) {
    x = x * 1103515245u + 12345u;
    m = (x >> 20) % 500 == 0 ? 1 : 0;
  }
  return mask;
}

void BM_SquaredDistanceTransform(benchmark::State& state) {
  const std::vector<std::uint8_t> mask = sparse_mask(1024);
  for (auto _ : state) benchmark::DoNotOptimize(squared_distance_transform(mask, 1024, 1024));
  state.counters["elements_per_second"] =
      benchmark::Counter(static_cast<double>(mask.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SquaredDistanceTransform)->Unit(benchmark::kMillisecond);

void BM_MaskCopy(benchmark::State& state) {
  const std::vector<std::uint8_t> mask = sparse_mask(1024);
  for (auto _ : state) {
    std::vector<double> out(mask.begin(), mask.end());
    benchmark::DoNotOptimize(out);
  }
  state.counters["elements_per_second"] =
      benchmark::Counter(static_cast<double>(mask.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MaskCopy)->Unit(benchmark::kMillisecond);

}  // namespace
