#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "tamarack/common/bytes.hpp"

// Decoders read every field through the checked cursor: it should cost close to a plain load.
static void BM_BeCursorU32(benchmark::State& state) {
  std::vector<std::uint8_t> data(1 << 16, 0x11);
  for (auto _ : state) {
    tamarack::common::BeCursor c(data);
    std::uint32_t sum = 0;
    while (c.remaining() >= 4) sum += c.u32();
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1 << 16));
}
BENCHMARK(BM_BeCursorU32);

static void BM_MemcpyReference(benchmark::State& state) {
  std::vector<std::uint8_t> data(1 << 16, 0x11);
  std::vector<std::uint8_t> out(1 << 16);
  for (auto _ : state) {
    std::memcpy(out.data(), data.data(), data.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1 << 16));
}
BENCHMARK(BM_MemcpyReference);
