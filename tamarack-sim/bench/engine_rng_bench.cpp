#include <benchmark/benchmark.h>

#include "tamarack/sim/engine_rng.hpp"

namespace {

using namespace tamarack::sim;

constexpr int kDraws = 10'000'000;

// Ten million draws over 512 sites; with the trace on, it is taken every thousand draws as a
// film report takes it after every tick.
void draw_ten_million(benchmark::State& state, bool traced) {
  if (traced) {
    rng_trace_enable();
  } else {
    rng_trace_disable();
  }
  std::uint32_t rng_state = 1;
  DrawCounts counts;
  std::uint64_t total = 0;
  const EngineRng rng(rng_state, counts, total);
  for (auto _ : state) {
    for (int i = 0; i < kDraws; ++i) {
      benchmark::DoNotOptimize(engine_random(rng, static_cast<std::uint32_t>(i & 511)));
      if (traced && i % 1000 == 999) benchmark::DoNotOptimize(rng_trace_take());
    }
  }
  rng_trace_disable();
  state.SetItemsProcessed(state.iterations() * kDraws);
}

// Target: a few nanoseconds a draw untraced (a flat per-site counter, one multiply-add), and
// not much more traced.
void BM_TenMillionDraws(benchmark::State& state) { draw_ten_million(state, false); }
void BM_TenMillionDrawsTraced(benchmark::State& state) { draw_ten_million(state, true); }
BENCHMARK(BM_TenMillionDraws)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenMillionDrawsTraced)->Unit(benchmark::kMillisecond);

}  // namespace
