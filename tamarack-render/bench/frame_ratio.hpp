#pragma once
// The measurement the GPU frame benchmarks share: a drawn frame against a bare clear and
// read-back of the same target, in the same run.

#include <benchmark/benchmark.h>

#include <chrono>

namespace tamarack::bench {

// Times frame(true) and frame(false) in every iteration; reports both in milliseconds and the
// ratio of the drawn frame to the bare one.
template <typename Frame>
void measure_against_clear(benchmark::State& state, Frame&& frame) {
  double frame_seconds = 0.0, clear_seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    frame(true);
    const auto t1 = std::chrono::steady_clock::now();
    frame(false);
    const auto t2 = std::chrono::steady_clock::now();
    frame_seconds += std::chrono::duration<double>(t1 - t0).count();
    clear_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["frame_ms"] = frame_seconds / n * 1000.0;
  state.counters["clear_ms"] = clear_seconds / n * 1000.0;
  state.counters["ratio"] = clear_seconds > 0.0 ? frame_seconds / clear_seconds : 0.0;
}

}  // namespace tamarack::bench
