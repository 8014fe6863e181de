#include <benchmark/benchmark.h>

#include "tamarack/math/engine.hpp"

// Target: a direction in a few tens of nanoseconds (one division, eight table reads).
static void BM_SimArctan2(benchmark::State& state) {
  std::uint32_t x = 1;
  for (auto _ : state) {
    x = x * 1103515245u + 12345u;
    benchmark::DoNotOptimize(tamarack::math::sim_arctan2(static_cast<std::int32_t>(x >> 20) | 1, static_cast<std::int32_t>(x) >> 21));
  }
}
BENCHMARK(BM_SimArctan2);

static void BM_HypotSaturating(benchmark::State& state) {
  std::uint32_t x = 1;
  for (auto _ : state) {
    x = x * 1103515245u + 12345u;
    benchmark::DoNotOptimize(tamarack::math::hypot_saturating(static_cast<std::int32_t>(x) >> 18, static_cast<std::int32_t>(x << 3) >> 18));
  }
}
BENCHMARK(BM_HypotSaturating);
