// Detail textures decode at map load, one per texture a landscape uses (typically a few of
// 512 x 512 to 1024 x 1024). Target: 150 MB/s of decoded RGB output or more per core, so a
// map's detail textures cost well under a second. The byte rate the benchmark reports is the
// output's; `vs_memcpy` is the decode's time over the time memcpy takes to write the same output
// in the same run, so that figures from loaded or faster machines compare.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tamarack/tag/detail_codec.hpp"
#include "tamarack/testing/detail_codec_encoder.hpp"

namespace {

// Ground-like texture: soft gradients with fine grain, the kind of picture the codec is made for.
std::vector<std::uint8_t> ground_picture(std::uint32_t side) {
  std::vector<std::uint8_t> pixels(std::size_t{side} * side * 3);
  std::uint32_t state = 12345;
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      state = state * 1664525u + 1013904223u;
      const int grain = static_cast<int>((state >> 24) & 15) - 8;
      std::uint8_t* p = &pixels[(std::size_t{y} * side + x) * 3];
      p[0] = static_cast<std::uint8_t>(90 + ((x + y) >> 4) % 40 + grain);
      p[1] = static_cast<std::uint8_t>(70 + (x >> 5) % 30 + grain);
      p[2] = static_cast<std::uint8_t>(40 + (y >> 5) % 20 + grain / 2);
    }
  }
  return pixels;
}

using Clock = std::chrono::steady_clock;

// Seconds memcpy takes to write `bytes` bytes into a fresh buffer, as the decoder allocates its
// picture, best of several rounds.
double codec_memcpy_seconds(std::size_t bytes) {
  const std::vector<std::uint8_t> from(bytes, 0x5A);
  double best = 1e9;
  for (int round = 0; round < 20; ++round) {
    const auto start = Clock::now();
    std::vector<std::uint8_t> to(bytes);
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void BM_DetailCodecDecode(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  const auto stream = tamarack::testing::detail_codec_encode(side, side, 1, ground_picture(side)).bytes;
  const std::size_t output = std::size_t{side} * side * 3;
  const double reference = codec_memcpy_seconds(output);
  const auto start = Clock::now();
  for (auto _ : state) {
    auto image = tamarack::tag::detail_codec_decode(stream);
    benchmark::DoNotOptimize(image);
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  state.counters["vs_memcpy"] = elapsed / static_cast<double>(state.iterations()) / reference;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(output));
  state.counters["stream_bytes"] = static_cast<double>(stream.size());
}
BENCHMARK(BM_DetailCodecDecode)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
