#include <benchmark/benchmark.h>

#include <vector>

#include "tamarack/tag/sound.hpp"

// The client decodes every newly loaded sound when a level starts: a 10-second stereo sound
// (about 6900 packets, 441,000 samples) should decode in under 3 ms.
static void BM_StereoPermutationDecode(benchmark::State& state) {
  tamarack::tag::SoundPermutation permutation;
  permutation.channel_count = 2;
  permutation.packets.resize(6890 * 34);
  for (std::size_t i = 0; i < permutation.packets.size(); ++i) {
    permutation.packets[i] = static_cast<std::uint8_t>(i * 131 + 7);
  }
  for (auto _ : state) {
    auto pcm = tamarack::tag::sound_permutation_decode(permutation);
    benchmark::DoNotOptimize(pcm.samples.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 6890 * 64);
}
BENCHMARK(BM_StereoPermutationDecode);
