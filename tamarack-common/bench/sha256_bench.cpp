#include <benchmark/benchmark.h>

#include <vector>

#include "tamarack/common/sha256.hpp"

// Archive digests run on a background thread at start-up; target: at least 200 MB/s.
static void BM_Sha256(benchmark::State& state) {
  std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
  for (auto _ : state) {
    tamarack::common::Sha256 h;
    h.update(data);
    benchmark::DoNotOptimize(h.finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(1 << 20);
