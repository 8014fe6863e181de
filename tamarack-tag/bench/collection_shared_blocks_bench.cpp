// Bitmap references that name one block share its decode: a collection whose eight references
// all point at one 4095 x 4096 row-run block must cost about what one reference to it costs.
// Target: `vs_one_reference` (time per iteration over the time of the same work on the tag with
// a single reference) at most 1.5, for the decode and for the view side's open.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "tamarack/tag/collection.hpp"
#include "tamarack/tag/view_collection.hpp"
#include "tamarack/testing/collection_builder.hpp"

namespace {

using namespace tamarack;
using testing::CollectionBuilder;

std::vector<std::uint8_t> one_block(std::size_t references) {
  CollectionBuilder b;
  b.add_bitmap({"huge", 4095, 4096, 0, tag::bitmap_flag::kRowRuns | tag::bitmap_flag::kPixels16, {}});
  for (std::size_t i = 1; i < references; ++i) {
    CollectionBuilder::Bitmap again{"again", 0, 0, 0, 0, {}};
    again.same_block_as = 0;
    b.add_bitmap(again);
  }
  return b.build();
}

template <typename Work>
double best_seconds(Work&& work) {
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Runs `work` on the tag with state.range(0) references and reports it against one reference.
template <typename Work>
void against_one_reference(benchmark::State& state, Work&& work) {
  const auto single = one_block(1);
  const double reference = best_seconds([&] { work(single); });
  const auto bytes = one_block(static_cast<std::size_t>(state.range(0)));
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) work(bytes);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["vs_one_reference"] = elapsed / static_cast<double>(state.iterations()) / reference;
}

void BM_SharedBlockDecode(benchmark::State& state) {
  against_one_reference(state, [](const std::vector<std::uint8_t>& bytes) {
    auto tag = tag::collection_decode(bytes);
    benchmark::DoNotOptimize(tag);
  });
}
BENCHMARK(BM_SharedBlockDecode)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_SharedBlockOpen(benchmark::State& state) {
  against_one_reference(state, [](const std::vector<std::uint8_t>& bytes) {
    auto collection = tag::open_collection(bytes);
    benchmark::DoNotOptimize(collection);
  });
}
BENCHMARK(BM_SharedBlockOpen)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
