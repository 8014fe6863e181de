#pragma once
// The measurements the GPU frame benchmarks share: two kinds of work timed side by side in the
// same run, such as a drawn frame against a bare clear and read-back of the same target.

#include <benchmark/benchmark.h>

#include <chrono>

namespace tamarack::bench {

// Runs first() then second() in every iteration; reports the mean time of each, multiplied by
// `scale` (1000 for milliseconds), under its name, and `ratio` = first / second.
template <typename First, typename Second>
void measure_pair(benchmark::State& state, First&& first, Second&& second, const char* first_name,
                  const char* second_name, double scale) {
  double first_seconds = 0.0, second_seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    first();
    const auto t1 = std::chrono::steady_clock::now();
    second();
    const auto t2 = std::chrono::steady_clock::now();
    first_seconds += std::chrono::duration<double>(t1 - t0).count();
    second_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters[first_name] = first_seconds / n * scale;
  state.counters[second_name] = second_seconds / n * scale;
  state.counters["ratio"] = second_seconds > 0.0 ? first_seconds / second_seconds : 0.0;
}

// frame(true), the drawn frame, against frame(false), the bare one, in milliseconds.
template <typename Frame>
void measure_against_clear(benchmark::State& state, Frame&& frame) {
  measure_pair(state, [&] { frame(true); }, [&] { frame(false); }, "frame_ms", "clear_ms", 1000.0);
}

}  // namespace tamarack::bench
